// The part of the file system seam that every system shares: the one table from a failed call's
// error to the catalogue number, the diagnostic of a failed call, and opening a regular file.
// Each half of the platform layer reports its failures as -errno values (the Windows half
// translates its own error codes first), so all of this lives here only.
#include "runtime/file_system/file_system.h"

#include <cerrno>

#include "runtime/errors/fatal_error.h"
#include "runtime/file_system/open_file.h"
#include "runtime/text/quoted_name.h"

namespace mbx {

bool NamesFile(FileSystem& fs, const std::string& path, const FileStatus& file) {
  FileStatus now;
  return fs.PathStatus(path, &now) == 0 && now.device == file.device && now.inode == file.inode;
}

int FatalErrorNumberFor(int error, FileOperation operation) {
  switch (error) {
    case ENOENT: return 53;
    case EACCES:
    case EPERM:
    case EISDIR: return 75;
    case EROFS:
    case EBUSY:
    case ETXTBSY: return 70;
    // Held by another process: locked (flock), or on Windows open in a way that excludes this use.
    case EWOULDBLOCK:
#if EAGAIN != EWOULDBLOCK
    case EAGAIN:
#endif
      return 70;
    case ENOSPC:
#if defined(EDQUOT)
    case EDQUOT:
#endif
    case EFBIG: return 61;
    case EMFILE:
    case ENFILE: return 67;
    case ENAMETOOLONG: return 64;
    case EINVAL:
      switch (operation) {
        case FileOperation::kOpen:
        case FileOperation::kOpenForWriting:
        case FileOperation::kCreate:
        case FileOperation::kRemove:
        case FileOperation::kRename: return 64;
        default: return 57;
      }
    case ENOTDIR: return 76;
    case ENXIO:
    case ENODEV:
    case ELOOP: return 75;  // a socket, a device without a driver, a link where none may be
    case EXDEV: return 74;
    case EEXIST: return 58;
    case ENOMEM: return 7;
    default: return operation == FileOperation::kRename && error != EIO ? 5 : 57;
  }
}

int OpenRegularFile(FileSystem& file_system, const std::string& path, FileStatus* status) {
  return OpenRegularFile(file_system, path, status, 0);
}

int OpenRegularFile(FileSystem& file_system, const std::string& path, FileStatus* status, int flags) {
  const int fd = TryOpenRegularFile(file_system, path, status, flags);
  if (fd < 0) FileFailure(fd, FileOperation::kOpen, path, place::kOpenHeldFile);
  return fd;
}

int TryOpenRegularFile(FileSystem& file_system, const std::string& path, FileStatus* status) {
  return TryOpenRegularFile(file_system, path, status, 0);
}

int TryOpenRegularFile(FileSystem& file_system, const std::string& path, FileStatus* status, int flags) {
  // Without kOpenNonBlocking, opening a FIFO would wait for a writer.
  const int fd = file_system.Open(path, kOpenRead | kOpenNonBlocking | flags, 0);
  if (fd == -EBUSY || fd == -EWOULDBLOCK) return fd;  // held by another program: the caller may wait
  if (fd < 0) FileFailure(fd, FileOperation::kOpen, path, place::kOpenToRead);
  OpenFile file(file_system, fd, path);  // closed if the checks stop the run
  int rc = file_system.Status(fd, status);
  if (rc == 0 && !status->is_regular()) FatalError(place::kNotARegularFile, QuotedName(path) + " is not a regular file");
  if (rc == 0) rc = file_system.ClearNonBlocking(fd);
  if (rc < 0) FileFailure(rc, FileOperation::kOpen, path, place::kOpenedToRead);
  return file.Release();
}

void FileFailure(long result, FileOperation operation, const std::string& path, const FailedCallPlace& place) {
  const int error = static_cast<int>(-result);
  const int number = FatalErrorNumberFor(error, operation);
  if (operation == FileOperation::kLock && (error == EWOULDBLOCK || error == EAGAIN)) {
    FatalError(number, place, QuotedName(path) + " is locked by another process");
  }
  const char* verb = "use";
  const char* after = "";
  switch (operation) {
    case FileOperation::kOpen: verb = "open"; break;
    case FileOperation::kOpenForWriting: verb = "open", after = " for writing"; break;
    case FileOperation::kCreate: verb = "create"; break;
    case FileOperation::kRead: verb = "read"; break;
    case FileOperation::kWrite: verb = "write to"; break;
    case FileOperation::kSync: verb = "sync"; break;
    case FileOperation::kClose: verb = "close"; break;
    case FileOperation::kLock: verb = "lock"; break;
    case FileOperation::kStatus: verb = "examine"; break;
    case FileOperation::kRemove: verb = "remove"; break;
    case FileOperation::kRename: verb = "rename"; break;
    case FileOperation::kList: verb = "list"; break;
  }
  FatalError(number, place, std::string("cannot ") + verb + " " + QuotedName(path) + after + ": " + SystemReason(error));
}

}  // namespace mbx
