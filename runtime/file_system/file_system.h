// The one seam between the program and the operating system's files and directories. Every call
// returns a non-negative result or -errno (the <cerrno> names, on every system: each half of the
// platform layer translates its own errors into them); nothing here stops the run. Failures become fatal
// errors in exactly one place, FileFailure, so tests can wrap the seam and fail any call.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "runtime/errors/raise_places.h"

namespace mbx {

// What kind of entry a name or descriptor refers to.
enum class FileType { kRegular, kDirectory, kSymbolicLink, kFifo, kSocket, kCharacterDevice, kBlockDevice, kOther };

struct FileStatus {
  FileType type = FileType::kRegular;
  bool is_directory = false;
  bool is_regular() const { return type == FileType::kRegular; }
  std::uint64_t size = 0;
  std::uint32_t mode = 0;  // permission bits
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  std::int64_t modified_ns = 0;
  std::uint32_t owner = 0;
  std::uint32_t group = 0;
  std::uint64_t links = 1;
};

// The owner and group to give a new file.
struct FileOwner {
  unsigned owner;
  unsigned group;
};

// How FileSystem::Open opens a file: one access mode (kOpenRead or kOpenReadWrite), or-ed with any
// of the others.
enum OpenFlag : int {
  kOpenRead = 0,
  kOpenReadWrite = 1 << 0,
  kOpenCreate = 1 << 1,       // creates the file when the name is free
  kOpenExclusive = 1 << 2,    // with kOpenCreate: -EEXIST when the name is taken, even by a link
  kOpenNoFollow = 1 << 3,     // -ELOOP when the name itself is a symbolic link
  kOpenNonBlocking = 1 << 4,  // a FIFO opens without waiting for a peer; see ClearNonBlocking
  kOpenDirectory = 1 << 5,    // the name must be a directory (opened only to be synced)
  kOpenNoAccessTime = 1 << 6, // reading does not change the file's access time, where the system
                              // lets this user ask for that (POSIX: the file's owner, or root)
};

// A read-only mapping of an open regular file's first bytes, made by FileSystem::Map.
struct FileMapping {
  const char* data = nullptr;  // the file's bytes from its start
  std::size_t size = 0;
  void* handle = nullptr;      // the file system's own
};

class FileSystem {
 public:
  virtual ~FileSystem() = default;

  // `flags` are OpenFlag values; `mode` gives a created file's permission bits.
  virtual int Open(const std::string& path, int flags, unsigned mode) = 0;  // fd
  virtual long ReadAt(int fd, void* buffer, std::size_t size, std::int64_t offset) = 0;
  virtual long WriteAt(int fd, const void* buffer, std::size_t size, std::int64_t offset) = 0;
  virtual long Append(int fd, const void* buffer, std::size_t size) = 0;
  // Copies up to `size` bytes of `from` at `from_offset` into `to` at `to_offset` inside the
  // system, without passing them through the program: the count copied (0 where `from` ends), or
  // -errno; -ENOSYS, -EXDEV, -EINVAL or -EOPNOTSUPP where the system cannot copy between these two
  // files itself (CopyAll in runtime/open_file.h then copies through memory).
  virtual long CopyRange(int from, std::int64_t from_offset, int to, std::int64_t to_offset, std::size_t size) = 0;
  virtual int Truncate(int fd, std::int64_t size) = 0;
  // Reserves disk space for [offset, offset + length) without changing the file's length, where
  // the system can; 0 where it cannot tell (nothing reserved, nothing changed).
  virtual int Reserve(int fd, std::int64_t offset, std::int64_t length) = 0;
  // Clears kOpenNonBlocking, with which a file is opened before it is known to be a regular file.
  virtual int ClearNonBlocking(int fd) = 0;
  virtual int Status(int fd, FileStatus* status) = 0;
  virtual int PathStatus(const std::string& path, FileStatus* status) = 0;  // follows no link
  virtual int Sync(int fd) = 0;
  // Asks the system to start writing a range of a file to disk, without waiting. Advisory: a Sync
  // still follows, and it is the one that reports errors.
  virtual void StartWriteback(int fd, std::int64_t offset, std::int64_t length) = 0;
  virtual int Close(int fd) = 0;
  // Maps the first `size` bytes (at least 1) of a regular file open for reading, read-only. The
  // bytes stay readable until Unmap, after the descriptor is closed too; a file cut shorter
  // meanwhile faults on a read past its new end (see MappedFile). -errno where the system cannot
  // map the file: the caller reads it instead.
  virtual int Map(int fd, std::size_t size, FileMapping* mapping) = 0;
  virtual void Unmap(const FileMapping& mapping) = 0;
  // Non-blocking: -EWOULDBLOCK where another process holds the file (on Windows also where it has
  // the file open in a way that excludes the lock, which Open and the other calls meet alike).
  virtual int LockExclusive(int fd) = 0;
  virtual int LockShared(int fd) = 0;
  virtual int ChangeMode(int fd, unsigned mode) = 0;
  virtual int ChangeOwner(int fd, unsigned owner, unsigned group) = 0;
  virtual int Remove(const std::string& path) = 0;
  virtual int Rename(const std::string& from, const std::string& to) = 0;
  // The names of a directory's entries in the order the directory holds them, without . and ..;
  // listing leaves the directory's access time alone where the system lets it.
  virtual int ListDirectory(const std::string& directory, std::vector<std::string>* names) = 0;
  virtual int SyncDirectory(const std::string& directory) = 0;
  // Makes a directory with `mode` (POSIX; Windows gives it the default rights); -EEXIST when the
  // name is taken.
  virtual int MakeDirectory(const std::string& path, unsigned mode) = 0;
  // Removes an empty directory; -ENOTEMPTY when it holds an entry.
  virtual int RemoveEmptyDirectory(const std::string& path) = 0;
  // Sets the modification time (and the access time) of an open file to `seconds` since
  // 1970-01-01 00:00:00 UTC, which may be before then.
  virtual int SetModifiedTime(int fd, std::int64_t seconds) = 0;
  // Makes `directory` (a relative name: in the process's working directory) the seam's own
  // working directory, in which every relative name is looked up from then on; the process's stays
  // as it was. POSIX holds the directory open, so a directory renamed or moved meanwhile is still
  // the one looked in; Windows keeps its full path, which no length limits.
  virtual int EnterDirectory(const std::string& directory) = 0;
  // The path of the file that `path` leads to once every symbolic link on the way is followed
  // (junctions and other reparse points that are not symbolic links count as plain entries):
  // its real directory and its own name. -ENOENT for a dangling link.
  virtual int ResolveLinks(const std::string& path, std::string* resolved) = 0;
  virtual bool RunningAsRoot() = 0;
};

// The real operating system.
FileSystem& RealFileSystem();

// Whether a file's name may hold ':' (Windows keeps it for drives and streams).
extern const bool kColonInNames;

// Forwards every call to another file system, so that a test's fake overrides only the calls it
// changes.
class FileSystemWrapper : public FileSystem {
 public:
  explicit FileSystemWrapper(FileSystem& target = RealFileSystem()) : target_(target) {}

  int Open(const std::string& path, int flags, unsigned mode) override { return target_.Open(path, flags, mode); }
  long ReadAt(int fd, void* buffer, std::size_t size, std::int64_t offset) override {
    return target_.ReadAt(fd, buffer, size, offset);
  }
  long WriteAt(int fd, const void* buffer, std::size_t size, std::int64_t offset) override {
    return target_.WriteAt(fd, buffer, size, offset);
  }
  long Append(int fd, const void* buffer, std::size_t size) override { return target_.Append(fd, buffer, size); }
  long CopyRange(int from, std::int64_t from_offset, int to, std::int64_t to_offset, std::size_t size) override {
    return target_.CopyRange(from, from_offset, to, to_offset, size);
  }
  int Truncate(int fd, std::int64_t size) override { return target_.Truncate(fd, size); }
  int Reserve(int fd, std::int64_t offset, std::int64_t length) override {
    return target_.Reserve(fd, offset, length);
  }
  int ClearNonBlocking(int fd) override { return target_.ClearNonBlocking(fd); }
  int Status(int fd, FileStatus* status) override { return target_.Status(fd, status); }
  int PathStatus(const std::string& path, FileStatus* status) override { return target_.PathStatus(path, status); }
  int Sync(int fd) override { return target_.Sync(fd); }
  void StartWriteback(int fd, std::int64_t offset, std::int64_t length) override {
    target_.StartWriteback(fd, offset, length);
  }
  int Close(int fd) override { return target_.Close(fd); }
  int Map(int fd, std::size_t size, FileMapping* mapping) override { return target_.Map(fd, size, mapping); }
  void Unmap(const FileMapping& mapping) override { target_.Unmap(mapping); }
  int LockExclusive(int fd) override { return target_.LockExclusive(fd); }
  int LockShared(int fd) override { return target_.LockShared(fd); }
  int ChangeMode(int fd, unsigned mode) override { return target_.ChangeMode(fd, mode); }
  int ChangeOwner(int fd, unsigned owner, unsigned group) override { return target_.ChangeOwner(fd, owner, group); }
  int Remove(const std::string& path) override { return target_.Remove(path); }
  int Rename(const std::string& from, const std::string& to) override { return target_.Rename(from, to); }
  int ListDirectory(const std::string& directory, std::vector<std::string>* names) override {
    return target_.ListDirectory(directory, names);
  }
  int SyncDirectory(const std::string& directory) override { return target_.SyncDirectory(directory); }
  int MakeDirectory(const std::string& path, unsigned mode) override { return target_.MakeDirectory(path, mode); }
  int RemoveEmptyDirectory(const std::string& path) override { return target_.RemoveEmptyDirectory(path); }
  int SetModifiedTime(int fd, std::int64_t seconds) override { return target_.SetModifiedTime(fd, seconds); }
  int EnterDirectory(const std::string& directory) override { return target_.EnterDirectory(directory); }
  int ResolveLinks(const std::string& path, std::string* resolved) override {
    return target_.ResolveLinks(path, resolved);
  }
  bool RunningAsRoot() override { return target_.RunningAsRoot(); }

 private:
  FileSystem& target_;
};

// What was being done when a call failed; the same errno means different things for some.
enum class FileOperation {
  kOpen, kOpenForWriting, kCreate, kRead, kWrite, kSync, kClose, kLock, kStatus, kRemove, kRename, kList
};

// The catalogue number for a failed call.
int FatalErrorNumberFor(int error, FileOperation operation);

// Opens an existing file for reading and fills `status`; only a regular file will do: a
// directory, FIFO, socket or device (also through a link) is fatal error 75, and a FIFO is never
// waited for. Any other failure is fatal with its number.
int OpenRegularFile(FileSystem& file_system, const std::string& path, FileStatus* status);
// The same, opened with `flags` (OpenFlag values) added to the reading ones.
int OpenRegularFile(FileSystem& file_system, const std::string& path, FileStatus* status, int flags);

// The same, except that a file another process holds so that it cannot be opened at all
// (Windows' share modes) gives -EBUSY or -EWOULDBLOCK instead of stopping the run.
int TryOpenRegularFile(FileSystem& file_system, const std::string& path, FileStatus* status);
int TryOpenRegularFile(FileSystem& file_system, const std::string& path, FileStatus* status, int flags);

// Stops the run with the catalogue number for a failed call on `path` (`result` is -errno); the
// diagnostic names the operation, the file and the system's reason; `place` is the caller's.
[[noreturn]] void FileFailure(long result, FileOperation operation, const std::string& path, const FailedCallPlace& place);

// Whether `path` (not followed through a link) is the file `file` is the status of, by device and
// inode: a run renames or removes only its own files, never one another process put at the name.
bool NamesFile(FileSystem& file_system, const std::string& path, const FileStatus& file);

// Where the last component of a path begins: after its last separator ("/"; on Windows also "\"
// and a drive's ":"); 0 when it has none. Every split of a path into its directory and its last
// component is made here.
std::size_t LeafStart(const std::string& path);

// The directory part of a path, as a name to list or sync: "." when it has none, the root for a
// name in the root (on Windows also a drive's root or current directory: "C:\", "C:").
std::string DirectoryOf(const std::string& path);

// `directory` (not empty) ready for a name to be appended, as the system's users write paths: with
// "/" added (on Windows "\"), unless it ends in a separator already (on Windows "\", "/" or ":").
std::string WithPathSeparator(std::string directory);

// What a failed call's errno means, in English: the system's text (each half's own, for what an
// errno stands for there).
std::string SystemReason(int error);

}  // namespace mbx
