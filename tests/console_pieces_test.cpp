// The pieces a Windows console is written in: whole sequences and characters, and, on a console
// that keeps the sequences as text (Wine's), the same screen as the terminal draws from the
// whole text, wherever the writes split it.
#include "runtime/console/console_pieces.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "runtime/console/console_output.h"
#include "runtime/console/screen_model.h"
#include "runtime/text/sjis.h"

namespace mbx {
namespace {

constexpr int kRows = 25, kColumns = 80;

// An 80 x 25 terminal taking Shift-JIS and the sequences the terminal output writes, as xterm
// takes them: placements and moves, a clear, an erasure to the end of the line, a scrolling
// region and an index, line ends, and a cursor past the last column that wraps with the next character.
class Terminal {
 public:
  Terminal() : cells_(kRows, std::vector<std::string>(kColumns, " ")) {}

  void Feed(std::string_view bytes) {
    for (const char c : bytes) Take(c);
  }
  std::string Screen() const {
    std::string text;
    for (const auto& row : cells_) {
      for (const std::string& cell : row) text += cell;
      text += '\n';
    }
    return text;
  }

 private:
  void Take(char c) {
    if (!pending_.empty()) {
      pending_ += c;
      const auto b = static_cast<unsigned char>(c);
      if (pending_.size() == 2 && IsLeadByte(static_cast<unsigned char>(pending_[0]))) {
        Put(std::exchange(pending_, {}), 2);
      } else if (pending_.size() == 2 && c != '[') {
        if (c == 'D') Index();
        pending_.clear();
      } else if (pending_.size() > 2 && b >= 0x40 && b <= 0x7E) {
        Sequence(std::exchange(pending_, {}));
      }
      return;
    }
    const auto b = static_cast<unsigned char>(c);
    if (c == '\x1b' || IsLeadByte(b)) {
      pending_ = c;
    } else if (c == '\r') {
      column_ = 1;
    } else if (c == '\n') {
      Index();
    } else {
      Put(std::string(1, c), 1);
    }
  }
  void Sequence(const std::string& sequence) {
    const char final = sequence.back();
    const std::string parameters = sequence.substr(2, sequence.size() - 3);
    int numbers[2] = {0, 0};
    if (parameters.find('?') == std::string::npos) {
      const std::size_t split = parameters.find(';');
      numbers[0] = std::atoi(parameters.substr(0, split).c_str());
      if (split != std::string::npos) numbers[1] = std::atoi(parameters.substr(split + 1).c_str());
    }
    const auto value = [&](int i, int fallback) { return numbers[i] > 0 ? numbers[i] : fallback; };
    if (final == 'H') {
      row_ = std::min(value(0, 1), kRows);
      column_ = std::min(value(1, 1), kColumns);
    } else if (final == 'C' || final == 'D') {
      column_ = std::clamp(column_ + (final == 'C' ? 1 : -1) * value(0, 1), 1, kColumns);
    } else if (final == 'J') {
      for (auto& row : cells_) {
        for (std::string& cell : row) cell.assign(1, ' ');
      }
    } else if (final == 'K') {
      for (int column = std::min(column_, kColumns); column <= kColumns; ++column) {
        cells_[static_cast<std::size_t>(row_ - 1)][static_cast<std::size_t>(column - 1)].assign(1, ' ');
      }
    } else if (final == 'r') {
      top_ = value(0, 1);
      bottom_ = value(1, kRows);
      row_ = column_ = 1;
    }
  }
  void Index() {
    if (row_ == bottom_) {
      cells_.erase(cells_.begin() + (top_ - 1));
      cells_.insert(cells_.begin() + (bottom_ - 1), std::vector<std::string>(kColumns, " "));
    } else if (row_ < kRows) {
      ++row_;
    }
  }
  void Put(const std::string& character, int width) {
    if (column_ + width - 1 > kColumns) {
      column_ = 1;
      Index();
    }
    cells_[static_cast<std::size_t>(row_ - 1)][static_cast<std::size_t>(column_ - 1)] = character;
    if (width == 2) cells_[static_cast<std::size_t>(row_ - 1)][static_cast<std::size_t>(column_)] = "";
    column_ += width;
  }

  std::vector<std::vector<std::string>> cells_;
  std::string pending_;
  int row_ = 1, column_ = 1, top_ = 1, bottom_ = kRows;
};

// A console that keeps every character it is written, a sequence's too, in a cell of its own and
// draws its cells on a terminal as Wine's console does: each write's cells, from the leftmost to
// the rightmost column it wrote in every row it wrote in, after a placement of the terminal's
// cursor where it believes that cell to be (it counts one column a cell, whatever the terminal
// made of it), blanks that end a row as an erasure to the end of the line, and at the end of the
// write the terminal's cursor placed where its own stands.
class TextKeepingConsole {
 public:
  explicit TextKeepingConsole(Terminal& terminal)
      : terminal_(terminal), cells_(kRows, std::vector<std::string>(kColumns, " ")) {}

  int column() const { return x_; }
  // Whether a write ran into the console's last column, so that its text went on in the next row.
  bool wrapped() const { return wrapped_; }

  void Write(std::string_view sjis) {
    Clear();
    for (std::size_t i = 0; i < sjis.size(); ++i) {
      const auto b = static_cast<unsigned char>(sjis[i]);
      if (b == '\r') {
        x_ = 0;
      } else if (b == '\n') {
        x_ = 0;
        Draw();
        if (++y_ == kRows) Scroll();
        Place(x_, y_);
      } else {
        const std::size_t size = IsLeadByte(b) && i + 1 < sjis.size() ? 2 : 1;
        Cell(std::string(sjis.substr(i, size)));
        i += size - 1;
      }
    }
    Draw();
    Place(std::min(x_, kColumns - 1), y_);
  }

 private:
  void Clear() { left_ = kColumns, right_ = -1, top_ = kRows, bottom_ = -1; }
  void Cell(const std::string& character) {
    if (x_ == kColumns) {
      wrapped_ = true;
      x_ = 0;
      if (++y_ == kRows) Scroll();
    }
    cells_[static_cast<std::size_t>(y_)][static_cast<std::size_t>(x_)] = character;
    left_ = std::min(left_, x_), right_ = std::max(right_, x_);
    top_ = std::min(top_, y_), bottom_ = std::max(bottom_, y_);
    ++x_;
  }
  void Scroll() {
    Draw();
    y_ = kRows - 1;
    cells_.erase(cells_.begin());
    cells_.push_back(std::vector<std::string>(kColumns, " "));
    --terminal_y_;
    Place(0, kRows - 2);
    Place(0, kRows - 1);
  }
  void Draw() {
    for (int y = top_; y <= bottom_; ++y) {
      int blanks = 0;
      while (blanks < kColumns && cells_[static_cast<std::size_t>(y)][static_cast<std::size_t>(kColumns - 1 - blanks)] == " ") ++blanks;
      if (blanks < 4) blanks = 0;
      for (int x = left_; x <= right_; ++x) {
        Place(x, y);
        if (x + blanks >= kColumns) {
          terminal_.Feed("\x1b[K");
          break;
        }
        terminal_.Feed(cells_[static_cast<std::size_t>(y)][static_cast<std::size_t>(x)]);
        ++terminal_x_;
      }
    }
    Clear();
  }
  void Place(int x, int y) {
    if (x == terminal_x_ && y == terminal_y_) return;
    std::string move;
    if (x == 0 && y == terminal_y_ + 1) {
      move = "\r\n";
    } else if (x == 0 && y == terminal_y_) {
      move = "\r";
    } else if (y == terminal_y_) {
      if (terminal_x_ >= kColumns) {
        terminal_.Feed("\r");
        terminal_x_ = 0;
      }
      const int by = x - terminal_x_;
      move = by == 0 ? "" : by == -1 ? "\b" : "\x1b[" + std::to_string(by > 0 ? by : -by) + (by > 0 ? "C" : "D");
    } else {
      move = "\x1b[" + std::to_string(y + 1) + ";" + std::to_string(x + 1) + "H";
    }
    if (move == "\b") move = "\x1b[1D";  // the terminal here takes no backspace
    terminal_.Feed(move);
    terminal_x_ = x;
    terminal_y_ = y;
  }

  Terminal& terminal_;
  std::vector<std::vector<std::string>> cells_;
  int x_ = 0, y_ = 0, terminal_x_ = 0, terminal_y_ = 0;
  int left_ = 0, right_ = 0, top_ = 0, bottom_ = 0;
  bool wrapped_ = false;
};

// Whether `piece` holds whole sequences and whole two-byte characters only.
bool Whole(std::string_view piece) {
  for (std::size_t i = 0; i < piece.size(); ++i) {
    const auto b = static_cast<unsigned char>(piece[i]);
    if (IsLeadByte(b)) {
      if (++i == piece.size()) return false;
    } else if (b == 0x1b) {
      if (++i == piece.size()) return false;
      if (piece[i] != '[') continue;
      do {
        if (++i == piece.size()) return false;
      } while (piece[i] < 0x40 || piece[i] > 0x7E);
    }
  }
  return true;
}

class RecordingSink : public ByteSink {
 public:
  void Write(std::string_view bytes) override { writes.emplace_back(bytes); }
  std::vector<std::string> writes;
};

// What the terminal output writes, write by write, for two mail files shown in turn (the second
// heading after a clear), counters drawn over each other, Japanese text, a note on the last row
// (80 columns, blanks at the end), the text window scrolled, a report beside the screen, and after
// it a blank drawn between characters that stay.
std::vector<std::string> TerminalOutputWrites() {
  RecordingSink sink;
  ScreenModel screen(kRows);
  auto now = std::chrono::steady_clock::time_point{} + std::chrono::seconds(1);
  TerminalOutput output(screen, sink, "", [&] { return now; });
  screen.set_observer(&output);
  const auto statement = [&] {
    now += std::chrono::milliseconds(31);
    output.Tick();
  };
  const char* const names[] = {"\x8E\xF3\x90\x4D\x94\xA0.ml", "\x91\x97\x90\x4D\x94\xA0.ML"};  // 受信箱, 送信箱
  for (const char* name : names) {
    screen.ClearScreen();
    screen.PrintItem(name);
    screen.PrintItem(std::int32_t{20000}, true);
    for (std::int32_t done = 1; done <= 20000; done += 1999) {
      screen.Locate(2, 5);
      screen.PrintItem(done);
      screen.PrintItem("/");
      screen.PrintItem(std::int32_t{20000});
      screen.Locate(3, 5);
      screen.PrintItem(done * 1078);
      screen.PrintItem("/");
      screen.PrintItem(std::int32_t{21562622});
      statement();
    }
  }
  output.ShowNote("INBOX.ML: waiting for the lock");
  statement();
  screen.Locate(23, 1);
  for (int line = 0; line < 2; ++line) {
    screen.PrintItem("\x82\xA0\x82\xA2 line " + std::to_string(line), true);  // あい
    statement();
  }
  output.WriteOutside("\r\n\x83\x74\x83\x40\x83\x43\x83\x8B (ERR=70)\r\nMBXORDER 0000:0000\r\n");  // ファイル
  // The run goes on (-k): a blank drawn between characters that stay, its run ending in the blank.
  screen.Locate(5, 1);
  screen.PrintItem("abcdef");
  statement();
  screen.Locate(5, 3);
  screen.PrintItem(" ");
  statement();
  output.Finish();
  return sink.writes;
}

std::string TerminalScreen(const std::vector<std::string>& writes) {
  Terminal terminal;
  for (const std::string& write : writes) terminal.Feed(write);
  return terminal.Screen();
}

TEST(ConsolePieces, TheScreenComesOutWholeWhereverTheWritesSplitIt) {
  const std::vector<std::string> writes = TerminalOutputWrites();
  // The screen the terminal draws after each write of the whole text.
  std::vector<std::string> expected;
  Terminal reference;
  std::size_t bytes = 0;
  for (const std::string& write : writes) {
    reference.Feed(write);
    expected.push_back(reference.Screen());
    bytes += write.size();
  }
  ASSERT_GT(bytes, 1000u);
  // At the end: the lines after the window scrolled, the report, the blank drawn last.
  for (const char* text : {"line 0 ", "line 1 ", "(ERR=70)", "\nab def "}) {
    ASSERT_NE(expected.back().find(text), std::string::npos) << text << " in\n" << expected.back();
  }
  // Every byte position of every write, cut there into two writes.
  for (std::size_t split = 0; split <= bytes; ++split) {
    Terminal through_keeping, through_processing;
    TextKeepingConsole console(through_keeping);
    ConsolePieces pieces;
    const auto write = [&](std::string_view text) {
      for (const std::string& piece : pieces.Cut(text, console.column(), kColumns)) {
        ASSERT_TRUE(Whole(piece)) << "split at " << split << ": " << piece;
        console.Write(piece);
        through_processing.Feed(piece);
      }
    };
    std::size_t at = 0;
    for (std::size_t i = 0; i < writes.size(); ++i) {
      const std::string& text = writes[i];
      if (split > at && split < at + text.size()) {
        write(std::string_view(text).substr(0, split - at));
        write(std::string_view(text).substr(split - at));
      } else {
        write(text);
      }
      at += text.size();
      // A console that keeps the sequences as text, and one that processes them, show the
      // terminal's screen after every write.
      ASSERT_EQ(through_keeping.Screen(), expected[i]) << "split at " << split << ", write " << i;
      ASSERT_EQ(through_processing.Screen(), expected[i]) << "split at " << split << ", write " << i;
    }
    EXPECT_EQ(pieces.held(), "") << split;
    EXPECT_FALSE(console.wrapped()) << "split at " << split;
  }
}

// The test's own console shows what goes wrong without the pieces: the whole text in one write
// per drawing leaves another screen.
TEST(ConsolePieces, WithoutThePiecesAConsoleKeepingTheSequencesShowsAnotherScreen) {
  const std::vector<std::string> writes = TerminalOutputWrites();
  Terminal terminal;
  TextKeepingConsole console(terminal);
  for (const std::string& write : writes) console.Write(write);
  EXPECT_TRUE(console.wrapped());
  EXPECT_NE(terminal.Screen(), TerminalScreen(writes));
}

TEST(ConsolePieces, CutsBetweenSequencesAndCharactersAndPlacesTheCursorAgainWhereARowEnds) {
  struct Case {
    const char* what;
    std::vector<std::string> writes;
    int column;
    int width;
    std::vector<std::string> pieces;  // of all the writes, in order
    std::string held;
  };
  const std::vector<Case> cases = {
      {"a sequence cut off waits for its end", {"\x1b[3;", "5Hab"}, 0, 80, {"\x1b[3;5Hab"}, ""},
      {"an ESC alone waits too", {"ab\x1b", "[?25l"}, 0, 80, {"ab", "\x1b[?25l"}, ""},
      {"a lead byte at the end waits for its trail byte", {"ab\x82", "\xA0" "c"}, 0, 80, {"ab", "\x82\xA0" "c"}, ""},
      {"a lead byte before an ESC is a character of its own", {"\x81\x1b[1;1Hx"}, 0, 80, {"?\x1b[1;1Hx"}, ""},
      {"unfinished at the end stays held", {"\x1b[1;1Hx\x1b[2"}, 0, 80, {"\x1b[1;1Hx"}, "\x1b[2"},
      {"a run that would reach the last column goes on placed at the row's start",
       {"\x1b[1;1Habcdefghijklmnop"}, 0, 20, {"\x1b[1;1Habcdefghijklm", "\r\x1b[1;14Hnop"}, ""},
      {"a placement that would reach it starts the row", {"abc\x1b[2;5Hx"}, 15, 20, {"abc", "\r\x1b[2;5Hx"}, ""},
      {"a two-column character moves the place by two",
       {"\x1b[4;1H\x8E\xF3\x90\x4D\x94\xA0uvwxyzt"}, 0, 16,
       {"\x1b[4;1H\x8E\xF3\x90\x4D\x94\xA0uvwxyz", "\r\x1b[4;13Ht"}, ""},
      {"a sequence that would reach it is placed first", {"\x1b[1;1Hab\x1b[?25h"}, 0, 14,
       {"\x1b[1;1Hab", "\r\x1b[1;3H\x1b[?25h"}, ""},
      {"a blank at the end is followed by a placement where the cursor stands",
       {"\x1b[3;5H 12 "}, 0, 80, {"\x1b[3;5H 12 \x1b[3;9H"}, ""},
      {"a scrolling region starts a row of its own, as it homes the cursor",
       {"x\x1b[1;24r\x1b[24;1H\x1b" "D\x1b[r"}, 10, 16, {"x", "\r\x1b[1;24r\x1b[24;1H", "\r\x1b" "D\x1b[r"}, ""},
      {"text where no place is known goes as it is", {"\r\nabcdefghijklmnopqrstuvwxyz\r\n"}, 5, 10,
       {"\r\nabcdefghijklmnopqrstuvwxyz\r\n"}, ""},
  };
  for (const Case& c : cases) {
    ConsolePieces pieces;
    std::vector<std::string> got;
    int column = c.column;
    for (const std::string& write : c.writes) {
      for (const std::string& piece : pieces.Cut(write, column, c.width)) {
        got.push_back(piece);
        // The console's column after the piece: one a character or byte of a sequence.
        for (std::size_t i = 0; i < piece.size(); ++i) {
          if (piece[i] == '\r' || piece[i] == '\n') {
            column = 0;
          } else {
            if (IsLeadByte(static_cast<unsigned char>(piece[i]))) ++i;
            column = (column + 1) % c.width;
          }
        }
      }
    }
    EXPECT_EQ(got, c.pieces) << c.what;
    EXPECT_EQ(pieces.held(), c.held) << c.what;
  }
}

}  // namespace
}  // namespace mbx
