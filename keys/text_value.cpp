#include "keys/text_value.h"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <iterator>
#include <string>
#include <system_error>

#include "runtime/errors/fatal_error.h"
#include "runtime/text/ascii.h"
#include "runtime/text/sjis.h"

namespace mbx {
namespace {

// The full-width symbols (lead byte 0x81) that have an ASCII counterpart.
struct FullWidthSymbol {
  unsigned char trail;
  char ascii;
};
constexpr FullWidthSymbol kFullWidthSymbols[] = {
    {0x40, ' '}, {0x43, ','}, {0x44, '.'}, {0x46, ':'}, {0x47, ';'}, {0x48, '?'}, {0x49, '!'},
    {0x4D, '`'}, {0x4F, '^'}, {0x50, '~'}, {0x51, '_'}, {0x5E, '/'}, {0x5F, '\\'}, {0x62, '|'},
    {0x66, '\''}, {0x68, '"'}, {0x69, '('}, {0x6A, ')'}, {0x6D, '['}, {0x6E, ']'}, {0x6F, '{'},
    {0x70, '}'}, {0x7B, '+'}, {0x7C, '-'}, {0x81, '='}, {0x83, '<'}, {0x84, '>'}, {0x8F, '\\'},
    {0x90, '$'}, {0x93, '%'}, {0x94, '#'}, {0x95, '&'}, {0x96, '*'}, {0x97, '@'},
};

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
  const auto* symbol = std::find_if(std::begin(kFullWidthSymbols), std::end(kFullWidthSymbols),
                                    [trail](const FullWidthSymbol& s) { return s.trail == trail; });
  return symbol == std::end(kFullWidthSymbols) ? 0 : symbol->ascii;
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

double RadixValue(const std::string& s, Module caller) {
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
    if (value > 0xFFFFu) FatalError(place::kHexValueTooLarge, caller);
  }
  return static_cast<std::int16_t>(static_cast<std::uint16_t>(value));
}

// The common case, a field of plain digits, read directly; the general rules give the same.
bool PlainDigitsValue(std::string_view text, double* value) {
  if (text.empty() || text.size() > 9 ||
      !std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; })) {
    return false;
  }
  std::int32_t number = 0;
  for (char c : text) number = number * 10 + (c - '0');
  *value = number;
  return true;
}

// A decimal number as written: sign, significant digits and the power of ten of the last.
struct DecimalForm {
  bool negative = false;
  std::string digits;  // significant digits, leading zeros dropped
  long exponent = 0;   // power of ten of the last digit in `digits`
  bool any_digit = false;
  bool point = false;
  bool has_exponent = false;
  bool zero_by_exponent = false;  // an exponent letter with no digit after it
};

// Reads the sign and the digits with at most one point from s[i]; returns where they end.
std::size_t ScanMantissa(const std::string& s, std::size_t i, DecimalForm* form) {
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) form->negative = s[i++] == '-';
  for (; i < s.size(); ++i) {
    const char c = s[i];
    if (c >= '0' && c <= '9') {
      form->any_digit = true;
      if (!(form->digits.empty() && c == '0')) form->digits += c;
      if (form->point) --form->exponent;
    } else if (c == '.' && !form->point) {
      form->point = true;
    } else {
      break;
    }
  }
  return i;
}

// Reads an exponent ("E" or "D", sign, digits) at s[i], if there is one; returns where it ends.
std::size_t ScanExponent(const std::string& s, std::size_t i, DecimalForm* form) {
  if (i >= s.size() || (s[i] != 'E' && s[i] != 'D')) return i;
  form->has_exponent = true;
  ++i;
  bool negative = false;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) negative = s[i++] == '-';
  long written = 0;
  bool any_digit = false;
  for (; i < s.size() && s[i] >= '0' && s[i] <= '9'; ++i) {
    any_digit = true;
    if (written < 1000000) written = written * 10 + (s[i] - '0');
  }
  if (!any_digit) form->zero_by_exponent = true;
  form->exponent += negative ? -written : written;
  return i;
}

// The number correctly rounded to a double, never minus zero; fatal error 6 when too large.
double DecimalValue(const DecimalForm& form, Module caller) {
  double value = 0.0;
  if (form.any_digit && !form.zero_by_exponent && !form.digits.empty()) {
    const std::string number = form.digits + "e" + std::to_string(form.exponent);
    const auto result = std::from_chars(number.data(), number.data() + number.size(), value);
    if (result.ec == std::errc::result_out_of_range) {
      // Too small rounds to 0; too large has no double.
      const long magnitude = form.exponent + static_cast<long>(form.digits.size());
      if (magnitude > 0) FatalError(place::kValueTooLarge, caller);
      value = 0.0;
    }
    if (form.negative) value = -value;
  }
  return value == 0.0 ? 0.0 : value;
}

// The type mark right after the number: "%" wants a whole number in -32768..32767, "&" a whole
// number; any other character is let be.
void CheckTypeMark(char mark, const DecimalForm& form, double value, Module caller) {
  const bool whole = !form.point && !form.has_exponent;
  if (mark == '%' && (!whole || value < -32768.0 || value > 32767.0)) FatalError(place::kIntegerMarkNotWhole, caller);
  if (mark == '&' && !whole) FatalError(place::kLongMarkNotWhole, caller);
}

}  // namespace

double TextValue(std::string_view text, Module caller) {
  double value = 0.0;
  if (PlainDigitsValue(text, &value)) return value;
  const std::string s = Significant(text);
  if (!s.empty() && s[0] == '&') return RadixValue(s, caller);
  DecimalForm form;
  std::size_t i = ScanMantissa(s, 0, &form);
  i = ScanExponent(s, i, &form);
  value = DecimalValue(form, caller);
  if (i < s.size()) CheckTypeMark(s[i], form, value, caller);
  return value;
}

}  // namespace mbx
