#include "files/name_resolution.h"

#include <gtest/gtest.h>

#include "test_support.h"

namespace mbx {
namespace {

using testing::TempDir;
using testing::WriteFile;

TEST(ResolveName, FindsTheEntryRegardlessOfAsciiCase) {
  TempDir dir;
  WriteFile(dir / "INBOX.ML", "x");
  EXPECT_EQ(ResolveName(RealFileSystem(), dir / "INBOX.ml"), dir / "INBOX.ML");
  EXPECT_EQ(ResolveName(RealFileSystem(), dir / "inbox.ML"), dir / "INBOX.ML");
  // A name that does not exist keeps the spelling given.
  EXPECT_EQ(ResolveName(RealFileSystem(), dir / "INBOX.v$$"), dir / "INBOX.v$$");
}

TEST(ResolveName, AnExactSpellingWins) {
  TempDir dir;
  WriteFile(dir / "Mail.ml", "x");
  WriteFile(dir / "MAIL.ML", "x");
  WriteFile(dir / "mail.ml", "x");
  EXPECT_EQ(ResolveName(RealFileSystem(), dir / "MAIL.ML"), dir / "MAIL.ML");
  EXPECT_EQ(ResolveName(RealFileSystem(), dir / "mail.ml"), dir / "mail.ml");
}

TEST(ResolveName, WorksInTheWorkingDirectory) {
  TempDir dir;
  WriteFile(dir / "BOX.ML", "x");
  const std::string here = std::filesystem::current_path();
  ASSERT_EQ(chdir(dir.path().c_str()), 0);
  const std::string resolved = ResolveName(RealFileSystem(), "box.ml");
  ASSERT_EQ(chdir(here.c_str()), 0);
  EXPECT_EQ(resolved, "BOX.ML");
  EXPECT_EQ(DirectoryOf("BOX.ML"), ".");
  EXPECT_EQ(DirectoryOf("/a/b"), "/a");
}

}  // namespace
}  // namespace mbx
