// The Windows console drawn through its API (for a console that processes no sequences), on a
// console screen buffer of the test's own. It needs a console: scripts/windows-check runs it under
// Wine on a terminal that tmux provides; elsewhere (ctest's pipes) it is skipped.
#include <gtest/gtest.h>
#include <windows.h>

#include <chrono>
#include <string>

#include "runtime/console/console.h"
#include "runtime/text/sjis.h"
#include "runtime/windows/windows_console.h"
#include "runtime/windows/windows_text.h"

namespace mbx {
namespace {

// The characters of a buffer row from column `x`.
std::wstring BufferRow(HANDLE buffer, SHORT y, SHORT x, DWORD count) {
  std::wstring text(count, L'\0');
  DWORD read = 0;
  ReadConsoleOutputCharacterW(buffer, text.data(), count, COORD{x, y}, &read);
  text.resize(read);
  return text;
}

TEST(WindowsCellConsole, DrawsTheScreenIntoTheConsolesCellsAtTheWindowsTopLeft) {
  const HANDLE buffer = CreateConsoleScreenBuffer(GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                                  nullptr, CONSOLE_TEXTMODE_BUFFER, nullptr);
  if (buffer == INVALID_HANDLE_VALUE) GTEST_SKIP() << "no console to draw on";
  // A buffer larger than the screen where the console allows it (Wine's console on a terminal
  // keeps the terminal's size).
  SetConsoleScreenBufferSize(buffer, COORD{100, 60});
  CONSOLE_SCREEN_BUFFER_INFO info;
  ASSERT_TRUE(GetConsoleScreenBufferInfo(buffer, &info));
  const SHORT top = info.srWindow.Top, left = info.srWindow.Left;
  const auto width = static_cast<std::size_t>(info.dwSize.X);
  ASSERT_GE(width, 80u);
  ASSERT_GE(info.srWindow.Bottom - top + 1, 25);
  // What stood there before: kept until the screen's first clear, which blanks every column.
  DWORD done;
  FillConsoleOutputCharacterW(buffer, L'.', static_cast<DWORD>(width) * static_cast<DWORD>(info.dwSize.Y),
                              COORD{0, 0}, &done);

  const std::unique_ptr<CellConsole> cells = ConsoleCells(buffer);
  {
    Console console(25, *cells, [] { return std::chrono::steady_clock::time_point{}; });
    ScreenModel& screen = console.screen();
    screen.Locate(3, 5);
    screen.PrintItem(std::int32_t{383});
    console.Flush();
    EXPECT_EQ(BufferRow(buffer, static_cast<SHORT>(top + 2), left, 10), L".... 383 .");
    screen.ClearScreen();
    screen.PrintItem("\x8E\xF3\x90M.ML", false);  // 受信.ML
    screen.PrintItem(std::int16_t{4}, true);
    screen.Locate(2, 1);
    screen.PrintItem("\xB1\xB2 3 / 4");  // half-width katakana
    screen.Locate(24, 1);
    screen.PrintItem("last", true);  // scrolls the text window
    screen.Locate(25, 70);
    screen.PrintItem("bottom");
    console.Finish();

    for (int row = 1; row <= 25; ++row) {
      const std::string text = screen.RowText(row);
      const std::wstring drawn = BufferRow(buffer, static_cast<SHORT>(top + row - 1), left, static_cast<DWORD>(width));
      ASSERT_EQ(drawn.size(), width);
      for (int column = 1; column <= 80; ++column) {
        const Cell& cell = screen.cell(row, column);
        if (cell.kind == CellKind::kTrail) continue;  // one cell or two, as the console shows it
        const std::string sjis = cell.kind == CellKind::kLead ? text.substr(static_cast<std::size_t>(column - 1), 2)
                                                              : std::string(1, cell.byte);
        EXPECT_EQ(drawn.substr(static_cast<std::size_t>(column - 1), 1), WideFromShiftJis(sjis))
            << "row " << row << " column " << column;
      }
      EXPECT_EQ(drawn.substr(80), std::wstring(width - 80, L' ')) << "row " << row;
    }
    ASSERT_TRUE(GetConsoleScreenBufferInfo(buffer, &info));
    EXPECT_EQ(info.dwCursorPosition.X, left + screen.cursor_column() - 1);
    EXPECT_EQ(info.dwCursorPosition.Y, top + screen.WrappedCursorRow() - 1);
    CONSOLE_CURSOR_INFO cursor;
    ASSERT_TRUE(GetConsoleCursorInfo(buffer, &cursor));
    EXPECT_TRUE(cursor.bVisible);
    // The report, where the cursor stands.
    console.WriteOutside("report");
  }
  ASSERT_TRUE(GetConsoleScreenBufferInfo(buffer, &info));
  EXPECT_EQ(BufferRow(buffer, static_cast<SHORT>(top + 24), static_cast<SHORT>(left + 75), 6), L"report");
  // Every row of the window was cleared, and none below it.
  const SHORT below = static_cast<SHORT>(info.srWindow.Bottom + 1);
  if (below < info.dwSize.Y) {
    EXPECT_EQ(BufferRow(buffer, below, 0, 3), L"...");
  }
  CloseHandle(buffer);
}

}  // namespace
}  // namespace mbx
