#include "runtime/console/console_pieces.h"

#include <cstdio>

#include "runtime/text/sjis.h"

namespace mbx {
namespace {

constexpr char kEscape = '\x1b';
// The screen's last column; a cursor just past it waits to wrap, and cannot be placed there.
constexpr int kLastColumn = 80;
// Text with no place known goes out in pieces of at most this many bytes.
constexpr std::size_t kLargestPiece = 4096;

struct Token {
  enum class Kind {
    kCharacter,       // one or two bytes, one console cell
    kCarriageReturn,  // the console's and the terminal's cursor to the row's start
    kLineFeed,        // the next row: where the terminal's cursor stands is no longer known
    kPlacement,       // a sequence after which the cursor stands at `row`, `column` wherever it stood
    kKeeping,         // a sequence that leaves the cursor where it stands
    kMoving,          // any other: where the cursor stands is no longer known
  };
  std::string_view bytes;
  Kind kind = Kind::kCharacter;
  int columns = 1;  // a character's, on the terminal
  int row = 1, column = 1;
};

bool IsTrailByte(unsigned char b) { return (b >= 0x40 && b <= 0x7E) || (b >= 0x80 && b <= 0xFC); }

// A placement's number: a missing or zero one counts as 1.
int PlacementNumber(std::string_view digits) {
  int value = 0;
  for (const char c : digits) value = value * 10 + (c - '0');
  return value > 0 ? value : 1;
}

// The control sequence ESC [ ... `final`, its parameter bytes `parameters`.
void ClassifyControlSequence(std::string_view parameters, char final, Token* token) {
  const bool plain = parameters.find_first_not_of("0123456789;") == std::string_view::npos;
  if ((final == 'H' || final == 'f') && plain) {
    const std::size_t split = parameters.find(';');
    token->kind = Token::Kind::kPlacement;
    token->row = PlacementNumber(parameters.substr(0, split));
    token->column = split == std::string_view::npos ? 1 : PlacementNumber(parameters.substr(split + 1));
  } else if (final == 'r' && plain) {
    token->kind = Token::Kind::kPlacement;  // a scrolling region puts the cursor at the top left
  } else if (final == 'h' || final == 'l' || final == 'J' || final == 'K' || final == 'm') {
    token->kind = Token::Kind::kKeeping;  // modes (the cursor shown or hidden), erasures, colours
  } else {
    token->kind = Token::Kind::kMoving;
  }
}

// The token that `text` begins with; returns its length, 0 when the text ends before it does.
std::size_t NextToken(std::string_view text, Token* token) {
  const auto b = static_cast<unsigned char>(text[0]);
  std::size_t size = 1;
  if (b == kEscape) {
    if (text.size() < 2) return 0;
    if (text[1] == '[') {
      size = 2;
      while (size < text.size() && text[size] >= 0x20 && text[size] <= 0x3F) ++size;
      if (size == text.size()) return 0;
      if (text[size] >= 0x40 && text[size] <= 0x7E) {
        ClassifyControlSequence(text.substr(2, size - 2), text[size], token);
        ++size;
      } else {
        token->kind = Token::Kind::kMoving;  // cut off by a byte no sequence holds: it ends there
      }
    } else {
      // ESC and one byte (an index, a saved cursor), or ESC alone before a control character.
      size = text[1] >= 0x20 && text[1] <= 0x7E ? 2 : 1;
      token->kind = Token::Kind::kMoving;
    }
  } else if (b == '\r') {
    token->kind = Token::Kind::kCarriageReturn;
  } else if (b == '\n') {
    token->kind = Token::Kind::kLineFeed;
  } else if (b < 0x20) {
    token->kind = Token::Kind::kMoving;  // a backspace, a tab: the console moves its own way
  } else if (IsLeadByte(b)) {
    if (text.size() < 2) return 0;
    if (IsTrailByte(static_cast<unsigned char>(text[1]))) {
      size = 2;
      token->columns = 2;
    } else {
      // A lead byte before a byte that ends no character: a character of its own, shown as "?",
      // never joined with what follows (an ESC, a line end).
      token->bytes = "?";
      return 1;
    }
  }
  token->bytes = text.substr(0, size);
  return size;
}

std::string Placement(int row, int column) {
  char text[32];
  std::snprintf(text, sizeof text, "\x1b[%d;%dH", row, column);
  return text;
}

// Whether a placement comes among the sequences from `at` on, before any character or line end.
bool PlacedBeforeText(const std::vector<Token>& tokens, std::size_t at) {
  for (std::size_t i = at; i < tokens.size(); ++i) {
    if (tokens[i].kind == Token::Kind::kPlacement) return true;
    if (tokens[i].kind != Token::Kind::kKeeping && tokens[i].kind != Token::Kind::kMoving) return false;
  }
  return false;
}

// The tokens of `text`; what it ends in before a token is complete goes to `held`.
std::vector<Token> Tokens(std::string_view text, std::string* held) {
  std::vector<Token> tokens;
  for (std::size_t at = 0; at < text.size();) {
    Token token;
    const std::size_t size = NextToken(text.substr(at), &token);
    if (size == 0) {
      held->assign(text.substr(at));
      break;
    }
    tokens.push_back(token);
    at += size;
  }
  return tokens;
}

// Where the terminal's cursor stands after `token` (row 0: not known).
void Follow(const Token& token, int* row, int* column) {
  switch (token.kind) {
    case Token::Kind::kCharacter:
      *column += token.columns;
      if (*column > kLastColumn + 1) *row = 0;  // wrapped onto a row not known
      break;
    case Token::Kind::kCarriageReturn: *column = 1; break;
    case Token::Kind::kPlacement:
      *row = token.row;
      *column = token.column;
      break;
    case Token::Kind::kKeeping: break;
    case Token::Kind::kLineFeed:
    case Token::Kind::kMoving: *row = 0; break;
  }
}

}  // namespace

std::vector<std::string> ConsolePieces::Cut(std::string_view sjis, int column, int width) {
  const std::string text = held_ + std::string(sjis);
  held_.clear();
  const std::vector<Token> tokens = Tokens(text, &held_);

  std::vector<std::string> pieces;
  std::string piece;
  bool ends_in_blank = false;
  int x = column < 0 ? 0 : column;  // the console's cursor column
  const auto placeable = [&] { return row_ > 0 && column_ <= kLastColumn; };
  const auto fits = [&](std::size_t cells) {
    return static_cast<std::size_t>(x) + cells < static_cast<std::size_t>(width);
  };
  const auto close = [&] {
    if (piece.empty()) return;
    if (ends_in_blank && placeable()) {
      // That blank may end the console's row too, and be drawn as an erasure to the end of the
      // line: a placement where the cursor stands follows it.
      const std::string here = Placement(row_, column_);
      if (!fits(here.size())) {
        pieces.push_back(std::move(piece));
        piece.assign(1, '\r');
        x = 0;
      }
      piece += here;
      x += static_cast<int>(here.size());
    }
    pieces.push_back(std::move(piece));
    piece.clear();
    ends_in_blank = false;
  };

  for (std::size_t i = 0; i < tokens.size(); ++i) {
    const Token& token = tokens[i];
    const bool line_end = token.kind == Token::Kind::kCarriageReturn || token.kind == Token::Kind::kLineFeed;
    // A character is one cell of the console (one UTF-16 unit); a sequence one a byte.
    const std::size_t cells = token.kind == Token::Kind::kCharacter ? 1 : line_end ? 0 : token.bytes.size();
    // Text where no place is known goes as it is: the console and the terminal wrap it alike.
    const bool loose_text = token.kind == Token::Kind::kCharacter && !placeable();
    if (fits(cells) || loose_text) {
      if (piece.size() >= kLargestPiece) close();
    } else {
      // The next piece begins at the row's start: the CR moves the terminal's cursor too, so a
      // placement follows it before any text.
      close();
      if (token.kind == Token::Kind::kPlacement || PlacedBeforeText(tokens, i)) {
        piece.assign(1, '\r');
      } else if (placeable()) {
        piece.assign(1, '\r');
        piece += Placement(row_, column_);
      }
      if (!piece.empty()) x = static_cast<int>(piece.size()) - 1;
    }
    piece += token.bytes;
    if (loose_text && x >= width) x = 0;  // the console wrapped onto its next row
    x = line_end ? 0 : x + static_cast<int>(cells);
    ends_in_blank = token.kind == Token::Kind::kCharacter && token.bytes == " ";
    Follow(token, &row_, &column_);
  }
  close();
  return pieces;
}

}  // namespace mbx
