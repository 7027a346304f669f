#include "reading/export_folder.h"

#include <gtest/gtest.h>

#include <vector>

namespace mbx {
namespace {

// The names in the order the mail files are read: a name given before, without regard to ASCII
// case, takes the first free -N.
TEST(FolderNames, ASecondBaseThatIsTheSameButForCaseGetsTheFirstFreeNumber) {
  const struct {
    std::vector<std::string> bases, names;
    const char* suffix;
  } cases[] = {
      {{"INBOX", "SENT"}, {"INBOX.mbox", "SENT.mbox"}, ".mbox"},
      {{"inbox", "INBOX", "Inbox"}, {"inbox.mbox", "INBOX-2.mbox", "Inbox-3.mbox"}, ".mbox"},
      {{"a", "a-2", "A"}, {"a", "a-2", "A-3"}, ""},
      {{"\xE5\x8F\x97", "\xE5\x8F\x97", "\xE5\x8F\x97x"}, {"\xE5\x8F\x97", "\xE5\x8F\x97-2", "\xE5\x8F\x97x"}, ""},
      {{"", ".", "..", "mail"}, {"mail", "mail-2", "mail-3", "mail-4"}, ""},
  };
  for (const auto& c : cases) {
    FolderNames names(c.suffix);
    std::vector<std::string> given;
    for (const std::string& base : c.bases) given.push_back(names.Next(base));
    EXPECT_EQ(given, c.names) << c.bases.front();
  }
}

// The folder's own files are taken before any base: a mail file INDEX.HTML.ml gets a folder that
// is no page of the archive's top.
TEST(FolderNames, ReservedNamesAreTakenBeforeAnyBase) {
  FolderNames names("", {"index.html", "style.css"});
  std::vector<std::string> given;
  for (const char* base : {"INDEX.HTML", "style.css", "index", "Style.CSS"}) given.push_back(names.Next(base));
  EXPECT_EQ(given, (std::vector<std::string>{"INDEX.HTML-2", "style.css-2", "index", "Style.CSS-3"}));
}

TEST(FolderNames, AMaildirMessageIsNamedByItsDateAndIdWithTheSeenFlag) {
  EXPECT_EQ(MaildirMessageName(890090100, "43b30155cba215db", true), "890090100.43b30155cba215db:2,S");
  EXPECT_EQ(MaildirMessageName(890090100, "43b30155cba215db.2", false), "890090100.43b30155cba215db.2!2,S");
  EXPECT_EQ(MaildirMessageName(-2209021200, "0123456789abcdef", true), "0.0123456789abcdef:2,S");
  EXPECT_EQ(MaildirUniqueName(890090100, "43b30155cba215db.2"), "890090100.43b30155cba215db.2");
}

}  // namespace
}  // namespace mbx
