#include "reading/json_line.h"

#include <gtest/gtest.h>

#include "test_support.h"

namespace mbx {
namespace {

using testing::Header;

const std::string kSubject = "Subject:      ";

TEST(JsonLine, WritesOneObjectPerEntryInUtf8) {
  const struct {
    const char* name;
    std::string header, subject_line, json;
  } cases[] = {
      {"received, Japanese subject and party",
       Header("98/03/17", "08:15:00", "\x8E\x52\x93\x63", "Mail"), kSubject + "\x89\xEF\x8B\x63  ",
       R"({"file":"受信.ML","n":3,"position":120,"date":"1998-03-17","time":"08:15:00","received":true,)"
       R"("party":"山田","subject":"会議","date_text":"98/03/17","time_text":"08:15:00"})"},
      {"sent, a four-digit date from a two-digit year and an H:MM time",
       Header("05/01/02", "9:00", "a@b.example"), kSubject + "x",
       R"({"file":"受信.ML","n":3,"position":120,"date":"2005-01-02","time":"09:00:00","received":false,)"
       R"("party":"a@b.example","subject":"x","date_text":"05/01/02","time_text":"9:00    "})"},
      {"fields that the sort carries on", Header("98/12/31", "25:00:00"), kSubject,
       R"({"file":"受信.ML","n":3,"position":120,"date":"1999-01-01","time":"01:00:00","received":false,)"
       R"("party":"","subject":"","date_text":"98/12/31","time_text":"25:00:00"})"},
      {"fields that give no moment", Header("E5/01/01", "12:00:00"), "",
       R"({"file":"受信.ML","n":3,"position":120,"date":null,"time":null,"received":false,)"
       R"("party":"","subject":"","date_text":"E5/01/01","time_text":"12:00:00"})"},
      {"bytes that are not Shift-JIS, quotes, backslashes and control characters",
       Header("98/03/17", "08:15:00", "\x80\"\\"), kSubject + "a\x82\tb\x1B\x7F",
       R"({"file":"受信.ML","n":3,"position":120,"date":"1998-03-17","time":"08:15:00","received":false,)"
       "\"party\":\"\xEF\xBF\xBD\\\"\\\\\",\"subject\":\"a\xEF\xBF\xBD\\tb\\u001b\\u007f\","
       R"("date_text":"98/03/17","time_text":"08:15:00"})"},
      {"a header line cut inside its date field", "MAIL          (from sender 98/0", "",
       R"({"file":"受信.ML","n":3,"position":120,"date":null,"time":null,"received":false,)"
       R"("party":"","subject":"","date_text":"98/0","time_text":""})"},
  };
  JsonLines lines;
  for (const auto& c : cases) {
    std::string out = "before\n";
    lines.Append("\xE5\x8F\x97\xE4\xBF\xA1.ML", {3, 120, c.header, c.subject_line}, out);
    EXPECT_EQ(out, "before\n" + c.json + "\n") << c.name;
  }
}

TEST(JsonLine, StringsEscapeWhatJsonRequires) {
  std::string out;
  AppendJsonString(std::string("\"\\/\b\f\n\r\t\x01\x1F \xE5\x8F\x97", 14), out);
  EXPECT_EQ(out, R"("\"\\/\u0008\u000c\n\r\t\u0001\u001f 受")");
}

}  // namespace
}  // namespace mbx
