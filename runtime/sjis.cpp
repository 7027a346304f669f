#include "runtime/sjis.h"

namespace mbx {

std::size_t TrimmedLength(std::string_view text) {
  std::size_t end = 0;  // one past the last character that is not a blank
  std::size_t i = 0;
  while (i < text.size()) {
    const auto b = static_cast<unsigned char>(text[i]);
    if (IsLeadByte(b) && i + 1 < text.size()) {
      const bool full_width_space = b == 0x81 && static_cast<unsigned char>(text[i + 1]) == 0x40;
      i += 2;
      if (!full_width_space) end = i;
    } else {
      ++i;
      if (b != 0x20) end = i;
    }
  }
  return end;
}

}  // namespace mbx
