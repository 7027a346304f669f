// Crossing the lines of a text that need no look, at memory speed. A plain line is its bytes
// followed by CR LF, with no NUL, CR, LF or 1Ah among them: reading it by the line rules gives
// those bytes back, and only a line that begins with 'M' or 'm' can be a header line. Pure. The
// vector instructions that scan lines are all here.
#pragma once

#include <array>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace mbx {

namespace plain_lines_detail {

constexpr std::array<bool, 256> MakeStops() {
  std::array<bool, 256> table{};
  table[0x00] = true;
  table[0x0D] = true;
  table[0x1A] = true;
  return table;
}
inline constexpr std::array<bool, 256> kStops = MakeStops();

}  // namespace plain_lines_detail

// The first NUL, CR or 1Ah byte in [p, end), or end: where a line read by the line rules stops
// being copied as it is. Inline: the line reader's innermost loop.
inline const char* FindLineStop(const char* p, const char* end) {
#if defined(__SSE2__)
  const __m128i cr = _mm_set1_epi8(0x0D);
  const __m128i eot = _mm_set1_epi8(0x1A);
  const __m128i nul = _mm_setzero_si128();
  while (end - p >= 16) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    __m128i hit = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(v, cr), _mm_cmpeq_epi8(v, eot)),
                               _mm_cmpeq_epi8(v, nul));
    const int mask = _mm_movemask_epi8(hit);
    if (mask != 0) return p + __builtin_ctz(static_cast<unsigned>(mask));
    p += 16;
  }
#endif
  const auto& table = plain_lines_detail::kStops;
  while (p < end && !table[static_cast<unsigned char>(*p)]) ++p;
  return p;
}

inline bool MayBeginHeader(char c) { return (c | 0x20) == 'm'; }

// From `line`, the start of a line, moves over whole plain lines that do not begin with 'M' or
// 'm', as far as they lie before `end`. Returns the start of the first line that is not such a
// line (a possible header line, a line that is not plain) or that does not end before `end`.
// With the widest vector instructions the processor has (AVX2 on x86), else SSE2, else a byte at
// a time.
const char* SkipPlainLines(const char* line, const char* end);
// For tests only; the program calls SkipPlainLines. The same with the instructions every processor
// of its kind has (SSE2 on x86-64), so that tests on a processor with wider ones check that both
// give the same answers. It stays here because it shares SkipPlainLines's internals.
const char* SkipPlainLinesBaseline(const char* line, const char* end);

}  // namespace mbx
