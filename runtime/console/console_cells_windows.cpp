// The Windows console drawn through its API, for a console that cannot process ECMA-48 sequences
// (older Windows 10 consoles, the legacy console): the same 80-column screen, placed at the top
// left of the window as the sequences place it.
#include <windows.h>

#include <memory>

#include "runtime/console/console_output.h"
#include "runtime/windows/windows_console.h"
#include "runtime/windows/windows_text.h"

namespace mbx {
namespace {

class WindowsCellConsole : public CellConsole {
 public:
  explicit WindowsCellConsole(HANDLE output) : output_(output) {}

  void Clear() override {
    CONSOLE_SCREEN_BUFFER_INFO info;
    if (!Info(&info)) return;
    const COORD at = Origin(info);
    const DWORD rows = static_cast<DWORD>(info.srWindow.Bottom - info.srWindow.Top + 1);
    const DWORD cells = static_cast<DWORD>(info.dwSize.X) * rows;
    const COORD start{0, at.Y};
    DWORD done;
    FillConsoleOutputCharacterW(output_, L' ', cells, start, &done);
    FillConsoleOutputAttribute(output_, info.wAttributes, cells, start, &done);
  }

  // Into the cells, without moving the cursor or scrolling, whatever the console's modes.
  void Write(int row, int column, std::string_view sjis) override {
    CONSOLE_SCREEN_BUFFER_INFO info;
    if (!Info(&info)) return;
    const std::wstring wide = WideFromShiftJis(sjis);
    DWORD done;
    WriteConsoleOutputCharacterW(output_, wide.data(), static_cast<DWORD>(wide.size()), At(info, row, column), &done);
  }

  void ScrollUp(int bottom) override {
    CONSOLE_SCREEN_BUFFER_INFO info;
    if (!Info(&info) || bottom < 2) return;
    const COORD at = Origin(info);
    const SHORT right = static_cast<SHORT>(info.dwSize.X - 1);
    const SHORT last = static_cast<SHORT>(at.Y + bottom - 1);
    const SMALL_RECT moved{0, static_cast<SHORT>(at.Y + 1), right, last};
    const SMALL_RECT clip{0, at.Y, right, last};
    CHAR_INFO fill;
    fill.Char.UnicodeChar = L' ';
    fill.Attributes = info.wAttributes;
    ScrollConsoleScreenBufferW(output_, &moved, &clip, COORD{0, at.Y}, &fill);
  }

  void PlaceCursor(int row, int column) override {
    CONSOLE_SCREEN_BUFFER_INFO info;
    if (Info(&info)) SetConsoleCursorPosition(output_, At(info, row, column));
  }

  void ShowCursor(bool shown) override {
    CONSOLE_CURSOR_INFO cursor;
    if (!GetConsoleCursorInfo(output_, &cursor)) return;
    cursor.bVisible = shown ? TRUE : FALSE;
    SetConsoleCursorInfo(output_, &cursor);
  }

  void WriteText(std::string_view sjis) override {
    const std::wstring wide = WideFromShiftJis(sjis);
    DWORD done;
    if (!wide.empty()) WriteConsoleW(output_, wide.data(), static_cast<DWORD>(wide.size()), &done, nullptr);
  }

 private:
  bool Info(CONSOLE_SCREEN_BUFFER_INFO* info) { return GetConsoleScreenBufferInfo(output_, info) != 0; }

  // The screen's top left: the window's when first drawn, kept for the run, and moved up where
  // the screen's rows would reach past the buffer's last row.
  COORD Origin(const CONSOLE_SCREEN_BUFFER_INFO& info) {
    if (!origin_known_) {
      origin_ = COORD{info.srWindow.Left, info.srWindow.Top};
      const SHORT rows = static_cast<SHORT>(info.srWindow.Bottom - info.srWindow.Top + 1);
      if (origin_.Y + rows > info.dwSize.Y) origin_.Y = static_cast<SHORT>(info.dwSize.Y > rows ? info.dwSize.Y - rows : 0);
      origin_known_ = true;
    }
    return origin_;
  }

  COORD At(const CONSOLE_SCREEN_BUFFER_INFO& info, int row, int column) {
    const COORD origin = Origin(info);
    const int x = origin.X + column - 1, y = origin.Y + row - 1;
    return COORD{static_cast<SHORT>(x < info.dwSize.X ? x : info.dwSize.X - 1),
                 static_cast<SHORT>(y < info.dwSize.Y ? y : info.dwSize.Y - 1)};
  }

  HANDLE output_;
  COORD origin_{0, 0};
  bool origin_known_ = false;
};

}  // namespace

CellConsole& StandardOutputCells() {
  static WindowsCellConsole cells(GetStdHandle(STD_OUTPUT_HANDLE));
  return cells;
}

std::unique_ptr<CellConsole> ConsoleCells(void* screen_buffer) {
  return std::make_unique<WindowsCellConsole>(static_cast<HANDLE>(screen_buffer));
}

}  // namespace mbx
