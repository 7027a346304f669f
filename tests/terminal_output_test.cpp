// The terminal output: what it draws, when, and where it leaves the cursor.
#include "runtime/console/console_output.h"

#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "test_support.h"

#include "runtime/console/console.h"

namespace mbx {
namespace {

using testing::StringSink;

struct FakeClock {
  std::chrono::steady_clock::time_point now{};
  TerminalOutput::Clock function() {
    return [this] { return now; };
  }
};

// A screen model drawn by a terminal output, wired as a terminal console wires them, for the
// tests that make the output draw on demand.
struct DrawnScreen {
  DrawnScreen(int height, const std::string& charset) : screen(height), output(screen, sink, charset) {
    screen.set_observer(&output);
  }
  StringSink sink;
  ScreenModel screen;
  TerminalOutput output;
};

TEST(TerminalOutput, DrawsOnlyChangedCellsAndCoalescesInTime) {
  StringSink sink;
  FakeClock clock;
  clock.now += std::chrono::seconds(1);
  Console console(25, Console::Kind::kTerminal, sink, "", clock.function());
  ScreenModel& screen = console.screen();
  screen.Locate(3, 5);
  screen.PrintItem(std::int32_t{12});
  console.EndStatement();  // first tick draws
  EXPECT_EQ(sink.text, "\x1b[?25l\x1b[3;5H 12 ");
  sink.text.clear();
  screen.Locate(3, 5);
  screen.PrintItem(std::int32_t{13});
  console.EndStatement();  // within 30 ms: nothing yet
  EXPECT_EQ(sink.text, "");
  clock.now += std::chrono::milliseconds(31);
  console.EndStatement();
  EXPECT_EQ(sink.text, "\x1b[3;5H 13 ");
  sink.text.clear();
  console.Finish();  // the cursor goes back where the model's stands, and is shown
  EXPECT_EQ(sink.text, "\x1b[3;9H\x1b[?25h");
}

// A note goes to the last row, on a terminal only; the next drawing puts the model's row back.
TEST(TerminalOutput, ANoteIsDrawnOnTheLastRowAndGoneWithTheNextDrawing) {
  StringSink sink;
  Console console(25, Console::Kind::kTerminal, sink, "");
  console.screen().Locate(3, 5);
  console.screen().PrintItem(std::int32_t{12});
  console.ShowNote("waiting");
  EXPECT_EQ(sink.text, "\x1b[?25l\x1b[3;5H 12 \x1b[25;1Hwaiting" + std::string(73, ' '));
  sink.text.clear();
  console.screen().Locate(3, 5);
  console.screen().PrintItem(std::int32_t{13});
  console.Flush();
  EXPECT_EQ(sink.text, "\x1b[3;5H 13 \x1b[25;1H" + std::string(80, ' '));
  // A stream never gets it.
  StringSink stream;
  Console streamed(25, Console::Kind::kStream, stream, "");
  streamed.ShowNote("waiting");
  streamed.Flush();
  EXPECT_EQ(stream.text, "");
}

TEST(TerminalOutput, AClearErasesTheWholeWindowOnceAndDrawsOnlyWhatFollows) {
  for (const int height : {20, 25}) {
    DrawnScreen drawn(height, "");
    drawn.screen.Locate(height - 2, 3);
    drawn.screen.PrintItem("old");  // not drawn yet: the clear overtakes it
    drawn.screen.ClearScreen();
    drawn.screen.PrintItem("AB", true);
    drawn.output.Flush();
    EXPECT_EQ(drawn.sink.text, "\x1b[?25l\x1b[2J\x1b[1;1HAB") << height;
  }
}

TEST(TerminalOutput, ScrollsOnlyTheTextWindow) {
  DrawnScreen drawn(25, "");
  drawn.screen.Locate(24, 1);
  drawn.screen.PrintItem("x", true);
  drawn.output.Flush();
  EXPECT_EQ(drawn.sink.text, "\x1b[?25l\x1b[24;1Hx\x1b[1;24r\x1b[24;1H\x1b" "D\x1b[r");
}

TEST(TerminalOutput, AReportAppearsWhereTheScreensCursorStands) {
  StringSink sink;
  Console console(25, Console::Kind::kTerminal, sink, "");
  ScreenModel& screen = console.screen();
  screen.Locate(4, 1);
  screen.PrintItem(std::int16_t{2}, true);
  console.WriteOutside("\r\nmessage");
  EXPECT_EQ(sink.text, "\x1b[?25l\x1b[4;1H 2 \x1b[5;1H\r\nmessage");
  sink.text.clear();
  console.Finish();  // after the report, the terminal's cursor carries on from there
  EXPECT_EQ(sink.text, "\x1b[?25h");
}

TEST(TerminalOutput, NothingDrawnMeansNothingMoved) {
  StringSink sink;
  Console console(25, Console::Kind::kTerminal, sink, "");
  console.WriteOutside("report");
  console.Finish();
  EXPECT_EQ(sink.text, "report");
}

TEST(TerminalOutput, ConvertsShiftJisToTheLocalesCharacterSet) {
  DrawnScreen drawn(25, "UTF-8");
  drawn.screen.Locate(1, 1);
  drawn.screen.PrintItem("\x8E\xF3.ML");  // 受.ML
  drawn.output.Flush();
  EXPECT_EQ(drawn.sink.text, "\x1b[?25l\x1b[1;1H\xE5\x8F\x97.ML");
}

// A console drawn through calls (CellConsole), wider and taller than the screen: its cells as
// Shift-JIS bytes (a double-byte character fills its two columns), what stood there before the
// run ('.'), its cursor, and the moments it was drawn at.
class FakeCells : public CellConsole {
 public:
  static constexpr int kWidth = 100;
  FakeCells(int rows, const FakeClock& clock) : rows_(static_cast<std::size_t>(rows), std::string(kWidth, '.')), clock_(clock) {}

  void Clear() override {
    Drawn();
    for (std::string& row : rows_) row.assign(kWidth, ' ');
  }
  void Write(int row, int column, std::string_view sjis) override {
    Drawn();
    writes.push_back(std::to_string(row) + "," + std::to_string(column) + " " + std::string(sjis));
    const bool one_wide = sjis.size() == 2 && static_cast<unsigned char>(sjis[0]) >= 0x81;
    for (char c : sjis) EXPECT_TRUE(one_wide || static_cast<unsigned char>(c) < 0x80 || IsKana(c)) << sjis;
    ASSERT_LE(column - 1 + static_cast<int>(sjis.size()), kWidth);
    Row(row).replace(static_cast<std::size_t>(column - 1), sjis.size(), sjis);
  }
  void ScrollUp(int bottom) override {
    Drawn();
    for (int row = 1; row < bottom; ++row) Row(row) = Row(row + 1);
    Row(bottom).assign(kWidth, ' ');
  }
  void PlaceCursor(int row, int column) override { cursor = {row, column}; }
  void ShowCursor(bool shown) override { cursor_shown = shown; }
  void WriteText(std::string_view sjis) override {
    outside.push_back({cursor, std::string(sjis)});
  }

  std::string& Row(int row) { return rows_.at(static_cast<std::size_t>(row - 1)); }

  std::vector<std::string> writes;
  std::pair<int, int> cursor{0, 0};
  bool cursor_shown = true;
  std::vector<std::pair<std::pair<int, int>, std::string>> outside;  // where the cursor stood, what
  std::vector<std::chrono::steady_clock::time_point> moments;        // of the drawing calls

 private:
  static bool IsKana(char c) { return static_cast<unsigned char>(c) >= 0xA1 && static_cast<unsigned char>(c) <= 0xDF; }
  void Drawn() {
    if (moments.empty() || moments.back() != clock_.now) moments.push_back(clock_.now);
  }
  std::vector<std::string> rows_;
  const FakeClock& clock_;
};

// The moments a sink was written at.
class TimedSink : public ByteSink {
 public:
  explicit TimedSink(const FakeClock& clock) : clock_(clock) {}
  void Write(std::string_view) override {
    if (moments.empty() || moments.back() != clock_.now) moments.push_back(clock_.now);
  }
  std::vector<std::chrono::steady_clock::time_point> moments;

 private:
  const FakeClock& clock_;
};

// A run's screen in short, one statement every 7 ms: progress rows drawn over and over, a clear,
// a Japanese heading, a line break at the window's bottom row (a scroll), the row below it.
void RunOnScreen(Console& console, FakeClock& clock) {
  ScreenModel& screen = console.screen();
  const auto statement = [&] {
    clock.now += std::chrono::milliseconds(7);
    console.EndStatement();
  };
  for (std::int32_t i = 1; i <= 40; ++i) {
    screen.Locate(3, 5);
    screen.PrintItem(i * 97);
    screen.PrintItem("/");
    screen.PrintItem(std::int32_t{3880});
    screen.Locate(4, 1);
    screen.PrintItem(i);
    statement();
  }
  screen.ClearScreen();
  screen.PrintItem("\x8E\xF3\x90M.ML", false);  // 受信.ML
  screen.PrintItem(std::int16_t{4}, true);
  statement();
  for (std::int16_t i = 1; i <= 20; ++i) {
    screen.Locate(2, 1);
    screen.PrintItem(i);
    screen.PrintItem("/");
    screen.PrintItem(std::int16_t{4});
    statement();
  }
  screen.Locate(screen.height() - 1, 1);
  screen.PrintItem("\xB1\xB2 end", true);  // half-width katakana, then the scroll
  screen.Locate(screen.height(), 70);
  screen.PrintItem("bottom");
  statement();
}

TEST(CellConsoleOutput, ShowsTheScreenCellForCellAndLeavesTheRestOfTheWindowBlank) {
  for (const int height : {20, 25}) {
    FakeClock clock;
    clock.now += std::chrono::seconds(1);
    FakeCells cells(height + 5, clock);
    Console console(height, cells, clock.function());
    RunOnScreen(console, clock);
    EXPECT_FALSE(cells.cursor_shown) << "the cursor is hidden while the screen is drawn";
    console.Finish();
    const ScreenModel& screen = console.screen();
    for (int row = 1; row <= height; ++row) {
      EXPECT_EQ(cells.Row(row).substr(0, 80), screen.RowText(row)) << height << " row " << row;
      EXPECT_EQ(cells.Row(row).substr(80), std::string(20, ' ')) << height << " row " << row;
    }
    EXPECT_EQ(cells.Row(height + 1), std::string(FakeCells::kWidth, ' '));
    EXPECT_EQ(cells.cursor, std::make_pair(screen.WrappedCursorRow(), screen.cursor_column()));
    EXPECT_TRUE(cells.cursor_shown);
  }
}

TEST(CellConsoleOutput, DrawsAtTheMomentsTheSequencesAreWritten) {
  FakeClock clock;
  clock.now += std::chrono::seconds(1);
  FakeCells cells(25, clock);
  Console drawn(25, cells, clock.function());
  RunOnScreen(drawn, clock);
  drawn.Finish();

  FakeClock sequence_clock;
  sequence_clock.now += std::chrono::seconds(1);
  TimedSink sink(sequence_clock);
  Console sequences(25, Console::Kind::kTerminal, sink, "", sequence_clock.function());
  RunOnScreen(sequences, sequence_clock);
  sequences.Finish();
  EXPECT_EQ(cells.moments, sink.moments);
  // 40 statements over 280 ms drawn every 30 ms at most: a tenth of them or so, not all.
  EXPECT_GE(cells.moments.size(), 8u);
  EXPECT_LE(cells.moments.size(), 20u);
}

TEST(CellConsoleOutput, WritesEachDoubleByteCharacterAloneAtItsColumn) {
  FakeClock clock;
  FakeCells cells(25, clock);
  Console console(25, cells, clock.function());
  console.screen().Locate(2, 3);
  console.screen().PrintItem("ab\x8E\xF3\x90M\xB1z");  // ab受信ｱz
  console.Flush();
  EXPECT_EQ(cells.writes, (std::vector<std::string>{"2,3 ab", "2,5 \x8E\xF3", "2,7 \x90M", "2,9 \xB1z"}));
  // Overwriting the second half of a double-byte character draws the whole of what replaced it.
  cells.writes.clear();
  console.screen().Locate(2, 6);
  console.screen().PrintItem("Q");
  console.Flush();
  EXPECT_EQ(cells.writes, (std::vector<std::string>{"2,5  Q"}));
}

TEST(CellConsoleOutput, AReportAppearsWhereTheScreensCursorStands) {
  FakeClock clock;
  FakeCells cells(25, clock);
  Console console(25, cells, clock.function());
  console.screen().Locate(4, 1);
  console.screen().PrintItem(std::int16_t{2}, true);
  console.WriteOutside("\r\nmessage");
  console.WriteOutside(" more");  // the console's own cursor carries on
  console.Finish();
  using Outside = std::pair<std::pair<int, int>, std::string>;
  EXPECT_EQ(cells.outside, (std::vector<Outside>{{{5, 1}, "\r\nmessage"}, {{5, 1}, " more"}}));
  EXPECT_TRUE(cells.cursor_shown);
}

TEST(CellConsoleOutput, AConsoleWithCellsInItsSettingsDrawsThroughThemOnly) {
  FakeClock clock;
  FakeCells cells(25, clock);
  ConsoleSettings settings;
  settings.terminal = true;
  settings.cells = &cells;
  settings.charset = "";
  settings.name_charset = "UTF-8";
  StringSink sink;
  {
    Console console(settings, Console::Kind::kTerminal, sink);
    console.screen().Locate(1, 1);
    console.screen().PrintItem(console.ScreenName("\xE5\x8F\x97.ML"));  // 受.ML
    console.Finish();
  }
  EXPECT_EQ(sink.text, "");
  EXPECT_EQ(cells.Row(1).substr(0, 6), "\x8E\xF3.ML.");  // no clear: the next cell is as it was
  // A stream or a quiet console has no use for them.
  {
    Console stream(settings, Console::Kind::kStream, sink);
    stream.screen().PrintItem("text", true);
    stream.Finish();
  }
  EXPECT_EQ(sink.text, "text\r\n");
  EXPECT_EQ(cells.Row(2).substr(0, 4), "....");
}

}  // namespace
}  // namespace mbx
