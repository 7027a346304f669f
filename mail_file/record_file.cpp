/*
 * Gathers written records in one run of consecutive bytes, pending_, and sends it out when a write
 * does not continue it, when it reaches a block's size, or before a read, so that a read sees what
 * was written before it. length_ counts only bytes already in the file, and cuts keep it and the
 * run in step. Callers need Close to learn of a failed last write, because the destructor ignores
 * the result.
 */
#include "mail_file/record_file.h"

#include <cerrno>
#include <memory>

#include "mail_file/companion_file.h"
#include "runtime/errors/fatal_error.h"
#include "runtime/file_system/open_file.h"

namespace mbx {
RecordFile::RecordFile(FileSystem& file_system, const std::string& path, std::size_t record_size,
                       unsigned mode, std::optional<FileOwner> owner)
    : file_(OpenCompanion(file_system, path, mode, owner)), record_size_(record_size) {
  length_ = static_cast<std::int64_t>(file_.Status().size);
}

RecordFile::~RecordFile() {
  // Buffered records go out even when the run is ending on an error; nothing more can be done
  // about a failure here. The file closes after.
  if (file_.is_open() && !pending_.empty()) {
    // WriteAll is called directly because WriteBlock turns a failure into a fatal error, which a
    // destructor must not raise.
    WriteAll(file_.file_system(), file_.fd(), pending_.data(), pending_.size(), pending_offset_);
  }
}

void RecordFile::WriteBlock(std::int64_t offset, std::string_view bytes) {
  const IoResult written = WriteAll(file_.file_system(), file_.fd(), bytes.data(), bytes.size(), offset);
  // What a short write got into the file is there: the length says so, and a cut can take it
  // away again.
  length_ = std::max(length_, offset + static_cast<std::int64_t>(written.done));
  if (written.error < 0) FileFailure(written.error, FileOperation::kWrite, file_.path(), place::kWriteRecords);
  // A short write without an error code is taken as a full disk.
  if (written.done < bytes.size()) DiskFull(file_.path());
}

void RecordFile::Flush() {
  if (pending_.empty()) return;
  WriteBlock(pending_offset_, pending_);
  // Reached only when the write succeeded. After a failure the bytes stay pending, and the
  // destructor tries them again unless DiscardPending drops them first.
  pending_.clear();
}

std::int64_t RecordFile::ReadOffset(std::int32_t first) {
  if (first < 1) FatalError(place::kRecordsReadBeforeStart);
  Flush();
  // Both factors are widened before multiplying: record 30,000,000 of 80 bytes begins at
  // 2,399,999,920, past the 32-bit range.
  return static_cast<std::int64_t>(first - 1) * static_cast<std::int64_t>(record_size_);
}

std::string RecordFile::ReadRecords(std::int32_t first, std::int32_t count) {
  const std::int64_t offset = ReadOffset(first);
  std::string bytes(static_cast<std::size_t>(count) * record_size_, '\0');
  file_.Read(bytes.data(), bytes.size(), offset);  // beyond the end: the rest stays 00h
  return bytes;
}

bool RecordFile::Holds(std::int32_t first, std::string_view bytes) {
  std::int64_t offset = ReadOffset(first);
  constexpr std::size_t kBlock = 64 << 10;
  const std::unique_ptr<char[]> block(new char[kBlock]);
  while (!bytes.empty()) {
    const std::size_t size = std::min(bytes.size(), kBlock);
    // A short read is a mismatch, so bytes beyond the end never match, not even 00h ones, which
    // ReadRecords would supply.
    if (file_.Read(block.get(), size, offset) != size || bytes.substr(0, size) != std::string_view(block.get(), size)) {
      return false;
    }
    bytes.remove_prefix(size);
    offset += static_cast<std::int64_t>(size);
  }
  return true;
}

std::string RecordFile::ReadRecord(std::int32_t record) {
  return ReadRecords(record, 1);
}

void RecordFile::WriteRecords(std::int32_t first, std::string_view bytes) {
  if (first < 1) FatalError(place::kRecordsWrittenBeforeStart);
  const std::int64_t offset = static_cast<std::int64_t>(first - 1) * static_cast<std::int64_t>(record_size_);
  // With 80-byte records 1 and 2 pending, the run ends at 160: record 3 joins it, while record 2
  // again, at 80, sends it out first.
  if (!pending_.empty() && offset != PendingEnd()) Flush();
  if (pending_.empty()) pending_offset_ = offset;
  pending_.append(bytes);
  if (pending_.size() >= kIoBlockSize) Flush();
}

void RecordFile::WriteRecord(std::int32_t record, std::string_view bytes) {
  WriteRecords(record, bytes.substr(0, record_size_));
}

void RecordFile::Clear() { Keep(0); }

void RecordFile::Keep(std::int32_t count) {
  const std::int64_t size = static_cast<std::int64_t>(count) * static_cast<std::int64_t>(record_size_);
  // Keep(2) with 80-byte records gives size 160: a run from 80 to 320 keeps its first 80 bytes,
  // and one starting at 160 or later is dropped.
  if (!pending_.empty() && PendingEnd() > size) {
    if (pending_offset_ >= size) {
      pending_.clear();
    } else {
      pending_.resize(static_cast<std::size_t>(size - pending_offset_));
    }
  }
  if (length_ <= size) return;
  const int rc = file_.file_system().Truncate(file_.fd(), size);
  if (rc < 0) FileFailure(rc, FileOperation::kWrite, file_.path(), place::kWriteRecordsAt);
  length_ = size;
}

void RecordFile::DiscardPending() { pending_.clear(); }

void RecordFile::Close() {
  if (!file_.is_open()) return;
  Flush();
  file_.Close();
}

}  // namespace mbx
