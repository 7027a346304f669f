#include "keys/text_value.h"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <string>
#include <system_error>

#include "runtime/ascii.h"
#include "runtime/fatal_error.h"
#include "runtime/sjis.h"

namespace mbx {
namespace {

// The one-byte counterpart of a full-width character, or 0 when it has none that matters for a
// number. (Full-width katakana have half-width counterparts, but any katakana ends a number and
// is no type mark, so they need no mapping here.)
char FullWidthCounterpart(unsigned char lead, unsigned char trail) {
  if (lead == 0x82) {
    if (trail >= 0x4F && trail <= 0x58) return static_cast<char>('0' + (trail - 0x4F));
    if (trail >= 0x60 && trail <= 0x79) return static_cast<char>('A' + (trail - 0x60));
    if (trail >= 0x81 && trail <= 0x9A) return static_cast<char>('a' + (trail - 0x81));
    return 0;
  }
  if (lead != 0x81) return 0;
  switch (trail) {
    case 0x40: return ' ';
    case 0x43: return ',';
    case 0x44: return '.';
    case 0x46: return ':';
    case 0x47: return ';';
    case 0x48: return '?';
    case 0x49: return '!';
    case 0x4D: return '`';
    case 0x4F: return '^';
    case 0x50: return '~';
    case 0x51: return '_';
    case 0x5E: return '/';
    case 0x5F: return '\\';
    case 0x62: return '|';
    case 0x66: return '\'';
    case 0x68: return '"';
    case 0x69: return '(';
    case 0x6A: return ')';
    case 0x6D: return '[';
    case 0x6E: return ']';
    case 0x6F: return '{';
    case 0x70: return '}';
    case 0x7B: return '+';
    case 0x7C: return '-';
    case 0x81: return '=';
    case 0x83: return '<';
    case 0x84: return '>';
    case 0x8F: return '\\';
    case 0x90: return '$';
    case 0x93: return '%';
    case 0x94: return '#';
    case 0x95: return '&';
    case 0x96: return '*';
    case 0x97: return '@';
    default: return 0;
  }
}

// The significant characters of the text: cut at "," or NUL, full-width forms mapped, upper
// case, blanks dropped. A character with no role in a number becomes 0x7F.
std::string Significant(std::string_view text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto b = static_cast<unsigned char>(text[i]);
    if (b == ',' || b == 0) break;
    char c;
    if (IsLeadByte(b) && i + 1 < text.size()) {
      c = FullWidthCounterpart(b, static_cast<unsigned char>(text[i + 1]));
      if (c == 0) c = 0x7F;
      ++i;
    } else {
      c = b < 0x80 ? static_cast<char>(b) : static_cast<char>(0x7F);
    }
    if (c == ',') break;
    c = AsciiUpper(c);
    if (c == ' ' || c == '\t' || c == '\n' || c == '\r') continue;
    out += c;
  }
  return out;
}

double RadixValue(const std::string& s, const CallSite& where) {
  std::size_t i = 1;
  unsigned base = 8;
  if (i < s.size() && s[i] == 'H') {
    base = 16;
    ++i;
  } else if (i < s.size() && s[i] == 'O') {
    ++i;
  } else if (i < s.size() && (s[i] == 'J' || s[i] == 'K')) {
    return 0.0;
  }
  std::uint32_t value = 0;
  for (; i < s.size(); ++i) {
    unsigned digit;
    const char c = s[i];
    if (c >= '0' && c <= '7') {
      digit = static_cast<unsigned>(c - '0');
    } else if (base == 16 && c >= '8' && c <= '9') {
      digit = static_cast<unsigned>(c - '0');
    } else if (base == 16 && c >= 'A' && c <= 'F') {
      digit = static_cast<unsigned>(c - 'A' + 10);
    } else {
      break;
    }
    value = value * base + digit;
    if (value > 0xFFFFu) FatalError(6, where);
  }
  return static_cast<std::int16_t>(static_cast<std::uint16_t>(value));
}

}  // namespace

double TextValue(std::string_view text, CallSite where) {
  // The common case, a field of plain digits, read directly; the general rules give the same.
  if (!text.empty() && text.size() <= 9 &&
      std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; })) {
    std::int32_t value = 0;
    for (char c : text) value = value * 10 + (c - '0');
    return value;
  }
  const std::string s = Significant(text);
  if (!s.empty() && s[0] == '&') return RadixValue(s, where);

  std::size_t i = 0;
  bool negative = false;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) negative = s[i++] == '-';

  std::string digits;  // significant digits, leading zeros dropped
  long exponent = 0;   // power of ten of the last digit in `digits`
  bool any_digit = false;
  bool point = false;
  for (; i < s.size(); ++i) {
    const char c = s[i];
    if (c >= '0' && c <= '9') {
      any_digit = true;
      if (!(digits.empty() && c == '0')) digits += c;
      if (point) --exponent;
    } else if (c == '.' && !point) {
      point = true;
    } else {
      break;
    }
  }

  bool has_exponent = false;
  bool zero_by_exponent = false;
  if (i < s.size() && (s[i] == 'E' || s[i] == 'D')) {
    has_exponent = true;
    ++i;
    bool exponent_negative = false;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) exponent_negative = s[i++] == '-';
    long written = 0;
    bool exponent_digit = false;
    for (; i < s.size() && s[i] >= '0' && s[i] <= '9'; ++i) {
      exponent_digit = true;
      if (written < 1000000) written = written * 10 + (s[i] - '0');
    }
    if (!exponent_digit) zero_by_exponent = true;
    exponent += exponent_negative ? -written : written;
  }

  double value = 0.0;
  if (any_digit && !zero_by_exponent && !digits.empty()) {
    const std::string number = digits + "e" + std::to_string(exponent);
    const auto result = std::from_chars(number.data(), number.data() + number.size(), value);
    if (result.ec == std::errc::result_out_of_range) {
      // Too small rounds to 0; too large has no double.
      const long magnitude = exponent + static_cast<long>(digits.size());
      if (magnitude > 0) FatalError(6, where);
      value = 0.0;
    }
    if (negative) value = -value;
  }
  if (value == 0.0) value = 0.0;  // no minus zero

  if (i < s.size()) {
    const char mark = s[i];
    if (mark == '%') {
      if (point || has_exponent || value < -32768.0 || value > 32767.0) FatalError(13, where);
    } else if (mark == '&') {
      if (point || has_exponent) FatalError(13, where);
    }
  }
  return value;
}

}  // namespace mbx
