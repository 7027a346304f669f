// A file system that reads the real one and keeps every change in memory: a run over it computes
// exactly what it would write, and writes nothing. Files are copied into memory when they are
// first opened for writing; creations, removals and renames stay in memory; locks taken are shared
// locks on the real files, without waiting. `--check` runs the program over it.
#pragma once

#include <cerrno>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "runtime/file_system/file_system.h"

namespace mbx {

class OverlayFileSystem : public FileSystemWrapper {
 public:
  explicit OverlayFileSystem(FileSystem& real = RealFileSystem()) : FileSystemWrapper(real), real_(real) {}

  // Whether a run over this file system has left `path` other than it really is: created,
  // removed, or with other bytes.
  bool Changed(const std::string& path);
  // The real bytes of `path`; none when it does not exist.
  std::optional<std::string> RealBytes(const std::string& path);
  // The bytes `path` holds here; none when it does not exist here.
  std::optional<std::string> Bytes(const std::string& path);

  int Open(const std::string& path, int flags, unsigned mode) override;
  long ReadAt(int fd, void* buffer, std::size_t size, std::int64_t offset) override;
  long WriteAt(int fd, const void* buffer, std::size_t size, std::int64_t offset) override;
  long Append(int fd, const void* buffer, std::size_t size) override;
  // Into a file in memory, from a real one or one in memory.
  long CopyRange(int from, std::int64_t from_offset, int to, std::int64_t to_offset, std::size_t size) override;
  int Truncate(int fd, std::int64_t size) override;
  int Reserve(int fd, std::int64_t offset, std::int64_t length) override;
  int ClearNonBlocking(int fd) override;
  int Status(int fd, FileStatus* status) override;
  int PathStatus(const std::string& path, FileStatus* status) override;
  int Sync(int fd) override;
  void StartWriteback(int, std::int64_t, std::int64_t) override {}
  int Close(int fd) override;
  // A file in memory is mapped as its bytes there, which stay put while nothing writes it.
  int Map(int fd, std::size_t size, FileMapping* mapping) override;
  void Unmap(const FileMapping& mapping) override;
  int LockExclusive(int fd) override;
  int LockShared(int fd) override;
  int ChangeMode(int fd, unsigned mode) override;
  int ChangeOwner(int fd, unsigned owner, unsigned group) override;
  int Remove(const std::string& path) override;
  int Rename(const std::string& from, const std::string& to) override;
  int ListDirectory(const std::string& directory, std::vector<std::string>* names) override;
  int SyncDirectory(const std::string&) override { return 0; }
  // No run makes or removes a directory or sets a time; writing nothing, the overlay refuses.
  int MakeDirectory(const std::string&, unsigned) override { return -EROFS; }
  int RemoveEmptyDirectory(const std::string&) override { return -EROFS; }
  int SetModifiedTime(int, std::int64_t) override { return -EROFS; }

 private:
  struct Node {
    bool exists = false;
    std::string data;
    FileStatus status;
  };
  static constexpr int kFirstHandle = 1 << 24;

  bool IsHandle(int fd) const { return handles_.count(fd) != 0; }
  Node& NodeOf(int fd) { return nodes_[handles_[fd]]; }
  int NewHandle(const std::string& path);
  // A new empty file at `path` with `mode`, opened.
  int NewFile(const std::string& path, unsigned mode);
  // Open of a path the overlay holds (or holds as removed).
  int OpenInMemory(const Node& node, const std::string& path, int flags, unsigned mode);
  // Open for writing or creation of a path the overlay does not hold yet: the real file's
  // bytes are copied into memory.
  int OpenCopiedUp(const std::string& path, int flags, unsigned mode);
  // Reads a real file whole into a node; -errno when it cannot be read.
  int CopyUp(const std::string& path, int real_fd);

  FileSystem& real_;
  std::map<std::string, Node> nodes_;
  std::map<int, std::string> handles_;    // descriptors of files in memory
  std::map<int, std::string> real_paths_; // descriptors of real files opened here
  int next_handle_ = kFirstHandle;
  std::uint64_t next_inode_ = 1;
};

}  // namespace mbx
