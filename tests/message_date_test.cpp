#include "reading/message_date.h"

#include <gtest/gtest.h>

namespace mbx {
namespace {

TEST(MessageDate, WritesTheFieldsDateTheSeparatorsDateAndTheSeconds) {
  const struct {
    std::string date, time;
    int zone;
    std::string field, separator;
    std::int64_t seconds;  // since 1970-01-01 00:00:00 UTC
  } cases[] = {
      {"98/03/17", "08:15:00", 540, "Tue, 17 Mar 1998 08:15:00 +0900", "Tue Mar 17 08:15:00 1998", 890090100},
      {"98/01/05", "9:00", 0, "Mon, 5 Jan 1998 09:00:00 +0000", "Mon Jan  5 09:00:00 1998", 883990800},
      {"50/12/31", "23:59:59", -330, "Sat, 31 Dec 2050 23:59:59 -0530", "Sat Dec 31 23:59:59 2050", 2556163799},
      {"98/12/31", "25:00:00", 60, "Fri, 1 Jan 1999 01:00:00 +0100", "Fri Jan  1 01:00:00 1999", 915148800},
      {"00/02/29", "12:00:00", 0, "Tue, 29 Feb 2000 12:00:00 +0000", "Tue Feb 29 12:00:00 2000", 951825600},
      {"E5/01/01", "00:00:00", 540, "Mon, 1 Jan 1900 00:00:00 +0900", "Mon Jan  1 00:00:00 1900", -2209021200},
  };
  for (const auto& c : cases) {
    const EntryDate date = DateOfEntry(c.date, c.time);
    std::string field, separator;
    AppendMessageDate(date, c.zone, field);
    AppendSeparatorDate(date, separator);
    EXPECT_EQ(field, c.field) << c.date;
    EXPECT_EQ(separator, c.separator) << c.date;
    EXPECT_EQ(UnixSeconds(date, c.zone), c.seconds) << c.date;
  }
}

TEST(MessageDate, ZonesAreWrittenSignHoursMinutes) {
  const struct {
    std::string text;
    bool ok;
    int minutes;
  } cases[] = {
      {"+0900", true, 540}, {"-0000", true, 0},  {"+0000", true, 0},   {"-0530", true, -330},
      {"+2359", true, 1439}, {"+2400", false, 0}, {"+0960", false, 0}, {"0900", false, 0},
      {"+090", false, 0},   {"+09000", false, 0}, {"+09:00", false, 0}, {"", false, 0}, {"+09a0", false, 0},
  };
  for (const auto& c : cases) {
    int minutes = 12345;
    EXPECT_EQ(ParseZone(c.text, &minutes), c.ok) << c.text;
    EXPECT_EQ(minutes, c.ok ? c.minutes : 12345) << c.text;
  }
}

}  // namespace
}  // namespace mbx
