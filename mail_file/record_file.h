// An index file of fixed-size records without a header: record r (from 1) lies at byte offset
// size x (r - 1). Bytes beyond the end read as 00h; writing past the end extends the file.
// Appended records are gathered and written in large blocks.
#pragma once

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/file_system/file_system.h"
#include "runtime/file_system/open_file.h"

namespace mbx {

class RecordFile {
 public:
  // Opens the file, a companion of a mail file, for reading and writing; a missing file is
  // created empty with permission bits `mode` (and, when given, that owner).
  RecordFile(FileSystem& file_system, const std::string& path, std::size_t record_size, unsigned mode,
             std::optional<FileOwner> owner);
  ~RecordFile();
  RecordFile(const RecordFile&) = delete;
  RecordFile& operator=(const RecordFile&) = delete;

  std::int64_t Length() const { return std::max(length_, PendingEnd()); }
  // The whole records in the file itself, without those not yet written; a write that failed
  // part way counts with the bytes it got there.
  std::int32_t WrittenRecords() const {
    return static_cast<std::int32_t>(length_ / static_cast<std::int64_t>(record_size_));
  }

  // Record numbers below 1 are fatal error 63.
  std::string ReadRecord(std::int32_t record);
  // `count` records from `first` on, as one block of bytes.
  std::string ReadRecords(std::int32_t first, std::int32_t count);
  // Whether the file holds `bytes` from record `first` on: read and compared a block of 64 KiB at
  // a time, never held whole.
  bool Holds(std::int32_t first, std::string_view bytes);
  void WriteRecord(std::int32_t record, std::string_view bytes);
  // Writes consecutive records from `first` on in one call.
  void WriteRecords(std::int32_t first, std::string_view bytes);
  // Empties the file.
  void Clear();
  // Cuts the file after record `count`, when it is longer, and forgets the records not yet
  // written after it.
  void Keep(std::int32_t count);
  // Forgets the records not yet written.
  void DiscardPending();

  void Flush();
  void Close();

 private:
  // Where record `first` begins, once what is pending is written: a read starts there.
  std::int64_t ReadOffset(std::int32_t first);
  std::int64_t PendingEnd() const {
    return pending_.empty() ? 0 : pending_offset_ + static_cast<std::int64_t>(pending_.size());
  }
  void WriteBlock(std::int64_t offset, std::string_view bytes);

  OpenFile file_;
  std::size_t record_size_;
  std::int64_t length_ = 0;
  std::string pending_;  // consecutive bytes not yet written, starting at pending_offset_
  std::int64_t pending_offset_ = 0;
};

}  // namespace mbx
