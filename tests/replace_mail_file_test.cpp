// The mail file is rewritten in place under its lock: a writer that waits for the lock appends to
// the sorted text, and everything that belongs to the file rather than to its name stays.
#include "mailorder/replace_mail_file.h"

#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/xattr.h>

#include <chrono>
#include <cstring>
#include <sstream>
#include <tuple>
#include <thread>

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

constexpr int kNobody = 65534;
const std::string kLate = Entry("99/01/01", "00:00:00", "late");
const std::string kEarly = Entry("90/01/01", "00:00:00", "early");

TEST(RedoTrailer, RoundTripsAndRejectsWhatIsNoTrailer) {
  const RedoRecord record{0x0102030405060708u, 42, 1000, 1234};
  const std::string bytes = EncodeRedoTrailer(record);
  ASSERT_EQ(bytes.size(), kRedoTrailerSize);
  RedoRecord back;
  ASSERT_TRUE(DecodeRedoTrailer(bytes, &back));
  EXPECT_EQ(back.device, record.device);
  EXPECT_EQ(back.inode, record.inode);
  EXPECT_EQ(back.length_before, record.length_before);
  EXPECT_EQ(back.length_after, record.length_after);
  std::string damaged = bytes;
  damaged[3] = 'x';
  EXPECT_FALSE(DecodeRedoTrailer(damaged, &back));
  EXPECT_FALSE(DecodeRedoTrailer(bytes.substr(1), &back));
}

TEST(InPlace, AWriterWaitingForTheLockAppendsToTheSortedText) {
  TempDir dir;
  std::string text;
  for (int i = 0; i < 6000; ++i) {
    char date[16];
    std::snprintf(date, sizeof date, "%02d/%02d/%02d", 90 + (i * 7) % 9, 1 + (i * 5) % 12, 1 + (i * 3) % 28);
    text += Entry(date, "12:00:00", std::to_string(i));
  }
  WriteFile(dir / "BOX.ML", text);
  // The run's progress goes to a pipe that is not read yet: once it is full, the run waits there,
  // holding the lock.
  int progress[2];
  ASSERT_EQ(pipe(progress), 0);
  const pid_t run = fork();
  ASSERT_GE(run, 0);
  if (run == 0) {
    if (chdir(dir.path().c_str()) != 0) _exit(120);
    dup2(progress[1], 1);
    close(progress[0]);
    close(progress[1]);
    execl(MBXORDER_BINARY, MBXORDER_BINARY, static_cast<char*>(nullptr));
    _exit(121);
  }
  close(progress[1]);
  // Wait until the run holds the lock, as the kernel's list of locks shows (a probe by flock
  // could itself keep the run from locking).
  const std::string inode = ":" + std::to_string(StatOf(dir / "BOX.ML").st_ino) + " ";
  // Whether the kernel lists a lock on the mail file, held or (with "->") waited for.
  const auto listed = [&](bool waiting) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < end) {
      std::istringstream locks(ReadFile("/proc/locks"));
      for (std::string line; std::getline(locks, line);) {
        if (line.find("FLOCK") != std::string::npos && line.find(inode) != std::string::npos &&
            (line.find("->") != std::string::npos) == waiting) {
          return true;
        }
      }
    }
    return false;
  };
  ASSERT_TRUE(listed(false)) << "the run never held the lock";
  const std::string appended = Entry("80/01/01", "00:00:00", "appended while the run held the lock");
  const pid_t writer = fork();
  ASSERT_GE(writer, 0);
  if (writer == 0) {
    const int fd = open((dir / "BOX.ML").c_str(), O_WRONLY | O_APPEND);
    if (flock(fd, LOCK_EX) != 0) _exit(1);  // waits for the run
    const bool written = write(fd, appended.data(), appended.size()) == static_cast<ssize_t>(appended.size());
    _exit(written ? 0 : 1);
  }
  EXPECT_TRUE(listed(true)) << "the writer never waited for the lock";
  char buffer[65536];
  while (read(progress[0], buffer, sizeof buffer) > 0) {
  }
  close(progress[0]);
  int status = 0;
  waitpid(run, &status, 0);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  waitpid(writer, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  const std::string after = ReadFile(dir / "BOX.ML");
  EXPECT_EQ(after.size(), text.size() + appended.size());
  EXPECT_TRUE(after.ends_with(appended));
  EXPECT_EQ(ReadFile(dir / "BOX.v$$").size(), 6000u * 4) << "the sorted text was indexed before the lock was released";
}

// A POSIX access ACL as the kernel stores it: owner rw, user 1234 r, group r, mask r, other r.
std::string AccessAcl() {
  std::string acl;
  auto put16 = [&](unsigned v) { acl += static_cast<char>(v & 0xFF), acl += static_cast<char>(v >> 8); };
  auto put32 = [&](unsigned v) { put16(v & 0xFFFF), put16(v >> 16); };
  put32(2);
  for (const auto& [tag, perm, id] : std::vector<std::tuple<unsigned, unsigned, unsigned>>{
           {0x01, 6, 0xFFFFFFFF}, {0x02, 4, 1234}, {0x04, 4, 0xFFFFFFFF}, {0x10, 4, 0xFFFFFFFF}, {0x20, 4, 0xFFFFFFFF}}) {
    put16(tag), put16(perm), put32(id);
  }
  return acl;
}

std::string Attribute(const std::string& path, const char* name) {
  char value[256];
  const ssize_t n = getxattr(path.c_str(), name, value, sizeof value);
  return n < 0 ? "" : std::string(value, static_cast<std::size_t>(n));
}

TEST(InPlace, WhatBelongsToTheFileStays) {
  TempDir dir;
  WriteFile(dir / "BOX.ML", kLate + kEarly);
  ASSERT_EQ(link((dir / "BOX.ML").c_str(), (dir / "other name").c_str()), 0);
  const bool root = geteuid() == 0;
  if (root) {
    ASSERT_EQ(chown((dir / "BOX.ML").c_str(), 4321, 4322), 0);
  }
  ASSERT_EQ(chmod((dir / "BOX.ML").c_str(), 02640), 0);
  ASSERT_EQ(setxattr((dir / "BOX.ML").c_str(), "user.note", "kept", 4, 0), 0);
  const std::string acl = AccessAcl();
  const bool has_acl = setxattr((dir / "BOX.ML").c_str(), "system.posix_acl_access", acl.data(), acl.size(), 0) == 0;
  const struct stat before = StatOf(dir / "BOX.ML");
  ASSERT_EQ(RunProgram(dir.path()).status, 0);
  const struct stat after = StatOf(dir / "BOX.ML");
  EXPECT_EQ(ReadFile(dir / "BOX.ML"), kEarly + kLate);
  EXPECT_EQ(ReadFile(dir / "other name"), kEarly + kLate) << "the hard link sees the sorted text";
  EXPECT_EQ(after.st_ino, before.st_ino);
  EXPECT_EQ(after.st_nlink, 2u);
  EXPECT_EQ(after.st_uid, before.st_uid);
  EXPECT_EQ(after.st_gid, before.st_gid);
  EXPECT_EQ(after.st_mode, before.st_mode);
  EXPECT_EQ(Attribute(dir / "BOX.ML", "user.note"), "kept");
  if (has_acl) {
    EXPECT_EQ(Attribute(dir / "BOX.ML", "system.posix_acl_access"), acl);
  } else {
    ADD_FAILURE() << "this file system takes no ACL: " << std::strerror(errno);
  }

  // A symbolic link stays a link, and its target is sorted.
  TempDir linked;
  WriteFile(linked / "target.txt", kLate + kEarly);
  ASSERT_EQ(symlink("target.txt", (linked / "LINK.ML").c_str()), 0);
  for (int run = 0; run < 2; ++run) {
    EXPECT_EQ(RunProgram(linked.path()).status, 0) << run;
    EXPECT_TRUE(S_ISLNK(StatOf(linked / "LINK.ML", false).st_mode)) << run;
    EXPECT_EQ(ReadFile(linked / "target.txt"), kEarly + kLate) << run;
    EXPECT_FALSE(Exists(linked / "LINK.ml_")) << run;
  }
}

TEST(InPlace, AUserWhoIsNotRootWritesOnlyWhatItMayWrite) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to run the program as another user";
  TempDir dir;
  ASSERT_EQ(chmod(dir.path().c_str(), 0777), 0);
  // A root-owned mail file in a directory the user may write: never replaced.
  WriteFile(dir / "ROOT.ML", kLate + kEarly);
  ASSERT_EQ(chmod((dir / "ROOT.ML").c_str(), 0644), 0);
  const struct stat before = StatOf(dir / "ROOT.ML");
  EXPECT_EQ(RunProgram(dir.path(), {}, {}, kNobody).status, 75);
  EXPECT_EQ(ReadFile(dir / "ROOT.ML"), kLate + kEarly);
  EXPECT_EQ(StatOf(dir / "ROOT.ML").st_uid, 0u);
  EXPECT_EQ(StatOf(dir / "ROOT.ML").st_ino, before.st_ino);
  EXPECT_FALSE(Exists(dir / "ROOT.ml_"));

  // A group-writable mail file of another user: sorted, and still that user's.
  TempDir shared;
  ASSERT_EQ(chmod(shared.path().c_str(), 0777), 0);
  WriteFile(shared / "TEAM.ML", kLate + kEarly);
  ASSERT_EQ(chown((shared / "TEAM.ML").c_str(), 4321, kNobody), 0);
  ASSERT_EQ(chmod((shared / "TEAM.ML").c_str(), 0664), 0);
  EXPECT_EQ(RunProgram(shared.path(), {}, {}, kNobody).status, 0);
  EXPECT_EQ(ReadFile(shared / "TEAM.ML"), kEarly + kLate);
  EXPECT_EQ(StatOf(shared / "TEAM.ML").st_uid, 4321u);
  EXPECT_EQ(StatOf(shared / "TEAM.ML").st_gid, static_cast<unsigned>(kNobody));
}

TEST(InPlace, ARewriteEqualToTheMailFileWritesNothingIntoIt) {
  TempDir dir;
  WriteFile(dir / "BOX.ML", kEarly + kLate);
  struct timespec old_times[2] = {{1000000000, 0}, {1000000000, 0}};
  ASSERT_EQ(utimensat(AT_FDCWD, (dir / "BOX.ML").c_str(), old_times, 0), 0);
  ASSERT_EQ(RunProgram(dir.path()).status, 0);
  EXPECT_EQ(ReadFile(dir / "BOX.ML"), kEarly + kLate);
  EXPECT_EQ(StatOf(dir / "BOX.ML").st_mtim.tv_sec, 1000000000) << "the mail file was written";
}

}  // namespace
}  // namespace mbx
