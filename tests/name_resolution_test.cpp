#include "files/name_resolution.h"

#include <gtest/gtest.h>

#include "test_support.h"

namespace mbx {
namespace {

using testing::TempDir;
using testing::WriteFile;

// The spelling a name is found by: on a file system that tells case apart, the entry's own; on
// Windows, which matches names without regard to case itself, the one given.
#if defined(_WIN32)
std::string Found(const std::string& given, const std::string&) { return given; }
#else
std::string Found(const std::string&, const std::string& entry) { return entry; }
#endif

TEST(ResolveName, FindsTheEntryRegardlessOfAsciiCase) {
  TempDir dir;
  WriteFile(dir / "INBOX.ML", "x");
  EXPECT_EQ(ResolveName(RealFileSystem(), dir / "INBOX.ml"), Found(dir / "INBOX.ml", dir / "INBOX.ML"));
  EXPECT_EQ(ResolveName(RealFileSystem(), dir / "inbox.ML"), Found(dir / "inbox.ML", dir / "INBOX.ML"));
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
  const std::string here = std::filesystem::current_path().string();
  testing::EnterDirectory(dir.path());
  const std::string resolved = ResolveName(RealFileSystem(), "box.ml");
  testing::EnterDirectory(here);
  EXPECT_EQ(resolved, Found("box.ml", "BOX.ML"));
  EXPECT_EQ(DirectoryOf("BOX.ML"), ".");
  EXPECT_EQ(DirectoryOf("/a/b"), "/a");
}

}  // namespace
}  // namespace mbx
