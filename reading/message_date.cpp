#include "reading/message_date.h"

#include <cstdio>

namespace mbx {
namespace {

constexpr const char* kDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
constexpr const char* kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                   "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

}  // namespace

void AppendMessageDate(const EntryDate& date, int zone_minutes, std::string& out) {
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
