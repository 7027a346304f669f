// Shift-JIS (CP932) text as UTF-8, byte for byte the same on every system. Which bytes make a
// character is this program's own rule, not the system converter's choice:
//   - a byte 00h-7Fh alone is that ASCII character;
//   - a byte A1h-DFh alone is a half-width katakana;
//   - a lead byte (81h-9Fh, E0h-FCh) and a trail byte (40h-7Eh, 80h-FCh) are one character when
//     the pair has a character code.
// The system's converter (iconv's CP932, or code page 932) only gives each such character its
// Unicode form, once per code, kept in a table. A byte that begins no character (80h, A0h,
// FDh-FFh, a lead byte at the end of the text or before a byte it makes no character with)
// becomes U+FFFD, and the byte after it is read anew.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace mbx {

// The number of bytes of the character that `text` begins with: 1 or 2; 0 when its first byte
// begins no character (and for an empty text).
std::size_t ShiftJisCharacterSize(std::string_view text);

// Appends `sjis` as UTF-8 to `out`; returns how many of its bytes became U+FFFD.
std::size_t AppendUtf8FromShiftJis(std::string_view sjis, std::string& out);

inline constexpr std::string_view kReplacementCharacter = "\xEF\xBF\xBD";  // U+FFFD

}  // namespace mbx
