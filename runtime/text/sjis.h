// Shift-JIS text rules shared by the whole program: lead bytes, trimming, substrings.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace mbx {

// A lead byte starts a two-byte character: 81h..9Fh or E0h..FCh.
constexpr bool IsLeadByte(unsigned char b) {
  return (b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC);
}

// Length of `text` without its trailing blanks (20h or the full-width space 81h 40h, in any mix).
// The scan walks characters from the front, so a trail byte 81h is never mistaken for a blank.
std::size_t TrimmedLength(std::string_view text);

inline std::string_view Trimmed(std::string_view text) { return text.substr(0, TrimmedLength(text)); }

// Substring by 1-based byte position: a start beyond the end gives the empty text.
inline std::string_view Mid(std::string_view text, std::size_t start, std::size_t length) {
  if (start > text.size()) return {};
  return text.substr(start - 1, length);
}

}  // namespace mbx
