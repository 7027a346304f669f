#include "keys/time_key.h"

#include <string>

#include "keys/text_value.h"
#include "runtime/errors/fatal_error.h"
#include "runtime/text/ascii.h"
#include "runtime/text/sjis.h"

namespace mbx {
namespace {

constexpr double kSecondsPerHour = 3600.0;
constexpr double kSecondsPerMinute = 60.0;

}  // namespace

double TimeKey(std::string_view time_text) {
  // Two digits read by TextValue are their integer, and sums of such integers in doubles are
  // exact: the general rule gives the same key.
  if (time_text.size() == 8 && IsDigit(time_text[0]) && IsDigit(time_text[1]) && time_text[2] == ':' &&
      IsDigit(time_text[3]) && IsDigit(time_text[4]) && IsDigit(time_text[6]) && IsDigit(time_text[7])) {
    const auto field = [&](std::size_t at) { return (time_text[at] - '0') * 10 + (time_text[at + 1] - '0'); };
    double key = field(0) * kSecondsPerHour;
    key += field(3) * kSecondsPerMinute;
    key += field(6);
    return key;
  }
  return TimeKeyOfFields(time_text);
}

double TimeKeyOfFields(std::string_view time_text) {
  constexpr Module kModule = Module::kSTime;  // the module a failure here is reported against
  std::string t;
  if (time_text.size() < 3 || time_text[2] != ':') t = "0";
  t += time_text;
  if (t.size() != 8) t += ":00";
  const double hours = TextValue(Mid(t, 1, 2), kModule);
  const double minutes = TextValue(Mid(t, 4, 2), kModule);
  const double seconds = TextValue(std::string_view(t).substr(t.size() - 2), kModule);
  double key = hours * kSecondsPerHour;
  key += minutes * kSecondsPerMinute;
  key += seconds;
  return key;
}

}  // namespace mbx
