#include "runtime/text/number_text.h"

#include <gtest/gtest.h>

namespace mbx {
namespace {

TEST(NumberText, IntegersHaveASignCharacterAndNoPadding) {
  EXPECT_EQ(NumberText(std::int16_t{0}), " 0");
  EXPECT_EQ(NumberText(std::int16_t{1}), " 1");
  EXPECT_EQ(NumberText(std::int16_t{-1}), "-1");
  EXPECT_EQ(NumberText(std::int16_t{32767}), " 32767");
  EXPECT_EQ(NumberText(std::int16_t{-32768}), "-32768");
  EXPECT_EQ(NumberText(std::int32_t{2147483647}), " 2147483647");
  EXPECT_EQ(NumberText(std::int32_t{-2147483647 - 1}), "-2147483648");
}

TEST(NumberText, SingleRealsRoundToSevenDigitsAndChooseTheirForm) {
  const struct {
    float value;
    const char* text;
  } cases[] = {
      {2500.0f, " 2500"},        {0.5f, " .5"},           {1234567.0f, " 1234567"},
      {9999999.0f, " 9999999"},  {10000000.0f, " 1E+07"}, {12345678.0f, " 1.234568E+07"},
      {1.5f, " 1.5"},            {-0.25f, "-.25"},        {12.5f, " 12.5"},
      {100.0f, " 100"},          {0.05f, " .05"},         {0.0000001f, " .0000001"},
      {0.00000015f, " 1.5E-07"}, {0.00000001f, " 1E-08"}, {0.0f, " 0"},
      // The first dropped digit decides, even on an exact tie: 10000005 keeps 1000001.
      {10000005.0f, " 1.000001E+07"},
      {999999.875f, " 999999.9"},
      // A carry out of the leading digit: 9.999999974...E-07 becomes .000001.
      {9.999999974752427e-07f, " .000001"},
      {32767.0f, " 32767"},
  };
  for (const auto& c : cases) EXPECT_EQ(NumberText(c.value), c.text) << c.value;
}

}  // namespace
}  // namespace mbx
