#include "runtime/text/ascii.h"

#include <gtest/gtest.h>

namespace mbx {
namespace {

// Every byte value: a..z become A..Z, and everything else, bytes of two-byte characters
// included, stays as it is.
TEST(AsciiUpper, RaisesOnlyTheSmallLetters) {
  for (int b = 0; b < 256; ++b) {
    const char c = static_cast<char>(b);
    const char expected = b >= 'a' && b <= 'z' ? static_cast<char>(b - 0x20) : c;
    EXPECT_EQ(AsciiUpper(c), expected) << "byte " << b;
  }
}

}  // namespace
}  // namespace mbx
