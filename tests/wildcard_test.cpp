#include "files/wildcard.h"

#include <gtest/gtest.h>

namespace mbx {
namespace {

TEST(Wildcard, MatchesNameAndExtensionSeparatelyLikeDos) {
  const struct {
    const char* pattern;
    const char* name;
    bool match;
  } cases[] = {
      {"*.ml", "INBOX.ML", true},     {"*.ml", "inbox.ml", true},    {"*.ml", "A.Ml", true},
      {"*.ml", "INBOX.ML_", false},   {"*.ml", "INBOX.MLX", false},  {"*.ml", "INBOX", false},
      {"*.ml", "INBOX.M", false},     {"*.ml", "LONGBASENAME.ML", true},
      {"IN?.ML", "INA.ML", true},     {"IN?.ML", "IN.ML", true},     {"IN?.ML", "INAB.ML", false},
      {"I*X.ML", "INBOX.ML", true},   // "*" stands for the rest of its field
      {"*", "NOEXT", true},           {"*", "A.ML", false},          {"*.*", "A.ML", true},
      {"A.*", "A.V$$", true},         {"?.ml", "\x8E\xF3.ML", false},
  };
  for (const auto& c : cases) EXPECT_EQ(WildcardMatch(c.pattern, c.name), c.match) << c.pattern << " " << c.name;
}

TEST(Wildcard, OnlyNamesDosCouldHoldAreListed) {
  EXPECT_TRUE(IsListableName("INBOX.ML"));
  EXPECT_TRUE(IsListableName("averylongname.ml"));
  EXPECT_FALSE(IsListableName(".hidden.ml"));
  EXPECT_FALSE(IsListableName("two.dots.ml"));
  EXPECT_FALSE(IsListableName("with blank.ml"));
  EXPECT_FALSE(IsListableName("star*.ml"));
  EXPECT_FALSE(IsListableName("what?.ml"));
  EXPECT_FALSE(IsListableName("noext"));
}

}  // namespace
}  // namespace mbx
