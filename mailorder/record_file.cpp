#include "mailorder/record_file.h"

#include <cerrno>

#include "mailorder/companion_file.h"
#include "runtime/fatal_error.h"

namespace mbx {
namespace {

constexpr std::size_t kPendingLimit = 1 << 20;

}  // namespace

RecordFile::RecordFile(FileSystem& file_system, const std::string& path, std::size_t record_size,
                       unsigned mode, std::optional<FileOwner> owner, CallSite where)
    : file_system_(file_system), path_(path), record_size_(record_size) {
  fd_ = OpenCompanion(file_system_, path, mode, owner, where);
  FileStatus status;
  const int rc = file_system_.Status(fd_, &status);
  if (rc < 0) FileFailure(rc, FileOperation::kStatus, path_, where);
  length_ = static_cast<std::int64_t>(status.size);
}

RecordFile::~RecordFile() {
  if (fd_ < 0) return;
  // Buffered records go out even when the run is ending on an error; nothing more can be done
  // about a failure here.
  if (!pending_.empty()) {
    file_system_.WriteAt(fd_, pending_.data(), pending_.size(), pending_offset_);
  }
  file_system_.Close(fd_);
}

void RecordFile::WriteBlock(std::int64_t offset, std::string_view bytes, const CallSite& where) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    const long n = file_system_.WriteAt(fd_, bytes.data() + done, bytes.size() - done,
                                        offset + static_cast<std::int64_t>(done));
    if (n <= 0) {
      // What a short write got into the file is there: the length says so, and a cut can take
      // it away again.
      length_ = std::max(length_, offset + static_cast<std::int64_t>(done));
      if (n < 0) FileFailure(n, FileOperation::kWrite, path_, where);
      FatalError(61, "cannot write to " + path_ + ": the disk is full", where);
    }
    done += static_cast<std::size_t>(n);
  }
  length_ = std::max(length_, offset + static_cast<std::int64_t>(bytes.size()));
}

void RecordFile::Flush(CallSite where) {
  if (pending_.empty()) return;
  WriteBlock(pending_offset_, pending_, where);
  pending_.clear();
}

std::string RecordFile::ReadRecords(std::int32_t first, std::int32_t count, CallSite where) {
  if (first < 1) FatalError(63, where);
  Flush(where);
  std::string bytes(static_cast<std::size_t>(count) * record_size_, '\0');
  const std::int64_t offset = static_cast<std::int64_t>(first - 1) * static_cast<std::int64_t>(record_size_);
  std::size_t done = 0;
  while (done < bytes.size()) {
    const long n = file_system_.ReadAt(fd_, bytes.data() + done, bytes.size() - done,
                                       offset + static_cast<std::int64_t>(done));
    if (n < 0) FileFailure(n, FileOperation::kRead, path_, where);
    if (n == 0) break;  // beyond the end: the rest stays 00h
    done += static_cast<std::size_t>(n);
  }
  return bytes;
}

std::string RecordFile::ReadRecord(std::int32_t record, CallSite where) {
  return ReadRecords(record, 1, where);
}

void RecordFile::WriteRecords(std::int32_t first, std::string_view bytes, CallSite where) {
  if (first < 1) FatalError(63, where);
  const std::int64_t offset = static_cast<std::int64_t>(first - 1) * static_cast<std::int64_t>(record_size_);
  if (!pending_.empty() && offset != PendingEnd()) Flush(where);
  if (pending_.empty()) pending_offset_ = offset;
  pending_.append(bytes);
  if (pending_.size() >= kPendingLimit) Flush(where);
}

void RecordFile::WriteRecord(std::int32_t record, std::string_view bytes, CallSite where) {
  WriteRecords(record, bytes.substr(0, record_size_), where);
}

void RecordFile::Clear(CallSite where) { Keep(0, where); }

void RecordFile::Keep(std::int32_t count, CallSite where) {
  const std::int64_t size = static_cast<std::int64_t>(count) * static_cast<std::int64_t>(record_size_);
  if (!pending_.empty() && PendingEnd() > size) {
    if (pending_offset_ >= size) {
      pending_.clear();
    } else {
      pending_.resize(static_cast<std::size_t>(size - pending_offset_));
    }
  }
  if (length_ <= size) return;
  const int rc = file_system_.Truncate(fd_, size);
  if (rc < 0) FileFailure(rc, FileOperation::kWrite, path_, where);
  length_ = size;
}

void RecordFile::DiscardPending() { pending_.clear(); }

void RecordFile::Close(CallSite where) {
  if (fd_ < 0) return;
  Flush(where);
  const int rc = file_system_.Close(fd_);
  fd_ = -1;
  if (rc < 0) FileFailure(rc, FileOperation::kClose, path_, where);
}

}  // namespace mbx
