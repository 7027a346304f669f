#include "reading/encoded_words.h"

#include <cstdint>

namespace mbx {
namespace {

constexpr std::size_t kPlainLine = 78;     // RFC 5322's recommended line length
constexpr std::size_t kEncodedLine = 76;   // RFC 2047's limit for a line with encoded words
constexpr std::string_view kWordStart = "=?UTF-8?B?";
constexpr std::string_view kWordEnd = "?=";

bool IsPrintableAscii(std::string_view text) {
  for (const char c : text) {
    if (c < 0x20 || c > 0x7E) return false;
  }
  return true;
}

// Whether `text` may stand as it is; then appends it folded, lines counted from `column`.
bool AppendPlain(std::string_view text, std::size_t column, std::string& out) {
  if (text.empty()) return true;
  if (!IsPrintableAscii(text) || text.front() == ' ' || text.back() == ' ' ||
      text.find("=?") != std::string_view::npos) {
    return false;
  }
  // Pieces that each start where a run of blanks does (the first at the start): folding puts a
  // line break before a piece, and unfolding removes only the break.
  const std::size_t start = out.size();
  std::size_t line = column;
  std::size_t piece = 0;
  while (piece < text.size()) {
    std::size_t next = text.find(' ', piece + 1);
    while (next != std::string_view::npos && text[next - 1] == ' ') next = text.find(' ', next + 1);
    if (next == std::string_view::npos) next = text.size();
    const std::size_t size = next - piece;
    if (piece > 0 && line + size > kPlainLine) {
      out += '\n';
      line = 0;
    }
    if (line + size > kPlainLine) {  // a word too long for any line
      out.resize(start);
      return false;
    }
    out.append(text.substr(piece, size));
    line += size;
    piece = next;
  }
  return true;
}

// The length of the UTF-8 character that starts at `at` (1 for a byte that starts none).
std::size_t CharacterLength(std::string_view text, std::size_t at) {
  const auto b = static_cast<unsigned char>(text[at]);
  const std::size_t size = b >= 0xF0 ? 4 : b >= 0xE0 ? 3 : b >= 0xC0 ? 2 : 1;
  return at + size <= text.size() ? size : 1;
}

// Appends `text` as encoded words, the first on a line that already holds `column` bytes; the
// words after it each on a line of their own. Returns the length of the last line.
std::size_t AppendEncoded(std::string_view text, std::size_t column, std::string& out) {
  std::size_t at = 0;
  bool first = true;
  do {
    const std::size_t line = first ? column : 1;
    const std::size_t room = kEncodedLine > line + kWordStart.size() + kWordEnd.size()
                                 ? kEncodedLine - line - kWordStart.size() - kWordEnd.size()
                                 : 4;
    const std::size_t most = room / 4 * 3;  // bytes whose base64 fits
    std::size_t end = at;
    while (end < text.size()) {
      const std::size_t size = CharacterLength(text, end);
      if (end + size - at > most && end > at) break;
      end += size;
    }
    if (!first) out += "\n ";
    out += kWordStart;
    AppendBase64(text.substr(at, end - at), out);
    out += kWordEnd;
    column = line + kWordStart.size() + (end - at + 2) / 3 * 4 + kWordEnd.size();
    at = end;
    first = false;
  } while (at < text.size());
  return column;
}

}  // namespace

void AppendBase64(std::string_view bytes, std::string& out) {
  static constexpr char kDigits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::size_t i = 0;
  for (; i + 3 <= bytes.size(); i += 3) {
    const std::uint32_t v = static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[i])) << 16 |
                            static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[i + 1])) << 8 |
                            static_cast<unsigned char>(bytes[i + 2]);
    out += kDigits[v >> 18];
    out += kDigits[(v >> 12) & 63];
    out += kDigits[(v >> 6) & 63];
    out += kDigits[v & 63];
  }
  const std::size_t left = bytes.size() - i;
  if (left == 0) return;
  std::uint32_t v = static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[i])) << 16;
  if (left == 2) v |= static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[i + 1])) << 8;
  out += kDigits[v >> 18];
  out += kDigits[(v >> 12) & 63];
  out += left == 2 ? kDigits[(v >> 6) & 63] : '=';
  out += '=';
}

void AppendTextField(std::string_view name, std::string_view utf8, std::string& out) {
  out += name;
  out += ": ";
  const std::size_t column = name.size() + 2;
  if (!AppendPlain(utf8, column, out)) AppendEncoded(utf8, column, out);
  out += '\n';
}

void AppendAddressField(std::string_view name, std::string_view display_utf8, std::string_view address,
                        std::string& out) {
  out += name;
  out += ": ";
  std::size_t column = name.size() + 2;
  if (!display_utf8.empty()) {
    // A quoted string when it fits one line; anything else is encoded.
    std::size_t quoted = 2;
    for (const char c : display_utf8) quoted += c == '"' || c == '\\' ? 2 : 1;
    if (IsPrintableAscii(display_utf8) && display_utf8.find("=?") == std::string_view::npos &&
        column + quoted + address.size() + 3 <= kPlainLine) {
      out += '"';
      for (const char c : display_utf8) {
        if (c == '"' || c == '\\') out += '\\';
        out += c;
      }
      out += '"';
      column += quoted;
    } else {
      column = AppendEncoded(display_utf8, column, out);
    }
    // The address after it, on the same line when it fits there.
    if (column + address.size() + 3 > kPlainLine) out += '\n';
    out += ' ';
  }
  out += '<';
  out += address;
  out += ">\n";
}

}  // namespace mbx
