// The mail survives a process killed at any moment of its treatment, a full disk, and every
// replacement is durable: checked with real kills and real faults (strace's syscall injection and
// a file-size limit) on a mailbox of a few thousand entries.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>

#include <random>
#include <regex>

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
    entries.push_back(Entry(date, time, "subject " + std::to_string(i), {"body of " + std::to_string(i), "more text"}));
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

class CrashSafetyTest : public ::testing::Test {
 protected:
  void SetUp() override {
#if defined(MBX_SANITIZED_BUILD)
    // The sanitizer runtime makes writes of its own, which the injected faults hit, and its leak
    // checker refuses to run under ptrace; the plain build runs these tests.
    GTEST_SKIP() << "strace's fault injection and tracing do not work with the sanitizer runtime";
#endif
    if (!HaveStrace()) GTEST_SKIP() << "strace is not installed";
    entries_ = Entries(3000);
    for (const std::string& e : entries_) original_ += e;
    sorted_entries_ = entries_;
    std::sort(sorted_entries_.begin(), sorted_entries_.end());
  }
  std::string Command(const TempDir& dir, const std::string& strace_options) {
    return "cd '" + dir.path() + "' && strace -f -o /dev/null " + strace_options + " " + MBXORDER_BINARY +
           " > /dev/null 2>&1 < /dev/null";
  }
  void ExpectMailIntactAndSortable(const TempDir& dir, const std::string& moment) {
    ASSERT_TRUE(Exists(dir / "BOX.ML")) << moment;
    EXPECT_TRUE(SplitEntries(ReadFile(dir / "BOX.ML")) == sorted_entries_) << moment;
    const auto clean = testing::RunProgram(dir.path());
    EXPECT_EQ(clean.status, 0) << moment;
    EXPECT_TRUE(SplitEntries(ReadFile(dir / "BOX.ML")) == sorted_entries_) << moment;
    const std::string text = ReadFile(dir / "BOX.ML");
    EXPECT_EQ(text.size(), original_.size()) << moment;
  }

  std::vector<std::string> entries_, sorted_entries_;
  std::string original_;
};

TEST_F(CrashSafetyTest, AKillAtAnyMomentLeavesTheMailWhole) {
  const std::vector<std::string> moments = {
      "rename:signal=KILL",          "unlink:signal=KILL",          "unlink:signal=KILL:when=2",
      "unlink:signal=KILL:when=3",   "fsync:signal=KILL",           "fsync:signal=KILL:when=2",
      "write:signal=KILL:when=5",    "write:signal=KILL:when=40",   "pwrite64:signal=KILL",
      "pwrite64:signal=KILL:when=2", "openat:signal=KILL:when=12",  "openat:signal=KILL:when=20",
      "pread64:signal=KILL:when=6", "flock:signal=KILL",
  };
  for (const std::string& moment : moments) {
    TempDir dir;
    WriteFile(dir / "BOX.ML", original_);
    EXPECT_EQ(Shell(Command(dir, "-e inject=" + moment)), 128 + SIGKILL) << moment;
    ExpectMailIntactAndSortable(dir, moment);
  }
  // A killed run followed by another killed run, then a clean one.
  TempDir dir;
  WriteFile(dir / "BOX.ML", original_);
  Shell(Command(dir, "-e inject=rename:signal=KILL"));
  Shell(Command(dir, "-e inject=fsync:signal=KILL"));
  ExpectMailIntactAndSortable(dir, "twice");
}

TEST_F(CrashSafetyTest, TheRewriteIsSyncedBeforeTheRenameAndTheDirectoryAfter) {
  TempDir dir;
  WriteFile(dir / "BOX.ML", original_);
  const std::string log = dir.path() + ".trace";
  ASSERT_EQ(Shell("cd '" + dir.path() + "' && strace -f -o '" + log +
                  "' -e trace=openat,write,fsync,fdatasync,rename,renameat,renameat2,unlink,unlinkat " +
                  MBXORDER_BINARY + " > /dev/null 2>&1"), 0);
  const std::string trace = ReadFile(log);
  std::remove(log.c_str());
  std::smatch m;
  ASSERT_TRUE(std::regex_search(trace, m, std::regex(R"(openat\([^,]*, "BOX\.ml_", [^)]*O_CREAT[^)]*\) = (\d+))")));
  const std::string fd = m[1];
  const auto opened = static_cast<std::size_t>(m.position(0));
  const auto synced = trace.find("fsync(" + fd + ")", opened);
  const auto renamed = trace.find("rename(\"BOX.ml_\", \"BOX.ML\")");
  ASSERT_NE(synced, std::string::npos);
  ASSERT_NE(renamed, std::string::npos);
  EXPECT_LT(synced, renamed);
  ASSERT_TRUE(std::regex_search(trace.cbegin() + static_cast<std::ptrdiff_t>(renamed), trace.cend(), m,
                                std::regex(R"(openat\([^,]*, "\.", O_RDONLY[^)]*O_DIRECTORY[^)]*\) = (\d+))")));
  const std::string dir_fd = m[1];
  EXPECT_NE(trace.find("fsync(" + dir_fd + ")", renamed), std::string::npos);
  // The mail file itself is never unlinked.
  EXPECT_EQ(trace.find("unlink(\"BOX.ML\")"), std::string::npos);
  EXPECT_EQ(trace.find("unlinkat(AT_FDCWD, \"BOX.ML\""), std::string::npos);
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
      // Every write from the third on fails: the console's are ignored, the rewrite file's are not.
      status = Shell(Command(dir, "-e inject=write:error=ENOSPC:when=3+"));
    }
    EXPECT_EQ(status, 61) << how;
    EXPECT_TRUE(ReadFile(dir / "BOX.ML") == original_) << how;
    EXPECT_EQ(testing::RunProgram(dir.path()).status, 0) << how;
    EXPECT_TRUE(SplitEntries(ReadFile(dir / "BOX.ML")) == sorted_entries_) << how;
  }
}

}  // namespace
}  // namespace mbx
