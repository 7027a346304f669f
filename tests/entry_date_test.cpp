#include "reading/entry_date.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>

#include "keys/day_number.h"
#include "keys/time_key.h"

namespace mbx {
namespace {

std::string Shown(const EntryDate& d) {
  char text[64];
  std::snprintf(text, sizeof text, "%c %04d-%02d-%02d %02d:%02d:%02d w%d",
                d.kind == EntryDate::Kind::kAsWritten ? '=' : d.kind == EntryDate::Kind::kCarried ? '*' : '?', d.year,
                d.month, d.day, d.hour, d.minute, d.second, d.weekday);
  return text;
}

TEST(EntryDate, IsTheMomentTheSortsKeysGive) {
  const struct {
    std::string date, time, shown;
  } cases[] = {
      {"98/03/17", "08:15:00", "= 1998-03-17 08:15:00 w2"},
      {"51/01/01", "00:00:00", "= 1951-01-01 00:00:00 w1"},  // two-digit years above 50: the 1900s
      {"50/12/31", "23:59:59", "= 2050-12-31 23:59:59 w6"},  // the others: the 2000s
      {"00/02/29", "12:00:00", "= 2000-02-29 12:00:00 w2"},
      {"98-03-17", "08:15:00", "= 1998-03-17 08:15:00 w2"},  // separators are never examined
      {"98/01/05", "9:00    ", "= 1998-01-05 09:00:00 w1"},  // H:MM, blanks after it
      {"98/01/05", "12:34   ", "= 1998-01-05 12:34:00 w1"},  // HH:MM
      {"98/01/05", "9:05:07", "= 1998-01-05 09:05:07 w1"},   // H:MM:SS without a blank after it
      {"98/01/05", "9:05:07 ", "* 1998-01-05 09:05:00 w1"},  // ... the time key reads 9:05
      {"98/13/01", "00:00:00", "* 1998-01-01 00:00:00 w4"},  // month 13 counts as no month
      {"98/01/40", "00:00:00", "* 1998-02-09 00:00:00 w1"},  // day 40 carries into February
      {"98/02/29", "00:00:00", "* 1998-03-01 00:00:00 w0"},
      {"98/12/31", "25:00:00", "* 1999-01-01 01:00:00 w5"},  // 25 o'clock carries into the next year
      {"98/01/01", "-1:00:00", "* 1997-12-31 23:00:00 w3"},
      {"98/01/01", "12:34:5 ", "* 1998-01-01 12:34:05 w4"},
      {"98/01/01", "0.5:00:0", "* 1998-01-01 00:05:00 w4"},  // completed to "00.5:00:0:00": 5 minutes
      {"98/01/01", "00:00:.5", "* 1998-01-01 00:00:00 w4"},  // a fraction of a second is cut off
      {"1998/3/1", "00:00:00", "* 2019-07-31 00:00:00 w3"},  // a four-digit year in 8 bytes: 2019-08-00
      {"98/03/17", "", "* 1998-03-17 00:00:00 w2"},          // a header line that stops before the time
      {"98/03", "", "? 1900-01-01 00:00:00 w1"},             // a cut-off date: the year 98
      {"E5/01/01", "00:00:00", "? 1900-01-01 00:00:00 w1"},  // the sort stops: error 6
      {"98/.%/01", "00:00:00", "? 1900-01-01 00:00:00 w1"},  // error 13
      {"98/01/01", "12:.%:00", "? 1900-01-01 00:00:00 w1"},
      {"", "", "? 1900-01-01 00:00:00 w1"},                  // 1600-01-00
      {"99/12/31", "99999999", "* 1999-12-31 10:39:00 w5"},  // "09", "99" minutes, "00"
      {"1E/01/01", "00:00:00", "? 1900-01-01 00:00:00 w1"},
      // Type marks the sort accepts read as the number they end: day "0%" is day 0, and "9%" a
      // year 9, so that the year is "209%", 209, before 1900; letters read as 0: the year 20.
      {"98/01/0%", "10:00:00", "* 1997-12-31 10:00:00 w3"},
      {"9%/01/01", "10:00:00", "? 1900-01-01 00:00:00 w1"},
      {"ab/cd/ef", "10:00:00", "? 1900-01-01 00:00:00 w1"},
  };
  for (const auto& c : cases) EXPECT_EQ(Shown(DateOfEntry(c.date, c.time)), c.shown) << c.date << " " << c.time;
}

// The oracle: the day number and time key turned into a date with std::chrono, for every day of
// the two-digit years and a spread of times.
TEST(EntryDate, AgreesWithTheKeysOnEveryTwoDigitDate) {
  using namespace std::chrono;
  const sys_days day_one = year{1600} / January / 1;
  for (sys_days d = year{1951} / January / 1; d <= year{2050} / December / 31; d += days{1}) {
    const year_month_day ymd{d};
    char date[16];
    std::snprintf(date, sizeof date, "%02d/%02u/%02u", static_cast<int>(ymd.year()) % 100,
                  static_cast<unsigned>(ymd.month()), static_cast<unsigned>(ymd.day()));
    const int minutes = static_cast<int>((d - day_one).count() % 1440);
    char time[16];
    std::snprintf(time, sizeof time, "%02d:%02d:%02d", minutes / 60, minutes % 60, minutes % 60);
    const EntryDate got = DateOfEntry(date, time);
    const sys_seconds moment = day_one + days(DayNumber(date) - 1) + seconds(static_cast<long>(TimeKey(time)));
    const year_month_day expected{floor<days>(moment)};
    ASSERT_EQ(got.kind, EntryDate::Kind::kAsWritten) << date << " " << time;
    ASSERT_EQ(got.year, static_cast<int>(expected.year())) << date;
    ASSERT_EQ(got.month, static_cast<int>(static_cast<unsigned>(expected.month()))) << date;
    ASSERT_EQ(got.day, static_cast<int>(static_cast<unsigned>(expected.day()))) << date;
    ASSERT_EQ(got.hour * 3600 + got.minute * 60 + got.second, static_cast<int>(TimeKey(time))) << time;
    ASSERT_EQ(got.weekday, static_cast<int>(weekday{d}.c_encoding())) << date;
  }
}

}  // namespace
}  // namespace mbx
