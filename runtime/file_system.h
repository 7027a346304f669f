// The one seam between the program and the operating system's files and directories. Every call
// returns a non-negative result or -errno; nothing here stops the run. Failures become fatal
// errors in exactly one place, FileFailure, so tests can wrap the seam and fail any call.
#pragma once

#include <cstddef>
#include <cstdint>
#include "runtime/call_site.h"
#include <string>
#include <vector>

namespace mbx {

struct FileStatus {
  bool is_directory = false;
  std::uint64_t size = 0;
  std::uint32_t mode = 0;  // permission bits
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  std::int64_t modified_ns = 0;
  std::uint32_t owner = 0;
  std::uint32_t group = 0;
};

class FileSystem {
 public:
  virtual ~FileSystem() = default;

  virtual int Open(const std::string& path, int flags, unsigned mode) = 0;  // fd
  virtual long ReadAt(int fd, void* buffer, std::size_t size, std::int64_t offset) = 0;
  virtual long WriteAt(int fd, const void* buffer, std::size_t size, std::int64_t offset) = 0;
  virtual long Append(int fd, const void* buffer, std::size_t size) = 0;
  virtual int Truncate(int fd, std::int64_t size) = 0;
  virtual int Status(int fd, FileStatus* status) = 0;
  virtual int PathStatus(const std::string& path, FileStatus* status) = 0;  // follows no link
  virtual int Sync(int fd) = 0;
  // Asks the system to start writing a range of a file to disk, without waiting. Advisory: a Sync
  // still follows, and it is the one that reports errors.
  virtual void StartWriteback(int fd, std::int64_t offset, std::int64_t length) = 0;
  virtual int Close(int fd) = 0;
  virtual int LockExclusive(int fd) = 0;  // non-blocking
  virtual int ChangeMode(int fd, unsigned mode) = 0;
  virtual int ChangeOwner(int fd, unsigned owner, unsigned group) = 0;
  virtual int Remove(const std::string& path) = 0;
  virtual int Rename(const std::string& from, const std::string& to) = 0;
  // The names of a directory's entries in the order the directory holds them, without . and ..
  virtual int ListDirectory(const std::string& directory, std::vector<std::string>* names) = 0;
  virtual int SyncDirectory(const std::string& directory) = 0;
  virtual bool RunningAsRoot() = 0;
};

// The real operating system.
FileSystem& RealFileSystem();

// What was being done when a call failed; the same errno means different things for some.
enum class FileOperation { kOpen, kCreate, kRead, kWrite, kSync, kClose, kLock, kStatus, kRemove, kRename, kList };

// The catalogue number for a failed call.
int FatalErrorNumberFor(int error, FileOperation operation);

// Stops the run with the catalogue number for a failed call (`result` is -errno).
[[noreturn]] void FileFailure(long result, FileOperation operation,
                              CallSite where = CallSite::current());

}  // namespace mbx
