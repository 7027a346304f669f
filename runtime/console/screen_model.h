// The console as the program sees it: an 80-column text screen of 20 or 25 lines whose text window
// is every row but the last, a cursor that may stand just past column 80, Shift-JIS characters of
// one or two columns that are never split over two rows, wrapping, and scrolling of the text
// window only. Pure: it does no I/O. An observer learns what changes, so an output can show it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace mbx {

class ScreenObserver {
 public:
  virtual ~ScreenObserver() = default;
  // One character (one or two bytes) written at the cursor.
  virtual void OnCharacter(std::string_view /*bytes*/) {}
  // A line break, asked for or made by wrapping.
  virtual void OnLineBreak() {}
  virtual void OnClear() {}
  // Called before the text window scrolls up by one row, while the cells still show the old rows.
  virtual void BeforeScroll() {}
};

enum class CellKind : std::uint8_t { kSingle, kLead, kTrail };

struct Cell {
  char byte = ' ';
  CellKind kind = CellKind::kSingle;
  bool known = false;  // written or cleared by the run; otherwise the screen shows what it had
  bool dirty = false;  // changed since the output last showed it
};

class ScreenModel {
 public:
  static constexpr int kColumns = 80;

  // `height` is 20 or 25. The cursor starts at the given place, its row limited to the text window.
  explicit ScreenModel(int height, int row = 1, int column = 1);

  void set_observer(ScreenObserver* observer) { observer_ = observer; }

  int height() const { return height_; }
  // Where the cursor stands: after the 80th column of a row it stands at column 81 of that row.
  int cursor_row() const { return row_; }
  int cursor_column() const { return column_; }

  void ClearScreen();
  // Only checks the colour (0..31, else fatal error 5): neither output shows colours, so none is kept.
  void SetTextColour(int colour);
  void Locate(std::optional<int> row, std::optional<int> column);
  // The cursor's row with its pending wrap made: past column 80, the row the next character goes
  // to (the next row, or the window's last row again, as a line break there scrolls); otherwise
  // cursor_row(). This is the row the program reads back as the cursor's.
  int WrappedCursorRow() const;

  // One print item; numbers are followed by one blank.
  void PrintItem(std::string_view text, bool line_break = false);
  void PrintItem(std::int16_t value, bool line_break = false);
  void PrintItem(std::int32_t value, bool line_break = false);
  void PrintItem(float value, bool line_break = false);

  const Cell& cell(int row, int column) const { return cells_[Index(row, column)]; }
  Cell& mutable_cell(int row, int column) { return cells_[Index(row, column)]; }
  // The bytes of a row, 80 of them; cells the run never touched read as blanks.
  std::string RowText(int row) const;

 private:
  std::size_t Index(int row, int column) const {
    return static_cast<std::size_t>(row - 1) * kColumns + static_cast<std::size_t>(column - 1);
  }
  void WriteBytes(std::string_view bytes);
  void WriteCharacter(std::string_view bytes);
  void LineBreak();
  void Scroll();
  void SetCell(int row, int column, char byte, CellKind kind);
  void BreakWideCharacterAt(int row, int column);

  int height_;
  int row_;
  int column_;
  std::vector<Cell> cells_;
  ScreenObserver* observer_ = nullptr;
};

}  // namespace mbx
