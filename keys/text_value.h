// The numeric value of a text, as the date and time fields of a header line are read.
#pragma once

#include <string_view>

#include "runtime/errors/call_site.h"

namespace mbx {

// Rules, in order: the text ends at its first "," or NUL; full-width forms of digits, signs,
// the point, letters and ASCII symbols count as those characters; lower case counts as upper;
// blanks, TAB, LF and CR are skipped wherever they stand. Then an optional sign, decimal digits
// with at most one point, an optional exponent ("E" or "D", sign, digits; the letter with no
// digit after it makes the whole value 0). The first character that cannot continue this form
// ends the number; no digit at all gives 0. A type mark right after the number: "#" and "!"
// are accepted; "%" only for a number without point or exponent in -32768..32767; "&" only
// without point or exponent; any other use of them is fatal error 13. The value is the decimal
// number correctly rounded to a double; -0 is plain 0. A decimal value too large for a double is
// fatal error 6.
//
// A text whose first significant character is "&" is a radix constant: "&H" and hexadecimal
// digits, or "&O" or "&" alone and octal digits, read as a 16-bit value (so &HFFFF is -1); more
// digits than 16 bits hold is fatal error 6. "&J" and "&K" (two-byte character codes) read as 0.
// A fatal error is reported against `caller`, the module that asked for the value.
double TextValue(std::string_view text, Module caller = Module::kMbxorder);

}  // namespace mbx
