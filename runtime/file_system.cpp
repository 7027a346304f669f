// The part of the file system seam that every system shares: the one table from a failed call's
// error to the catalogue number. Each half of the platform layer reports its failures as -errno
// values (the Windows half translates its own error codes first), so the mapping lives here only.
#include "runtime/file_system.h"

#include <cerrno>

#include "runtime/fatal_error.h"

namespace mbx {

int FatalErrorNumberFor(int error, FileOperation operation) {
  switch (error) {
    case ENOENT: return 53;
    case EACCES:
    case EPERM:
    case EISDIR: return 75;
    case EROFS:
    case EBUSY:
    case ETXTBSY: return 70;
    case EWOULDBLOCK: return operation == FileOperation::kLock ? 70 : 57;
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

void FileFailure(long result, FileOperation operation, CallSite where) {
  FatalError(FatalErrorNumberFor(static_cast<int>(-result), operation), where);
}

}  // namespace mbx
