// The lock on a mail file: which lock is asked for, the waits for one another process holds, and
// its release.
#include "mail_file/mail_lock.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <set>
#include <string>
#include <vector>

#include "test_support.h"

namespace mbx {
namespace {

using testing::FatalErrorOf;
using testing::TempDir;
using testing::WriteFile;

// The real file system, with each lock call logged and the first `refusals` open or lock calls
// failing with `error`, and a count of the descriptors left open.
class LockingFileSystem : public FileSystemWrapper {
 public:
  int Open(const std::string& path, int flags, unsigned mode) override {
    log.push_back("open");
    if (refuse_open && Refused()) return -error;
    const int fd = FileSystemWrapper::Open(path, flags, mode);
    if (fd >= 0) open_fds.insert(fd);
    return fd;
  }
  int LockExclusive(int fd) override {
    log.push_back("exclusive");
    return !refuse_open && Refused() ? -error : FileSystemWrapper::LockExclusive(fd);
  }
  int LockShared(int fd) override {
    log.push_back("shared");
    return !refuse_open && Refused() ? -error : FileSystemWrapper::LockShared(fd);
  }
  int Close(int fd) override {
    EXPECT_EQ(open_fds.erase(fd), 1u) << "closed a descriptor not open";
    return FileSystemWrapper::Close(fd);
  }

  int refusals = 0;
  int error = EWOULDBLOCK;
  bool refuse_open = false;  // the open is refused (a file held so that it cannot be opened)
  std::vector<std::string> log;
  std::set<int> open_fds;

 private:
  bool Refused() {
    if (refusals == 0) return false;
    --refusals;
    return true;
  }
};

class MailLockTest : public ::testing::Test {
 protected:
  MailLockTest() : mail_(dir_ / "BOX.ML") { WriteFile(mail_, "text"); }

  TempDir dir_;
  std::string mail_;
  LockingFileSystem fs_;
};

TEST_F(MailLockTest, ARunLocksExclusivelyAReaderShared) {
  {
    MailLock lock(fs_, mail_);
    EXPECT_EQ(fs_.log, (std::vector<std::string>{"open", "exclusive"}));
    EXPECT_EQ(lock.status().size, 4u);
  }
  fs_.log.clear();
  {
    MailLock lock(fs_, mail_, MailLock::Kind::kShared);
    EXPECT_EQ(fs_.log, (std::vector<std::string>{"open", "shared"}));
  }
  EXPECT_TRUE(fs_.open_fds.empty());
}

TEST_F(MailLockTest, ALockHeldElsewhereIsWaitedForAsLongAsAsked) {
  struct Case {
    const char* what;
    int error;
    bool refuse_open;
    int refusals;
    int waits;         // how many times the wait says to try again
    int fatal;         // 0: the lock is taken
    int asked;         // how many times the wait is asked
    int opens;
  };
  const Case cases[] = {
      {"held, no wait", EWOULDBLOCK, false, 1, 0, 70, 1, 1},
      {"held, waited for", EWOULDBLOCK, false, 2, 5, 0, 2, 3},
      {"held longer than the wait", EWOULDBLOCK, false, 5, 2, 70, 3, 3},
      {"EAGAIN is held too", EAGAIN, false, 1, 5, 0, 1, 2},
      {"held open so that it cannot be opened", EBUSY, true, 2, 5, 0, 2, 3},
      {"held open, no wait", EBUSY, true, 1, 0, 70, 1, 1},
      {"an I/O error is not waited for", EIO, false, 1, 5, 57, 0, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs_.log.clear();
    fs_.error = c.error;
    fs_.refuse_open = c.refuse_open;
    fs_.refusals = c.refusals;
    int asked = 0;
    const auto wait_more = [&] { return ++asked <= c.waits; };
    const auto error = FatalErrorOf([&] { MailLock lock(fs_, mail_, wait_more); });
    EXPECT_EQ(error ? error->number() : 0, c.fatal);
    EXPECT_EQ(asked, c.asked);
    EXPECT_EQ(std::count(fs_.log.begin(), fs_.log.end(), "open"), c.opens);
    EXPECT_TRUE(fs_.open_fds.empty()) << "a refused attempt's descriptor left open";
  }
  // Without a wait at all, the first refusal stops it.
  fs_.refuse_open = false;
  fs_.error = EWOULDBLOCK;
  fs_.refusals = 1;
  const auto error = FatalErrorOf([&] { MailLock lock(fs_, mail_); });
  EXPECT_EQ(error ? error->number() : 0, 70);
}

// The wait both clients give a lock: none when negative; otherwise up to the time given from the
// first refusal, which alone is told.
TEST(WaitUpTo, WaitsFromTheFirstRefusalUpToTheTimeGivenAndTellsItOnce) {
  int told = 0;
  const auto tell = [&] { ++told; };
  EXPECT_FALSE(WaitUpTo(-1, tell)());
  EXPECT_EQ(told, 0);
  const auto none = WaitUpTo(0, tell);
  EXPECT_FALSE(none());
  EXPECT_EQ(told, 1);
  const auto start = std::chrono::steady_clock::now();
  const auto short_wait = WaitUpTo(1, tell);
  int pauses = 0;
  while (short_wait()) ++pauses;
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  EXPECT_EQ(told, 2);
  EXPECT_GE(seconds, 1.0);
  EXPECT_LT(seconds, 3.0);
  EXPECT_GE(pauses, 10);  // pauses of at most a tenth of a second
  EXPECT_FALSE(short_wait());  // the deadline stays where the first refusal put it
  EXPECT_EQ(told, 2);
}

TEST_F(MailLockTest, SharedLocksShareAndExcludeARunUntilReleased) {
  FileSystem& real = RealFileSystem();
  MailLock reader(real, mail_, MailLock::Kind::kShared);
  {
    MailLock other_reader(real, mail_, MailLock::Kind::kShared);
    const auto run = FatalErrorOf([&] { MailLock lock(real, mail_); });
    EXPECT_EQ(run ? run->number() : 0, 70);
    other_reader.Release();
    other_reader.Release();  // a second release does nothing
  }
  const auto run = FatalErrorOf([&] { MailLock lock(real, mail_); });
  EXPECT_EQ(run ? run->number() : 0, 70) << "the first reader's lock is still held";
  reader.Release();
  MailLock lock(real, mail_);
  const auto late_reader = FatalErrorOf([&] { MailLock lock(real, mail_, MailLock::Kind::kShared); });
  EXPECT_EQ(late_reader ? late_reader->number() : 0, 70);
}

TEST_F(MailLockTest, ReleaseClosesTheFileOnce) {
  {
    MailLock lock(fs_, mail_);
    EXPECT_EQ(fs_.open_fds.size(), 1u);
    lock.Release();
    EXPECT_TRUE(fs_.open_fds.empty());
  }  // the destructor after a release closes nothing more (the fake fails a second close)
  {
    MailLock lock(fs_, mail_);
  }
  EXPECT_TRUE(fs_.open_fds.empty());
}

}  // namespace
}  // namespace mbx
