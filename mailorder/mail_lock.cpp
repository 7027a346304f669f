#include "mailorder/mail_lock.h"

#include <cerrno>

#include "runtime/fatal_error.h"

namespace mbx {

MailLock::MailLock(FileSystem& file_system, const std::string& path, const std::function<bool()>& wait_more,
                   CallSite where)
    : MailLock(file_system, path, Kind::kExclusive, wait_more, where) {}

MailLock::MailLock(FileSystem& file_system, const std::string& path, Kind kind,
                   const std::function<bool()>& wait_more, CallSite where)
    : file_system_(file_system), path_(path) {
  int rc;
  for (;;) {
    fd_ = TryOpenRegularFile(file_system_, path, &status_, where);
    if (fd_ == -EBUSY || fd_ == -EWOULDBLOCK) {
      rc = fd_;
      fd_ = -1;
    } else {
      rc = kind == Kind::kShared ? file_system_.LockShared(fd_) : file_system_.LockExclusive(fd_);
      if (rc < 0) Release();
    }
    if (rc == 0) break;
    const bool held = rc == -EWOULDBLOCK || rc == -EAGAIN || rc == -EBUSY;
    if (!held || !wait_more || !wait_more()) {
      FileFailure(rc, rc == -EBUSY ? FileOperation::kOpen : FileOperation::kLock, path_, where);
    }
  }
  // The identity that counts is the one under the lock.
  rc = file_system_.Status(fd_, &status_);
  if (rc < 0) {
    Release();
    FileFailure(rc, FileOperation::kStatus, path_, where);
  }
}

MailLock::~MailLock() { Release(); }

void MailLock::Refresh(CallSite where) {
  const int rc = file_system_.Status(fd_, &status_);
  if (rc < 0) FileFailure(rc, FileOperation::kStatus, path_, where);
}

bool MailLock::Unchanged(const FileStatus& now) const {
  return now.device == status_.device && now.inode == status_.inode && now.size == status_.size &&
         now.modified_ns == status_.modified_ns;
}

void MailLock::Release() {
  if (fd_ < 0) return;
  file_system_.Close(fd_);
  fd_ = -1;
}

}  // namespace mbx
