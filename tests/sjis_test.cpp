#include "runtime/text/sjis.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

namespace mbx {
namespace {

// The rule written out character by character.
std::size_t ReferenceTrimmedLength(const std::string& text) {
  std::size_t end = 0;
  for (std::size_t i = 0; i < text.size();) {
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

TEST(Sjis, TrimmedLengthDropsTrailingBlanksOfEitherWidth) {
  const struct {
    std::string text;
    std::size_t length;
  } cases[] = {
      {"", 0},
      {"   ", 0},
      {"ab  ", 2},
      {"ab\x81\x40 \x81\x40", 2},       // full-width spaces and blanks, in any mix
      {"\x82\xA0\x81\x40", 2},          // a character, then a full-width space
      {"\x81\x81\x40", 3},              // 81h 81h is a character; the 40h after it is '@'
      {"a\x81", 2},                     // a lead byte at the end stands alone
      {"\x81 ", 2},                     // a lead byte takes the blank after it as its trail byte
      {"\x9F\x40  ", 2},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(TrimmedLength(c.text), c.length) << ::testing::PrintToString(c.text);
    EXPECT_EQ(ReferenceTrimmedLength(c.text), c.length) << ::testing::PrintToString(c.text);
  }
}

TEST(Sjis, TrimmedLengthAgreesWithTheRuleOnRandomTexts) {
  std::mt19937 rng(11);
  const unsigned char alphabet[] = {0x20, 0x40, 0x41, 0x81, 0x82, 0x9F, 0xA0, 0xE0, 0xFC, 0xFD};
  for (int round = 0; round < 20000; ++round) {
    std::string text(rng() % 12, ' ');
    for (char& c : text) c = static_cast<char>(alphabet[rng() % sizeof alphabet]);
    ASSERT_EQ(TrimmedLength(text), ReferenceTrimmedLength(text)) << ::testing::PrintToString(text);
  }
}

}  // namespace
}  // namespace mbx
