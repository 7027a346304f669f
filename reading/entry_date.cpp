/*
 * Adds the time key's seconds to the date of the day number and splits the sum into calendar
 * fields, then sets it against a strict reading of the same text. DateOfEntry works from the keys
 * first and hands back the untouched default, kNone, at each step that yields no moment.
 * WrittenMoment never supplies the result; its answer only decides between kAsWritten and
 * kCarried.
 */
#include "reading/entry_date.h"

#include <chrono>
#include <cmath>
#include <cstdint>

#include "keys/day_number.h"
#include "keys/time_key.h"
#include "runtime/errors/fatal_error.h"

namespace mbx {
namespace {

using std::chrono::days;
using std::chrono::seconds;
using std::chrono::sys_days;
using std::chrono::sys_seconds;

// Day 1 of the day numbers.
constexpr sys_days kDayOne = std::chrono::year{1600} / 1 / 1;
constexpr sys_seconds kEarliest = sys_days(std::chrono::year{1900} / 1 / 1);
// A day's last second is 24 * 3600 - 1 = 86399.
constexpr sys_seconds kLatest = sys_days(std::chrono::year{9999} / 12 / 31) + seconds(86399);
// A time key beyond this many seconds lies outside 1900-9999 from any day.
constexpr double kLargestKey = 1e12;

bool IsDigit(char c) { return c >= '0' && c <= '9'; }
// Checks nothing itself: WrittenMoment has already found digits at these places, within the text.
int Digits(std::string_view text, std::size_t at, std::size_t count) {
  int value = 0;
  for (std::size_t i = 0; i < count; ++i) value = value * 10 + (text[at + i] - '0');
  return value;
}

// The written moment of fields that spell a calendar date and a time of day.
bool WrittenMoment(std::string_view date_text, std::string_view time_text, sys_seconds* moment) {
  if (date_text.size() != 8) return false;
  for (std::size_t i : {0u, 1u, 3u, 4u, 6u, 7u}) {
    if (!IsDigit(date_text[i])) return false;
  }
  const int yy = Digits(date_text, 0, 2);
  // Two-digit years above 50 belong to the 1900s: 51 gives 1951, 50 gives 2050.
  const std::chrono::year_month_day date{std::chrono::year{yy > 50 ? 1900 + yy : 2000 + yy},
                                         std::chrono::month{static_cast<unsigned>(Digits(date_text, 3, 2))},
                                         std::chrono::day{static_cast<unsigned>(Digits(date_text, 6, 2))}};
  // The digits alone would let month 13 or February 30 through.
  if (!date.ok()) return false;

  while (!time_text.empty() && time_text.back() == ' ') time_text.remove_suffix(1);
  // H:MM, HH:MM, H:MM:SS or HH:MM:SS.
  const std::size_t hour_size = time_text.size() >= 2 && time_text[1] == ':' ? 1 : 2;
  const std::size_t size = time_text.size();
  // One hour digit allows sizes 4 and 7, two allow 5 and 8. Empty text counts as hour size 2 and
  // fails here, before a character is read.
  if (size != hour_size + 3 && size != hour_size + 6) return false;
  for (std::size_t i = 0; i < size; ++i) {
    const bool colon = i == hour_size || i == hour_size + 3;
    if (colon ? time_text[i] != ':' : !IsDigit(time_text[i])) return false;
  }
  const int hour = Digits(time_text, 0, hour_size);
  const int minute = Digits(time_text, hour_size + 1, 2);
  const int second = size == hour_size + 6 ? Digits(time_text, hour_size + 4, 2) : 0;
  if (hour > 23 || minute > 59 || second > 59) return false;
  *moment = sys_days(date) + seconds(hour * 3600 + minute * 60 + second);
  return true;
}

}  // namespace

EntryDate DateOfEntry(std::string_view date_text, std::string_view time_text) {
  EntryDate result;
  std::int32_t day_number;
  double key;
  try {
    day_number = DayNumber(date_text);
    key = TimeKey(time_text);
  } catch (const FatalErrorException&) {
    return result;  // the sort would stop here: no moment
  }
  // Negated so that a NaN key returns too; the bound also keeps the conversion to an integer below
  // in range.
  if (!(std::fabs(key) < kLargestKey)) return result;
  // Whole days in the key carry over: 90000 seconds on December 31 give January 1, 01:00:00.
  const double whole = std::floor(key);
  const sys_seconds moment = kDayOne + days(day_number - 1) + seconds(static_cast<std::int64_t>(whole));
  if (moment < kEarliest || moment > kLatest) return result;

  sys_seconds written;
  // The order matters: `written` has a value only after WrittenMoment has returned true.
  result.kind = whole == key && WrittenMoment(date_text, time_text, &written) && written == moment
                    ? EntryDate::Kind::kAsWritten
                    : EntryDate::Kind::kCarried;
  // Moments before 1970 are negative, so this must round down: -3600 gives the day before
  // 1970-01-01 and 23:00, where truncation would leave an hour of -1.
  const sys_days day = std::chrono::floor<days>(moment);
  const std::chrono::year_month_day date{day};
  const std::chrono::hh_mm_ss<seconds> time{moment - day};
  result.year = static_cast<int>(date.year());
  result.month = static_cast<int>(static_cast<unsigned>(date.month()));
  result.day = static_cast<int>(static_cast<unsigned>(date.day()));
  result.hour = static_cast<int>(time.hours().count());
  result.minute = static_cast<int>(time.minutes().count());
  result.second = static_cast<int>(time.seconds().count());
  result.weekday = static_cast<int>(std::chrono::weekday{day}.c_encoding());
  return result;
}

}  // namespace mbx
