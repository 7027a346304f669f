// An open file's bytes through a read-only mapping, copied out without a system call. A file cut
// shorter under the mapping (by a writer that ignores the lock) makes the copy fail instead of
// ending the process: on POSIX a read past the new end raises SIGBUS, which a handler of ours
// turns into a failed copy while the mapping exists; on Windows no one can cut a mapped file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string_view>

#include "runtime/file_system/file_system.h"

namespace mbx {

class MappedFile {
 public:
  // The largest file mapped whole.
  static constexpr std::uint64_t kLargest = std::uint64_t{256} << 20;

  // Maps the first `size` bytes of `fd`, open for reading. Not mapped (mapped() false) when
  // `size` is 0 or above kLargest, or the file system cannot map the file.
  MappedFile(FileSystem& file_system, int fd, std::uint64_t size);
  ~MappedFile();
  MappedFile(const MappedFile&) = delete;
  MappedFile& operator=(const MappedFile&) = delete;

  bool mapped() const { return mapping_.data != nullptr; }
  std::size_t size() const { return mapping_.size; }

  // Copies the `size` bytes from `offset` on (inside the mapping) to `to`; false when some of
  // them are gone, the file having been cut shorter.
  bool Copy(void* to, std::size_t offset, std::size_t size) const;
  // Gives `look` the `size` bytes from `offset` on (inside the mapping) where they lie, without a
  // copy; false when some of them are gone. A fault jumps out of `look`: it must leave nothing
  // to destroy or put right when it is cut short (a hash of the bytes, say).
  bool Look(std::size_t offset, std::size_t size, const std::function<void(std::string_view)>& look) const;

 private:
  FileSystem& file_system_;
  FileMapping mapping_;
};

}  // namespace mbx
