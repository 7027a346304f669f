#include "runtime/text/sjis.h"

namespace mbx {

std::size_t TrimmedLength(std::string_view text) {
  // A last byte that is neither 20h nor 40h ends no blank, whatever characters stand before it:
  // nothing to trim, and no need to find where the characters begin.
  if (!text.empty() && text.back() != 0x20 && text.back() != 0x40) return text.size();
  // Without branches on the bytes: a two-byte character or a byte a step, the end moved past it
  // unless it is a blank. (Mixed text would mispredict a branch at nearly every character.)
  const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
  const std::size_t size = text.size();
  std::size_t end = 0;  // one past the last character that is not a blank
  std::size_t i = 0;
  while (i < size) {
    const unsigned char b = bytes[i];
    const bool pair = IsLeadByte(b) && i + 1 < size;
    const unsigned char next = pair ? bytes[i + 1] : 0;
    const bool blank = pair ? (b == 0x81 && next == 0x40) : b == 0x20;
    i += pair ? 2 : 1;
    end = blank ? end : i;
  }
  return end;
}

}  // namespace mbx
