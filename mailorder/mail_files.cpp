#include "mailorder/mail_files.h"

#include <algorithm>
#include <cerrno>

#include "files/name_resolution.h"
#include "runtime/fatal_error.h"

namespace mbx {

std::string PathForOpen(FileSystem& file_system, const std::string& name, CallSite where) {
  if (name.find_first_of("*?") != std::string::npos) FatalError(64, where);
  return ResolveName(file_system, name);
}

std::string MailFileNames::Mail(FileSystem& file_system, CallSite where) const {
  return PathForOpen(file_system, listed_, where);
}

std::string MailFileNames::Companion(FileSystem& file_system, const std::string& extension) const {
  const std::string wanted = base_ + extension;
  FileStatus status;
  if (file_system.PathStatus(wanted, &status) != -ENOENT) return wanted;
  const auto slash = wanted.rfind('/');
  const std::string prefix = slash == std::string::npos ? "" : wanted.substr(0, slash + 1);
  const std::string leaf = wanted.substr(prefix.size());
  const std::string leaf_base = base_.substr(prefix.size());
  std::vector<std::string> names;
  if (file_system.ListDirectory(DirectoryOf(wanted), &names) < 0) return wanted;
  const std::string* fallback = nullptr;
  for (const std::string& name : names) {
    if (!EqualIgnoringAsciiCase(name, leaf)) continue;
    const std::string name_base = name.substr(0, leaf_base.size());
    if (name_base == leaf_base) return prefix + name;
    const bool belongs_to_other =
        std::find(other_bases_.begin(), other_bases_.end(), prefix + name_base) != other_bases_.end();
    if (!belongs_to_other && !fallback) fallback = &name;
  }
  return fallback ? prefix + *fallback : wanted;
}

std::optional<FileOwner> OwnerFor(FileSystem& file_system, const FileStatus& mail) {
  if (!file_system.RunningAsRoot()) return std::nullopt;
  return FileOwner{mail.owner, mail.group};
}

void RunContext::CloseAllFiles(CallSite where) {
  if (mail) mail->Close(where);
  // The title index first: the offset index never holds an entry the title index lacks.
  if (titles) titles->Close(where);
  if (offsets) offsets->Close(where);
  mail.reset();
  offsets.reset();
  titles.reset();
}

MailLock::MailLock(FileSystem& file_system, const std::string& path, CallSite where)
    : file_system_(file_system), path_(path) {
  // Without kOpenNonBlocking, opening a FIFO would wait for a writer.
  const int fd = file_system_.Open(path, kOpenRead | kOpenNonBlocking, 0);
  if (fd < 0) FileFailure(fd, FileOperation::kOpen, where);
  fd_ = fd;
  int rc = file_system_.Status(fd_, &status_);
  if (rc < 0) FileFailure(rc, FileOperation::kStatus, where);
  if (!status_.is_regular()) FatalError(75, where);
  rc = file_system_.ClearNonBlocking(fd_);
  if (rc < 0) FileFailure(rc, FileOperation::kOpen, where);
  rc = file_system_.LockExclusive(fd_);
  if (rc < 0) FileFailure(rc, FileOperation::kLock, where);
  // The identity that counts is the one under the lock.
  rc = file_system_.Status(fd_, &status_);
  if (rc < 0) FileFailure(rc, FileOperation::kStatus, where);
}

MailLock::~MailLock() { Release(); }

void MailLock::Refresh(CallSite where) {
  const int rc = file_system_.Status(fd_, &status_);
  if (rc < 0) FileFailure(rc, FileOperation::kStatus, where);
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
