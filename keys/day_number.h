// The day number of a header line's date field: 1600-01-01 is day 1, proleptic Gregorian, for
// YY/MM/DD (two-digit years above 50 in the 1900s, others in the 2000s) and YYYY/MM/DD texts.
// Only byte positions count; separators are never examined and fields are not validated.
#pragma once

#include <cstdint>
#include <string_view>

namespace mbx {

// Fatal error 6 for a year, month or day outside 16 bits; 13 for an unaccepted type mark.
// YY?MM?DD with digits in every field, the usual date, is read straight from its digits.
std::int32_t DayNumber(std::string_view date_text);

// The same rule read through TextValue for every text, the usual ones too (DayNumber gives the
// same for those: a test holds the two together).
std::int32_t DayNumberOfFields(std::string_view date_text);

}  // namespace mbx
