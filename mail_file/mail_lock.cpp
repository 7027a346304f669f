/*
 * Takes an advisory lock on a mail file and remembers the identity of the file it locked. The
 * constructor opens the name and tries the lock in a loop, asking the caller's wait function after
 * each refusal, and ends in a fatal error once that function declines. Callers compare later looks
 * at the file with the stored status, and renew it after changing the file themselves.
 */
#include "mail_file/mail_lock.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <optional>

#include "runtime/errors/fatal_error.h"
#include "runtime/process/process.h"

namespace mbx {

MailLock::MailLock(FileSystem& file_system, const std::string& path, const std::function<bool()>& wait_more)
    : MailLock(file_system, path, Kind::kExclusive, wait_more) {}

MailLock::MailLock(FileSystem& file_system, const std::string& path, Kind kind,
                   const std::function<bool()>& wait_more)
    : file_system_(file_system), path_(path) {
  int rc;
  std::optional<std::chrono::steady_clock::time_point> first_refusal;
  for (;;) {
    const int fd = TryOpenRegularFile(file_system_, path, &status_);
    if (fd == -EBUSY || fd == -EWOULDBLOCK) {
      rc = fd;
    } else {
      file_ = OpenFile(file_system_, fd, path_);
      rc = kind == Kind::kShared ? file_system_.LockShared(fd) : file_system_.LockExclusive(fd);
      // The refused file is let go before the wait, and the next turn opens the name afresh, so
      // the lock goes to whatever file the name leads to by then.
      if (rc < 0) Release();
    }
    if (rc == 0) break;
    const bool held = rc == -EWOULDBLOCK || rc == -EAGAIN || rc == -EBUSY;
    const FileOperation operation = rc == -EBUSY ? FileOperation::kOpen : FileOperation::kLock;
    if (!held) FileFailure(rc, operation, path_, place::kLockMailFile);
    if (!first_refusal) first_refusal = std::chrono::steady_clock::now();
    if (!wait_more || !wait_more()) {
      // What to do about it, in the line: a run is tried again by the next one (cron's, say).
      std::string detail = "locked by another process";
      // Rounded to whole seconds: 1.6 s is told as 2, while a wait of 0.4 s gives 0 and is left
      // out.
      const auto waited = std::chrono::round<std::chrono::seconds>(std::chrono::steady_clock::now() - *first_refusal);
      if (waited.count() > 0) detail += "; waited " + std::to_string(waited.count()) + " s";
      detail += kind == Kind::kExclusive ? "; the next run tries again" : "; try again when it is done";
      FatalError(FatalErrorNumberFor(-rc, operation), place::kMailFileHeld, detail);
    }
  }
  // The identity that counts is the one under the lock.
  status_ = file_.Status();
}

MailLock::~MailLock() = default;

void MailLock::Refresh() {
  status_ = file_.Status();
}

bool MailLock::Unchanged(const FileStatus& now) const {
  return now.device == status_.device && now.inode == status_.inode && now.size == status_.size &&
         now.modified_ns == status_.modified_ns;
}

void MailLock::Release() { file_.Abandon(); }

std::function<bool()> WaitUpTo(int seconds, std::function<void()> waiting) {
  using Clock = std::chrono::steady_clock;
  return [seconds, waiting = std::move(waiting), deadline = std::optional<Clock::time_point>()]() mutable {
    if (seconds < 0) return false;
    const auto now = Clock::now();
    // The clock starts at the first refusal, not when WaitUpTo is called. With 0 seconds the
    // deadline is already reached here, so `waiting` is told and the answer is still no.
    if (!deadline) {
      deadline = now + std::chrono::seconds(seconds);
      if (waiting) waiting();
    }
    if (now >= *deadline) return false;
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(*deadline - now);
    PauseFor(std::min(left, std::chrono::milliseconds(100)));
    return true;
  };
}

}  // namespace mbx
