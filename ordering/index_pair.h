// The two index files of a mail file, written as pairs of records: the offset index (one position
// a record) and the title index (one title record a record), opened beside the mail file.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "mail_file/mail_file_names.h"
#include "mail_file/mail_reader.h"
#include "mail_file/record_file.h"
#include "ordering/fresh_index.h"
#include "ordering/header_display.h"
#include "runtime/file_system/file_system.h"

namespace mbx {

// A position in the mail file as a record holds it; past 2 GiB - 1 bytes is fatal error 6.
std::int32_t ToPosition(std::int64_t value);

class IndexPair {
 public:
  // Opens the mail file for reading and both indexes; a missing index is created with the mail
  // file's permission bits (and owner, when the run is root).
  IndexPair(FileSystem& file_system, const MailFileNames& names);

  MailReader& mail() { return mail_; }
  RecordFile& offsets() { return offsets_; }
  RecordFile& titles() { return titles_; }
  bool empty() const { return offsets_.Length() == 0 && titles_.Length() == 0; }

  // Empties both indexes.
  void Clear();
  // Closes the mail file, then the title index, then the offset index.
  void Close();

  // Writes the records of `fresh`'s header lines after the first `count`, each pair title record
  // first, showing each header on `display` as it goes; then cuts the title records left over
  // from a run that stopped between the two writes of a pair and writes both indexes out. A header
  // whose title record cannot be built stops the run with 5 and gets neither record; one past the
  // most a count can hold stops it with 63. On a stop, as many whole record pairs go out as can.
  void WriteFreshRecords(const FreshIndex& fresh, std::int16_t count, HeaderDisplay& display);

 private:
  std::int16_t WriteRecordsAfter(const FreshIndex& fresh, std::int16_t count, HeaderDisplay& display);
  void FlushOnStop() noexcept;

  FileSystem& fs_;
  std::string mail_path_;
  MailReader mail_;
  std::optional<FileOwner> owner_;  // of new index files
  // Declared in this order, so that on a stop the title index is closed before the offset index.
  RecordFile offsets_;
  RecordFile titles_;
};

}  // namespace mbx
