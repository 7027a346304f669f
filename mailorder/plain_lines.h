// Crossing the lines of a text that need no look, at memory speed. A plain line is its bytes
// followed by CR LF, with no NUL, CR, LF or 1Ah among them: reading it by the line rules gives
// those bytes back, and only a line that begins with 'M' or 'm' can be a header line. Pure.
#pragma once

namespace mbx {

inline bool MayBeginHeader(char c) { return (c | 0x20) == 'm'; }

// From `line`, the start of a line, moves over whole plain lines that do not begin with 'M' or
// 'm', as far as they lie before `end`. Returns the start of the first line that is not such a
// line (a possible header line, a line that is not plain) or that does not end before `end`.
// With the widest vector instructions the processor has (AVX2 on x86), else SSE2, else a byte at
// a time.
const char* SkipPlainLines(const char* line, const char* end);
// The same with the instructions every processor of its kind has (SSE2 on x86-64): tests check
// that both give the same answers.
const char* SkipPlainLinesBaseline(const char* line, const char* end);

}  // namespace mbx
