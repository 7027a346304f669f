// The console of a run: the screen model and the output that shows it, chosen at start.
#pragma once

#include <memory>
#include <string>

#include "runtime/console/console_output.h"
#include "runtime/console/screen_model.h"
#include "runtime/console/terminal.h"

namespace mbx {

struct ConsoleSettings;

// The console of a run owns the output policy. A terminal shows the latest state, drawn when due;
// a stream (a file or a pipe) gets every byte the screen's prints write; a quiet console gets
// none of them. All of them get the text written beside the screen (the fatal report).
class Console {
 public:
  enum class Kind { kTerminal, kStream, kQuiet };

  Console(int height, Kind kind, ByteSink& sink, const std::string& charset,
          TerminalOutput::Clock clock = TerminalOutput::CoarseNow);
  // A terminal console drawn through the calls of `cells`.
  Console(int height, CellConsole& cells, TerminalOutput::Clock clock = TerminalOutput::CoarseNow);
  // The console that DetectConsoleSettings found, of the given kind: a terminal console draws
  // through settings.cells where that is set, with sequences into `sink` otherwise.
  Console(const ConsoleSettings& settings, Kind kind, ByteSink& sink);
  Console(const Console&) = delete;
  Console& operator=(const Console&) = delete;

  ScreenModel& screen() { return screen_; }

  // Ends a print statement: a terminal may draw now.
  void EndStatement() { output_->Tick(); }
  // Whether a display shown in place should put its latest state on the screen now: always for a
  // stream, which shows every print; when a terminal is about to draw; never for a quiet console.
  bool DrawDue() const { return output_->DrawDue(); }

  // The fast way for a display that is updated very often: when the console shows every print
  // as bytes (a stream that holds no half character), the display may append the bytes its prints
  // would write directly, and later bring the model up to date with PrintSilently.
  bool TakesRawProgress() const { return stream_ != nullptr && stream_->can_append_raw(); }
  char* ReserveRaw(std::size_t size) { return stream_->Reserve(size); }
  void CommitRaw(std::size_t size) { stream_->Commit(size); }
  // Runs prints on the model whose bytes have already gone out raw.
  template <class Prints>
  void PrintSilently(Prints prints) {
    if (stream_) stream_->set_muted(true);
    prints();
    if (stream_) stream_->set_muted(false);
  }
  // Writes out what is buffered.
  void Flush() { output_->Flush(); }
  void WriteOutside(std::string_view sjis) { output_->WriteOutside(sjis); }
  // A note for a person at the terminal, gone with the next drawing (ConsoleOutput::ShowNote).
  void ShowNote(std::string_view sjis) { output_->ShowNote(sjis); }
  // A file name as the screen shows it: names are spelled in the locale's character set (UTF-8 on
  // Windows), the screen's text is Shift-JIS.
  std::string ScreenName(std::string_view name) const { return NameAsShiftJis(name, charset_); }
  void Finish() { output_->Finish(); }

 private:
  void Open(Kind kind, ByteSink& sink, const std::string& charset, TerminalOutput::Clock clock);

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
  CellConsole* cells = nullptr;  // a terminal drawn through calls (Windows without sequences)
  bool null_device = false;  // standard output goes nowhere: nothing needs to be built for it
  int height = 25;
  std::string charset;
  std::string name_charset;
};

// POSIX: reads the locale (setlocale), standard output and TERM. Windows: a console on standard
// output is a terminal that is given Shift-JIS, converted as it is written: drawn with its ECMA-48
// processing switched on for the run, or, where the console cannot process sequences, through the
// console API (settings.cells); redirected output is in the console's output code page when that
// is 932 or 65001, otherwise UTF-8; names are UTF-8.
ConsoleSettings DetectConsoleSettings();

}  // namespace mbx
