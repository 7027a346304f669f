#include "mailorder/rewrite_writer.h"

#include <cerrno>

#include "mailorder/companion_file.h"
#include "runtime/fatal_error.h"

namespace mbx {

RewriteWriter::RewriteWriter(FileSystem& file_system, const std::string& path, unsigned mode,
                             std::optional<FileOwner> owner, CallSite where)
    : file_system_(file_system), path_(path) {
  // Always a fresh file with our bits, never a file (or a link) that someone else prepared.
  fd_ = CreateCompanion(file_system_, path, mode, owner, where);
  buffer_.reserve(kFlushSize + 4096);
}

RewriteWriter::~RewriteWriter() {
  if (fd_ < 0) return;
  // Closing writes out what is buffered, also when the run is ending on an error.
  if (!buffer_.empty()) file_system_.Append(fd_, buffer_.data(), buffer_.size());
  file_system_.Close(fd_);
}

void RewriteWriter::Drain(const CallSite& where) {
  std::size_t done = 0;
  while (done < buffer_.size()) {
    const long n = file_system_.Append(fd_, buffer_.data() + done, buffer_.size() - done);
    if (n < 0) {
      buffer_.erase(0, done);
      FileFailure(n, FileOperation::kWrite, path_, where);
    }
    if (n == 0) FatalError(61, "cannot write to " + path_ + ": the disk is full", where);
    done += static_cast<std::size_t>(n);
  }
  written_ += static_cast<std::int64_t>(buffer_.size());
  buffer_.clear();
  // Let the disk work while the rest is written, so the final sync has less to wait for.
  constexpr std::int64_t kWritebackStep = 8 << 20;
  if (written_ - writeback_from_ >= kWritebackStep) {
    file_system_.StartWriteback(fd_, writeback_from_, written_ - writeback_from_);
    writeback_from_ = written_;
  }
}

TextReader RewriteWriter::WrittenText(CallSite where) {
  Drain(where);
  return [this, where](std::int64_t offset, char* buffer, std::size_t size) {
    std::size_t done = 0;
    while (done < size) {
      const long n = file_system_.ReadAt(fd_, buffer + done, size - done, offset + static_cast<std::int64_t>(done));
      if (n < 0) FileFailure(n, FileOperation::kRead, path_, where);
      if (n == 0) break;
      done += static_cast<std::size_t>(n);
    }
    return done;
  };
}

std::int64_t RewriteWriter::Commit(CallSite where) {
  Drain(where);
  int rc = file_system_.Sync(fd_);
  if (rc < 0) FileFailure(rc, FileOperation::kSync, path_, where);
  FileStatus status;
  rc = file_system_.Status(fd_, &status);
  if (rc < 0) FileFailure(rc, FileOperation::kStatus, path_, where);
  rc = file_system_.Close(fd_);
  fd_ = -1;
  if (rc < 0) FileFailure(rc, FileOperation::kClose, path_, where);
  return static_cast<std::int64_t>(status.size);
}

}  // namespace mbx
