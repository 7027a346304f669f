#include "mailorder/plain_lines.h"

#include <gtest/gtest.h>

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

std::size_t Skipped(const std::string& text, std::size_t from) {
  return static_cast<std::size_t>(SkipPlainLines(text.data() + from, text.data() + text.size()) - text.data());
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
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Skipped(c.text, 0), c.stop) << ::testing::PrintToString(c.text);
    EXPECT_EQ(Reference(c.text, 0), c.stop) << ::testing::PrintToString(c.text);
  }
}

// Random texts of short lines with every kind of byte that matters, from every line start: the
// sixteen-byte steps must stop exactly where the rule does, wherever a step boundary falls.
TEST(PlainLines, AgreesWithTheRuleOnRandomTexts) {
  std::mt19937 rng(7);
  const char alphabet[] = {'a', 'b', 'M', 'm', '\r', '\n', '\0', '\x1A', 'x', ' '};
  for (int round = 0; round < 3000; ++round) {
    std::string text;
    const int lines = 1 + static_cast<int>(rng() % 12);
    for (int l = 0; l < lines; ++l) {
      const int size = static_cast<int>(rng() % 40);
      for (int i = 0; i < size; ++i) {
        // Mostly ordinary bytes, so that long runs of plain lines occur.
        text += rng() % 12 == 0 ? alphabet[rng() % sizeof alphabet] : static_cast<char>('c' + rng() % 10);
      }
      text += rng() % 10 == 0 ? "\r" : "\r\n";
    }
    if (rng() % 4 == 0) text.resize(rng() % (text.size() + 1));
    for (std::size_t from = 0; from <= text.size(); ++from) {
      if (from > 0 && text[from - 1] != '\n') continue;
      ASSERT_EQ(Skipped(text, from), Reference(text, from)) << ::testing::PrintToString(text) << " from " << from;
    }
  }
}

}  // namespace
}  // namespace mbx
