// The sort's progress row: the bytes a stream gets for each comparison, and the row a terminal's
// screen model is left with.
#include "ordering/sort_progress.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "test_support.h"

namespace mbx {
namespace {

using testing::StringSink;

// One comparison as a stream shows it: j and k as single reals (a blank, the digits, a blank)
// around "/", then five blanks.
std::string Mark(int j, int k) {
  std::string mark = " ";
  mark.append(std::to_string(j)).append(" / ").append(std::to_string(k)).append(6, ' ');
  return mark;
}

// Every comparison of an exchange sort of n entries, as SortOrder makes them: pass j compares
// it with k = n down to j + 1.
template <class Each>
void ForEachComparison(int n, Each each) {
  for (int j = 1; j <= n - 1; ++j) {
    for (int k = n; k > j; --k) each(j, k);
  }
}

TEST(SortProgress, AStreamGetsEveryComparisonInOrder) {
  {
    StringSink sink;
    Console console(25, Console::Kind::kStream, sink, "");
    {
      SortProgress progress(console, 3);
      ForEachComparison(3, [&](int j, int k) { progress.Show(j, k); });
    }
    console.Finish();
    EXPECT_EQ(sink.text, " 1 / 3       1 / 2       2 / 3      ");
  }
  struct Case {
    int n;
    int first_pass;  // the passes from this one on are shown whole, by ShowPasses
  };
  for (const Case c : {Case{2, 1}, Case{4, 1}, Case{4, 3}, Case{12, 1}, Case{12, 7}, Case{12, 12}}) {
    StringSink sink;
    Console console(25, Console::Kind::kStream, sink, "");
    std::string expected;
    {
      SortProgress progress(console, c.n);
      ForEachComparison(c.n, [&](int j, int k) {
        expected += Mark(j, k);
        if (j < c.first_pass) progress.Show(j, k);
      });
      progress.ShowPasses(c.first_pass);
    }
    console.Finish();
    EXPECT_EQ(sink.text, expected) << c.n << " entries, passes from " << c.first_pass;
  }
}

// A terminal's clock, moved on by the test.
struct TestClock {
  std::chrono::steady_clock::time_point now{};
  TerminalOutput::Clock clock() {
    return [this] { return now; };
  }
};

// The progress row's text in columns 5 to 20, as the screen model holds it.
std::string ProgressRow(Console& console) {
  return console.screen().RowText(console.screen().WrappedCursorRow()).substr(4, 16);
}

// A comparison as those columns show it when nothing else is left in them.
std::string Shown(int j, int k) { return (Mark(j, k) + std::string(16, ' ')).substr(0, 16); }

TEST(SortProgress, ATerminalShowsTheLatestComparisonWhenItDrawsAndAtTheEnd) {
  StringSink sink;
  TestClock time;
  Console console(25, Console::Kind::kTerminal, sink, "", time.clock());
  const std::string blank(16, ' ');
  {
    SortProgress progress(console, 12);
    progress.Show(1, 12);
    progress.Show(1, 11);
    EXPECT_EQ(ProgressRow(console), blank) << "shown before the terminal was due to draw";
    time.now += std::chrono::seconds(1);
    progress.Show(1, 10);
    EXPECT_EQ(ProgressRow(console), Shown(1, 10));
    progress.Show(2, 12);
    progress.Show(9, 10);
    EXPECT_EQ(ProgressRow(console), Shown(1, 10)) << "drawn again before it was due";
    progress.Finish();
    EXPECT_EQ(ProgressRow(console), Shown(9, 10));
    progress.ShowPasses(10);
    EXPECT_EQ(ProgressRow(console), Shown(9, 10));
  }
  // The end of the progress brings the last pass's comparison to the model, and its wider first
  // comparison's digits are covered.
  EXPECT_EQ(ProgressRow(console), Shown(11, 12));
}

TEST(SortProgress, AStreamsModelEndsAsTheTerminalsDoes) {
  for (const int n : {2, 9, 10, 11, 105}) {
    StringSink stream_sink, terminal_sink;
    TestClock time;
    Console stream(25, Console::Kind::kStream, stream_sink, "");
    Console terminal(25, Console::Kind::kTerminal, terminal_sink, "", time.clock());
    {
      SortProgress raw(stream, n), drawn(terminal, n);
      raw.ShowPasses(1);
      drawn.ShowPasses(1);
    }
    EXPECT_EQ(ProgressRow(stream), Shown(n - 1, n)) << n;
    EXPECT_EQ(stream.screen().RowText(1), terminal.screen().RowText(1)) << n;
  }
}

}  // namespace
}  // namespace mbx
