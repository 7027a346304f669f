// The console of a run: the screen model and the output that shows it, chosen at start.
#pragma once

#include <memory>
#include <string>

#include "runtime/console_output.h"
#include "runtime/screen_model.h"
#include "runtime/terminal.h"

namespace mbx {

struct ConsoleSettings;

class Console {
 public:
  // A terminal console draws the model with escape sequences; otherwise the model's bytes stream.
  Console(int height, bool terminal, ByteSink& sink, const std::string& charset,
          TerminalOutput::Clock clock = TerminalOutput::CoarseNow);
  // The console that DetectConsoleSettings found.
  Console(const ConsoleSettings& settings, ByteSink& sink);
  Console(const Console&) = delete;
  Console& operator=(const Console&) = delete;

  ScreenModel& screen() { return screen_; }
  // The stream output, or null on a terminal.
  StreamOutput* stream() { return stream_; }

  // Ends a print statement: a terminal may draw now.
  void EndStatement() { output_->Tick(); }
  bool DrawDue() const { return output_->DrawDue(); }
  void WriteOutside(std::string_view sjis) { output_->WriteOutside(sjis); }
  // A file name as the screen shows it: names are spelled in the locale's character set (UTF-8 on
  // Windows), the screen's text is Shift-JIS.
  std::string ScreenName(std::string_view name) const { return NameAsShiftJis(name, charset_); }
  void Finish() { output_->Finish(); }

 private:
  ScreenModel screen_;
  std::unique_ptr<ConsoleOutput> output_;
  StreamOutput* stream_ = nullptr;
  std::string charset_;  // of file names
};

// Settings found at start: whether standard output is a usable terminal, its height, the
// character set the output is converted to (as TargetCharsetFor names it), and the one file names
// are spelled in.
struct ConsoleSettings {
  bool terminal = false;
  int height = 25;
  std::string charset;
  std::string name_charset;
};

// POSIX: reads the locale (setlocale), standard output and TERM. Windows: a console on standard
// output is a terminal (its ECMA-48 processing switched on for the run) that is given Shift-JIS,
// converted as it is written; redirected output is in the console's output code page when that
// is 932 or 65001, otherwise UTF-8; names are UTF-8.
ConsoleSettings DetectConsoleSettings();

}  // namespace mbx
