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

TEST(MailFileBase, IsTheNameWithoutItsLastExtensionAndAgreesWithTheSplitForDosNames) {
  const struct {
    std::string name, base;
    bool dos;  // a name DOS could hold: the name split gives the same base
  } cases[] = {
      {"INBOX.ML", "INBOX", true},
      {"a.ml", "a", true},
      {"LONGBASENAME.ML", "LONGBASENAME", true},
      {"\x8E\xF3\x90\x4D.ML", "\x8E\xF3\x90\x4D", true},  // Shift-JIS
      {"Old Mail.ML", "Old Mail", false},
      {"inbox.2020.ml", "inbox.2020", false},
      {" lead.ml", " lead", false},
      {"a..ml", "a.", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(MailFileBase(c.name), c.base) << c.name;
    std::string name = c.name, base, extension;
    SplitFileName(base, extension, name);
    EXPECT_EQ(base == c.base, c.dos) << c.name;
  }
}

}  // namespace
}  // namespace mbx
