#include "mail_file/plain_lines.h"

#include <gtest/gtest.h>

#include <array>
#include <random>
#include <string>

namespace mbx {
namespace {

// The rule written out plainly: whole lines of ordinary bytes ending in CR LF, not beginning with
// 'M' or 'm', are crossed; the first other line, or one that does not end before the end, stops.
std::size_t Reference(const std::string& text, std::size_t line) {
  for (;;) {
    if (line == text.size() || text[line] == 'M' || text[line] == 'm') return line;
    std::size_t p = line;
    while (p < text.size() && text[p] != '\0' && text[p] != '\r' && text[p] != '\n' && text[p] != '\x1A') ++p;
    if (p + 1 >= text.size() || text[p] != '\r' || text[p + 1] != '\n') return line;
    line = p + 2;
  }
}

std::size_t Skipped(const std::string& text, std::size_t from, bool baseline = false) {
  const auto skip = baseline ? SkipPlainLinesBaseline : SkipPlainLines;
  return static_cast<std::size_t>(skip(text.data() + from, text.data() + text.size()) - text.data());
}

TEST(PlainLines, StopsWhereALineMayMatter) {
  const std::string filler(40, 'x');
  const struct {
    std::string text;
    std::size_t stop;
  } cases[] = {
      {filler + "\r\n" + filler + "\r\n", 84},                   // all crossed
      {filler + "\r\nMAIL\r\n" + filler + "\r\n", 42},          // a possible header line
      {filler + "\r\nmail\r\n", 42},                             // of any case
      {filler + "\r\n" + filler + "M\r\n", 85},                  // 'M' inside a line does not matter
      {filler + "\r\nab\nc\r\n" + filler + "\r\n", 42},          // a lone LF
      {filler + "\r\nab\rc\r\n" + filler + "\r\n", 42},          // a lone CR
      {filler + "\r\n" + filler + std::string(1, '\0') + "\r\n", 42},  // a NUL
      {filler + "\r\n" + filler + "\x1A\r\n", 42},               // a 1Ah
      {filler + "\r\n" + filler, 42},                            // a line without its end
      {filler + "\r\n" + filler + "\r", 42},                     // nor its LF
      {"\r\n\r\n" + filler + "\r\n", 46},                        // empty lines are plain
      {"\nx\r\n" + filler + "\r\n", 0},                          // a line beginning with LF
      // Across a step boundary: a header after the LF that ends one step, a CR LF split by one.
      {std::string(62, 'x') + "\r\nMAIL\r\n" + filler + "\r\n" + filler + "\r\n", 64},
      {std::string(63, 'x') + "\r\n" + filler + "\r\n" + filler + "\r\nMAIL\r\n", 149},
      {std::string(63, 'x') + "\r" + filler + "\r\n" + filler + "\r\n", 0},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Skipped(c.text, 0), c.stop) << ::testing::PrintToString(c.text);
    EXPECT_EQ(Skipped(c.text, 0, true), c.stop) << ::testing::PrintToString(c.text);
    EXPECT_EQ(Reference(c.text, 0), c.stop) << ::testing::PrintToString(c.text);
  }
}

// Random texts of short lines with every kind of byte that matters, from every line start: the
// 64-byte steps, with the widest instructions and with the baseline ones, must stop exactly where
// the rule does, wherever a step boundary falls.
TEST(PlainLines, AgreesWithTheRuleOnRandomTexts) {
  std::mt19937 rng(7);
  const char alphabet[] = {'a', 'b', 'M', 'm', '\r', '\n', '\0', '\x1A', 'x', ' '};
  for (int round = 0; round < 3000; ++round) {
    std::string text;
    // From many odd bytes to almost none, so that long runs of plain lines occur too.
    const unsigned rarity = std::array<unsigned, 3>{8, 80, 800}[rng() % 3];
    const int lines = 1 + static_cast<int>(rng() % 24);
    for (int l = 0; l < lines; ++l) {
      const int size = static_cast<int>(rng() % 40);
      for (int i = 0; i < size; ++i) {
        text += rng() % rarity == 0 ? alphabet[rng() % sizeof alphabet] : static_cast<char>('c' + rng() % 10);
      }
      text += rng() % (rarity + 2) == 0 ? "\r" : "\r\n";
    }
    if (rng() % 4 == 0) text.resize(rng() % (text.size() + 1));
    for (std::size_t from = 0; from <= text.size(); ++from) {
      if (from > 0 && text[from - 1] != '\n') continue;
      ASSERT_EQ(Skipped(text, from), Reference(text, from)) << ::testing::PrintToString(text) << " from " << from;
      ASSERT_EQ(Skipped(text, from, true), Reference(text, from)) << ::testing::PrintToString(text) << " from " << from;
    }
  }
}

}  // namespace
}  // namespace mbx
