// What a run does with directory entries and companion files that are not what they seem: special
// files named like mail files, companions that are links or special files, mail files whose names
// differ only in case, and index files a user who is not root must be able to write.
#include "mail_file/companion_file.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>

#include "test_support.h"

namespace mbx {
namespace {

using testing::Entry;
using testing::Exists;
using testing::ReadFile;
using testing::RunProgram;
using testing::StatOf;
using testing::TempDir;
using testing::WriteFile;

const std::string kLate = Entry("99/01/01", "00:00:00", "late");
const std::string kEarly = Entry("90/01/01", "00:00:00", "early");

std::string Sorted() { return kEarly + kLate; }

void MakeSocket(const std::string& path) {
  const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::snprintf(address.sun_path, sizeof address.sun_path, "%s", path.c_str());
  ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  close(fd);
}

TEST(OddEntries, SpecialFilesNamedLikeMailFilesStopTheRunAndAreLeftAlone) {
  const struct {
    const char* name;
    std::function<void(const std::string&)> make;
    int status;
  } cases[] = {
      {"FIFO", [](const std::string& p) { ASSERT_EQ(mkfifo(p.c_str(), 0644), 0); }, 75},
      {"socket", [](const std::string& p) { MakeSocket(p); }, 75},
      {"link to /dev/zero", [](const std::string& p) { ASSERT_EQ(symlink("/dev/zero", p.c_str()), 0); }, 75},
      {"device node", [](const std::string& p) { ASSERT_EQ(mknod(p.c_str(), S_IFCHR | 0644, makedev(1, 3)), 0); }, 75},
      {"dangling link", [](const std::string& p) { ASSERT_EQ(symlink("nowhere.ml", p.c_str()), 0); }, 53},
  };
  for (const auto& c : cases) {
    TempDir dir;
    c.make(dir / "X.ML");
    const struct stat before = StatOf(dir / "X.ML", false);
    const auto result = RunProgram(dir.path());
    EXPECT_EQ(result.status, c.status) << c.name;
    const struct stat after = StatOf(dir / "X.ML", false);
    EXPECT_EQ(after.st_mode, before.st_mode) << c.name << " was replaced";
    EXPECT_EQ(after.st_ino, before.st_ino) << c.name << " was replaced";
    EXPECT_EQ(testing::DirectoryNames(dir.path()), std::vector<std::string>{"X.ML"}) << c.name;
  }
}

TEST(OddEntries, CompanionsThatAreLinksAreNeverWrittenThrough) {
  const struct {
    const char* name;
    bool symbolic;
    bool to_mail_file;
  } cases[] = {
      {"symbolic link to an outside file", true, false},
      {"symbolic link to the mail file", true, true},
      {"hard link to an outside file", false, false},
      {"hard link to the mail file", false, true},
  };
  for (const auto& c : cases) {
    for (const char* companion : {"m.v$$", "m.t$$", "m.ml_"}) {
      TempDir dir;
      TempDir outside;
      const std::string notes = "notes that are no index\n";
      WriteFile(outside / "notes", notes);
      WriteFile(dir / "m.ml", kLate + kEarly);
      const std::string target = c.to_mail_file ? dir / "m.ml" : outside / "notes";
      if (c.symbolic) {
        ASSERT_EQ(symlink(target.c_str(), (dir / companion).c_str()), 0);
      } else {
        ASSERT_EQ(link(target.c_str(), (dir / companion).c_str()), 0);
      }
      const std::string context = std::string(c.name) + " as " + companion;
      EXPECT_EQ(RunProgram(dir.path()).status, 0) << context;
      EXPECT_EQ(ReadFile(outside / "notes"), notes) << context;
      EXPECT_EQ(ReadFile(dir / "m.ml"), Sorted()) << context;
      for (const char* index : {"m.v$$", "m.t$$"}) {
        const struct stat st = StatOf(dir / index, false);
        EXPECT_TRUE(S_ISREG(st.st_mode)) << context << ": " << index;
        EXPECT_EQ(st.st_nlink, 1u) << context << ": " << index;
      }
      EXPECT_EQ(ReadFile(dir / "m.v$$").size(), 8u) << context;
      EXPECT_FALSE(Exists(dir / "m.ml_")) << context;
    }
  }
}

TEST(OddEntries, ACompanionThatIsASpecialFileStopsTheRunBeforeAnythingIsWritten) {
  for (const char* companion : {"m.v$$", "m.t$$", "m.ml_"}) {
    for (const bool fifo : {true, false}) {
      TempDir dir;
      WriteFile(dir / "m.ml", kLate + kEarly);
      if (fifo) {
        ASSERT_EQ(mkfifo((dir / companion).c_str(), 0644), 0);
      } else {
        ASSERT_EQ(mkdir((dir / companion).c_str(), 0755), 0);
      }
      EXPECT_EQ(RunProgram(dir.path()).status, 75) << companion;
      EXPECT_EQ(ReadFile(dir / "m.ml"), kLate + kEarly) << companion;
      EXPECT_EQ(testing::DirectoryNames(dir.path()), (std::vector<std::string>{"m.ml", companion})) << companion;
    }
  }
}

TEST(OddEntries, MailFilesWhoseNamesDifferOnlyInCaseAreTwoMailFiles) {
  TempDir dir;
  const std::string other = Entry("95/05/05", "00:00:00", "other") + Entry("94/04/04", "00:00:00", "older");
  WriteFile(dir / "a.ml", kLate + kEarly);
  WriteFile(dir / "A.ML", other);
  for (int run = 0; run < 2; ++run) {
    ASSERT_EQ(RunProgram(dir.path()).status, 0) << run;
    EXPECT_EQ(ReadFile(dir / "a.ml"), Sorted()) << run;
    EXPECT_EQ(ReadFile(dir / "A.ML"), Entry("94/04/04", "00:00:00", "older") + Entry("95/05/05", "00:00:00", "other"))
        << run;
    EXPECT_EQ(testing::DirectoryNames(dir.path()),
              (std::vector<std::string>{"A.ML", "A.t$$", "A.v$$", "a.ml", "a.t$$", "a.v$$"}))
        << run;
    EXPECT_EQ(ReadFile(dir / "a.t$$").substr(33, 5), "early") << run;
    EXPECT_EQ(ReadFile(dir / "A.t$$").substr(33, 5), "older") << run;
  }
  // A companion spelled in another case still belongs to the only mail file of its base.
  TempDir single;
  WriteFile(single / "INBOX.ML", kLate + kEarly);
  WriteFile(single / "inbox.V$$", "");
  ASSERT_EQ(RunProgram(single.path()).status, 0);
  EXPECT_EQ(testing::DirectoryNames(single.path()), (std::vector<std::string>{"INBOX.ML", "INBOX.t$$", "INBOX.v$$"}));
}

TEST(OddEntries, IndexesOfAReadOnlyMailFileStayWritableForItsOwner) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to run the program as another user";
  constexpr int kNobody = 65534;
  TempDir dir;
  ASSERT_EQ(chmod(dir.path().c_str(), 0777), 0);
  WriteFile(dir / "BOX.ML", kLate + kEarly);
  ASSERT_EQ(chown((dir / "BOX.ML").c_str(), kNobody, kNobody), 0);
  ASSERT_EQ(chmod((dir / "BOX.ML").c_str(), 0444), 0);
  // An index file left read-only by an earlier version gets its owner's write bit back.
  WriteFile(dir / "BOX.t$$", "");
  ASSERT_EQ(chown((dir / "BOX.t$$").c_str(), kNobody, kNobody), 0);
  ASSERT_EQ(chmod((dir / "BOX.t$$").c_str(), 0444), 0);

  EXPECT_EQ(RunProgram(dir.path(), {}, {}, kNobody).status, 75);
  EXPECT_EQ(ReadFile(dir / "BOX.ML"), kLate + kEarly);
  EXPECT_FALSE(Exists(dir / "BOX.ml_"));
  EXPECT_EQ(StatOf(dir / "BOX.v$$", false).st_mode & 0777, 0644u);
  EXPECT_EQ(StatOf(dir / "BOX.t$$", false).st_mode & 0777, 0644u);

  ASSERT_EQ(chmod((dir / "BOX.ML").c_str(), 0644), 0);
  EXPECT_EQ(RunProgram(dir.path(), {}, {}, kNobody).status, 0);
  EXPECT_EQ(ReadFile(dir / "BOX.ML"), Sorted());
}

}  // namespace
}  // namespace mbx
