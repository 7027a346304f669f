/*
 * Escapes text for HTML and names for URLs in one pass over the bytes, appending to the caller's
 * string. Shift-JIS text is first converted into the scratch string and then takes the same path
 * as UTF-8.
 */
#include "reading/html_escape.h"

#include "runtime/charsets/shift_jis_utf8.h"

namespace mbx {

void AppendHtmlText(std::string_view utf8, std::string& out) {
  std::size_t plain = 0;  // the start of the bytes not yet appended, which need no escape
  for (std::size_t i = 0; i < utf8.size(); ++i) {
    const auto b = static_cast<unsigned char>(utf8[i]);
    const char* escape = nullptr;
    char picture[4];
    switch (b) {
      case '&': escape = "&amp;"; break;
      case '<': escape = "&lt;"; break;
      case '>': escape = "&gt;"; break;
      case '"': escape = "&quot;"; break;
      case '\'': escape = "&#39;"; break;
      case '\t':
      case '\n': continue;
      default:
        // Bytes from 0x80 up pass here, so characters of several bytes stay whole; the unsigned
        // value is what makes the comparison hold for them.
        if (b >= 0x20 && b != 0x7F) continue;
        // U+2400 + b, U+2421 for DEL: E2 90 80+b, E2 90 A1.
        picture[0] = '\xE2';
        picture[1] = '\x90';
        // ESC, 0x1B, gives the last byte 0x9B, which is U+241B.
        picture[2] = static_cast<char>(b == 0x7F ? 0xA1 : 0x80 + b);
        picture[3] = '\0';
        escape = picture;
    }
    // For "a<b" this appends "a" when it meets "<"; `plain` then moves to 2, and "b" goes out
    // after the loop.
    out.append(utf8.substr(plain, i - plain));
    out += escape;
    plain = i + 1;
  }
  out.append(utf8.substr(plain));
}

std::size_t AppendHtmlFromShiftJis(std::string_view sjis, std::string& scratch, std::string& out) {
  scratch.clear();
  const std::size_t bad = AppendUtf8FromShiftJis(sjis, scratch);
  AppendHtmlText(scratch, out);
  return bad;
}

void AppendUrlSegment(std::string_view name, std::string& out) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  for (const char c : name) {
    const auto b = static_cast<unsigned char>(c);
    if ((b >= 'a' && b <= 'z') || (b >= 'A' && b <= 'Z') || (b >= '0' && b <= '9') || c == '-' || c == '.' ||
        c == '_' || c == '~') {
      out += c;
    } else {
      out += '%';
      // The high half of the byte comes first: "/" is 0x2F and gives "%2F".
      out += kHex[b >> 4];
      out += kHex[b & 15];
    }
  }
}

}  // namespace mbx
