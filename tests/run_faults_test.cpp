// Failures of the calls that look at names, set modes and owners and list directories; the
// terminal's interrupt and quit signals, which end a run as a kill does; and a mail file swapped
// during the run for a twin with the same size and modification time. The signals and the twin are
// POSIX's: on Windows a run keeps its mail file from being renamed over.
#include <gtest/gtest.h>
#if !defined(_WIN32)
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "fault_file_system.h"
#include "ordering/order_mail_files.h"
#include "run_fixture.h"
#include "test_support.h"

namespace mbx {
namespace {

using testing::Entry;
using testing::Exists;
using testing::FaultFileSystem;
using testing::ReadFile;
using testing::StringSink;
using testing::TempDir;
using testing::WriteFile;

// One failed call and what the run must end with: the exit status, and the mail file holding its
// old text (a stop before the replacement) or its new one (a stop while indexing it afresh).
struct FailedCall {
  const char* name;
  const char* operation;
  const char* fragment;
  int error;
  int nth;
  int status;
  bool sorted_after;
  bool read_only_index = false;  // an empty offset index without the owner's write bit is there
};

class RunFaultsTest : public testing::RunFixture<> {
 protected:
  // Runs over a seam failing the call `c` names, from a fresh unsorted mail file.
  void ExpectRunEndsAs(const FailedCall& c) {
    for (const char* name : {"INBOX.ML", "INBOX.v$$", "INBOX.t$$", "INBOX.ml_", "INBOX.ml="}) testing::RemoveFile(name);
    WriteFile("INBOX.ML", unsorted_);
    if (c.read_only_index) {
      WriteFile("INBOX.v$$", "");
      testing::MakeWritable("INBOX.v$$", false);
    }
    FaultFileSystem fs;
    fs.FailOn(c.operation, c.fragment, c.error, c.nth);
    EXPECT_EQ(Run(fs), c.status) << c.name;
    EXPECT_EQ(ReadFile("INBOX.ML"), c.sorted_after ? sorted_ : unsorted_) << c.name;
    // Neither the rewrite nor a redo file outlives a stop before or after the replacement.
    EXPECT_FALSE(Exists("INBOX.ml_")) << c.name;
    EXPECT_FALSE(Exists("INBOX.ml=")) << c.name;
    // The failure was the one asked for, not some other call's.
    const std::string call = std::string(c.operation) + " ";
    int seen = 0;
    for (const std::string& entry : fs.log) {
      if (entry.starts_with(call) && entry.find(c.fragment) != std::string::npos) ++seen;
    }
    EXPECT_GE(seen, c.nth) << c.name;
  }

  const std::string c_ = Entry("98/03/17", "08:00:00", "C", {"c body"});
  const std::string a_ = Entry("98/03/15", "08:00:00", "A", {"a body", "a more"});
  const std::string b_ = Entry("98/03/16", "08:00:00", "B", {"b body"});
  const std::string unsorted_ = c_ + a_ + b_;
  const std::string sorted_ = a_ + b_ + c_;
};

TEST_F(RunFaultsTest, AFailedLookAtANameStopsTheRunOnlyWhereTheKindOfAFileIsChecked) {
  const FailedCall cases[] = {
      // The first look at each companion name only picks its spelling; the second checks that no
      // device or FIFO stands there, and a failure of that stops the run.
      {"offset index kind", "PathStatus", ".v$$", EACCES, 2, 75, false},
      {"redo file kind", "PathStatus", ".ml=", EIO, 2, 57, false},
      // Just before the rewrite file is made: the fourth look at its name.
      {"rewrite file kind", "PathStatus", ".ml_", EIO, 4, 57, false},
      // A failed look at the mail file's own name leaves its spelling as found; the open decides.
      {"mail file spelling", "PathStatus", "INBOX.ML", EACCES, 1, 0, true},
      {"index spelling", "PathStatus", ".t$$", EIO, 1, 0, true},
  };
  for (const auto& c : cases) ExpectRunEndsAs(c);
}

TEST_F(RunFaultsTest, AFailedChangeOfModeStopsTheRunAndKeepsTheMail) {
  const FailedCall cases[] = {
      {"new offset index", "ChangeMode", ".v$$", EPERM, 1, 75, false},
      {"new title index", "ChangeMode", ".t$$", EIO, 1, 57, false},
      {"new rewrite file", "ChangeMode", ".ml_", EPERM, 1, 75, false},
      {"new rewrite file, I/O", "ChangeMode", ".ml_", EIO, 1, 57, false},
      // The write bit given back to an index an earlier version left read-only.
      {"read-only index", "ChangeMode", ".v$$", EACCES, 1, 75, false, true},
      // The indexes of the new text: the mail file has it already.
      {"index of the new text", "ChangeMode", ".t$$", EIO, 2, 57, true},
  };
  for (const auto& c : cases) ExpectRunEndsAs(c);
}

TEST_F(RunFaultsTest, AFailedChangeOfOwnerStopsTheRunAndKeepsTheMail) {
  if (!RealFileSystem().RunningAsRoot()) GTEST_SKIP() << "only a run as root gives its new files the mail file's owner";
  const FailedCall cases[] = {
      {"new offset index", "ChangeOwner", ".v$$", EPERM, 1, 75, false},
      {"new title index", "ChangeOwner", ".t$$", EIO, 1, 57, false},
      {"new rewrite file", "ChangeOwner", ".ml_", EPERM, 1, 75, false},
      {"new rewrite file, I/O", "ChangeOwner", ".ml_", EIO, 1, 57, false},
      {"index of the new text", "ChangeOwner", ".v$$", EPERM, 2, 75, true},
  };
  for (const auto& c : cases) ExpectRunEndsAs(c);
}

TEST_F(RunFaultsTest, AFailedListingFindsNoMailFileButOnlyDelaysTheSpellingOfACompanion) {
  const FailedCall cases[] = {
      // The search for *.ml: a directory that cannot be listed holds no match.
      {"search, refused", "ListDirectory", ".", EACCES, 1, 64, false},
      {"search, I/O", "ListDirectory", ".", EIO, 1, 64, false},
      // Looking for another spelling of a companion that is not there: the name as wanted is used.
      {"companion spelling", "ListDirectory", ".", EIO, 2, 0, true},
  };
  for (const auto& c : cases) ExpectRunEndsAs(c);
  // A search that found nothing made nothing.
  std::remove("INBOX.v$$");
  std::remove("INBOX.t$$");
  FaultFileSystem fs;
  fs.FailOn("ListDirectory", ".", EACCES, 1);
  EXPECT_EQ(Run(fs), 64);
  EXPECT_EQ(testing::DirectoryNames("."), std::vector<std::string>{"INBOX.ML"});
}

#if !defined(_WIN32)
struct Started {
  pid_t pid = -1;
  int output = -1;  // the read end of its standard output
};

// The built program with standard output to a pipe, in `dir`, with SIGINT and SIGQUIT unblocked
// and at their defaults whatever this process inherited, or with `ignored` set to be ignored, as
// nohup and a shell's background jobs start a program.
Started StartProgram(const std::string& dir, bool ignored) {
  int fds[2];
  if (pipe(fds) != 0) return {};
  const pid_t pid = fork();
  if (pid == 0) {
    dup2(fds[1], 1);
    close(fds[0]);
    close(fds[1]);
    const int null_fd = open("/dev/null", O_RDONLY);
    dup2(null_fd, 0);
    signal(SIGINT, ignored ? SIG_IGN : SIG_DFL);
    signal(SIGQUIT, ignored ? SIG_IGN : SIG_DFL);
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGQUIT);
    sigprocmask(SIG_UNBLOCK, &signals, nullptr);
    // Core files allowed as far as they may be, so that one the program leaves would show.
    struct rlimit core {};
    getrlimit(RLIMIT_CORE, &core);
    core.rlim_cur = core.rlim_max;
    setrlimit(RLIMIT_CORE, &core);
    if (chdir(dir.c_str()) != 0) _exit(120);
    alarm(120);
    execl(MBXORDER_BINARY, MBXORDER_BINARY, "--progress", static_cast<char*>(nullptr));
    _exit(121);
  }
  close(fds[1]);
  return {pid, fds[0]};
}

// `count` entries with distinct times, in order.
std::vector<std::string> EntriesInOrder(int count, const std::string& box) {
  std::vector<std::string> entries;
  for (int k = 0; k < count; ++k) {
    char time[16];
    std::snprintf(time, sizeof time, "%02d:%02d:%02d", k / 3600, k / 60 % 60, k % 60);
    entries.push_back(Entry("98/03/15", time, box + " " + std::to_string(k), {"body of " + std::to_string(k)}));
  }
  return entries;
}

// A break ends a run at once, wherever it is, as a kill does; the next run finishes the work with
// every entry. A break ignored when the program started stays ignored.
TEST(RunSignals, InterruptAndQuitEndARunAndTheNextRunFinishesIt) {
  constexpr int kEntries = 5000;
  const std::vector<std::string> boxes = {"ONE", "TWO", "THREE"};
  std::vector<std::string> shuffled, sorted;
  for (const std::string& box : boxes) {
    const std::vector<std::string> entries = EntriesInOrder(kEntries, box);
    std::string in_order, out_of_order;
    for (int k = 0; k < kEntries; ++k) {
      in_order += entries[static_cast<std::size_t>(k)];
      // 7919 is prime to 5000: every entry once, far from its place.
      out_of_order += entries[static_cast<std::size_t>(k * 7919 % kEntries)];
    }
    shuffled.push_back(out_of_order);
    sorted.push_back(in_order);
  }
  // Each file's sort writes some 200 MiB of progress text: the signals reach the first file's
  // index update, its sort, and the second file's sort.
  const struct {
    int signal_number;
    std::size_t after_bytes;
    bool ignored;
  } cases[] = {
      {SIGINT, 1, false}, {SIGQUIT, 64 << 20, false}, {SIGINT, 300 << 20, false}, {SIGQUIT, 300 << 20, false},
      {SIGINT, 1, true},  {SIGQUIT, 64 << 20, true},
  };
  for (const auto& c : cases) {
    const std::string name = std::string(strsignal(c.signal_number)) + " after " + std::to_string(c.after_bytes) +
                             (c.ignored ? ", ignored" : "");
    TempDir dir;
    for (std::size_t i = 0; i < boxes.size(); ++i) WriteFile(dir / (boxes[i] + ".ML"), shuffled[i]);
    const Started child = StartProgram(dir.path(), c.ignored);
    ASSERT_GT(child.pid, 0);
    std::vector<char> buffer(1 << 20);
    std::size_t read_so_far = 0;
    bool sent = false;
    long n;
    while ((n = read(child.output, buffer.data(), read_so_far == 0 ? 1 : buffer.size())) > 0) {
      read_so_far += static_cast<std::size_t>(n);
      if (!sent && read_so_far >= c.after_bytes) {
        ASSERT_EQ(kill(child.pid, c.signal_number), 0);
        sent = true;
      }
    }
    close(child.output);
    int wait_status = 0;
    ASSERT_EQ(waitpid(child.pid, &wait_status, 0), child.pid);
    ASSERT_TRUE(sent) << name;
    if (c.ignored) {
      ASSERT_TRUE(WIFEXITED(wait_status)) << name;
      EXPECT_EQ(WEXITSTATUS(wait_status), 0) << name;
    } else {
      ASSERT_TRUE(WIFSIGNALED(wait_status)) << name << ": the run was not ended by the signal";
      EXPECT_EQ(WTERMSIG(wait_status), c.signal_number) << name;
      EXPECT_FALSE(WCOREDUMP(wait_status)) << name;
      EXPECT_LT(read_so_far, 3 * (150u << 20)) << name << ": the run went on";
      // The next run finishes what the broken one left.
      EXPECT_EQ(testing::RunProgram(dir.path(), {"-q"}).status, 0) << name;
    }
    for (std::size_t i = 0; i < boxes.size(); ++i) {
      EXPECT_TRUE(ReadFile(dir / (boxes[i] + ".ML")) == sorted[i]) << name << ": " << boxes[i] << " is not sorted";
      EXPECT_EQ(ReadFile(dir / (boxes[i] + ".v$$")).size(), 4u * kEntries) << name << ": " << boxes[i];
    }
    EXPECT_FALSE(Exists(dir / "core")) << name;
  }
}

TEST_F(RunFaultsTest, AMailFileSwappedForATwinWithTheSameSizeAndTimeStopsTheRun) {
  WriteFile("INBOX.ML", unsorted_);
  struct stat twin {};
  FaultFileSystem fs;
  // Once the rewrite file is written, before it is synced: a file of the same bytes and the same
  // modification time takes the mail file's name. Only the inode tells them apart.
  fs.Before("Sync", ".ml_", [&] {
    WriteFile("INBOX.twin", unsorted_);
    struct stat mail;
    ASSERT_EQ(stat("INBOX.ML", &mail), 0);
    const struct timespec times[2] = {mail.st_atim, mail.st_mtim};
    ASSERT_EQ(utimensat(AT_FDCWD, "INBOX.twin", times, 0), 0);
    ASSERT_EQ(stat("INBOX.twin", &twin), 0);
    ASSERT_EQ(twin.st_size, mail.st_size);
    ASSERT_EQ(twin.st_mtim.tv_sec, mail.st_mtim.tv_sec);
    ASSERT_EQ(twin.st_mtim.tv_nsec, mail.st_mtim.tv_nsec);
    ASSERT_EQ(twin.st_dev, mail.st_dev);
    ASSERT_NE(twin.st_ino, mail.st_ino);
    ASSERT_EQ(rename("INBOX.twin", "INBOX.ML"), 0);
  });
  EXPECT_EQ(Run(fs), 70);
  ASSERT_NE(twin.st_ino, 0u) << "the swap was never made";

  // The file now at the name is the twin, as it was put there.
  struct stat now;
  ASSERT_EQ(stat("INBOX.ML", &now), 0);
  EXPECT_EQ(now.st_ino, twin.st_ino);
  EXPECT_EQ(now.st_size, twin.st_size);
  EXPECT_EQ(now.st_mtim.tv_sec, twin.st_mtim.tv_sec);
  EXPECT_EQ(now.st_mtim.tv_nsec, twin.st_mtim.tv_nsec);
  EXPECT_EQ(ReadFile("INBOX.ML"), unsorted_);
  // Nothing of the replacement was begun: the indexes stay, the rewrite file went.
  EXPECT_TRUE(Exists("INBOX.v$$"));
  EXPECT_TRUE(Exists("INBOX.t$$"));
  EXPECT_FALSE(Exists("INBOX.ml_"));
  EXPECT_FALSE(Exists("INBOX.ml="));
}

// Another process puts a file of its own at the rewrite file's name before the rename, or at the
// redo file's name before its removal: the run renames and removes only the files it made or
// read, stops with 70, and leaves the other file as it was.
TEST_F(RunFaultsTest, ARunRenamesAndRemovesOnlyItsOwnRewriteAndRedoFiles) {
  const struct {
    const char* name;
    const char* operation;  // the call before which another file takes the name
    const char* fragment;
    const char* swapped;    // the name
    bool sorted_after;      // the copy was made before
  } cases[] = {
      // (The calls just before the rename and the removal: the indexes' removal, the copy's sync.)
      {"the rewrite file, before it becomes the redo file", "Remove", "INBOX.t$$", "INBOX.ml_", false},
      {"the redo file, before its removal", "Sync", "INBOX.ML", "INBOX.ml=", true},
  };
  for (const auto& c : cases) {
    for (const char* name : {"INBOX.ML", "INBOX.v$$", "INBOX.t$$", "INBOX.ml_", "INBOX.ml="}) testing::RemoveFile(name);
    WriteFile("INBOX.ML", unsorted_);
    FaultFileSystem fs;
    bool swapped = false;
    fs.Before(c.operation, c.fragment, [&] {
      if (swapped) return;
      swapped = true;
      // Made while the run's file still exists, so that it cannot get that file's inode again.
      WriteFile("other", "another process's file");
      ASSERT_EQ(std::rename("other", c.swapped), 0) << c.name;
    });
    EXPECT_EQ(Run(fs), 70) << c.name;
    EXPECT_TRUE(swapped) << c.name;
    EXPECT_EQ(ReadFile(c.swapped), "another process's file") << c.name;
    EXPECT_EQ(ReadFile("INBOX.ML"), c.sorted_after ? sorted_ : unsorted_) << c.name;
  }
}
#endif  // !_WIN32

}  // namespace
}  // namespace mbx
