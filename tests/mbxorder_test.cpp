// The built program, run in a directory as a user runs it.
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>

#include <cstdlib>
#include <map>
#include <tuple>

#include "mail_file/header_line.h"
#include "mail_file/offset_index.h"
#include "mail_file/record_file.h"
#include "test_support.h"

namespace mbx {
namespace {

using testing::DirectoryNames;
using testing::Entry;
using testing::Exists;
using testing::ReadFile;
using testing::RunProgram;
using testing::TempDir;
using testing::WriteFile;

TEST(Mbxorder, SortsAMailFileAndIndexesItAfresh) {
  TempDir dir;
  const std::string c = Entry("98/03/17", "08:00:00", "Third", {"c"}, "carol");
  const std::string a = Entry("98/03/15", "23:59:59", "First", {"a"}, "alice");
  const std::string b = Entry("98/03/16", "9:05", "Second", {"b"}, "bob");
  WriteFile(dir / "INBOX.ML", c + a + b);
  const auto result = RunProgram(dir.path());
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(ReadFile(dir / "INBOX.ML"), a + b + c);
  EXPECT_EQ(ReadFile(dir / "INBOX.v$$"), EncodePosition(1) + EncodePosition(static_cast<std::int32_t>(a.size() + 1)) +
                                             EncodePosition(static_cast<std::int32_t>(a.size() + b.size() + 1)));
  const std::string sent = "\x91\x97\x81\xA2 ";
  auto title = [&](const std::string& tail, const std::string& subject) {
    return sent + tail + std::string(28 - tail.size(), ' ') + subject + std::string(47 - subject.size(), ' ');
  };
  EXPECT_EQ(ReadFile(dir / "INBOX.t$$"), title("alice", "First") + title("bob", "Second") + title("carol", "Third"));
  EXPECT_EQ(DirectoryNames(dir.path()), (std::vector<std::string>{"INBOX.ML", "INBOX.t$$", "INBOX.v$$"}));
}

// Two entries with one key before an earlier one: the exchange that brings the earlier one first
// puts the first of the two last.
TEST(Mbxorder, EqualKeysAreReversedByTheirExchangesWithASmallerKey) {
  TempDir dir;
  const std::string b1 = Entry("98/03/16", "08:00:00", "B1"), b2 = Entry("98/03/16", "08:00:00", "B2");
  const std::string a = Entry("98/03/15", "08:00:00", "A");
  WriteFile(dir / "INBOX.ML", b1 + b2 + a);
  ASSERT_EQ(RunProgram(dir.path()).status, 0);
  EXPECT_EQ(ReadFile(dir / "INBOX.ML"), a + b2 + b1);
}

TEST(Mbxorder, AFileInOrderComesBackAsTheLineRulesWriteItKeepsItsEndOfTextAndASecondRunChangesNothing) {
  TempDir dir;
  const std::string first = testing::Header("98/03/15", "08:00:00") + "\r\nSubject:      one\r\nlf\nin line\r\n";
  const std::string second = testing::Header("98/03/16", "08:00:00") + "\rSubject:      two\r\nwith" +
                             std::string("\0", 1) + "nul\r\nlast";
  WriteFile(dir / "BOX.ML", first + second + "\x1A");
  ASSERT_EQ(RunProgram(dir.path()).status, 0);
  const std::string expected = testing::Header("98/03/15", "08:00:00") + "\r\nSubject:      one\r\nlf\nin line\r\n" +
                               testing::Header("98/03/16", "08:00:00") + "\r\nSubject:      two\r\nwithnul\r\nlast\r\n\x1A";
  EXPECT_EQ(ReadFile(dir / "BOX.ML"), expected);
  const auto after_first = testing::DirectoryFiles(dir.path());
  ASSERT_EQ(RunProgram(dir.path()).status, 0);
  EXPECT_EQ(testing::DirectoryFiles(dir.path()), after_first);
}

TEST(Mbxorder, SortsEveryMailFileOfTheDirectoryAndNothingElse) {
  TempDir dir;
  const std::string late = Entry("99/01/01", "00:00:00", "late");
  const std::string early = Entry("90/01/01", "00:00:00", "early");
  WriteFile(dir / "B.ML", late + early);
  WriteFile(dir / "a.ml", late + early);
  WriteFile(dir / "notes.txt", late + early);
  WriteFile(dir / "OLD.ML_", "leftover");
  ASSERT_EQ(RunProgram(dir.path()).status, 0);
  EXPECT_EQ(ReadFile(dir / "B.ML"), early + late);
  EXPECT_EQ(ReadFile(dir / "a.ml"), early + late);
  EXPECT_EQ(ReadFile(dir / "notes.txt"), late + early);
  EXPECT_EQ(ReadFile(dir / "OLD.ML_"), "leftover");
  EXPECT_EQ(DirectoryNames(dir.path()), (std::vector<std::string>{"B.ML", "B.t$$", "B.v$$", "OLD.ML_", "a.ml",
                                                                  "a.t$$", "a.v$$", "notes.txt"}));
}

TEST(Mbxorder, FailingKeysLeaveEverythingAsItWasWithTheirStatus) {
  for (const auto& [date, time, status] : {std::tuple{"E5/01/01", "08:00:00", 6}, std::tuple{"98/01/01", "12:.%:00", 13}}) {
    TempDir dir;
    WriteFile(dir / "BOX.ML", Entry("99/01/01", "00:00:00", "x") + Entry(date, time, "bad"));
    ASSERT_EQ(RunProgram(dir.path()).status, status) << date;
    EXPECT_EQ(ReadFile(dir / "BOX.ML"), Entry("99/01/01", "00:00:00", "x") + Entry(date, time, "bad"));
    EXPECT_FALSE(Exists(dir / "BOX.ml_"));
    EXPECT_EQ(DecodePosition(ReadFile(dir / "BOX.v$$").substr(0, 4)), 1);  // still in file order
  }
}

TEST(Mbxorder, ALockHeldByAnotherProcessChangesNothing) {
  TempDir dir;
  WriteFile(dir / "BOX.ML", Entry("99/01/01", "00:00:00", "x") + Entry("90/01/01", "00:00:00", "y"));
  const int fd = open((dir / "BOX.ML").c_str(), O_RDONLY);
  ASSERT_EQ(flock(fd, LOCK_EX), 0);
  const auto before = testing::DirectoryFiles(dir.path());
  EXPECT_EQ(RunProgram(dir.path()).status, 70);
  EXPECT_EQ(testing::DirectoryFiles(dir.path()), before);
  close(fd);
}

TEST(Mbxorder, AnEmptyDirectoryIsFatalErrorSixtyFourAndCreatesNothing) {
  TempDir dir;
  const auto result = RunProgram(dir.path(), {}, {"LC_ALL=C"});
  EXPECT_EQ(result.status, 64);
  EXPECT_TRUE(DirectoryNames(dir.path()).empty());
  // The report, in UTF-8 for a C locale: no key prompt on a redirected output.
  const std::string message = "\xE3\x83\x95\xE3\x82\xA1\xE3\x82\xA4\xE3\x83\xAB\xE5\x90\x8D\xE3\x81\x8C\xE4\xB8\x8D"
                              "\xE9\x81\xA9\xE5\x88\x87\xE3\x81\xA7\xE3\x81\x99(ERR=64)";  // ファイル名が不適切です
  ASSERT_TRUE(result.output.starts_with("\r\n" + message + "\r\nmodule=MBXORDER at address ")) << result.output;
  EXPECT_TRUE(result.output.ends_with("\r\n"));
  EXPECT_EQ(result.output.size(), 2 + message.size() + 2 + std::string("module=MBXORDER at address 0000:0000").size() + 2);
}

TEST(Mbxorder, ADirectoryNamedLikeAMailFileIsFatalErrorSeventyFive) {
  TempDir dir;
  mkdir((dir / "FOLDER.ML").c_str(), 0755);
  EXPECT_EQ(RunProgram(dir.path()).status, 75);
}

TEST(Mbxorder, KeepsPermissionBitsOnTheRewrittenFileAndItsIndexes) {
  TempDir dir;
  WriteFile(dir / "BOX.ML", Entry("99/01/01", "00:00:00", "x") + Entry("90/01/01", "00:00:00", "y"));
  chmod((dir / "BOX.ML").c_str(), 0600);
  ASSERT_EQ(RunProgram(dir.path()).status, 0);
  for (const char* name : {"BOX.ML", "BOX.v$$", "BOX.t$$"}) {
    struct stat st;
    ASSERT_EQ(stat((dir / name).c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u) << name;
  }
}

}  // namespace
}  // namespace mbx

namespace mbx {
namespace {

TEST(Mbxorder, RunAsRootKeepsTheMailFilesOwner) {
  if (geteuid() != 0) GTEST_SKIP() << "only a run as root changes owners";
  testing::TempDir dir;
  testing::WriteFile(dir / "BOX.ML", testing::Entry("99/01/01", "00:00:00", "x") + testing::Entry("90/01/01", "00:00:00", "y"));
  ASSERT_EQ(chown((dir / "BOX.ML").c_str(), 4321, 4322), 0);
  ASSERT_EQ(testing::RunProgram(dir.path()).status, 0);
  for (const char* name : {"BOX.ML", "BOX.v$$", "BOX.t$$"}) {
    struct stat st;
    ASSERT_EQ(stat((dir / name).c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, 4321u) << name;
    EXPECT_EQ(st.st_gid, 4322u) << name;
  }
}

}  // namespace
}  // namespace mbx
