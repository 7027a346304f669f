// The terminal and standard output as the operating system offers them: the byte sink the
// console writes to, terminal detection and size, and the key wait after a fatal error.
#pragma once

#include <chrono>
#include <string_view>

#include "runtime/console/console_pieces.h"

namespace mbx {

// The standard streams, as the descriptors below name them on every system.
constexpr int kStandardInput = 0;
constexpr int kStandardOutput = 1;
constexpr int kStandardError = 2;

class ByteSink {
 public:
  virtual ~ByteSink() = default;
  virtual void Write(std::string_view bytes) = 0;
  // The first failed write's error as -errno; 0 while every byte went out.
  virtual int error() const { return 0; }
};

// Writes to a file descriptor; a failed write is ignored (the console never fails), but the first
// failure is kept for a caller whose output must not be lost. On Windows
// the descriptor names a standard stream, and a console there is written as UTF-16 converted
// from the Shift-JIS it is given, in the pieces ConsolePieces cuts it into.
class FdSink : public ByteSink {
 public:
  // What the bytes are: the screen's text (in the console's character set), UTF-8 to be kept as
  // it is, or the program's own lines in UTF-8 (the --check verdicts and the diagnostic, which
  // name files as the system spells them). Only Windows tells them apart: a console takes both
  // kinds of UTF-8 as UTF-16, and a file or pipe gets the lines in the console's code page with CR
  // LF, as LinesForCodePage makes them.
  enum class Text { kScreen, kUtf8, kLines };
  explicit FdSink(int fd, Text text = Text::kScreen) : fd_(fd), text_(text) {}
  void Write(std::string_view bytes) override;
  // EPIPE for a closed pipe, ENOSPC for a full disk, EIO for anything else that Windows reports.
  int error() const override { return error_; }

 private:
  int fd_;
  int error_ = 0;
  [[maybe_unused]] Text text_;
  [[maybe_unused]] ConsolePieces pieces_;  // Windows console: the screen's text, cut for it
};

bool IsTerminal(int fd);

// Whether two descriptors, both terminals, are the same terminal.
bool SameTerminal(int a, int b);

// Whether a person can see the terminal: on Windows, whether the console has a visible window (a
// scheduled task's console may have none); elsewhere always.
bool TerminalIsVisible();

// Whether `fd` is the null device (a character device with /dev/null's device number).
bool IsNullDevice(int fd);

// The number of rows of the terminal on `fd`, or 0 when it cannot be told.
int TerminalRows(int fd);
// The number of columns of the terminal on `fd`, or 0 when it cannot be told.
int TerminalColumns(int fd);

// A hang-up, a break (interrupt or quit) or a termination ends the process at once with the
// terminal put back: the cursor shown on `drawing_fd` (when it is not -1, the terminal the screen
// is drawn on) and the key wait's settings restored. On POSIX the process ends by that signal
// (status 128 + its number); a signal that was ignored when the program started (nohup, a
// shell's background job) stays ignored. On Windows, Ctrl-C and Ctrl-Break end it with status
// 130, and a closed console, a log-off or a shutdown as the system ends it.
void RestoreTerminalOnTermination(int drawing_fd);

// How long the key prompt's wait pauses before it discards the keys typed ahead.
inline constexpr std::chrono::milliseconds kKeyWaitPause{200};

// The key prompt's wait: after kKeyWaitPause, discards every key already typed on `fd`, then waits
// for one key press, not echoed. A break typed there ends the process as above instead. The
// terminal's settings are put back before it returns, and also when a signal ends the process
// during the wait.
void WaitForKey(int fd);

}  // namespace mbx
