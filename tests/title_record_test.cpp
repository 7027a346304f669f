// The title record of a header line: its head (the direction mark and the padded tail field),
// completed with the subject text, and the stop at a tail field too long for it.
#include "mail_file/title_record.h"

#include <gtest/gtest.h>

#include "test_support.h"

namespace mbx {
namespace {

using testing::FatalNumberOf;
using testing::Header;

const std::string kReceived = "\x8E\xF3\x81\xA5 ";
const std::string kSent = "\x91\x97\x81\xA2 ";

std::string TitleRecordOf(std::string_view header, std::string_view subject_line) {
  std::string record;
  SetTitleHead(record, header);
  CompleteTitleRecord(record, subject_line);
  return record;
}

TEST(TitleRecord, HoldsTheMarkThePaddedTailAndTheSubject) {
  const std::string tail28(28, 'T');
  const struct {
    const char* name;
    std::string header, subject_line, record;
  } cases[] = {
      {"received", Header("98/03/15", "12:00:00", "tail  ", "Mail"), "Subject:      Hello",
       kReceived + "tail" + std::string(24, ' ') + "Hello" + std::string(42, ' ')},
      {"sent, upper case", Header("98/03/15", "12:00:00", "t", "MAIL"), "Subject:      Hello",
       kSent + "t" + std::string(27, ' ') + "Hello" + std::string(42, ' ')},
      {"sent, lower case", Header("98/03/15", "12:00:00", "t", "mail"), "Subject:      Hello",
       kSent + "t" + std::string(27, ' ') + "Hello" + std::string(42, ' ')},
      {"a header of 15 bytes, the subject from column 15", "Mail          (", "12345678901234S",
       kReceived + std::string(28, ' ') + "S" + std::string(46, ' ')},
      {"a tail of 28 bytes", Header("d", "t", tail28), "", kSent + tail28 + std::string(47, ' ')},
      {"blanks and full-width spaces trimmed from the tail", Header("d", "t", tail28 + " \x81\x40 "), "",
       kSent + tail28 + std::string(47, ' ')},
      {"a subject trimmed", "MAIL          (", "Subject:      two words \x81\x40 ",
       kSent + std::string(28, ' ') + "two words" + std::string(38, ' ')},
      {"a subject of 50 bytes keeps 47", "MAIL          (", "Subject:      " + std::string(50, 'S'),
       kSent + std::string(28, ' ') + std::string(47, 'S')},
      {"no subject line", "MAIL          (", "", kSent + std::string(75, ' ')},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(TitleRecordOf(c.header, c.subject_line), c.record) << c.name;
    EXPECT_EQ(c.record.size(), kTitleRecordSize) << c.name;
  }
}

// A buffer that held another record is filled anew; a tail field past 28 bytes gets no head: a
// stop with 5, or false with the buffer as it was.
TEST(TitleRecord, TheHeadReplacesTheBufferOrStopsAtATailTooLong) {
  std::string record = TitleRecordOf(Header("d", "t", "first"), "Subject:      one");
  SetTitleHead(record, Header("d", "t", "x", "Mail"));
  EXPECT_EQ(record, kReceived + "x" + std::string(27, ' '));
  EXPECT_TRUE(TrySetTitleHead(record, Header("d", "t", "y")));
  EXPECT_EQ(record, kSent + "y" + std::string(27, ' '));

  const std::string too_long = Header("d", "t", std::string(29, 'T'));
  EXPECT_EQ(TrimmedTailSize(too_long), 29u);
  EXPECT_EQ(TrimmedTailSize(Header("d", "t", std::string(29, 'T') + "  ")), 29u);
  EXPECT_FALSE(TrySetTitleHead(record, too_long));
  EXPECT_EQ(record, kSent + "y" + std::string(27, ' '));
  EXPECT_EQ(FatalNumberOf([&] { SetTitleHead(record, too_long); }), 5);
}

}  // namespace
}  // namespace mbx
