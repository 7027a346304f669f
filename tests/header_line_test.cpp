#include "mailorder/header_line.h"

#include <gtest/gtest.h>

#include "test_support.h"
#include "title_record.h"

namespace mbx {
namespace {

using testing::FatalNumberOf;
using testing::TitleHead;
using testing::TitleRecord;

const std::string kReceived = "\x8E\xF3\x81\xA5 ";
const std::string kSent = "\x91\x97\x81\xA2 ";

TEST(HeaderLine, IsRecognisedInAnyLetterCaseAndNothingElse) {
  EXPECT_TRUE(IsHeaderLine("MAIL          ("));
  EXPECT_TRUE(IsHeaderLine("mail          (anything"));
  EXPECT_TRUE(IsHeaderLine("Mail          ("));
  EXPECT_TRUE(IsHeaderLine("mAiL          (x"));
  EXPECT_FALSE(IsHeaderLine("MAIL         ("));     // nine blanks
  EXPECT_FALSE(IsHeaderLine("MAIL\t         ("));   // a TAB
  EXPECT_FALSE(IsHeaderLine("MAIL          "));     // too short
  EXPECT_FALSE(IsHeaderLine("\x82\x6C" "AIL          ("));  // full-width Ｍ
  EXPECT_FALSE(IsHeaderLine(" MAIL          ("));
}

TEST(HeaderLine, ColumnsGiveDateTimeAndTail) {
  const std::string header = testing::Header("98/03/15", "12:34:56", "tail");
  EXPECT_EQ(DateText(header), "98/03/15");
  EXPECT_EQ(TimeText(header), "12:34:56");
  EXPECT_EQ(DateText("MAIL          ("), "");
  EXPECT_EQ(TimeText(std::string("MAIL          (") + std::string(15, 'x')), "");
  EXPECT_EQ(DateText(std::string("MAIL          (") + std::string(15, 'x')), "xxx");
}

TEST(TitleRecord, HoldsTheMarkThePaddedTailAndTheSubject) {
  const std::string subject = "Subject:      Hello";  // subject text from column 15
  const std::string received = TitleRecord(TitleHead(testing::Header("98/03/15", "12:00:00", "tail  ", "Mail")), subject);
  EXPECT_EQ(received, kReceived + "tail" + std::string(24, ' ') + "Hello" + std::string(42, ' '));
  EXPECT_EQ(received.size(), 80u);
  EXPECT_EQ(TitleRecord(TitleHead(testing::Header("98/03/15", "12:00:00", "t", "MAIL")), subject).substr(0, 5), kSent);
  EXPECT_EQ(TitleRecord(TitleHead(testing::Header("98/03/15", "12:00:00", "t", "mail")), subject).substr(0, 5), kSent);

  // A header of exactly 15 bytes: mark, 28 blanks, subject.
  EXPECT_EQ(TitleRecord(TitleHead("Mail          ("), "12345678901234S"), kReceived + std::string(28, ' ') + "S" + std::string(46, ' '));

  // A tail of exactly 28 bytes gets no padding; 29 bytes stop the run.
  const std::string tail28(28, 'T');
  EXPECT_EQ(TitleHead(testing::Header("d", "t", tail28)), kSent + tail28);
  EXPECT_EQ(FatalNumberOf([] { TitleHead(testing::Header("d", "t", std::string(29, 'T'))); }), 5);
  // Trailing blanks and full-width spaces are trimmed before that test.
  EXPECT_EQ(TitleHead(testing::Header("d", "t", tail28 + " \x81\x40 ")), kSent + tail28);

  // A subject of 50 bytes keeps 47.
  const std::string subject50(50, 'S');
  EXPECT_EQ(TitleRecord(TitleHead("MAIL          ("), "Subject:      " + subject50), kSent + std::string(28, ' ') + std::string(47, 'S'));
}

}  // namespace
}  // namespace mbx
