// The mail survives a process killed at any moment of its treatment, a full disk, and every
// replacement is durable: checked with real kills and real faults (strace's syscall injection and
// a file-size limit) on a mailbox of a few thousand entries.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>

#include <fstream>
#include <functional>
#include <random>
#include <regex>

#include "mailorder/replace_mail_file.h"
#include "reference_index.h"
#include "test_support.h"

namespace mbx {
namespace {

using testing::Entry;
using testing::Exists;
using testing::ReadFile;
using testing::TempDir;
using testing::WriteFile;

bool HaveStrace() { return std::system("strace -V > /dev/null 2>&1") == 0; }

// A mailbox in random date order; every line ends in CR LF, so a sorted copy holds the same bytes.
std::vector<std::string> Entries(int n) {
  std::mt19937 rng(42);
  std::vector<std::string> entries;
  for (int i = 0; i < n; ++i) {
    char date[16], time[16];
    std::snprintf(date, sizeof date, "%02u/%02u/%02u", static_cast<unsigned>(90 + rng() % 10),
                  static_cast<unsigned>(1 + rng() % 12), static_cast<unsigned>(1 + rng() % 28));
    std::snprintf(time, sizeof time, "%02u:%02u:00", static_cast<unsigned>(rng() % 24),
                  static_cast<unsigned>(rng() % 60));
    // Bodies long enough for a text of more than one copy block, so that a kill can fall between
    // two writes into the mail file.
    entries.push_back(Entry(date, time, "subject " + std::to_string(i),
                            {"body of " + std::to_string(i), std::string(400, 'x'), "more text"}));
  }
  return entries;
}

std::vector<std::string> SplitEntries(const std::string& text) {
  std::vector<std::string> entries;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t next = text.find("\r\nMAIL          (", start);
    next = next == std::string::npos ? text.size() : next + 2;
    entries.push_back(text.substr(start, next - start));
    start = next;
  }
  std::sort(entries.begin(), entries.end());
  return entries;
}

int Shell(const std::string& command) {
  const int status = std::system(command.c_str());
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

constexpr int kEntries = 3000;

class CrashSafetyTest : public ::testing::Test {
 protected:
  void SetUp() override {
#if defined(MBX_SANITIZED_BUILD)
    // The sanitizer runtime makes writes of its own, which the injected faults hit, and its leak
    // checker refuses to run under ptrace; the plain build runs these tests.
    GTEST_SKIP() << "strace's fault injection and tracing do not work with the sanitizer runtime";
#endif
    if (!HaveStrace()) GTEST_SKIP() << "strace is not installed";
    entries_ = Entries(kEntries);
    for (const std::string& e : entries_) original_ += e;
    sorted_entries_ = entries_;
    std::sort(sorted_entries_.begin(), sorted_entries_.end());
  }
  std::string Command(const TempDir& dir, const std::string& strace_options) {
    return "cd '" + dir.path() + "' && strace -f -o /dev/null " + strace_options + " " MBXORDER_BINARY
           " > /dev/null 2>&1 < /dev/null";
  }
  // After a kill, the mail file holds exactly its entries, or a complete redo file holds them
  // (the copy into the mail file was cut short); the next run leaves them in the mail file.
  // Returns what that run showed and left.
  testing::RunResult ExpectMailIntactAndSortable(const TempDir& dir, const std::string& moment) {
    EXPECT_TRUE(Exists(dir / "BOX.ML")) << moment;
    if (Exists(dir / "BOX.ml=")) {
      const std::string redo = ReadFile(dir / "BOX.ml=");
      std::int64_t text_size = 0, text_offset = 0;
      EXPECT_TRUE(RedoTextSize(redo, &text_size, &text_offset)) << moment;
      if (!RedoTextSize(redo, &text_size, &text_offset)) return {};
      // The mail file's bytes before the redo file's part are the sorted text's too.
      const std::string sorted = ReadFile(dir / "BOX.ML").substr(0, static_cast<std::size_t>(text_offset)) +
                                 redo.substr(0, static_cast<std::size_t>(text_size));
      EXPECT_TRUE(SplitEntries(sorted) == sorted_entries_) << moment;
    } else {
      EXPECT_TRUE(SplitEntries(ReadFile(dir / "BOX.ML")) == sorted_entries_) << moment;
    }
    const auto clean = testing::RunProgram(dir.path());
    EXPECT_EQ(clean.status, 0) << moment;
    EXPECT_TRUE(SplitEntries(ReadFile(dir / "BOX.ML")) == sorted_entries_) << moment;
    const std::string text = ReadFile(dir / "BOX.ML");
    EXPECT_EQ(text.size(), original_.size()) << moment;
    EXPECT_FALSE(Exists(dir / "BOX.ml=")) << moment;
    EXPECT_FALSE(Exists(dir / "BOX.ml_")) << moment;
    return clean;
  }

  // A run of `text` killed (or failed) at `moment`, and the run `after` it, held to the indexes a
  // fresh build writes (RunBothWays). Returns the killed run's status.
  int KillThenRecover(const std::string& text, const std::string& moment,
                      const std::function<testing::RunResult(const TempDir&)>& after) {
    TempDir dir;
    WriteFile(dir / "BOX.ML", text);
    const int killed = Shell(Command(dir, "-e inject=" + moment));
    testing::RunBothWays(dir.path(), moment, [&] { return after(dir).status; });
    return killed;
  }

  std::vector<std::string> entries_, sorted_entries_;
  std::string original_;
};

TEST_F(CrashSafetyTest, AKillAtAnyMomentLeavesTheMailWhole) {
  // pwrite64 1 and 2 are the first index update's, 3 and 4 the fresh indexes'; copy_file_range 1
  // and 2 copy the two blocks of the new text into the mail file; fsync 1 is the rewrite file's, 2 the directory's, 3 the mail file's, 4 the directory's
  // after the redo file goes; the rename makes the redo file; unlink 4 removes it.
  const std::vector<std::string> moments = {
      "rename:signal=KILL",          "unlink:signal=KILL",          "unlink:signal=KILL:when=2",
      "unlink:signal=KILL:when=3",   "unlink:signal=KILL:when=4",   "fsync:signal=KILL",
      "fsync:signal=KILL:when=2",    "fsync:signal=KILL:when=3",    "fsync:signal=KILL:when=4",
      "write:signal=KILL",           "write:signal=KILL:when=2",   "pwrite64:signal=KILL",
      "pwrite64:signal=KILL:when=2", "copy_file_range:signal=KILL", "copy_file_range:signal=KILL:when=2",
      "pwrite64:signal=KILL:when=3", "pwrite64:signal=KILL:when=4",
      "openat:signal=KILL:when=12",  "openat:signal=KILL:when=20",  "pread64:signal=KILL:when=6",
      "flock:signal=KILL",
  };

  for (const std::string& moment : moments) {
    const int status = KillThenRecover(original_, moment, [&](const TempDir& killed) {
      return ExpectMailIntactAndSortable(killed, moment);
    });
    EXPECT_EQ(status, 128 + SIGKILL) << moment;
  }
  // A killed run followed by another killed run, then a clean one.
  TempDir dir;
  WriteFile(dir / "BOX.ML", original_);
  Shell(Command(dir, "-e inject=copy_file_range:signal=KILL:when=2"));
  Shell(Command(dir, "-e inject=pwrite64:signal=KILL:when=1"));
  ExpectMailIntactAndSortable(dir, "twice");
}

// A text that grows when rewritten (lone CR line ends become CR LF: space is reserved first) and
// one that shrinks (NUL bytes go: the mail file is cut to its new length): killed at those steps
// and during the copy, the next run ends with what an uninterrupted run gives.
TEST_F(CrashSafetyTest, AKillWhileATextGrowsOrShrinksIsFinishedByTheNextRun) {
  for (const char* change : {"grows", "shrinks"}) {
    std::string text;
    for (const std::string& entry : entries_) {
      std::string e = entry;
      if (std::string(change) == "grows") {
        e.replace(e.find("\r\n"), 2, "\r");
      } else {
        e.insert(e.find("body"), std::string(3, '\0'));
      }
      text += e;
    }
    TempDir reference;
    WriteFile(reference / "BOX.ML", text);
    ASSERT_EQ(testing::RunProgram(reference.path()).status, 0) << change;
    const std::string expected = ReadFile(reference / "BOX.ML");
    ASSERT_NE(expected.size(), text.size()) << change;
    const std::string resize = std::string(change) == "grows" ? "fallocate" : "ftruncate";
    for (const std::string& moment : {resize + ":signal=KILL", std::string("copy_file_range:signal=KILL:when=2"),
                                      std::string("fsync:signal=KILL:when=3")}) {
      const int status = KillThenRecover(text, moment, [&](const TempDir& killed) {
        const auto clean = testing::RunProgram(killed.path());
        EXPECT_EQ(clean.status, 0) << change << " " << moment;
        EXPECT_TRUE(ReadFile(killed / "BOX.ML") == expected) << change << " " << moment;
        EXPECT_FALSE(Exists(killed / "BOX.ml=")) << change << " " << moment;
        return clean;
      });
      EXPECT_EQ(status, 128 + SIGKILL) << change << " " << moment;
    }
  }
  // No space for the longer text: 61 before anything changes, and the rewrite file is gone.
  std::string text;
  for (const std::string& entry : entries_) text += entry.substr(0, entry.find("\r\n")) + "\r" + entry.substr(entry.find("\r\n") + 2);
  TempDir dir;
  WriteFile(dir / "BOX.ML", text);
  EXPECT_EQ(KillThenRecover(text, "fallocate:error=ENOSPC", [](const TempDir& full) {
              return testing::RunProgram(full.path());
            }),
            61);
  EXPECT_EQ(Shell(Command(dir, "-e inject=fallocate:error=ENOSPC")), 61);
  EXPECT_TRUE(ReadFile(dir / "BOX.ML") == text);
  EXPECT_FALSE(Exists(dir / "BOX.ml_"));
  EXPECT_FALSE(Exists(dir / "BOX.ml="));
  EXPECT_TRUE(Exists(dir / "BOX.v$$"));
}

TEST_F(CrashSafetyTest, AnInterruptedCopyIsFinishedOnlyForTheFileItWasMadeFor) {
  const std::string late = Entry("99/12/31", "00:00:00", "written after the crash");
  const struct {
    const char* name;
    std::function<void(const TempDir&)> change;
  } cases[] = {
      {"appended", [&](const TempDir& dir) {
         std::ofstream out(dir / "BOX.ML", std::ios::app | std::ios::binary);
         out << late << std::string(original_.size(), 'x');
       }},
      {"replaced by another file", [&](const TempDir& dir) {
         WriteFile(dir / "other", original_);
         std::rename((dir / "other").c_str(), (dir / "BOX.ML").c_str());
       }},
  };
  for (const auto& c : cases) {
    const int killed = KillThenRecover(original_, "copy_file_range:signal=KILL:when=2", [&](const TempDir& dir) {
      EXPECT_TRUE(Exists(dir / "BOX.ml=")) << c.name;
      const std::string redo = ReadFile(dir / "BOX.ml=");
      c.change(dir);
      const std::string mail = ReadFile(dir / "BOX.ML");
      const auto refused = testing::RunProgram(dir.path());
      EXPECT_EQ(refused.status, 70) << c.name;
      EXPECT_EQ(ReadFile(dir / "BOX.ml="), redo) << c.name;
      EXPECT_EQ(ReadFile(dir / "BOX.ML"), mail) << c.name;
      return refused;
    });
    EXPECT_EQ(killed, 128 + SIGKILL) << c.name;
  }
}

// The redo file of a mail file reached through a link lies beside the link's target, so that a run
// through the target's own name finds an interrupted copy and finishes it instead of sorting the
// half-copied text.
TEST_F(CrashSafetyTest, AnInterruptedCopyThroughALinkIsFoundThroughTheTarget) {
  TempDir links, targets;
  WriteFile(targets / "real.ml", original_);
  ASSERT_EQ(symlink((targets / "real.ml").c_str(), (links / "x.ml").c_str()), 0);
  EXPECT_EQ(Shell(Command(links, "-e inject=copy_file_range:signal=KILL:when=2")), 128 + SIGKILL);
  EXPECT_TRUE(Exists(targets / "real.ml=")) << "the redo file is beside the target";
  EXPECT_FALSE(Exists(links / "x.ml="));
  ASSERT_NE(ReadFile(targets / "real.ml"), original_) << "the kill came after the copy began";
  const auto run = testing::RunProgram(targets.path());
  EXPECT_EQ(run.status, 0);
  EXPECT_TRUE(SplitEntries(ReadFile(targets / "real.ml")) == sorted_entries_);
  EXPECT_FALSE(Exists(targets / "real.ml="));
  EXPECT_FALSE(Exists(targets / "real.ml_"));
  EXPECT_EQ(testing::RunProgram(links.path()).status, 0);
  EXPECT_TRUE(S_ISLNK(testing::StatOf(links / "x.ml", false).st_mode));
  EXPECT_TRUE(Exists(links / "x.v$$")) << "the indexes stay beside the name listed";
}

TEST_F(CrashSafetyTest, TheRewriteIsSyncedBeforeTheRenameAndTheDirectoryAfter) {
  TempDir dir;
  WriteFile(dir / "BOX.ML", original_);
  const std::string log = dir.path() + ".trace";
  ASSERT_EQ(Shell("cd '" + dir.path() + "' && strace -f -o '" + log +
                  "' -e trace=openat,write,pwrite64,copy_file_range,fsync,fdatasync,rename,renameat,renameat2,unlink,unlinkat " +
                  MBXORDER_BINARY + " > /dev/null 2>&1"), 0);
  const std::string trace = ReadFile(log);
  std::remove(log.c_str());
  std::smatch m;
  ASSERT_TRUE(std::regex_search(trace, m, std::regex(R"(openat\([^,]*, "BOX\.ml_", [^)]*O_CREAT[^)]*\) = (\d+))")));
  const std::string fd = m[1];
  const auto opened = static_cast<std::size_t>(m.position(0));
  const auto synced = trace.find("fsync(" + fd + ")", opened);
  const auto renamed = trace.find("rename(\"BOX.ml_\", \"BOX.ml=\")");
  ASSERT_NE(synced, std::string::npos);
  ASSERT_NE(renamed, std::string::npos);
  EXPECT_LT(synced, renamed);
  const std::regex directory(R"(openat\([^,]*, "\.", O_RDONLY[^)]*O_DIRECTORY[^)]*\) = (\d+))");
  ASSERT_TRUE(std::regex_search(trace.cbegin() + static_cast<std::ptrdiff_t>(renamed), trace.cend(), m, directory));
  const std::string dir_fd = m[1];
  const auto dir_synced = trace.find("fsync(" + dir_fd + ")", renamed);
  ASSERT_NE(dir_synced, std::string::npos);
  // The copy into the mail file comes after that, and is synced before the redo file goes.
  ASSERT_TRUE(std::regex_search(trace, m, std::regex(R"(openat\([^,]*, "BOX\.ML", O_RDWR[^)]*\) = (\d+))")));
  const std::string mail_fd = m[1];
  const auto mail_synced = trace.find("fsync(" + mail_fd + ")", dir_synced);
  const auto removed = trace.find("unlink(\"BOX.ml=\")");
  ASSERT_NE(mail_synced, std::string::npos);
  ASSERT_NE(removed, std::string::npos);
  EXPECT_LT(mail_synced, removed);
  EXPECT_LT(trace.find("], " + mail_fd + ", [", trace.find("copy_file_range(", dir_synced)), mail_synced);
  // The mail file itself is never unlinked nor renamed over.
  EXPECT_EQ(trace.find("unlink(\"BOX.ML\")"), std::string::npos);
  EXPECT_EQ(trace.find("unlinkat(AT_FDCWD, \"BOX.ML\""), std::string::npos);
  EXPECT_EQ(trace.find("\"BOX.ML\")"), std::string::npos);
}

TEST_F(CrashSafetyTest, AFullDiskIsFatalErrorSixtyOneAndKeepsTheMail) {
  for (const char* how : {"limit", "inject"}) {
    TempDir dir;
    WriteFile(dir / "BOX.ML", original_);
    int status;
    if (std::string(how) == "limit") {
      const pid_t pid = fork();
      if (pid == 0) {
        signal(SIGXFSZ, SIG_IGN);
        struct rlimit limit = {original_.size() / 2, original_.size() / 2};
        setrlimit(RLIMIT_FSIZE, &limit);
        if (chdir(dir.path().c_str()) != 0) _exit(120);
        freopen("/dev/null", "w", stdout);
        execl(MBXORDER_BINARY, MBXORDER_BINARY, static_cast<char*>(nullptr));
        _exit(121);
      }
      int wait_status = 0;
      waitpid(pid, &wait_status, 0);
      status = WIFEXITED(wait_status) ? WEXITSTATUS(wait_status) : -1;
    } else {
      // Every write from the second on fails: the rewrite file's second block (the progress text
      // has nowhere to go, standard output being the null device).
      status = Shell(Command(dir, "-e inject=write:error=ENOSPC:when=2+"));
      KillThenRecover(original_, "write:error=ENOSPC:when=2+", [](const TempDir& full) {
        return testing::RunProgram(full.path());
      });
    }
    EXPECT_EQ(status, 61) << how;
    EXPECT_TRUE(ReadFile(dir / "BOX.ML") == original_) << how;
    EXPECT_EQ(testing::RunProgram(dir.path()).status, 0) << how;
    EXPECT_TRUE(SplitEntries(ReadFile(dir / "BOX.ML")) == sorted_entries_) << how;
  }
}

}  // namespace
}  // namespace mbx
