// The screen's text (Shift-JIS with the ECMA-48 sequences the terminal output writes) cut into
// the pieces a Windows console is written in, one call each. Pure.
//
// No piece ends inside a sequence or a two-byte character: what is unfinished at the end of a
// text waits for the next. And a console that keeps the sequences as text stays in step with the
// terminal that interprets them. Wine's console does so: it stores every character it is given,
// a sequence's too, in the cells of a screen of its own and draws its cells on its terminal,
// placing the terminal's cursor itself where one of its rows ends and after each write, and
// drawing blanks that end its row as an erasure to the end of the line. So a piece never runs
// into the console's last column: where the next would, it begins at the row's start (a CR,
// which the console takes as a move) with a placement of the cursor where the terminal's stands;
// and a piece that would end in a blank ends with a placement of the cursor where it stands.
// On a console that processes the sequences all this changes nothing on the screen.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace mbx {

class ConsolePieces {
 public:
  // `sjis` after what the last call held back, as pieces; `column` (from 0) is where the
  // console's cursor stands before the first, `width` the number of columns of its rows.
  std::vector<std::string> Cut(std::string_view sjis, int column, int width);

  // Bytes held back: the start of a sequence or a lead byte that the text ended in.
  const std::string& held() const { return held_; }

 private:
  std::string held_;
  // Where the terminal's cursor stands, as the sequences placed it and the text moved it since
  // (from 1); row 0 when that is not known (after a line feed or a scrolling region).
  int row_ = 0;
  int column_ = 0;
};

}  // namespace mbx
