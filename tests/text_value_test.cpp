#include "keys/text_value.h"

#include <gtest/gtest.h>

#include <cmath>

#include "test_support.h"

namespace mbx {
namespace {

using testing::FatalNumberOf;

TEST(TextValue, ReadsTheDecimalForm) {
  const struct {
    std::string text;
    double value;
  } cases[] = {
      {"", 0},           {"08", 8},          {" 1 2", 12},        {"-3", -3},        {"- 3", -3},
      {"+7", 7},         {"12.5", 12.5},     {".5", 0.5},         {"1.2.3", 1.2},    {"98/", 98},
      {"1E3", 1000},     {"1e3", 1000},      {"2D-1", 0.2},       {"1E", 0},         {"1E+", 0},
      {"E5", 0},         {"abc", 0},         {"-0", 0},           {"12,34", 12},     {std::string("1\0" "2", 3), 1},
      {"\t1\r\n2", 12},  {"5%", 5},          {"5#", 5},           {"5!", 5},         {"5&", 5},
      {"5x", 5},         {"-", 0},           {"0.1", 0.1},
      // Full-width digits, sign, point and space count as their one-byte forms.
      {"\x82\x50\x82\x51", 12},             {"\x81\x7C\x82\x54", -5},             {"\x82\x50\x81\x44\x82\x54", 1.5},
      {"\x81\x40" "7", 7},                  {"\x82\x50\x82\x85\x82\x51", 100},   // １ｅ２
      {"3\x8E\xF3" "4", 3},                 // a kanji ends the number
  };
  for (const auto& c : cases) EXPECT_EQ(TextValue(c.text), c.value) << c.text;
  EXPECT_FALSE(std::signbit(TextValue("-0")));
  EXPECT_FALSE(std::signbit(TextValue("-1E")));
}

TEST(TextValue, RoundsCorrectly) {
  EXPECT_EQ(TextValue("0.3"), 0.3);
  EXPECT_EQ(TextValue("9007199254740993"), 9007199254740992.0);  // ties to even
  EXPECT_EQ(TextValue("1e-400"), 0.0);
}

TEST(TextValue, UnacceptedTypeMarksAreFatalErrorThirteen) {
  for (const char* text : {".%", "1.5%", "1E2%", "40000%", "-32769%", "1.5&", "1E2&"}) {
    EXPECT_EQ(FatalNumberOf([&] { TextValue(text); }), 13) << text;
  }
  for (const char* text : {"32767%", "-32768%", "1.5#", "1.5!", "1&"}) {
    EXPECT_EQ(FatalNumberOf([&] { TextValue(text); }), 0) << text;
  }
  EXPECT_EQ(FatalNumberOf([] { TextValue("1E999"); }), 6);
}

TEST(TextValue, RadixConstantsAreSixteenBitValues) {
  EXPECT_EQ(TextValue("&H10"), 16);
  EXPECT_EQ(TextValue("&hff"), 255);
  EXPECT_EQ(TextValue("&HFFFF"), -1);
  EXPECT_EQ(TextValue("&O17"), 15);
  EXPECT_EQ(TextValue("&17"), 15);
  EXPECT_EQ(TextValue("&"), 0);
  EXPECT_EQ(TextValue("&J8140"), 0);
  EXPECT_EQ(TextValue(" & H 1 0"), 16);
  EXPECT_EQ(FatalNumberOf([] { TextValue("&H10000"); }), 6);
  EXPECT_EQ(FatalNumberOf([] { TextValue("&O200000"); }), 6);
}

}  // namespace
}  // namespace mbx
