// ASCII letter case, the only case the program folds outside Shift-JIS text rules: names of files
// and character sets, header lines, number text. Independent of the locale; every other byte,
// the bytes of two-byte characters among them, stays as it is.
#pragma once

namespace mbx {

// a..z become A..Z.
constexpr char AsciiUpper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

// 0..9.
constexpr bool IsDigit(char c) { return c >= '0' && c <= '9'; }

}  // namespace mbx
