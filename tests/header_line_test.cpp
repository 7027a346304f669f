#include "mail_file/header_line.h"

#include <gtest/gtest.h>

#include "test_support.h"

namespace mbx {
namespace {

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

}  // namespace
}  // namespace mbx
