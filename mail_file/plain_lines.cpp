#include "mail_file/plain_lines.h"

#include <cstdint>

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
#define MBX_PLAIN_LINES_SIMD 1
#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
#define MBX_PLAIN_LINES_AVX2 1
#include <immintrin.h>
#endif

// The bytes of a 64-byte step that are CR, LF, NUL or 1Ah, or 'M' or 'm', as bit masks.
struct Masks {
  std::uint64_t cr, lf, other, m;
};

inline Masks MasksSse2(const char* p) {
  Masks masks{0, 0, 0, 0};
  const auto mask = [](__m128i hits) {
    return static_cast<std::uint64_t>(static_cast<unsigned>(_mm_movemask_epi8(hits)));
  };
  for (unsigned shift = 0; shift < 64; shift += 16) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + shift));
    masks.cr |= mask(_mm_cmpeq_epi8(v, _mm_set1_epi8('\r'))) << shift;
    masks.lf |= mask(_mm_cmpeq_epi8(v, _mm_set1_epi8('\n'))) << shift;
    masks.other |= mask(_mm_or_si128(_mm_cmpeq_epi8(v, _mm_setzero_si128()), _mm_cmpeq_epi8(v, _mm_set1_epi8('\x1A'))))
                   << shift;
    masks.m |= mask(_mm_cmpeq_epi8(_mm_or_si128(v, _mm_set1_epi8(0x20)), _mm_set1_epi8('m'))) << shift;
  }
  return masks;
}

#if defined(MBX_PLAIN_LINES_AVX2)
__attribute__((target("avx2"))) inline Masks MasksAvx2(const char* p) {
  Masks masks{0, 0, 0, 0};
  const auto mask = [](__m256i hits) __attribute__((target("avx2"))) {
    return static_cast<std::uint64_t>(static_cast<std::uint32_t>(_mm256_movemask_epi8(hits)));
  };
  for (unsigned shift = 0; shift < 64; shift += 32) {
    const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + shift));
    masks.cr |= mask(_mm256_cmpeq_epi8(v, _mm256_set1_epi8('\r'))) << shift;
    masks.lf |= mask(_mm256_cmpeq_epi8(v, _mm256_set1_epi8('\n'))) << shift;
    masks.other |= mask(_mm256_or_si256(_mm256_cmpeq_epi8(v, _mm256_setzero_si256()),
                                        _mm256_cmpeq_epi8(v, _mm256_set1_epi8('\x1A'))))
                   << shift;
    masks.m |= mask(_mm256_cmpeq_epi8(_mm256_or_si256(v, _mm256_set1_epi8(0x20)), _mm256_set1_epi8('m'))) << shift;
  }
  return masks;
}
#endif

// Where the scan stands: the step at `p`, inside the line that starts at `line`.
struct Scan {
  const char* p;
  const char* line;
  std::uint64_t cr_before = 0, lf_before = 0;  // the byte before p is a CR, an LF
};

// One 64-byte step: every CR must have its LF right after it and every LF its CR right before
// it, no NUL or 1Ah may appear, and a line begins after each LF. Returns where the scan stops
// (a line that begins with 'M' or 'm', or the start of the line that breaks the rule), or null
// when the step is crossed.
inline const char* Step(const Masks& masks, Scan& scan) {
  const char* const p = scan.p;
  // Bit k: a CR at k - 1 without an LF at k, an LF at k without a CR at k - 1, a NUL or 1Ah at k.
  const std::uint64_t bad = (((masks.cr << 1) | scan.cr_before) ^ masks.lf) | masks.other;
  const std::uint64_t header = ((masks.lf << 1) | scan.lf_before) & masks.m;  // a line beginning at k
  const std::uint64_t stop = bad | header;
  if (stop != 0) {
    const unsigned k = static_cast<unsigned>(__builtin_ctzll(stop));
    if (((bad >> k) & 1u) == 0) return p + k;
    // The line that holds the offending byte starts after the last LF before k.
    const std::uint64_t lfs_before = masks.lf & ((std::uint64_t{1} << k) - 1u);
    if (lfs_before != 0) return p + (63 - __builtin_clzll(lfs_before)) + 1;
    return scan.line;
  }
  scan.cr_before = masks.cr >> 63;
  scan.lf_before = masks.lf >> 63;
  if (masks.lf != 0) scan.line = p + (63 - __builtin_clzll(masks.lf)) + 1;
  scan.p = p + 64;
  return nullptr;
}

const char* StepsSse2(Scan& scan, const char* end) {
  while (end - scan.p >= 64) {
    if (const char* stop = Step(MasksSse2(scan.p), scan)) return stop;
  }
  return nullptr;
}

#if defined(MBX_PLAIN_LINES_AVX2)
__attribute__((target("avx2"))) const char* StepsAvx2(Scan& scan, const char* end) {
  while (end - scan.p >= 64) {
    if (const char* stop = Step(MasksAvx2(scan.p), scan)) return stop;
  }
  return nullptr;
}
#endif
#endif  // __SSE2__

}  // namespace

namespace {

const char* Skip(const char* line, const char* end, bool widest) {
  if (line == end || MayBeginHeader(*line)) return line;
#if defined(MBX_PLAIN_LINES_SIMD)
  // Sixty-four bytes a step, as bit masks; only a step that holds a byte breaking the rule or a
  // line that begins with 'M' or 'm' needs a closer look.
  Scan scan{line, line};
#if defined(MBX_PLAIN_LINES_AVX2)
  static const bool avx2 = __builtin_cpu_supports("avx2");
  const char* stop = widest && avx2 ? StepsAvx2(scan, end) : StepsSse2(scan, end);
#else
  (void)widest;
  const char* stop = StepsSse2(scan, end);
#endif
  if (stop) return stop;
  line = scan.line;
#else
  (void)widest;
#endif
  return SkipPlainLinesSlowly(line, end);
}

}  // namespace

const char* SkipPlainLines(const char* line, const char* end) { return Skip(line, end, true); }

const char* SkipPlainLinesBaseline(const char* line, const char* end) { return Skip(line, end, false); }

}  // namespace mbx
