// The ways the screen model reaches the user: a byte stream (standard output is a file, a pipe or
// a dumb terminal), and a terminal drawn in place, coalesced in time: with ECMA-48 sequences, or
// through the calls of a console that draws cells (the Windows console without sequences).
#pragma once

#include <chrono>
#include <functional>
#include <string>
#include <string_view>

#include "runtime/charsets/charset.h"
#include "runtime/console/screen_model.h"
#include "runtime/console/terminal.h"

namespace mbx {

class ConsoleOutput : public ScreenObserver {
 public:
  // Called after every print statement; a terminal output draws when enough time has passed.
  virtual void Tick() {}
  // Whether the next Tick would draw. A stream shows every print, so it is always due; a display
  // that is overwritten in place may skip the prints in between when it is not.
  virtual bool DrawDue() const { return true; }
  // Brings the user's view up to date.
  virtual void Flush() = 0;
  // Text written through standard output beside the screen (the fatal report, the key prompt):
  // shown where the screen's cursor stands, after everything drawn so far.
  virtual void WriteOutside(std::string_view sjis) = 0;
  // The end of the run: a terminal gets its cursor back, placed where the screen's cursor stands.
  virtual void Finish() = 0;
  // A note for the person watching (what the run waits for): shown on a terminal only, outside
  // the screen model, and gone with the next drawing; a stream never gets it.
  virtual void ShowNote(std::string_view sjis) { (void)sjis; }
};

// A console drawn through calls on its cells rather than escape sequences: the Windows console
// without ECMA-48 processing (older Windows 10 consoles, the legacy console). Rows and columns
// count from 1 at the top left of the screen, as the sequences' do; text is Shift-JIS.
class CellConsole {
 public:
  virtual ~CellConsole() = default;
  // Blanks the whole window, every row and column it shows (as "\x1b[2J" does).
  virtual void Clear() = 0;
  // Writes at `row`, `column` either single-byte characters, one column each, or one double-byte
  // character, two columns: alone, so that a console that shows it in one column still puts what
  // follows where it belongs. The cursor stays where it is.
  virtual void Write(int row, int column, std::string_view sjis) = 0;
  // Scrolls rows 1 to `bottom` up by one; row `bottom` becomes blank, the rows below stay.
  virtual void ScrollUp(int bottom) = 0;
  virtual void PlaceCursor(int row, int column) = 0;
  virtual void ShowCursor(bool shown) = 0;
  // Text at the cursor as a terminal takes it: CR and LF move the cursor, the rest is written.
  virtual void WriteText(std::string_view sjis) = 0;
};

// Exactly the bytes the model writes, in order, each line break as CR LF; placement, clearing
// and colour write nothing. A quiet stream writes none of the model's bytes, only the text written
// beside the screen (the fatal report).
class StreamOutput : public ConsoleOutput {
 public:
  StreamOutput(ByteSink& sink, const std::string& charset, bool quiet = false);
  bool DrawDue() const override { return !quiet_; }
  ~StreamOutput() override;

  void OnCharacter(std::string_view bytes) override;
  void OnLineBreak() override;
  void Flush() override;
  void WriteOutside(std::string_view sjis) override;
  void Finish() override;

  // While muted, the model's characters are not written (the caller writes them itself).
  void set_muted(bool muted) { muted_ = muted || quiet_; }
  // Raw bytes may go out directly only when no half character is held back.
  bool can_append_raw() const { return !converter_.has_pending(); }
  // Direct room in the buffer for the fast path: returns a pointer to `size` writable bytes.
  char* Reserve(std::size_t size);
  void Commit(std::size_t size);

 private:
  static constexpr std::size_t kFlushSize = 1 << 20;
  void Drain();

  ByteSink& sink_;
  CharsetConverter converter_;
  std::string buffer_;
  std::size_t reserved_from_ = 0;
  bool quiet_ = false;
  bool muted_ = false;
};

// Draws the cells that changed, at most every `interval` and whenever asked to flush. Until the
// first clear, which erases the whole terminal window, cells that the run never touched are left
// as the terminal shows them. Drawn with sequences into `sink`, or through the calls of `cells`:
// the same cells at the same moments either way.
class TerminalOutput : public ConsoleOutput {
 public:
  using Clock = std::function<std::chrono::steady_clock::time_point()>;
  // The monotonic clock at its coarse resolution (a few milliseconds), which is cheap to read
  // after every print statement and fine enough for drawing every 30 ms.
  static std::chrono::steady_clock::time_point CoarseNow();

  TerminalOutput(ScreenModel& model, ByteSink& sink, const std::string& charset, Clock clock = CoarseNow,
                 std::chrono::milliseconds interval = std::chrono::milliseconds(30));
  TerminalOutput(ScreenModel& model, CellConsole& cells, Clock clock = CoarseNow,
                 std::chrono::milliseconds interval = std::chrono::milliseconds(30));

  void OnClear() override { clear_pending_ = true; }
  void BeforeScroll() override;
  void Tick() override;
  bool DrawDue() const override { return clock_() - last_draw_ >= interval_; }
  void Flush() override;
  void WriteOutside(std::string_view sjis) override;
  void Finish() override;
  // On the screen's last row; its cells are marked for drawing, so the next drawing puts the
  // model's row back.
  void ShowNote(std::string_view sjis) override;

 private:
  void Draw();
  bool AnyCellDirty() const;
  void ClearWindow();
  void DrawRow(int row, bool cleared);
  void Emit();
  void PlaceCursor(int row, int column);
  void PlaceCursorWhereTheModelsStands();
  void ShowCursor(bool shown);
  void DrawRun(int row, int first, int last);

  ScreenModel& model_;
  ByteSink* sink_ = nullptr;    // drawn with sequences
  CellConsole* cells_ = nullptr;  // or through calls
  CharsetConverter converter_;
  Clock clock_;
  std::chrono::milliseconds interval_;
  std::chrono::steady_clock::time_point last_draw_{};
  std::string out_;
  bool clear_pending_ = false;
  bool cursor_hidden_ = false;
  bool drawn_ = false;  // whether the run has drawn anything at all
};

}  // namespace mbx
