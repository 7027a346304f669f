#include "mailorder/plain_lines.h"

#include <cstdint>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace mbx {
namespace {

bool IsLineByte(char c) { return c != '\0' && c != '\r' && c != '\n' && c != '\x1A'; }

// Line by line: the short rest of a buffer, and machines without SSE2.
const char* SkipPlainLinesSlowly(const char* line, const char* end) {
  for (;;) {
    if (line == end || MayBeginHeader(*line)) return line;
    const char* p = line;
    while (p != end && IsLineByte(*p)) ++p;
    if (end - p < 2 || p[0] != '\r' || p[1] != '\n') return line;
    line = p + 2;
  }
}

#if defined(__SSE2__)
// The bytes of [p, p + 16) that are CR, LF, NUL or 1Ah, or 'M' or 'm', as bit masks.
struct Masks {
  std::uint64_t cr, lf, other, m;
};
inline void AddMasks(const char* p, unsigned shift, Masks& masks) {
  const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
  const auto mask = [](__m128i hits) {
    return static_cast<std::uint64_t>(static_cast<unsigned>(_mm_movemask_epi8(hits)));
  };
  masks.cr |= mask(_mm_cmpeq_epi8(v, _mm_set1_epi8('\r'))) << shift;
  masks.lf |= mask(_mm_cmpeq_epi8(v, _mm_set1_epi8('\n'))) << shift;
  masks.other |= mask(_mm_or_si128(_mm_cmpeq_epi8(v, _mm_setzero_si128()), _mm_cmpeq_epi8(v, _mm_set1_epi8('\x1A'))))
                 << shift;
  masks.m |= mask(_mm_cmpeq_epi8(_mm_or_si128(v, _mm_set1_epi8(0x20)), _mm_set1_epi8('m'))) << shift;
}
#endif

}  // namespace

const char* SkipPlainLines(const char* line, const char* end) {
  if (line == end || MayBeginHeader(*line)) return line;
#if defined(__SSE2__)
  // Sixty-four bytes a step, as bit masks: every CR must have its LF right after it and every LF
  // its CR right before it, no NUL or 1Ah may appear, and a line begins after each LF. Only a
  // step holding a byte that breaks the rule or a line that begins with 'M' or 'm' needs a closer
  // look.
  const char* p = line;
  std::uint64_t cr_before = 0, lf_before = 0;  // the byte before p is a CR, an LF
  while (end - p >= 64) {
    Masks masks{0, 0, 0, 0};
    AddMasks(p, 0, masks);
    AddMasks(p + 16, 16, masks);
    AddMasks(p + 32, 32, masks);
    AddMasks(p + 48, 48, masks);
    // Bit k: a CR at k - 1 without an LF at k, an LF at k without a CR at k - 1, a NUL or 1Ah at k.
    const std::uint64_t bad = (((masks.cr << 1) | cr_before) ^ masks.lf) | masks.other;
    const std::uint64_t header = ((masks.lf << 1) | lf_before) & masks.m;  // a line beginning at k
    const std::uint64_t stop = bad | header;
    if (stop != 0) {
      const unsigned k = static_cast<unsigned>(__builtin_ctzll(stop));
      if (((bad >> k) & 1u) == 0) return p + k;
      // The line that holds the offending byte starts after the last LF before k.
      const std::uint64_t lfs_before = masks.lf & ((std::uint64_t{1} << k) - 1u);
      if (lfs_before != 0) return p + (63 - __builtin_clzll(lfs_before)) + 1;
      return line;
    }
    cr_before = masks.cr >> 63;
    lf_before = masks.lf >> 63;
    if (masks.lf != 0) line = p + (63 - __builtin_clzll(masks.lf)) + 1;
    p += 64;
  }
#endif
  return SkipPlainLinesSlowly(line, end);
}

}  // namespace mbx
