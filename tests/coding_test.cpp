// The little-endian fixed-width integers of the on-disk records.
#include "runtime/text/coding.h"

#include <gtest/gtest.h>

#include <string>

namespace mbx {
namespace {

// Each row makes a round trip: the value is appended and its bytes compared, then it is decoded
// again from the string and from the bare expected bytes.
TEST(Coding, FixedWidthIntegersAreTheirBytesLowestFirst) {
  const struct {
    std::uint64_t value;
    std::size_t width;
    // Rows containing zero bytes give their length, since a plain literal would end at its first
    // NUL.
    std::string bytes;
  } cases[] = {
      {0, 2, std::string(2, '\0')},
      {0x0102, 2, "\x02\x01"},
      {0xFFFF, 2, "\xFF\xFF"},
      {1, 4, std::string("\x01\0\0\0", 4)},
      {0x80000000u, 4, std::string("\0\0\0\x80", 4)},
      {0xFFFFFFFEu, 4, "\xFE\xFF\xFF\xFF"},
      {0x0102030405060708u, 8, "\x08\x07\x06\x05\x04\x03\x02\x01"},
      {0xFF00000000000000u, 8, std::string("\0\0\0\0\0\0\0\xFF", 8)},
  };
  for (const auto& c : cases) {
    // The text already there shows that the Put functions append: 0x0102 at width 2 gives "head"
    // and then 02 01.
    std::string out = "head";
    switch (c.width) {
      case 2: PutFixed16(out, static_cast<std::uint16_t>(c.value)); break;
      case 4: PutFixed32(out, static_cast<std::uint32_t>(c.value)); break;
      default: PutFixed64(out, c.value); break;
    }
    EXPECT_EQ(out, "head" + c.bytes) << c.value;
    // Offset 4 is the first byte after "head".
    const std::uint64_t back = c.width == 2   ? DecodeFixed16(out, 4)
                               : c.width == 4 ? DecodeFixed32(out, 4)
                                              : DecodeFixed64(out, 4);
    EXPECT_EQ(back, c.value) << c.value;
    EXPECT_EQ(DecodeFixed(c.bytes.data(), c.width), c.value) << c.value;
  }
}

}  // namespace
}  // namespace mbx
