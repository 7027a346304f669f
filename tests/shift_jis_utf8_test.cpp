#include "runtime/charsets/shift_jis_utf8.h"

#include <gtest/gtest.h>

#include "runtime/charsets/charset_detail.h"

namespace mbx {
namespace {

constexpr const char* kBad = "\xEF\xBF\xBD";  // U+FFFD

TEST(ShiftJisUtf8, ConvertsEveryKindOfCharacterAndReplacesEachBadByte) {
  const struct {
    const char* name;
    std::string sjis;
    std::string utf8;
    std::size_t bad;
  } cases[] = {
      {"empty", "", "", 0},
      {"ASCII, backslash and tilde as themselves", "a\\~\x7F", "a\\~\x7F", 0},
      {"controls and NUL pass", std::string("\x00\x1B\t", 3), std::string("\x00\x1B\t", 3), 0},
      {"hiragana", "\x82\xA0", "\xE3\x81\x82", 0},                       // あ
      {"kanji of level 1 and 2", "\x88\x9F\xE9\xA2", "\xE4\xBA\x9C\xE9\xAC\x9A", 0},  // 亜鬚
      {"half-width katakana", "\xB1\xDF", "\xEF\xBD\xB1\xEF\xBE\x9F", 0},  // ｱﾟ
      {"wave dash as CP932 has it", "\x81\x60", "\xEF\xBD\x9E", 0},      // U+FF5E
      {"NEC row 13", "\x87\x40", "\xE2\x91\xA0", 0},                     // ①
      {"NEC-selected IBM extension", "\xED\x40", "\xE7\xBA\x8A", 0},     // 纊
      {"IBM extension, the last code", "\xFC\x4B", "\xE9\xBB\x91", 0},   // 黑
      {"user-defined area", "\xF0\x40", "\xEE\x80\x80", 0},              // U+E000
      {"bytes that begin nothing", "\x80\xA0\xFD\xFE\xFF", std::string(kBad) + kBad + kBad + kBad + kBad, 5},
      {"a lead byte at the end", "a\x82", std::string("a") + kBad, 1},
      {"a lead byte before a blank: the blank is read anew", "\x82 b", std::string(kBad) + " b", 1},
      {"a lead byte before 7Fh", "\x82\x7F", std::string(kBad) + "\x7F", 1},
      {"a lead byte before a byte that is no trail byte", "\x82\xFD", std::string(kBad) + kBad, 2},
      {"a pair without a character: its trail byte is read anew", "\x85\x40\xEB\x41",
       std::string(kBad) + "@" + kBad + "A", 2},
      {"a lead byte pairs with the next byte, a lead byte too", "\x82\x82\xA0", std::string("\xEF\xBD\x82") + kBad, 1},
      {"a CR or LF is never a trail byte", "\x82\r\x82\n", std::string(kBad) + "\r" + kBad + "\n", 2},
  };
  for (const auto& c : cases) {
    std::string out = "prefix:";
    EXPECT_EQ(AppendUtf8FromShiftJis(c.sjis, out), c.bad) << c.name;
    EXPECT_EQ(out, "prefix:" + c.utf8) << c.name;
  }
}

TEST(ShiftJisUtf8, TellsTheSizeOfTheCharacterAtTheStart) {
  const struct {
    std::string text;
    std::size_t size;
  } cases[] = {
      {"", 0},         {"a", 1},       {std::string(1, '\0'), 1}, {"\x82\xA0z", 2}, {"\xB1\x82", 1},
      {"\x82", 0},     {"\x80", 0},    {"\xA0", 0},               {"\x82\x20", 0},  {"\x85\x40", 0},
      {"\xFC\xFC", 0}, {"\xFC\x4B", 2},
  };
  for (const auto& c : cases) EXPECT_EQ(ShiftJisCharacterSize(c.text), c.size) << c.text;
}

// Over every text of two bytes: the output is valid UTF-8, the count of bad bytes is that of the
// U+FFFD written, and a text that is one character by the size is converted without a bad byte.
TEST(ShiftJisUtf8, EveryTwoByteTextGivesValidUtf8AndAgreesWithTheCharacterSize) {
  std::size_t characters = 0;
  for (unsigned first = 0; first < 256; ++first) {
    for (unsigned second = 0; second < 256; ++second) {
      const char bytes[2] = {static_cast<char>(first), static_cast<char>(second)};
      const std::string_view text(bytes, 2);
      std::string out;
      const std::size_t bad = AppendUtf8FromShiftJis(text, out);
      std::size_t replacements = 0;
      for (std::size_t i = 0; i < out.size();) {
        const std::size_t size = Utf8SequenceLength(out.data() + i, out.size() - i);
        ASSERT_TRUE(size > 1 || static_cast<unsigned char>(out[i]) < 0x80) << first << " " << second;
        if (out.compare(i, size, kBad) == 0) ++replacements;
        i += size;
      }
      ASSERT_EQ(bad, replacements) << first << " " << second;
      if (ShiftJisCharacterSize(text) == 2) {
        ASSERT_EQ(bad, 0u) << first << " " << second;
        ++characters;
      }
    }
  }
  // CP932's two-byte codes: JIS X 0208's 6,879 characters, NEC's 83 of row 13, the 374 NEC-selected
  // and 388 IBM extensions, 1,880 user-defined codes. A converter that maps other codes would make
  // one system's export differ from another's.
  EXPECT_EQ(characters, 6879u + 83u + 374u + 388u + 1880u);
}

}  // namespace
}  // namespace mbx
