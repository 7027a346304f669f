#include "mail_file/offset_index.h"

#include <gtest/gtest.h>

#include "test_support.h"

namespace mbx {
namespace {

using testing::FatalNumberOf;

TEST(OffsetIndex, PositionsAreLittleEndianTwosComplement) {
  EXPECT_EQ(EncodePosition(1), std::string("\x01\0\0\0", 4));
  EXPECT_EQ(EncodePosition(-2), "\xFE\xFF\xFF\xFF");
  EXPECT_EQ(DecodePosition("\xFE\xFF\xFF\xFF"), -2);
}

TEST(OffsetIndex, TheMailCountIsTheLengthOverFourRoundedHalfToEven) {
  EXPECT_EQ(MailCountFor(0), 0);
  EXPECT_EQ(MailCountFor(8), 2);
  EXPECT_EQ(MailCountFor(10), 2);
  EXPECT_EQ(MailCountFor(14), 4);
  EXPECT_EQ(MailCountFor(131068), 32767);
  EXPECT_EQ(MailCountFor(131069), 32767);
  EXPECT_EQ(FatalNumberOf([] { MailCountFor(131070); }), 6);
}

}  // namespace
}  // namespace mbx
