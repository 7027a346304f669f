#include "runtime/console/screen_model.h"

#include <gtest/gtest.h>

#include "runtime/console/console_output.h"
#include "test_support.h"

namespace mbx {
namespace {

using testing::FatalNumberOf;

using testing::StringSink;

std::string Blanks(int n) { return std::string(static_cast<std::size_t>(n), ' '); }

TEST(ScreenModel, PrintsNumbersWithTheirBlanksAndKeepsTheCursorOnTheRow) {
  ScreenModel screen(25);
  screen.ClearScreen();
  screen.Locate(2, 5);
  screen.PrintItem(5.0f);
  screen.PrintItem("/");
  screen.PrintItem(120.0f);
  EXPECT_EQ(screen.RowText(2), Blanks(4) + " 5 / 120 " + Blanks(80 - 13));
  EXPECT_EQ(screen.cursor_row(), 2);
  EXPECT_EQ(screen.WrappedCursorRow(), 2);
  // Overwriting from column 5 keeps what stands to the left.
  screen.Locate(1, 1);
  screen.PrintItem("abcdefgh");
  screen.Locate(1, 5);
  screen.PrintItem("XY");
  EXPECT_EQ(screen.RowText(1).substr(0, 8), "abcdXYgh");
}

TEST(ScreenModel, TheEightiethColumnLeavesTheCursorPastTheEnd) {
  ScreenModel screen(25);
  screen.ClearScreen();
  screen.PrintItem(std::string(80, 'x'));
  EXPECT_EQ(screen.cursor_row(), 1);
  EXPECT_EQ(screen.cursor_column(), 81);
  EXPECT_EQ(screen.WrappedCursorRow(), 2);
  screen.PrintItem("y");
  EXPECT_EQ(screen.cell(2, 1).byte, 'y');
  EXPECT_EQ(screen.cursor_column(), 2);
}

TEST(ScreenModel, ADoubleByteCharacterIsNeverSplitOverTwoRows) {
  ScreenModel screen(25);
  screen.ClearScreen();
  screen.PrintItem(std::string(79, 'x') + "\x82\xA0");  // あ would start in column 80
  EXPECT_EQ(screen.cell(1, 80).byte, ' ');
  EXPECT_EQ(screen.cell(2, 1).kind, CellKind::kLead);
  EXPECT_EQ(screen.cell(2, 2).kind, CellKind::kTrail);
  EXPECT_EQ(screen.cursor_row(), 2);
  EXPECT_EQ(screen.cursor_column(), 3);
}

TEST(ScreenModel, ALineBreakOnTheLastWindowRowScrollsOnlyTheWindow) {
  for (int height : {20, 25}) {
    ScreenModel screen(height);
    screen.ClearScreen();
    screen.Locate(1, 1);
    screen.PrintItem("top");
    screen.Locate(height, 1);
    screen.PrintItem("function line");
    screen.Locate(height - 1, 1);
    screen.PrintItem("bottom", true);
    EXPECT_EQ(screen.cursor_row(), height - 1);
    EXPECT_EQ(screen.cursor_column(), 1);
    EXPECT_EQ(screen.RowText(height - 2).substr(0, 6), "bottom");
    EXPECT_EQ(screen.RowText(height - 1), Blanks(80));
    EXPECT_EQ(screen.RowText(1).substr(0, 3), "   ");  // "top" scrolled away
    EXPECT_EQ(screen.RowText(height).substr(0, 13), "function line");
    // A line break on the last screen line continues on the window's last row, scrolling.
    screen.Locate(height, 20);
    screen.PrintItem("", true);
    EXPECT_EQ(screen.cursor_row(), height - 1);
    EXPECT_EQ(screen.RowText(height - 3).substr(0, 6), "bottom");
  }
}

TEST(ScreenModel, TheWrappedCursorRowPastTheEndOfTheLastWindowRowStaysThere) {
  ScreenModel screen(25);
  screen.Locate(24, 80);
  screen.PrintItem("x");
  EXPECT_EQ(screen.WrappedCursorRow(), 24);
}

TEST(ScreenModel, OutOfRangeArgumentsAreFatalErrorFive) {
  ScreenModel screen(20);
  EXPECT_EQ(FatalNumberOf([&] { screen.Locate(0, 1); }), 5);
  EXPECT_EQ(FatalNumberOf([&] { screen.Locate(21, 1); }), 5);
  EXPECT_EQ(FatalNumberOf([&] { screen.Locate(1, 0); }), 5);
  EXPECT_EQ(FatalNumberOf([&] { screen.Locate(1, 81); }), 5);
  EXPECT_EQ(FatalNumberOf([&] { screen.Locate(-1, std::nullopt); }), 5);
  EXPECT_EQ(FatalNumberOf([&] { screen.SetTextColour(32); }), 5);
  EXPECT_EQ(FatalNumberOf([&] { screen.SetTextColour(-1); }), 5);
  EXPECT_EQ(FatalNumberOf([&] { screen.Locate(20, 80); }), 0);
  EXPECT_EQ(FatalNumberOf([&] { screen.SetTextColour(31); }), 0);
  screen.Locate(std::nullopt, 7);
  EXPECT_EQ(screen.cursor_row(), 20);
  EXPECT_EQ(screen.cursor_column(), 7);
}

TEST(StreamOutput, WritesTheModelsBytesAndEveryLineBreakAsCrLf) {
  StringSink sink;
  ScreenModel screen(25);
  StreamOutput stream(sink, "");
  screen.set_observer(&stream);
  screen.ClearScreen();
  screen.PrintItem("MAIL.ML");
  screen.PrintItem(std::int16_t{17}, true);
  screen.Locate(2, 5);
  screen.PrintItem(3.0f);
  screen.PrintItem("/");
  screen.PrintItem(17.0f);
  screen.PrintItem("     ");
  screen.Locate(1, 1);
  screen.PrintItem(std::string(85, 'z'));  // wraps at column 80
  stream.Finish();
  EXPECT_EQ(sink.text, "MAIL.ML 17 \r\n 3 / 17      " + std::string(80, 'z') + "\r\n" + std::string(5, 'z'));
}

}  // namespace
}  // namespace mbx
