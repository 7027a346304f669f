#include "mailorder/companion_file.h"

#include <cerrno>

#include "runtime/fatal_error.h"

namespace mbx {
namespace {

// kOpenNonBlocking: a FIFO opened to be checked must not wait for a peer.
constexpr int kOpenExisting = kOpenReadWrite | kOpenNoFollow | kOpenNonBlocking;

bool IsSpecial(FileType type) { return type != FileType::kRegular && type != FileType::kSymbolicLink; }

int CreateNew(FileSystem& fs, const std::string& path, int access, unsigned mode, std::optional<FileOwner> owner,
              const CallSite& where) {
  const int fd = fs.Open(path, access | kOpenCreate | kOpenExclusive | kOpenNoFollow, mode & 0777);
  if (fd < 0) FileFailure(fd, FileOperation::kCreate, path, where);
  // Exactly these bits, whatever the umask; the indexes hold senders and subjects.
  int rc = fs.ChangeMode(fd, mode & 0777);
  if (rc == 0 && owner) rc = fs.ChangeOwner(fd, owner->owner, owner->group);
  if (rc < 0) {
    fs.Close(fd);
    FileFailure(rc, FileOperation::kCreate, path, where);
  }
  return fd;
}

void RemoveName(FileSystem& fs, const std::string& path, const CallSite& where) {
  const int rc = fs.Remove(path);
  if (rc < 0 && rc != -ENOENT) FileFailure(rc, FileOperation::kRemove, path, where);
}

FileStatus StatusOf(FileSystem& fs, int fd, const std::string& path, const CallSite& where) {
  FileStatus status;
  const int rc = fs.Status(fd, &status);
  if (rc < 0) {
    fs.Close(fd);
    FileFailure(rc, FileOperation::kStatus, path, where);
  }
  return status;
}

}  // namespace

std::optional<FileOwner> OwnerFor(FileSystem& file_system, const FileStatus& mail) {
  if (!file_system.RunningAsRoot()) return std::nullopt;
  return FileOwner{mail.owner, mail.group};
}

void CheckCompanionKind(FileSystem& file_system, const std::string& path, CallSite where) {
  FileStatus status;
  const int rc = file_system.PathStatus(path, &status);
  if (rc == -ENOENT) return;
  if (rc < 0) FileFailure(rc, FileOperation::kStatus, path, where);
  if (IsSpecial(status.type)) FatalError(75, path + " is not a regular file", where);
}

int OpenCompanion(FileSystem& fs, const std::string& path, unsigned mode, std::optional<FileOwner> owner,
                  CallSite where) {
  for (int attempt = 0;; ++attempt) {
    int fd = fs.Open(path, kOpenExisting, 0);
    if (fd == -ENOENT) return CreateNew(fs, path, kOpenReadWrite, mode, owner, where);
    if (fd == -ELOOP) {  // a symbolic link: never written through
      RemoveName(fs, path, where);
      return CreateNew(fs, path, kOpenReadWrite, mode, owner, where);
    }
    const bool refused = fd == -EACCES || fd == -EPERM;
    if (fd < 0 && !(refused && attempt == 0)) FileFailure(fd, FileOperation::kOpenForWriting, path, where);
    if (refused) {
      // Perhaps only the owner's write bit is missing (earlier versions made such files): look
      // at it through a descriptor that can only read.
      fd = fs.Open(path, kOpenRead | kOpenNoFollow | kOpenNonBlocking, 0);
      if (fd < 0) FileFailure(fd, FileOperation::kOpen, path, where);
    }
    const FileStatus status = StatusOf(fs, fd, path, where);
    if (IsSpecial(status.type)) {
      fs.Close(fd);
      FatalError(75, path + " is not a regular file", where);
    }
    if (status.links > 1) {  // another name shares this file: it is not ours to write
      fs.Close(fd);
      RemoveName(fs, path, where);
      return CreateNew(fs, path, kOpenReadWrite, mode, owner, where);
    }
    if ((status.mode & 0200) == 0) {
      const int rc = fs.ChangeMode(fd, (status.mode & 07777) | 0200);
      if (rc < 0) {
        fs.Close(fd);
        FileFailure(rc, FileOperation::kOpenForWriting, path, where);
      }
    }
    if (refused) {
      fs.Close(fd);
      if ((status.mode & 0200) != 0) FileFailure(-EACCES, FileOperation::kOpenForWriting, path, where);
      continue;  // open it again, now for writing
    }
    const int rc = fs.ClearNonBlocking(fd);
    if (rc < 0) {
      fs.Close(fd);
      FileFailure(rc, FileOperation::kOpen, path, where);
    }
    return fd;
  }
}

int CreateCompanion(FileSystem& fs, const std::string& path, unsigned mode, std::optional<FileOwner> owner,
                    CallSite where) {
  CheckCompanionKind(fs, path, where);
  RemoveName(fs, path, where);
  return CreateNew(fs, path, kOpenReadWrite, mode, owner, where);
}

}  // namespace mbx
