#include "runtime/sjis.h"

namespace mbx {

std::string UpperCase(std::string_view text) {
  std::string out(text);
  for (std::size_t i = 0; i < out.size(); ++i) {
    const auto b = static_cast<unsigned char>(out[i]);
    if (IsLeadByte(b)) {
      if (i + 1 < out.size()) {
        const auto t = static_cast<unsigned char>(out[i + 1]);
        if (b == 0x82 && t >= 0x81 && t <= 0x9A) out[i + 1] = static_cast<char>(t - 0x21);
        ++i;
      }
    } else if (b >= 'a' && b <= 'z') {
      out[i] = static_cast<char>(b - 'a' + 'A');
    }
  }
  return out;
}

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
