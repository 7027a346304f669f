#include "reading/list_line.h"

#include <gtest/gtest.h>

#include "test_support.h"

namespace mbx {
namespace {

using testing::Header;

const std::string kSubject = "Subject:      ";
const std::string kMeeting = "\x89\xEF\x8B\x63\x82\xCC\x8C\x8F";  // 会議の件
const std::string kYamada = "\x8E\x52\x93\x63";                   // 山田

std::string Line(const std::string& header, const std::string& subject_line, const ListColumns& columns) {
  std::string out;
  AppendListLine({7, 1, header, subject_line}, columns, out);
  return out;
}

TEST(ListLine, ShowsTheSortsMomentTheDirectionThePartyAndTheSubject) {
  const ListColumns columns{2, 14, 0};
  const struct {
    const char* name;
    std::string header, subject_line, line;
  } cases[] = {
      {"received, Japanese subject", Header("98/03/17", "08:15:00", "yamada@example", "Mail"), kSubject + kMeeting,
       " 7 1998-03-17 08:15:00  \x8E\xF3 yamada@example " + kMeeting + "\n"},
      {"sent (any case but Mail), a Japanese party padded by its width",
       Header("05/01/02", "9:00", kYamada, "MAIL"), kSubject + "Re: x   ",
       " 7 2005-01-02 09:00:00  \x91\x97 " + kYamada + "           Re: x\n"},
      {"a moment the sort carries the fields to", Header("98/13/01", "25:00:00", "a"), kSubject + "s",
       " 7 1998-01-02 01:00:00* \x91\x97 a              s\n"},
      {"fields that give no moment: the raw texts", Header("E5/01/01", "12:.%:00", "a"), kSubject + "s",
       " 7 E5/01/01   12:.%:00? \x91\x97 a              s\n"},
      {"a four-digit year as the sort reads it", Header("1998/3/1", "00:00:00"), kSubject + "s",
       " 7 2019-07-31 00:00:00* \x91\x97                s\n"},
      {"bytes that are not Shift-JIS and control characters show as ?",
       Header("98/03/17", "08:15:00", "\x80" "a\xFF"), kSubject + "\x1B[2J\x85\x40\t" + kMeeting,
       " 7 1998-03-17 08:15:00  \x91\x97 ?a?            ?[2J?@?" + kMeeting + "\n"},
      {"no subject line", Header("98/03/17", "08:15:00", "a"), "", " 7 1998-03-17 08:15:00  \x91\x97 a\n"},
      {"a header line cut before its time field", Header("98/03/17", ""), "",
       " 7 1998-03-17 00:00:00* \x91\x97\n"},
      {"a party longer than the column pushes the subject",
       Header("98/03/17", "08:15:00", std::string(20, 'p')), kSubject + "s",
       " 7 1998-03-17 08:15:00  \x91\x97 " + std::string(20, 'p') + " s\n"},
  };
  for (const auto& c : cases) EXPECT_EQ(Line(c.header, c.subject_line, columns), c.line) << c.name;
}

TEST(ListLine, CutsTheSubjectToTheWidthBetweenWholeCharacters) {
  const std::string header = Header("98/03/17", "08:15:00", "a");
  const std::string subject = kSubject + "ab" + kMeeting;  // 2 + 8 columns
  const std::string head = "7 1998-03-17 08:15:00  \x91\x97 a ";  // 28 columns
  const struct {
    std::size_t width;
    std::string line;
  } cases[] = {
      {0, head + "ab" + kMeeting + "\n"},    // never cut
      {38, head + "ab" + kMeeting + "\n"},   // just fits
      {37, head + "ab" + kMeeting.substr(0, 6) + "\n"},  // half a character does not show
      {36, head + "ab" + kMeeting.substr(0, 6) + "\n"},
      {35, head + "ab" + kMeeting.substr(0, 4) + "\n"},
      {30, head + "ab\n"},
      {29, head + "a\n"},
      {28, head.substr(0, head.size() - 1) + "\n"},
      {10, head.substr(0, head.size() - 1) + "\n"},   // the fields before the subject are never cut
  };
  for (const auto& c : cases) EXPECT_EQ(Line(header, subject, {1, 1, c.width}), c.line) << c.width;
}

TEST(ListLine, HeadingAndWidths) {
  std::string out;
  AppendListHeading("box/\x8E\xF3\x90\x4D.ML\x1B", out);
  EXPECT_EQ(out, "box/\x8E\xF3\x90\x4D.ML?:\n");
  EXPECT_EQ(ListPartyWidth(Header("98/03/17", "08:15:00", kYamada + "  ")), 4u);
  EXPECT_EQ(ListPartyWidth(Header("98/03/17", "08:15:00")), 0u);
  // A column of parties that are all empty takes no room.
  EXPECT_EQ(Line(Header("98/03/17", "08:15:00"), kSubject + "s", {1, 0, 0}), "7 1998-03-17 08:15:00  \x91\x97 s\n");
  std::string shown;
  EXPECT_EQ(AppendShownText("a\x82\xA0\x82", shown), 4u);
  EXPECT_EQ(shown, "a\x82\xA0?");
}

}  // namespace
}  // namespace mbx
