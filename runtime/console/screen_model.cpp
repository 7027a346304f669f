/*
 * Turns print items into cell changes: a pending wrap is made first, then the bytes are cut into
 * Shift-JIS characters, and each is stored at the cursor, which moves on by its width. A row
 * filled to column 80 wraps only when more is printed, so filling the window's last row does not
 * scroll by itself. The observer hears of line breaks and scrolls before the cells change, but of
 * characters and clears afterwards.
 */
#include "runtime/console/screen_model.h"

#include <algorithm>

#include "runtime/errors/fatal_error.h"
#include "runtime/text/number_text.h"
#include "runtime/text/sjis.h"

namespace mbx {

// With height 25, a starting row of 25 becomes 24; a column of 81 is kept, as a wrap still to be
// made.
ScreenModel::ScreenModel(int height, int row, int column)
    : height_(height),
      row_(std::clamp(row, 1, height - 1)),
      column_(std::clamp(column, 1, kColumns + 1)),
      cells_(static_cast<std::size_t>(height) * kColumns) {}

void ScreenModel::ClearScreen() {
  for (Cell& c : cells_) c = Cell{' ', CellKind::kSingle, true, true};
  row_ = 1;
  column_ = 1;
  if (observer_) observer_->OnClear();
}

void ScreenModel::SetTextColour(int colour) {
  if (colour < 0 || colour > 31) FatalError(place::kScreenColourOutOfRange);
}

void ScreenModel::Locate(std::optional<int> row, std::optional<int> column) {
  // Every check comes before the cursor moves, so a fatal error leaves it where it was. Column
  // 5000 fails here, column 90 only at the column check below.
  for (const auto& value : {row, column}) {
    if (value && (*value < 0 || *value > 4095)) FatalError(place::kScreenValueOutOfRange);
  }
  if (row && (*row == 0 || *row > height_)) FatalError(place::kScreenRowOutOfRange);
  if (column && (*column == 0 || *column > kColumns)) FatalError(place::kScreenColumnOutOfRange);
  if (row) row_ = *row;
  if (column) column_ = *column;
}

int ScreenModel::WrappedCursorRow() const {
  if (column_ <= kColumns) return row_;
  // A line break from here lands on the next row, or stays on the window's last row.
  return row_ >= height_ - 1 ? height_ - 1 : row_ + 1;
}

void ScreenModel::PrintItem(std::string_view text, bool line_break) {
  if (column_ > kColumns) LineBreak();
  WriteBytes(text);
  if (line_break) LineBreak();
}

void ScreenModel::PrintItem(std::int16_t value, bool line_break) {
  PrintItem(NumberText(value) + " ", line_break);
}

void ScreenModel::PrintItem(std::int32_t value, bool line_break) {
  PrintItem(NumberText(value) + " ", line_break);
}

void ScreenModel::PrintItem(float value, bool line_break) {
  PrintItem(NumberText(value) + " ", line_break);
}

std::string ScreenModel::RowText(int row) const {
  std::string text;
  text.reserve(kColumns);
  for (int column = 1; column <= kColumns; ++column) {
    const Cell& c = cell(row, column);
    text += c.known ? c.byte : ' ';
  }
  return text;
}

void ScreenModel::WriteBytes(std::string_view bytes) {
  std::size_t i = 0;
  while (i < bytes.size()) {
    const auto b = static_cast<unsigned char>(bytes[i]);
    // A lead byte that ends the text has no partner and is written as a single cell.
    const std::size_t width = IsLeadByte(b) && i + 1 < bytes.size() ? 2 : 1;
    WriteCharacter(bytes.substr(i, width));
    i += width;
  }
}

void ScreenModel::WriteCharacter(std::string_view bytes) {
  const int width = static_cast<int>(bytes.size());
  // A two-byte character at column 80 would end at 81, so it goes whole to the next row and column
  // 80 keeps its old cell.
  if (column_ > kColumns || column_ + width - 1 > kColumns) LineBreak();
  BreakWideCharacterAt(row_, column_);
  if (width == 1) {
    SetCell(row_, column_, bytes[0], CellKind::kSingle);
  } else {
    // The second cell may hold the lead of another character, whose trail must be blanked before
    // the lead is overwritten.
    BreakWideCharacterAt(row_, column_ + 1);
    SetCell(row_, column_, bytes[0], CellKind::kLead);
    SetCell(row_, column_ + 1, bytes[1], CellKind::kTrail);
  }
  column_ += width;
  if (observer_) observer_->OnCharacter(bytes);
}

void ScreenModel::LineBreak() {
  if (observer_) observer_->OnLineBreak();
  // Locate can put the cursor on the last row, outside the window; a break there also scrolls and
  // returns to the window's last row.
  if (row_ >= height_ - 1) {
    Scroll();
    row_ = height_ - 1;
  } else {
    ++row_;
  }
  column_ = 1;
}

void ScreenModel::Scroll() {
  if (observer_) observer_->BeforeScroll();
  const int window = height_ - 1;
  // Dirty flags move with their cells and the new row starts clean, so they do not show that rows
  // moved; BeforeScroll tells that.
  std::copy(cells_.begin() + kColumns, cells_.begin() + static_cast<std::ptrdiff_t>(window) * kColumns,
            cells_.begin());
  for (int column = 1; column <= kColumns; ++column) {
    mutable_cell(window, column) = Cell{' ', CellKind::kSingle, true, false};
  }
}

// Overwriting one half of a two-column character blanks its other half.
void ScreenModel::BreakWideCharacterAt(int row, int column) {
  Cell& c = mutable_cell(row, column);
  if (c.kind == CellKind::kLead && column < kColumns) {
    mutable_cell(row, column + 1) = Cell{' ', CellKind::kSingle, true, true};
  } else if (c.kind == CellKind::kTrail && column > 1) {
    mutable_cell(row, column - 1) = Cell{' ', CellKind::kSingle, true, true};
  }
}

void ScreenModel::SetCell(int row, int column, char byte, CellKind kind) {
  mutable_cell(row, column) = Cell{byte, kind, true, true};
}

}  // namespace mbx
