#include "mail_file/companion_file.h"

#include <cerrno>

#include "runtime/errors/fatal_error.h"

namespace mbx {
namespace {

// kOpenNonBlocking: a FIFO opened to be checked must not wait for a peer.
constexpr int kOpenExisting = kOpenReadWrite | kOpenNoFollow | kOpenNonBlocking;

bool IsSpecial(FileType type) { return type != FileType::kRegular && type != FileType::kSymbolicLink; }

OpenFile CreateNew(FileSystem& fs, const std::string& path, unsigned mode, std::optional<FileOwner> owner) {
  const int fd = fs.Open(path, kOpenReadWrite | kOpenCreate | kOpenExclusive | kOpenNoFollow, mode & 0777);
  if (fd < 0) FileFailure(fd, FileOperation::kCreate, path, place::kCreateCompanion);
  OpenFile file(fs, fd, path);
  // Exactly these bits, whatever the umask; the indexes hold senders and subjects.
  int rc = fs.ChangeMode(fd, mode & 0777);
  if (rc == 0 && owner) rc = fs.ChangeOwner(fd, owner->owner, owner->group);
  if (rc < 0) FileFailure(rc, FileOperation::kCreate, path, place::kSetCompanionMode);
  return file;
}

void RemoveName(FileSystem& fs, const std::string& path) {
  const int rc = fs.Remove(path);
  if (rc < 0 && rc != -ENOENT) FileFailure(rc, FileOperation::kRemove, path, place::kRemoveCompanion);
}

// A companion made anew in place of whatever had its name.
OpenFile Recreate(FileSystem& fs, const std::string& path, unsigned mode, std::optional<FileOwner> owner) {
  RemoveName(fs, path);
  return CreateNew(fs, path, mode, owner);
}

struct Existing {
  bool shared = false;        // another name shares the file: it is not ours to write
  bool had_write_bit = true;  // the owner's write bit was there before (else it has been given)
};

// Looks at an existing companion: a directory, FIFO, socket or device is fatal error 75; one
// without the owner's write bit gets it.
Existing CheckExisting(const OpenFile& file) {
  const FileStatus status = file.Status();
  if (IsSpecial(status.type)) FatalError(place::kCompanionNotRegular, file.path() + " is not a regular file");
  if (status.links > 1) return {true, true};
  if ((status.mode & 0200) != 0) return {};
  const int rc = file.file_system().ChangeMode(file.fd(), (status.mode & 07777) | 0200);
  if (rc < 0) FileFailure(rc, FileOperation::kOpenForWriting, file.path(), place::kGiveCompanionWriteBit);
  return {false, false};
}

// A companion refused for writing may lack only the owner's write bit (earlier versions made such
// files): it is looked at, and given the bit, through a descriptor that can only read. True when
// another name shares it; fatal when the bit was there and writing is still refused.
bool GiveOwnerWrite(FileSystem& fs, const std::string& path) {
  const int fd = fs.Open(path, kOpenRead | kOpenNoFollow | kOpenNonBlocking, 0);
  if (fd < 0) FileFailure(fd, FileOperation::kOpen, path, place::kOpenCompanionToLook);
  OpenFile file(fs, fd, path);
  const Existing existing = CheckExisting(file);
  if (existing.shared) return true;
  file.Abandon();
  if (existing.had_write_bit) FileFailure(-EACCES, FileOperation::kOpenForWriting, path, place::kCompanionRefused);
  return false;
}

}  // namespace

std::optional<FileOwner> OwnerFor(FileSystem& file_system, const FileStatus& mail) {
  if (!file_system.RunningAsRoot()) return std::nullopt;
  return FileOwner{mail.owner, mail.group};
}

void CheckCompanionKind(FileSystem& file_system, const std::string& path) {
  FileStatus status;
  const int rc = file_system.PathStatus(path, &status);
  if (rc == -ENOENT) return;
  if (rc < 0) FileFailure(rc, FileOperation::kStatus, path, place::kCompanionNameStatus);
  if (IsSpecial(status.type)) FatalError(place::kCompanionNameNotRegular, path + " is not a regular file");
}

OpenFile OpenCompanion(FileSystem& fs, const std::string& path, unsigned mode, std::optional<FileOwner> owner) {
  int fd = fs.Open(path, kOpenExisting, 0);
  if (fd == -EACCES || fd == -EPERM) {
    if (GiveOwnerWrite(fs, path)) return Recreate(fs, path, mode, owner);
    fd = fs.Open(path, kOpenExisting, 0);  // again, now that it has the bit
  }
  if (fd == -ENOENT) return CreateNew(fs, path, mode, owner);
  if (fd == -ELOOP) return Recreate(fs, path, mode, owner);  // a symbolic link: never written through
  if (fd < 0) FileFailure(fd, FileOperation::kOpenForWriting, path, place::kOpenCompanion);
  OpenFile file(fs, fd, path);
  if (CheckExisting(file).shared) {
    file.Abandon();
    return Recreate(fs, path, mode, owner);
  }
  const int rc = fs.ClearNonBlocking(fd);
  if (rc < 0) FileFailure(rc, FileOperation::kOpen, path, place::kCompanionBlocking);
  return file;
}

OpenFile CreateCompanion(FileSystem& fs, const std::string& path, unsigned mode, std::optional<FileOwner> owner) {
  CheckCompanionKind(fs, path);
  return Recreate(fs, path, mode, owner);
}

}  // namespace mbx
