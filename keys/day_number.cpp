#include "keys/day_number.h"

#include <string>

#include "keys/text_value.h"
#include "runtime/errors/fatal_error.h"
#include "runtime/text/ascii.h"
#include "runtime/text/rounding.h"
#include "runtime/text/sjis.h"

namespace mbx {
namespace {

constexpr std::int32_t kDaysBeforeMonth[13] = {0, 0, 31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334};
constexpr double kCenturyPivot = 50.0;

// The day number of a year, month and day as the fields gave them.
std::int32_t DayNumberOf(std::int16_t year, std::int16_t month, std::int16_t day) {
  const auto y = static_cast<std::int16_t>(year - 1600);
  const auto bracket = static_cast<std::int16_t>(y / 4 - y / 100);
  std::int32_t n = static_cast<std::int32_t>(y) * 365 + bracket + y / 400;
  if (y > 0) n += 1;
  n += day;
  if (month >= 1 && month <= 12) n += kDaysBeforeMonth[month];
  const bool leap = year % 4 == 0 && (year % 100 != 0 || year % 400 == 0);
  if (leap) {
    if (month > 2) n += 1;
    if (y > 0) n -= 1;
  }
  return n;
}

}  // namespace

std::int32_t DayNumber(std::string_view date_text) {
  // Two digits read by TextValue are their integer, which fits 16 bits unrounded: the general
  // rule gives the same day.
  if (date_text.size() == 8 && IsDigit(date_text[0]) && IsDigit(date_text[1]) && IsDigit(date_text[3]) &&
      IsDigit(date_text[4]) && IsDigit(date_text[6]) && IsDigit(date_text[7])) {
    const auto field = [&](std::size_t at) {
      return static_cast<std::int16_t>((date_text[at] - '0') * 10 + (date_text[at + 1] - '0'));
    };
    const std::int16_t yy = field(0);
    return DayNumberOf(static_cast<std::int16_t>(yy + (yy > kCenturyPivot ? 1900 : 2000)), field(3), field(6));
  }
  return DayNumberOfFields(date_text);
}

std::int32_t DayNumberOfFields(std::string_view date_text) {
  constexpr Module kModule = Module::kSDate;  // the module a failure here is reported against
  std::string t;
  if (date_text.size() == 8) t = TextValue(Mid(date_text, 1, 2), kModule) > kCenturyPivot ? "19" : "20";
  t += date_text;
  const std::int16_t year = RoundToInt16(TextValue(Mid(t, 1, 4), kModule), kModule);
  const std::string_view month_text = t.size() >= 7 ? Mid(t, 6, 2) : t.size() == 6 ? Mid(t, 6, 1) : "";
  const std::int16_t month = RoundToInt16(TextValue(month_text, kModule), kModule);
  const std::string_view day_text = t.size() >= 2 ? std::string_view(t).substr(t.size() - 2) : t;
  const std::int16_t day = RoundToInt16(TextValue(day_text, kModule), kModule);
  return DayNumberOf(year, month, day);
}

}  // namespace mbx
