/*
 * Turns single system transfers, which may be short or interrupted, into whole-range reads, writes
 * and copies that report through IoResult. ReadAll and WriteAll share one retry loop; CopyAll lets
 * the system copy first and falls back to a memory block that those two fill and empty. OpenFile
 * sits on top: it owns one descriptor and turns a negative result into a fatal error naming its
 * path.
 */
#include "runtime/file_system/open_file.h"

#include <algorithm>
#include <cerrno>
#include <memory>

#include "runtime/errors/fatal_error.h"

namespace mbx {
namespace {

// The errors with which a system says it cannot copy between these two files itself (other file
// systems, a file system or kernel without the call, files it does not copy): the bytes go
// through the program instead.
bool CannotCopyHere(long error) {
  switch (-error) {
    case EXDEV:
    case ENOSYS:
    case EINVAL:
    case EOPNOTSUPP:
#if defined(ENOTSUP) && ENOTSUP != EOPNOTSUPP
    // Where the two names share a value, as on Linux, a second label would be a duplicate case and
    // would not compile.
    case ENOTSUP:
#endif
      return true;
    default: return false;
  }
}

// Calls `transfer(done)` for the rest of `size` bytes, `done` of them moved so far, until all are,
// a call moves nothing (the file ends, the disk takes no more) or fails; an interrupted call is
// made again.
template <typename Transfer>
IoResult Repeat(std::size_t size, const Transfer& transfer) {
  IoResult result;
  while (result.done < size) {
    const long n = transfer(result.done);
    if (n == -EINTR) continue;
    if (n <= 0) {
      // A 0 is stored as it is, so `done` short of `size` with no error is how callers recognise
      // the end of a file or a full disk.
      result.error = n;
      break;
    }
    result.done += static_cast<std::size_t>(n);
  }
  return result;
}

IoResult CopyThroughMemory(FileSystem& fs, int from, std::int64_t from_offset, int to, std::int64_t to_offset,
                           std::size_t size) {
  std::unique_ptr<char[]> block(new char[std::min(size, kIoBlockSize)]);
  IoResult result;
  ForEachPiece(0, static_cast<std::int64_t>(size), [&](std::int64_t at, std::size_t want) -> std::size_t {
    const IoResult read = ReadAll(fs, from, block.get(), want, from_offset + at);
    const IoResult written = WriteAll(fs, to, block.get(), read.done, to_offset + at);
    result.done += written.done;
    // The write is judged first: bytes that were read but not accepted make this a stop on the
    // target's side, even if the read was short too.
    if (written.done < read.done) {
      result = {result.done, written.error, false};
      return 0;
    }
    if (read.done < want) {
      result = {result.done, read.error, true};
      return 0;
    }
    return want;
  });
  return result;
}

}  // namespace

IoResult ReadAll(FileSystem& fs, int fd, void* buffer, std::size_t size, std::int64_t offset) {
  return Repeat(size, [&](std::size_t done) {
    return fs.ReadAt(fd, static_cast<char*>(buffer) + done, size - done, offset + static_cast<std::int64_t>(done));
  });
}

IoResult WriteAll(FileSystem& fs, int fd, const void* bytes, std::size_t size, std::int64_t offset) {
  return Repeat(size, [&](std::size_t done) {
    const char* from = static_cast<const char*>(bytes) + done;
    // kAtEnd is -1, so adding `done` to it would give a real offset: 0 after one byte. Each Append
    // finds the end itself.
    return offset == kAtEnd ? fs.Append(fd, from, size - done)
                            : fs.WriteAt(fd, from, size - done, offset + static_cast<std::int64_t>(done));
  });
}

IoResult CopyAll(FileSystem& fs, int from, std::int64_t from_offset, int to, std::int64_t to_offset,
                 std::size_t size) {
  IoResult result;
  while (result.done < size) {
    const auto at = static_cast<std::int64_t>(result.done);
    const long n = fs.CopyRange(from, from_offset + at, to, to_offset + at, size - result.done);
    if (n == -EINTR) continue;
    // This can come after part is copied: of 10 bytes with 4 done, memory takes over for the other
    // 6, both offsets moved on by 4, and the two counts are added.
    if (n < 0 && CannotCopyHere(n)) {
      const IoResult rest = CopyThroughMemory(fs, from, from_offset + at, to, to_offset + at, size - result.done);
      return {result.done + rest.done, rest.error, rest.at_source};
    }
    if (n < 0) return {result.done, n, false};
    if (n == 0) return {result.done, 0, true};  // the source ends
    result.done += static_cast<std::size_t>(n);
  }
  return result;
}

OpenFile& OpenFile::operator=(OpenFile&& other) noexcept {
  if (this != &other) {
    // The descriptor held so far would leak if it were not closed here; without the self check,
    // this would close the one being kept.
    Abandon();
    file_system_ = other.file_system_;
    fd_ = other.Release();
    path_ = std::move(other.path_);
  }
  return *this;
}

void OpenFile::Close() {
  if (fd_ < 0) return;
  // Release runs before the close, so even after a failure the destructor finds -1 and does not
  // close the number a second time.
  const int rc = file_system_->Close(Release());
  if (rc < 0) FileFailure(rc, FileOperation::kClose, path_, place::kCloseFile);
}

void OpenFile::Abandon() {
  if (fd_ >= 0) file_system_->Close(Release());
}

std::size_t OpenFile::Read(void* buffer, std::size_t size, std::int64_t offset) const {
  const IoResult result = ReadAll(*file_system_, fd_, buffer, size, offset);
  if (result.error < 0) FileFailure(result.error, FileOperation::kRead, path_, place::kReadFile);
  return result.done;
}

void OpenFile::Write(const void* bytes, std::size_t size, std::int64_t offset) const {
  const IoResult result = WriteAll(*file_system_, fd_, bytes, size, offset);
  // A failed write also leaves `done` short, so the error has to be looked at before a shortfall
  // is taken for a full disk.
  if (result.error < 0) FileFailure(result.error, FileOperation::kWrite, path_, place::kWriteFile);
  if (result.done < size) DiskFull(path_);
}

FileStatus OpenFile::Status() const {
  FileStatus status;
  const int rc = file_system_->Status(fd_, &status);
  if (rc < 0) FileFailure(rc, FileOperation::kStatus, path_, place::kFileStatus);
  return status;
}

void OpenFile::Sync() const {
  const int rc = file_system_->Sync(fd_);
  if (rc < 0) FileFailure(rc, FileOperation::kSync, path_, place::kSyncFile);
}

void DiskFull(const std::string& path) {
  FatalError(place::kDiskFull, "cannot write to " + path + ": the disk is full");
}

}  // namespace mbx
