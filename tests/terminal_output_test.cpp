// The terminal output: what it draws, when, and where it leaves the cursor.
#include "runtime/console_output.h"

#include <gtest/gtest.h>

#include "test_support.h"

#include "runtime/console.h"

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
  Console console(25, true, sink, "", clock.function());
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
  Console console(25, true, sink, "");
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
  Console console(25, true, sink, "");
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

}  // namespace
}  // namespace mbx
