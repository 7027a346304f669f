#include "runtime/console/console_output.h"

#include <cstdio>
#include <ctime>

namespace mbx {

StreamOutput::StreamOutput(ByteSink& sink, const std::string& charset, bool quiet)
    : sink_(sink), converter_(charset), quiet_(quiet), muted_(quiet) {
  buffer_.reserve(kFlushSize + 4096);
}

StreamOutput::~StreamOutput() { Drain(); }

void StreamOutput::OnCharacter(std::string_view bytes) {
  if (muted_) return;
  converter_.Convert(bytes, buffer_);
  if (buffer_.size() >= kFlushSize) Drain();
}

void StreamOutput::OnLineBreak() {
  if (muted_) return;
  buffer_ += "\r\n";
  if (buffer_.size() >= kFlushSize) Drain();
}

char* StreamOutput::Reserve(std::size_t size) {
  reserved_from_ = buffer_.size();
  buffer_.resize(reserved_from_ + size);
  return buffer_.data() + reserved_from_;
}

void StreamOutput::Commit(std::size_t size) {
  buffer_.resize(reserved_from_ + size);
  if (buffer_.size() >= kFlushSize) Drain();
}

void StreamOutput::Drain() {
  if (buffer_.empty()) return;
  sink_.Write(buffer_);
  buffer_.clear();
}

void StreamOutput::Flush() { Drain(); }

void StreamOutput::WriteOutside(std::string_view sjis) {
  converter_.Convert(sjis, buffer_);
  Drain();
}

void StreamOutput::Finish() {
  converter_.Finish(buffer_);
  Drain();
}

std::chrono::steady_clock::time_point TerminalOutput::CoarseNow() {
#if defined(MBX_HAVE_CLOCK_MONOTONIC_COARSE)
  struct timespec now;
  clock_gettime(CLOCK_MONOTONIC_COARSE, &now);
  return std::chrono::steady_clock::time_point(std::chrono::seconds(now.tv_sec) + std::chrono::nanoseconds(now.tv_nsec));
#else
  // Where there is no coarse clock (macOS, the BSDs, Windows) the steady clock is cheap enough.
  return std::chrono::steady_clock::now();
#endif
}

TerminalOutput::TerminalOutput(ScreenModel& model, ByteSink& sink, const std::string& charset,
                               Clock clock, std::chrono::milliseconds interval)
    : model_(model), sink_(&sink), converter_(charset), clock_(std::move(clock)), interval_(interval) {}

TerminalOutput::TerminalOutput(ScreenModel& model, CellConsole& cells, Clock clock, std::chrono::milliseconds interval)
    : model_(model), cells_(&cells), converter_(""), clock_(std::move(clock)), interval_(interval) {}

void TerminalOutput::PlaceCursor(int row, int column) {
  if (cells_) {
    cells_->PlaceCursor(row, column);
    return;
  }
  char text[24];
  std::snprintf(text, sizeof text, "\x1b[%d;%dH", row, column);
  out_ += text;
}

// A cursor standing past column 80 is shown at the start of the row it wraps to.
void TerminalOutput::PlaceCursorWhereTheModelsStands() {
  const bool wraps = model_.cursor_column() > ScreenModel::kColumns;
  PlaceCursor(model_.WrappedCursorRow(), wraps ? 1 : model_.cursor_column());
}

void TerminalOutput::ShowCursor(bool shown) {
  if (cells_) {
    cells_->ShowCursor(shown);
  } else {
    out_ += shown ? "\x1b[?25h" : "\x1b[?25l";
  }
}

void TerminalOutput::DrawRun(int row, int first, int last) {
  if (cells_) {
    // Runs of single-byte characters, and each double-byte character on its own.
    std::string single;
    int at = first;
    for (int column = first; column <= last; ++column) {
      Cell& c = model_.mutable_cell(row, column);
      c.dirty = false;
      if (c.kind == CellKind::kLead && column < last && model_.cell(row, column + 1).kind == CellKind::kTrail) {
        if (!single.empty()) cells_->Write(row, at, single);
        single.clear();
        Cell& trail = model_.mutable_cell(row, column + 1);
        trail.dirty = false;
        const char pair[2] = {c.byte, trail.byte};
        cells_->Write(row, column, std::string_view(pair, 2));
        ++column;
        continue;
      }
      if (single.empty()) at = column;
      single += c.kind == CellKind::kSingle ? c.byte : '?';  // half a character never goes alone
    }
    if (!single.empty()) cells_->Write(row, at, single);
    return;
  }
  PlaceCursor(row, first);
  std::string bytes;
  for (int column = first; column <= last; ++column) {
    Cell& c = model_.mutable_cell(row, column);
    bytes += c.byte;
    c.dirty = false;
  }
  converter_.Convert(bytes, out_);
  converter_.Finish(out_);
}

bool TerminalOutput::AnyCellDirty() const {
  for (int row = 1; row <= model_.height(); ++row) {
    for (int column = 1; column <= ScreenModel::kColumns; ++column) {
      if (model_.cell(row, column).dirty) return true;
    }
  }
  return false;
}

// The old machine's screen was its whole display, so a clear erases the whole terminal window,
// the columns right of 80 and the rows below the screen's as well. Where it leaves the cursor
// does not matter: every run drawn after it, and the cursor at the end, are placed explicitly.
void TerminalOutput::ClearWindow() {
  if (cells_) {
    cells_->Clear();
  } else {
    out_ += "\x1b[2J";
  }
}

void TerminalOutput::DrawRow(int row, bool cleared) {
  const int columns = ScreenModel::kColumns;
  // After a clear the terminal already shows blanks; only other characters need drawing.
  auto needs = [&](int column) {
    const Cell& c = model_.cell(row, column);
    return c.dirty && !(cleared && c.byte == ' ' && c.kind == CellKind::kSingle);
  };
  int column = 1;
  while (column <= columns) {
    if (!needs(column)) {
      model_.mutable_cell(row, column).dirty = false;
      ++column;
      continue;
    }
    int first = column;
    int last = column;
    while (last + 1 <= columns && needs(last + 1)) ++last;
    // Never start or end a run inside a two-column character.
    if (model_.cell(row, first).kind == CellKind::kTrail && first > 1) --first;
    if (model_.cell(row, last).kind == CellKind::kLead && last < columns) ++last;
    DrawRun(row, first, last);
    column = last + 1;
  }
}

void TerminalOutput::Draw() {
  if (!clear_pending_ && !AnyCellDirty()) return;
  if (!cursor_hidden_) {
    ShowCursor(false);
    cursor_hidden_ = true;
  }
  drawn_ = true;
  const bool cleared = clear_pending_;
  clear_pending_ = false;
  if (cleared) ClearWindow();
  for (int row = 1; row <= model_.height(); ++row) DrawRow(row, cleared);
}

void TerminalOutput::Emit() {
  if (out_.empty()) return;
  sink_->Write(out_);
  out_.clear();
}

void TerminalOutput::BeforeScroll() {
  Draw();
  const int window = model_.height() - 1;
  drawn_ = true;
  if (cells_) {
    cells_->ScrollUp(window);
    return;
  }
  char text[48];
  // Scroll only the text window: set it as the scrolling region, index down at its bottom row,
  // and reset the region.
  std::snprintf(text, sizeof text, "\x1b[1;%dr\x1b[%d;1H\x1b" "D\x1b[r", window, window);
  out_ += text;
}

void TerminalOutput::Tick() {
  const auto now = clock_();
  if (now - last_draw_ < interval_) return;
  last_draw_ = now;
  Flush();
}

void TerminalOutput::Flush() {
  Draw();
  Emit();
}

void TerminalOutput::WriteOutside(std::string_view sjis) {
  Draw();
  if (drawn_) {
    PlaceCursorWhereTheModelsStands();
    drawn_ = false;  // from here on the terminal's own cursor carries on
  }
  if (cells_) {
    cells_->WriteText(sjis);
    return;
  }
  converter_.Convert(sjis, out_);
  Emit();
}

void TerminalOutput::ShowNote(std::string_view sjis) {
  Draw();
  const int row = model_.height();
  std::string note(sjis.substr(0, ScreenModel::kColumns));
  note.resize(ScreenModel::kColumns, ' ');
  if (cells_) {
    // Single-byte characters only (Write takes no run of two-byte ones).
    for (char& c : note) c = static_cast<unsigned char>(c) < 0x80 ? c : '?';
    cells_->Write(row, 1, note);
  } else {
    PlaceCursor(row, 1);
    converter_.Convert(note, out_);
  }
  for (int column = 1; column <= ScreenModel::kColumns; ++column) model_.mutable_cell(row, column).dirty = true;
  drawn_ = true;
  Emit();
}

void TerminalOutput::Finish() {
  Draw();
  if (drawn_) {
    PlaceCursorWhereTheModelsStands();
  }
  converter_.Finish(out_);
  if (cursor_hidden_) ShowCursor(true);
  Emit();
}

}  // namespace mbx
