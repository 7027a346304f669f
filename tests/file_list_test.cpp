#include "files/file_list.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "test_support.h"

namespace mbx {
namespace {

using testing::TempDir;
using testing::WriteFile;

TEST(DirectoryPrefix, IsEverythingUpToTheLastColonOrBackslash) {
  EXPECT_EQ(DirectoryPrefix("*.ml"), "");
  EXPECT_EQ(DirectoryPrefix("B:NEWS.ML"), "B:");
  EXPECT_EQ(DirectoryPrefix("A:\\MAIL\\IN?.ML"), "A:\\MAIL\\");
  EXPECT_EQ(DirectoryPrefix("\\OLD\\X.ML"), "\\OLD\\");
}

// A directory whose entries come in a chosen order.
class ListedDirectory : public FileSystemWrapper {
 public:
  explicit ListedDirectory(std::vector<std::string> names) : names_(std::move(names)) {}
  int ListDirectory(const std::string& directory, std::vector<std::string>* names) override {
    directories.push_back(directory);
    if (directory != ".") return -2;
    *names = names_;
    return 0;
  }
  std::vector<std::string> directories;


 private:
  std::vector<std::string> names_;
};

TEST(ExpandFileList, ReplacesEachEntryByItsMatchesInDirectoryOrder) {
  ListedDirectory directory({"B.ML", "notes.txt", "A.ML", "A.ML_", "A.V$$", "c.ml"});
  std::vector<std::string> list = {"*.ml"};
  ExpandFileList(directory, list);
  EXPECT_EQ(list, (std::vector<std::string>{"B.ML", "A.ML", "c.ml"}));
}

TEST(ExpandFileList, AnEntryWithoutMatchStaysAsItWas) {
  ListedDirectory directory({"ONE.ML", "TWO.ML"});
  std::vector<std::string> list = {"*.ml", "*.zz"};
  ExpandFileList(directory, list);
  EXPECT_EQ(list, (std::vector<std::string>{"ONE.ML", "TWO.ML", "*.zz"}));

  ListedDirectory empty({});
  std::vector<std::string> alone = {"*.ml"};
  ExpandFileList(empty, alone);
  EXPECT_EQ(alone, (std::vector<std::string>{"*.ml"}));

  ListedDirectory untouched({"X.ML"});
  std::vector<std::string> none;
  ExpandFileList(untouched, none);
  EXPECT_TRUE(none.empty());
  EXPECT_TRUE(untouched.directories.empty());  // no search at all for an empty list
}

TEST(ExpandFileList, APrefixNamesTheDirectoryAndIsKeptOnEveryName) {
  ListedDirectory directory({"X.ML"});
  std::vector<std::string> list = {"\\OLD\\*.ml"};
  ExpandFileList(directory, list);
  EXPECT_EQ(directory.directories, (std::vector<std::string>{"/OLD/"}));
  EXPECT_EQ(list, (std::vector<std::string>{"\\OLD\\*.ml"}));  // that directory does not exist
}

TEST(ExpandFileList, ListsARealDirectoryAsDosWould) {
  TempDir dir;
  WriteFile(dir / "UPPER.ML", "x");
  WriteFile(dir / "lower.ml", "x");
  WriteFile(dir / "READONLY.ML", "x");
  testing::MakeWritable(dir / "READONLY.ML", false);
  WriteFile(dir / ".HIDDEN.ML", "x");
  WriteFile(dir / "REWRITE.ML_", "x");
  WriteFile(dir / "NOEXT", "x");
  WriteFile(dir / "TWO.DOTS.ML", "x");
  std::filesystem::create_directory(dir / "FOLDER.ML");
  const std::string here = std::filesystem::current_path().string();
  testing::EnterTestDirectory(dir.path());
  std::vector<std::string> list = {"*.ml"};
  ExpandFileList(RealFileSystem(), list);
  testing::EnterTestDirectory(here);
  std::sort(list.begin(), list.end());
  EXPECT_EQ(list, (std::vector<std::string>{"FOLDER.ML", "READONLY.ML", "UPPER.ML", "lower.ml"}));
}

TEST(ListMailFiles, ListsEveryNameEndingInDotMlThatIsNotHiddenAndHasNoWildcard) {
  const struct {
    const char* name;
    bool mail;
  } cases[] = {
      {"INBOX.ML", true},       {"lower.ml", true},         {"Mixed.mL", true},     {"Old Mail.ML", true},
      {"inbox.2020.ml", true},  {"a.ml", true},             {"LONGBASENAME.ML", true},
      {"\xE5\x8F\x97\xE4\xBF\xA1.ML", true},  // UTF-8
      {".ml", false},           {".HIDDEN.ML", false},      {"ml", false},          {"X.ML_", false},
      {"X.MLX", false},         {"X.v$$", false},           {"XML", false},         {"star*.ml", false},
      {"what?.ml", false},      {"trailing.ml ", false},    {"dot.ml.", false},
  };
  std::vector<std::string> names, expected;
  for (const auto& c : cases) {
    EXPECT_EQ(IsMailFileName(c.name), c.mail) << c.name;
    names.push_back(c.name);
    if (c.mail) expected.push_back(c.name);
  }
  // In directory order, whatever it is.
  std::reverse(names.begin(), names.end());
  std::reverse(expected.begin(), expected.end());
  ListedDirectory directory(names);
  std::vector<std::string> listed = {"left over"};
  EXPECT_EQ(ListMailFiles(directory, &listed), 0);
  EXPECT_EQ(listed, expected);
  EXPECT_EQ(directory.directories, std::vector<std::string>{"."});
  // A listing that fails lists nothing and says why.
  struct Unlistable : FileSystemWrapper {
    int ListDirectory(const std::string&, std::vector<std::string>* names) override {
      names->push_back("A.ML");  // what a listing broken off may have left
      return -EACCES;
    }
  } unlistable;
  EXPECT_EQ(ListMailFiles(unlistable, &listed), -EACCES);
  EXPECT_TRUE(listed.empty());
}

TEST(ExpandFileList, HasNoBoundOf256Names) {
  std::vector<std::string> names;
  for (int i = 0; i < 300; ++i) names.push_back(std::string("M").append(std::to_string(i)).append(".ML"));
  ListedDirectory directory(names);
  std::vector<std::string> list = {"*.ml"};
  ExpandFileList(directory, list);
  EXPECT_EQ(list, names);
}

}  // namespace
}  // namespace mbx
