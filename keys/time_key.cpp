#include "keys/time_key.h"

#include <string>

#include "keys/text_value.h"
#include "runtime/errors/fatal_error.h"
#include "runtime/text/sjis.h"

namespace mbx {
namespace {

constexpr double kSecondsPerHour = 3600.0;
constexpr double kSecondsPerMinute = 60.0;

}  // namespace

double TimeKey(std::string_view time_text) {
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
