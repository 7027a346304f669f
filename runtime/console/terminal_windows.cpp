// The Windows half of the terminal: standard output as a console (written as UTF-16) or as bytes,
// the console's size, its control events, and the key wait.
#include <windows.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <string>

#include "runtime/console/terminal.h"
#include "runtime/windows/windows_console.h"
#include "runtime/windows/windows_text.h"

namespace mbx {
namespace {

std::atomic<bool> g_drawing{false};
std::atomic<bool> g_output_mode_saved{false};
DWORD g_saved_output_mode = 0;
std::atomic<bool> g_waiting{false};
DWORD g_saved_input_mode = 0;
std::atomic<bool> g_handler_installed{false};

HANDLE StandardHandle(int fd) {
  switch (fd) {
    case kStandardInput: return GetStdHandle(STD_INPUT_HANDLE);
    case kStandardOutput: return GetStdHandle(STD_OUTPUT_HANDLE);
    case kStandardError: return GetStdHandle(STD_ERROR_HANDLE);
    default: return INVALID_HANDLE_VALUE;
  }
}

bool IsConsole(HANDLE handle) {
  DWORD mode;
  return handle != nullptr && handle != INVALID_HANDLE_VALUE && GetConsoleMode(handle, &mode) != 0;
}

void RestoreConsole() {
  if (g_waiting.exchange(false)) SetConsoleMode(GetStdHandle(STD_INPUT_HANDLE), g_saved_input_mode);
  const HANDLE output = GetStdHandle(STD_OUTPUT_HANDLE);
  if (g_drawing.exchange(false)) {
    // Through the console API, however the screen was drawn: it shows the cursor that a sequence
    // hid, and writes nothing beside the screen's own output, which a console that keeps the
    // sequences as text would put wherever its own cursor stands.
    CONSOLE_CURSOR_INFO cursor;
    if (GetConsoleCursorInfo(output, &cursor)) {
      cursor.bVisible = TRUE;
      SetConsoleCursorInfo(output, &cursor);
    }
  }
  if (g_output_mode_saved.exchange(false)) SetConsoleMode(output, g_saved_output_mode);
}

BOOL WINAPI OnControl(DWORD event) {
  switch (event) {
    case CTRL_C_EVENT:
    case CTRL_BREAK_EVENT:
      // A break ends the run as a kill does, with the status a shell gives a break (128 + SIGINT).
      RestoreConsole();
      TerminateProcess(GetCurrentProcess(), 130);
      return TRUE;
    case CTRL_CLOSE_EVENT:
    case CTRL_LOGOFF_EVENT:
    case CTRL_SHUTDOWN_EVENT:
      RestoreConsole();
      return FALSE;  // the default handler ends the process
    default: return FALSE;
  }
}

// The -errno that a failed write's Win32 error stands for.
int WriteErrno(DWORD error) {
  switch (error) {
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL: return -ENOSPC;
    case ERROR_BROKEN_PIPE:
    case ERROR_NO_DATA: return -EPIPE;
    default: return -EIO;
  }
}

// Writes UTF-16 text to a console, in pieces it takes; false when a write fails.
bool WriteToConsole(HANDLE console, const std::wstring& wide) {
  const wchar_t* p = wide.data();
  std::size_t left = wide.size();
  while (left > 0) {
    const DWORD chunk = left > 8192 ? 8192 : static_cast<DWORD>(left);
    DWORD written = 0;
    if (!WriteConsoleW(console, p, chunk, &written, nullptr) || written == 0) return false;
    p += written;
    left -= written;
  }
  return true;
}

// Writes bytes to a file or pipe as they are.
void WriteBytes(HANDLE handle, std::string_view bytes) {
  const char* p = bytes.data();
  std::size_t left = bytes.size();
  while (left > 0) {
    const DWORD chunk = left > (1u << 20) ? (1u << 20) : static_cast<DWORD>(left);
    DWORD written = 0;
    if (!WriteFile(handle, p, chunk, &written, nullptr) || written == 0) return;
    p += written;
    left -= written;
  }
}

}  // namespace

bool EnableConsoleDrawing() {
  const HANDLE output = GetStdHandle(STD_OUTPUT_HANDLE);
  DWORD mode;
  if (!IsConsole(output) || !GetConsoleMode(output, &mode)) return false;
  if (!SetConsoleMode(output, mode | ENABLE_PROCESSED_OUTPUT | ENABLE_VIRTUAL_TERMINAL_PROCESSING)) return false;
  if (!g_output_mode_saved.exchange(true)) {
    g_saved_output_mode = mode;
    std::atexit(RestoreConsole);
  }
  return true;
}

void HandleConsoleControl() {
  if (!g_handler_installed.exchange(true)) SetConsoleCtrlHandler(OnControl, TRUE);
}

void FdSink::Write(std::string_view bytes) {
  const HANDLE handle = StandardHandle(fd_);
  if (handle == nullptr || handle == INVALID_HANDLE_VALUE) return;
  if (text_ == Text::kLines && !IsConsole(handle)) {
    const std::string lines = LinesForCodePage(bytes, GetConsoleOutputCP());
    WriteBytes(handle, lines);
    return;
  }
  if (IsConsole(handle) && text_ != Text::kScreen) {
    // Whole lines of UTF-8: the console takes UTF-16.
    std::wstring wide;
    if (!WideFromUtf8(bytes, &wide)) wide.assign(bytes.begin(), bytes.end());
    if (!WriteToConsole(handle, wide) && error_ == 0) error_ = WriteErrno(GetLastError());
    return;
  }
  if (IsConsole(handle)) {
    // The console takes UTF-16, one piece a write: whole sequences and characters, and none
    // running into the console's last column (where Wine's console, which keeps the sequences
    // as text, would cut them).
    CONSOLE_SCREEN_BUFFER_INFO info;
    int column = 0, width = 80;
    if (GetConsoleScreenBufferInfo(handle, &info)) {
      column = info.dwCursorPosition.X;
      width = info.dwSize.X;
    }
    for (const std::string& piece : pieces_.Cut(bytes, column, width)) {
      if (!WriteToConsole(handle, WideFromShiftJis(piece)) && error_ == 0) error_ = WriteErrno(GetLastError());
    }
    return;
  }
  // Anything else gets the bytes exactly: no text-mode line ends.
  const char* p = bytes.data();
  std::size_t left = bytes.size();
  while (left > 0) {
    const DWORD chunk = left > (1u << 20) ? (1u << 20) : static_cast<DWORD>(left);
    DWORD written = 0;
    if (!WriteFile(handle, p, chunk, &written, nullptr) || written == 0) {
      if (error_ == 0) error_ = WriteErrno(GetLastError());
      return;
    }
    p += written;
    left -= written;
  }
}

bool IsTerminal(int fd) { return IsConsole(StandardHandle(fd)); }

bool TerminalIsVisible() {
  const HWND window = GetConsoleWindow();
  return window != nullptr && IsWindowVisible(window);
}

// A process has one console.
bool SameTerminal(int a, int b) { return IsTerminal(a) && IsTerminal(b); }

// NUL is a character device that is no console; a console is one too, and a pipe or a file is not.
bool IsNullDevice(int fd) {
  const HANDLE handle = StandardHandle(fd);
  if (handle == nullptr || handle == INVALID_HANDLE_VALUE) return false;
  return GetFileType(handle) == FILE_TYPE_CHAR && !IsConsole(handle);
}

int TerminalRows(int fd) {
  CONSOLE_SCREEN_BUFFER_INFO info;
  if (!GetConsoleScreenBufferInfo(StandardHandle(fd), &info)) return 0;
  return info.srWindow.Bottom - info.srWindow.Top + 1;
}

int TerminalColumns(int fd) {
  CONSOLE_SCREEN_BUFFER_INFO info;
  if (!GetConsoleScreenBufferInfo(StandardHandle(fd), &info)) return 0;
  return info.srWindow.Right - info.srWindow.Left + 1;
}

void RestoreTerminalOnTermination(int drawing_fd) {
  g_drawing = drawing_fd >= 0;
  HandleConsoleControl();
}

void WaitForKey(int fd) {
  Sleep(static_cast<DWORD>(kKeyWaitPause.count()));
  const HANDLE input = StandardHandle(fd);
  DWORD mode;
  if (!IsConsole(input) || !GetConsoleMode(input, &mode)) return;
  g_saved_input_mode = mode;
  g_waiting = true;
  HandleConsoleControl();
  // Raw key events: no line editing, no echo; Ctrl-C stays a break, which ends the process.
  SetConsoleMode(input, (mode | ENABLE_PROCESSED_INPUT) & ~static_cast<DWORD>(ENABLE_LINE_INPUT | ENABLE_ECHO_INPUT));
  FlushConsoleInputBuffer(input);
  for (;;) {
    INPUT_RECORD record;
    DWORD read = 0;
    if (!ReadConsoleInputW(input, &record, 1, &read)) break;
    if (read != 1 || record.EventType != KEY_EVENT || !record.Event.KeyEvent.bKeyDown) continue;
    const WORD key = record.Event.KeyEvent.wVirtualKeyCode;
    // A modifier alone types nothing, as on a terminal.
    if (key == VK_SHIFT || key == VK_CONTROL || key == VK_MENU || key == VK_CAPITAL || key == VK_LWIN ||
        key == VK_RWIN || key == VK_NUMLOCK || key == VK_SCROLL) {
      continue;
    }
    break;
  }
  if (g_waiting.exchange(false)) SetConsoleMode(input, g_saved_input_mode);
}

}  // namespace mbx
