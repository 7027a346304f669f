// The time key of a header line's time field: hours x 3600 + minutes x 60 + seconds, in double
// precision. H:MM, HH:MM and H:MM:SS are completed to HH:MM:SS first; malformed times get the
// key the byte positions give. Each field is read from at most two bytes, so the key is always a
// finite number.
#pragma once

#include <string_view>

namespace mbx {

// Fatal error 13 for an unaccepted type mark. HH?MM?SS with digits in every field, the usual
// time, is read straight from its digits.
double TimeKey(std::string_view time_text);

// The same rule read through TextValue for every text, the usual ones too (TimeKey gives the same
// for those: a test holds the two together).
double TimeKeyOfFields(std::string_view time_text);

}  // namespace mbx
