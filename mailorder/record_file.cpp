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
    : file_(OpenCompanion(file_system, path, mode, owner, where)), record_size_(record_size) {
  length_ = static_cast<std::int64_t>(file_.Status(where).size);
}

RecordFile::~RecordFile() {
  // Buffered records go out even when the run is ending on an error; nothing more can be done
  // about a failure here. The file closes after.
  if (file_.is_open() && !pending_.empty()) {
    WriteAll(file_.file_system(), file_.fd(), pending_.data(), pending_.size(), pending_offset_);
  }
}

void RecordFile::WriteBlock(std::int64_t offset, std::string_view bytes, const CallSite& where) {
  const IoResult written = WriteAll(file_.file_system(), file_.fd(), bytes.data(), bytes.size(), offset);
  // What a short write got into the file is there: the length says so, and a cut can take it
  // away again.
  length_ = std::max(length_, offset + static_cast<std::int64_t>(written.done));
  if (written.error < 0) FileFailure(written.error, FileOperation::kWrite, file_.path(), where);
  if (written.done < bytes.size()) DiskFull(file_.path(), where);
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
  file_.Read(bytes.data(), bytes.size(), offset, where);  // beyond the end: the rest stays 00h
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
  const int rc = file_.file_system().Truncate(file_.fd(), size);
  if (rc < 0) FileFailure(rc, FileOperation::kWrite, file_.path(), where);
  length_ = size;
}

void RecordFile::DiscardPending() { pending_.clear(); }

void RecordFile::Close(CallSite where) {
  if (!file_.is_open()) return;
  Flush(where);
  file_.Close(where);
}

}  // namespace mbx
