#include "files/split_file_name.h"

#include <gtest/gtest.h>

namespace mbx {
namespace {

TEST(SplitFileName, RemovesBlanksAndSplitsAtTheFirstDot) {
  const struct {
    std::string given, cleaned, base, extension;
  } cases[] = {
      {"INBOX.ML", "INBOX.ML", "INBOX", "ML"},
      {"*.ml", "*.ml", "*", "ml"},
      {"NOEXT", "NOEXT", "NOEXT", ""},
      {"A B.ML", "AB.ML", "AB", "ML"},
      {".ML", ".ML", "", "ML"},
      {"X.", "X.", "X", ""},
      {"A.B.C", "A.B.C", "A", "B.C"},
      {"", "", "", ""},
      // The full-width space is not a blank.
      {"A\x81\x40" "B.ML", "A\x81\x40" "B.ML", "A\x81\x40" "B", "ML"},
      // A trail byte 20h belongs to its character and stays.
      {"\x81\x20.ML", "\x81\x20.ML", "\x81\x20", "ML"},
      // A lone lead byte at the end is dropped.
      {"AB.ML\x82", "AB.ML", "AB", "ML"},
  };
  for (const auto& c : cases) {
    std::string name = c.given, base = "old", extension = "old";
    SplitFileName(base, extension, name);
    EXPECT_EQ(name, c.cleaned) << c.given;
    EXPECT_EQ(base, c.base) << c.given;
    EXPECT_EQ(extension, c.extension) << c.given;
  }
}

}  // namespace
}  // namespace mbx
