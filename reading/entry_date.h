// The moment a header line's date and time fields give, as the sort uses them: the calendar date
// of the day number (DayNumber) plus the time key (TimeKey) in seconds, so a key past the end of
// a day carries into the days after it. Pure.
#pragma once

#include <string_view>

namespace mbx {

struct EntryDate {
  enum class Kind {
    // The fields are a calendar date (YY/MM/DD, any separators) and a time of day (HH:MM:SS,
    // H:MM:SS, HH:MM or H:MM, blanks after it), and the keys give just that moment.
    kAsWritten,
    // The keys give a moment in 1900-9999 that the fields do not spell: month 13 or 0, day 40,
    // 25:00, "9:05:07" (which the time key reads as 9:05), a fraction of a second (cut off).
    kCarried,
    // No moment: a field stops the sort (fatal error 6 or 13), or the moment lies outside
    // 1900-01-01 00:00:00 to 9999-12-31 23:59:59. The moment is then 1900-01-01 00:00:00.
    kNone,
  };
  Kind kind = Kind::kNone;
  int year = 1900, month = 1, day = 1;
  int hour = 0, minute = 0, second = 0;
  int weekday = 1;  // 0 for Sunday; 1900-01-01 was a Monday
};

EntryDate DateOfEntry(std::string_view date_text, std::string_view time_text);

}  // namespace mbx
