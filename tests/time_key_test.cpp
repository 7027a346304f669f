#include "keys/time_key.h"

#include <gtest/gtest.h>

#include "test_support.h"

namespace mbx {
namespace {

TEST(TimeKey, CompletesShortFormsAndReadsTheFieldsByPosition) {
  const struct {
    std::string text;
    double key;
  } cases[] = {
      {"12:34:56", 45296}, {"9:05:07", 32707},   {"12:34", 45240},    {"9:05", 32700},
      {"23:59:59", 86399}, {"00:00:00", 0},      {"24:00:00", 86400}, {"12:60:60", 46860},
      {"9:05:07 ", 32700}, {"12:34:5", 45240},   {"9:5", 32700},      {"1:2:3", 3720},
      {"1234", 5640},      {"12-34-56", 3420},   {"-1:00:00", -3600}, {".5:00:00", 1800},
      {"", 0},             {"12:34:56:78", 45240},
  };
  for (const auto& c : cases) EXPECT_EQ(TimeKey(c.text), c.key) << c.text << " (" << c.text.size() << " bytes)";
}

// Every HH:MM?SS of digits, read straight from them, gets the key the general rule gives.
TEST(TimeKey, TheDigitsReadDirectlyGiveTheGeneralRulesKey) {
  const char separators[] = {':', '-', ' ', '\x81'};
  char text[9] = "00:00:00";
  for (int value = 0; value < 1000000; ++value) {
    for (int digit = 0, rest = value; digit < 6; ++digit, rest /= 10) text[7 - digit - digit / 2] = static_cast<char>('0' + rest % 10);
    text[5] = separators[value % 4];
    ASSERT_EQ(TimeKey(text), TimeKeyOfFields(text)) << text;
  }
}

TEST(TimeKey, AnUnacceptedTypeMarkIsFatalErrorThirteenOfTheTimeModule) {
  for (const char* text : {".%:00:00", "12:.%:00", "12:00:.%"}) {  // in the hours, minutes, seconds
    const auto error = testing::FatalErrorOf([&] { TimeKey(text); });
    ASSERT_TRUE(error) << text;
    EXPECT_EQ(error->number(), 13) << text;
    EXPECT_EQ(error->module(), Module::kSTime) << text;
  }
}

}  // namespace
}  // namespace mbx
