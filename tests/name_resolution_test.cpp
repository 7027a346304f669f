/*
 * Checks how a name is matched to a directory entry that may differ from it in ASCII case.
 * ResolveName is run first on real temporary directories, where the result depends on the file
 * system, then on a fixed listing, where the order of entries and the caller's preference decide.
 * The companion names of a mail file are checked over the same fixed listing, and the stripping of
 * the mail extension on plain strings.
 */
#include "files/name_resolution.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <vector>

#include "mail_file/mail_file_names.h"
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

// Where case is told apart, three files exist and the exact one must win; elsewhere the three
// writes reach one file, and the spelling given must still come back.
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
  // The working directory belongs to the whole process, so it is put back before the check, while
  // the temporary directory still exists.
  const std::string here = std::filesystem::current_path().string();
  testing::EnterTestDirectory(dir.path());
  const std::string resolved = ResolveName(RealFileSystem(), "box.ml");
  testing::EnterTestDirectory(here);
  EXPECT_EQ(resolved, Found("box.ml", "BOX.ML"));
}

// A directory that holds just the names given, listed in the order given, whatever the system's.
class ListedNames : public FileSystemWrapper {
 public:
  explicit ListedNames(std::vector<std::string> names) : names_(std::move(names)) {}
  // Compares the whole path exactly, case included, so a name in another case is reported missing
  // and has to be found through the listing.
  int PathStatus(const std::string& path, FileStatus* status) override {
    *status = {};
    return std::find(names_.begin(), names_.end(), path) != names_.end() ? 0 : -ENOENT;
  }
  int ListDirectory(const std::string&, std::vector<std::string>* names) override {
    *names = names_;
    return 0;
  }

 private:
  std::vector<std::string> names_;
};

// An exact spelling wins even over a preference that refuses everything. Otherwise entries are
// judged in listed order: refusing X.V$$ leaves x.V$$ as the first fallback, while taking X.v$$
// passes over both fallbacks before it.
TEST(ResolveName, APreferenceTakesAnEntryAtOnceKeepsItForLastOrRefusesIt) {
  ListedNames fs({"X.V$$", "x.V$$", "X.v$$"});
  const auto take = [](const char* taken) {
    return [taken](const std::string& entry) { return entry == taken ? NameMatch::kTake : NameMatch::kFallback; };
  };
  const auto refuse = [](const char* refused) {
    return [refused](const std::string& entry) { return entry == refused ? NameMatch::kRefuse : NameMatch::kFallback; };
  };
  const struct {
    const char* path;
    NamePreference prefer;
    const char* found;
  } cases[] = {
      {"x.v$$", {}, "X.V$$"},  // the first entry listed
      {"x.V$$", [](const std::string&) { return NameMatch::kRefuse; }, "x.V$$"},  // spelled exactly
      {"x.v$$", take("X.v$$"), "X.v$$"},  // taken after two fallbacks
      {"x.v$$", take("x.V$$"), "x.V$$"},
      {"x.v$$", refuse("X.V$$"), "x.V$$"},  // the first fallback not refused
      {"x.v$$", [](const std::string&) { return NameMatch::kFallback; }, "X.V$$"},
      {"x.v$$", [](const std::string&) { return NameMatch::kRefuse; }, "x.v$$"},  // none: as given
      {"y.v$$", {}, "y.v$$"},
  };
  for (const auto& c : cases) EXPECT_EQ(ResolveName(fs, c.path, c.prefer), c.found) << c.path << " -> " << c.found;
}

// For base "a", a.V$$ wins over A.V$$ in either listing order. A.V$$ alone is accepted unless "A"
// is among the other bases; then the default spelling a.v$$ is returned, although no such entry is
// listed.
TEST(MailFileNames, ACompanionSpelledLikeTheBaseWinsAndOneOfAnotherMailFileIsNotTaken) {
  const struct {
    std::vector<std::string> listed;
    std::vector<std::string> other_bases;
    const char* offsets;
  } cases[] = {
      {{"A.V$$", "a.V$$"}, {}, "a.V$$"},
      {{"a.V$$", "A.V$$"}, {}, "a.V$$"},
      {{"A.V$$"}, {}, "A.V$$"},
      {{"A.V$$"}, {"A"}, "a.v$$"},  // A.ml's own
      {{"A.V$$", "B.V$$"}, {"B"}, "A.V$$"},
  };
  for (const auto& c : cases) {
    ListedNames fs(c.listed);
    EXPECT_EQ(MailFileNames("a.ml", "a", c.other_bases).Offsets(fs), c.offsets) << c.offsets;
  }
}

// A last component that is nothing but .ml stays whole, since dropping it would leave an empty
// base.
TEST(WithoutMailExtension, DropsATrailingDotMlInAnyCaseFromTheLastComponentOnly) {
  const struct {
    const char* name;
    const char* base;
  } cases[] = {
      {"box.ml", "box"}, {"BOX.ML", "BOX"}, {"a.b.Ml", "a.b"}, {"dir/x.mL", "dir/x"},   {".ml", ".ml"},
      {"dir/.ml", "dir/.ml"}, {"x.mlx", "x.mlx"}, {"ml", "ml"}, {"d.ml/box", "d.ml/box"}, {"box.m", "box.m"},
  };
  for (const auto& c : cases) EXPECT_EQ(WithoutMailExtension(c.name), c.base) << c.name;
}

}  // namespace
}  // namespace mbx
