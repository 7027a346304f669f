#include "mailorder/mail_files.h"

#include <fcntl.h>

#include "files/name_resolution.h"
#include "runtime/fatal_error.h"

namespace mbx {

std::string PathForOpen(FileSystem& file_system, const std::string& name, CallSite where) {
  if (name.find_first_of("*?") != std::string::npos) FatalError(64, where);
  return ResolveName(file_system, name);
}

std::optional<FileOwner> OwnerFor(FileSystem& file_system, const FileStatus& mail) {
  if (!file_system.RunningAsRoot()) return std::nullopt;
  return FileOwner{mail.owner, mail.group};
}

void RunContext::CloseAllFiles(CallSite where) {
  if (mail) mail->Close(where);
  if (offsets) offsets->Close(where);
  if (titles) titles->Close(where);
  mail.reset();
  offsets.reset();
  titles.reset();
}

MailLock::MailLock(FileSystem& file_system, const std::string& path, CallSite where)
    : file_system_(file_system), path_(path) {
  const int fd = file_system_.Open(path, O_RDONLY, 0);
  if (fd < 0) FileFailure(fd, FileOperation::kOpen, where);
  fd_ = fd;
  int rc = file_system_.LockExclusive(fd_);
  if (rc < 0) FileFailure(rc, FileOperation::kLock, where);
  rc = file_system_.Status(fd_, &status_);
  if (rc < 0) FileFailure(rc, FileOperation::kStatus, where);
}

MailLock::~MailLock() { Release(); }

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
