/*
 * Formats an entry's date for the two places a message shows it, turns it into Unix time and
 * parses zone offsets. The date's fields are local time: the formatters print them unshifted, and
 * only UnixSeconds takes the zone off. Weekday (0 for Sunday) and month (from 1) index the name
 * tables unchecked, so callers must pass a date with both in range.
 */
#include "reading/message_date.h"

#include <cstdio>

namespace mbx {
namespace {

constexpr const char* kDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
constexpr const char* kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                   "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

}  // namespace

void AppendMessageDate(const EntryDate& date, int zone_minutes, std::string& out) {
  // The sign is split off first, since dividing a negative number would put a minus into both
  // parts: -330 prints as -0530.
  const int zone = zone_minutes < 0 ? -zone_minutes : zone_minutes;
  char text[64];
  std::snprintf(text, sizeof text, "%s, %d %s %04d %02d:%02d:%02d %c%02d%02d", kDays[date.weekday], date.day,
                kMonths[date.month - 1], date.year, date.hour, date.minute, date.second, zone_minutes < 0 ? '-' : '+',
                zone / 60, zone % 60);
  out += text;
}

void AppendSeparatorDate(const EntryDate& date, std::string& out) {
  char text[64];
  std::snprintf(text, sizeof text, "%s %s %2d %02d:%02d:%02d %04d", kDays[date.weekday], kMonths[date.month - 1],
                date.day, date.hour, date.minute, date.second, date.year);
  out += text;
}

std::int64_t UnixSeconds(const EntryDate& date, int zone_minutes) {
  // Days from 1970-01-01 by the proleptic Gregorian calendar, with years counted from March so
  // that the leap day ends one.
  const int year = date.year - (date.month <= 2 ? 1 : 0);
  const int era = year / 400;  // years from 1900 on: never negative
  const int year_of_era = year - era * 400;
  // March counts as month 0, so 1 April has (153 * 1 + 2) / 5 = 31 days before it.
  const int day_of_year = (153 * ((date.month + 9) % 12) + 2) / 5 + date.day - 1;
  const int day_of_era = year_of_era * 365 + year_of_era / 4 - year_of_era / 100 + day_of_year;
  // For 1970-01-01 the year is 1969, the era 4 and the day of the era 135080: 4 * 146097 + 135080
  // - 719468 = 0.
  const std::int64_t days = static_cast<std::int64_t>(era) * 146097 + day_of_era - 719468;
  return days * 86400 + date.hour * 3600 + date.minute * 60 + date.second - zone_minutes * 60;
}

// On failure *zone_minutes is left as it was; "-0530" gives -330.
bool ParseZone(std::string_view text, int* zone_minutes) {
  if (text.size() != 5 || (text[0] != '+' && text[0] != '-')) return false;
  for (std::size_t i = 1; i < 5; ++i) {
    if (text[i] < '0' || text[i] > '9') return false;
  }
  const int hours = (text[1] - '0') * 10 + (text[2] - '0');
  const int minutes = (text[3] - '0') * 10 + (text[4] - '0');
  if (hours > 23 || minutes > 59) return false;
  *zone_minutes = (text[0] == '-' ? -1 : 1) * (hours * 60 + minutes);
  return true;
}

}  // namespace mbx
