#include "keys/day_number.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>

#include "test_support.h"

namespace mbx {
namespace {

TEST(DayNumber, ReadsTheFieldsByPosition) {
  const struct {
    std::string text;
    std::int32_t day;
  } cases[] = {
      {"90/01/01", 142446},   {"99/12/31", 146097},   {"00/02/29", 146157},  {"00/03/01", 146158},
      {"2000/03/01", 146158}, {"50/01/01", 164361},   {"51/01/01", 128201},  {"1600/01/01", 1},
      {"1601/01/01", 367},    {"98/03/15", 145441},   {"98-03-15", 145441},  {"1998/3/15", 145441},
      {"98/13/01", 145368},   {"98/01/01", 145368},   {"98/01/40", 145407},  {"98/02/09", 145407},
      {"98/00/10", 145377},   {"", -584388},          {"98/03", -548590},    {" 9/ 3/ 5", -507988},
      {"2000/3/1", 153402},   {"19980315", 153052},   {"1E/01/01", -584387}, {"98/01/5%", 145372},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(DayNumber(c.text), c.day) << c.text << " (" << c.text.size() << " bytes)";
  }
}

// Every YY?MM?DD of digits, read straight from them, gets the day the general rule gives: months
// and days out of range, the century's pivot and every separator byte included.
TEST(DayNumber, TheDigitsReadDirectlyGiveTheGeneralRulesDay) {
  const char separators[] = {'/', '-', ' ', '\x81'};
  char text[9] = "00/00/00";
  for (int value = 0; value < 1000000; ++value) {
    for (int digit = 0, rest = value; digit < 6; ++digit, rest /= 10) text[7 - digit - digit / 2] = static_cast<char>('0' + rest % 10);
    text[2] = separators[value % 4];
    text[5] = separators[value / 4 % 4];
    ASSERT_EQ(DayNumber(text), DayNumberOfFields(text)) << text;
  }
}

TEST(DayNumber, FailsOnlyForOverflowAndTypeMarks) {
  const auto overflow = testing::FatalErrorOf([] { DayNumber("E5/01/01"); });
  ASSERT_TRUE(overflow);
  EXPECT_EQ(overflow->number(), 6);
  EXPECT_EQ(overflow->module(), Module::kSDate);
  for (const char* text : {".%/01/01", "1.%8/01/01", "98/.%/01", "98/01/.%"}) {  // century, year, month, day
    const auto type = testing::FatalErrorOf([&] { DayNumber(text); });
    ASSERT_TRUE(type) << text;
    EXPECT_EQ(type->number(), 13) << text;
    EXPECT_EQ(type->module(), Module::kSDate) << text;
    EXPECT_NE(overflow->address(), type->address()) << text;
  }
}

TEST(DayNumber, CountsEveryDayOfTheProlepticGregorianCalendar) {
  using namespace std::chrono;
  const sys_days origin = year{1600} / January / 1;
  std::int32_t previous = 0;
  for (sys_days d = year{1} / January / 1; d <= year{9999} / December / 31; d += days{1}) {
    const year_month_day ymd{d};
    char text[16];
    std::snprintf(text, sizeof text, "%04d/%02u/%02u", static_cast<int>(ymd.year()),
                  static_cast<unsigned>(ymd.month()), static_cast<unsigned>(ymd.day()));
    const std::int32_t expected = static_cast<std::int32_t>((d - origin).count()) + 1;
    const std::int32_t got = DayNumber(text);
    ASSERT_EQ(got, expected) << text;
    if (d != sys_days(year{1} / January / 1)) {
      ASSERT_EQ(got, previous + 1) << text;
    }
    previous = got;
    if (ymd.year() >= year{1951} && ymd.year() <= year{2050}) {
      std::snprintf(text, sizeof text, "%02d/%02u/%02u", static_cast<int>(ymd.year()) % 100,
                    static_cast<unsigned>(ymd.month()), static_cast<unsigned>(ymd.day()));
      ASSERT_EQ(DayNumber(text), expected) << text;
    }
  }
}

}  // namespace
}  // namespace mbx
