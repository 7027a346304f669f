// Reading and writing whole ranges through the file system seam, and the one owner of an open
// descriptor. The seam's calls may transfer fewer bytes than asked; these go on until the range
// is done, the file ends, or a call fails.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>

#include "runtime/file_system/file_system.h"

namespace mbx {

// How far a transfer went: `done` bytes, then `error` (-errno) or 0. With no error and `done`
// short of the size, a read met the end of the file and a write was accepted no further (a full
// disk that says so with 0). A copy sets `at_source` when it stopped on the source's side: its
// read failed, or it ended.
struct IoResult {
  std::size_t done = 0;
  long error = 0;
  bool at_source = false;
};

// The size of the pieces the program reads, writes, copies and hashes files in, and of the mail
// reader's window: 1 MiB, a whole number of 512-byte sectors, so that a piece that begins at a
// sector boundary ends at one (or at the end of the range).
inline constexpr std::size_t kIoBlockSize = std::size_t{1} << 20;

// Goes through the range [start, end) in order, a piece of at most kIoBlockSize bytes at a time:
// `piece(offset, size)` returns how many of the `size` bytes at `offset` it took, and the next
// piece begins after them; 0 ends the loop (the source ended, or `piece` stopped it). Returns
// where the loop ended.
template <typename Piece>
std::int64_t ForEachPiece(std::int64_t start, std::int64_t end, Piece&& piece) {
  std::int64_t at = start;
  while (at < end) {
    const auto size = static_cast<std::size_t>(std::min<std::int64_t>(end - at, static_cast<std::int64_t>(kIoBlockSize)));
    const std::size_t took = piece(at, size);
    if (took == 0) break;
    at += static_cast<std::int64_t>(took);
  }
  return at;
}

// WriteAll's offset that appends at the file's end instead (FileSystem::Append).
inline constexpr std::int64_t kAtEnd = -1;

// Reads `size` bytes at `offset` into `buffer`, or as many as the file holds from there.
IoResult ReadAll(FileSystem& file_system, int fd, void* buffer, std::size_t size, std::int64_t offset);
// Writes `size` bytes at `offset` (kAtEnd: at the end of the file).
IoResult WriteAll(FileSystem& file_system, int fd, const void* bytes, std::size_t size, std::int64_t offset);
// Copies `size` bytes of `from` at `from_offset` into `to` at `to_offset`, inside the system where
// it can (FileSystem::CopyRange); where the system cannot copy between these two files, through
// ReadAll and WriteAll, a block at a time.
IoResult CopyAll(FileSystem& file_system, int from, std::int64_t from_offset, int to, std::int64_t to_offset,
                 std::size_t size);

// An open descriptor and the path it was opened by, closed when the owner goes; a failure of that
// close is not reported (where it matters, Close is called first). Move-only. The calls below
// stop the run on a failure, naming the path.
class OpenFile {
 public:
  OpenFile() = default;
  OpenFile(FileSystem& file_system, int fd, std::string path)
      : file_system_(&file_system), fd_(fd), path_(std::move(path)) {}
  ~OpenFile() { Abandon(); }
  OpenFile(OpenFile&& other) noexcept
      : file_system_(other.file_system_), fd_(other.Release()), path_(std::move(other.path_)) {}
  OpenFile& operator=(OpenFile&& other) noexcept;
  OpenFile(const OpenFile&) = delete;
  OpenFile& operator=(const OpenFile&) = delete;

  bool is_open() const { return fd_ >= 0; }
  int fd() const { return fd_; }
  const std::string& path() const { return path_; }
  FileSystem& file_system() const { return *file_system_; }

  // Closes the descriptor; a failed close is fatal. Nothing when it is not open.
  void Close();
  // Closes the descriptor, ignoring a failure.
  void Abandon();
  // Gives up the descriptor without closing it.
  int Release() {
    const int fd = fd_;
    fd_ = -1;
    return fd;
  }

  // The bytes read: `size`, or fewer where the file ends.
  std::size_t Read(void* buffer, std::size_t size, std::int64_t offset) const;
  // All `size` bytes at `offset`; a full disk is fatal error 61.
  void Write(const void* bytes, std::size_t size, std::int64_t offset) const;
  FileStatus Status() const;
  void Sync() const;

 private:
  FileSystem* file_system_ = nullptr;
  int fd_ = -1;
  std::string path_;
};

// Fatal error 61 for a write to `path` that the system accepted no further.
[[noreturn]] void DiskFull(const std::string& path);

}  // namespace mbx
