#include "ordering/index_pair.h"

#include <limits>

#include "mail_file/companion_file.h"
#include "mail_file/offset_index.h"
#include "mail_file/title_record.h"
#include "ordering/tail_field_detail.h"
#include "runtime/errors/fatal_error.h"

namespace mbx {

std::int32_t ToPosition(std::int64_t value) {
  if (value > std::numeric_limits<std::int32_t>::max()) FatalError(6, "the mail file is longer than 2 GiB - 1 bytes", CallSite{0xBF18, 0x000E});
  return static_cast<std::int32_t>(value);
}

IndexPair::IndexPair(FileSystem& fs, const MailFileNames& names)
    : fs_(fs),
      mail_path_(names.Mail(fs)),
      mail_(fs, mail_path_),
      owner_(OwnerFor(fs, mail_.status())),
      offsets_(fs, names.Offsets(fs), kOffsetRecordSize, CompanionMode(mail_.status().mode), owner_),
      titles_(fs, names.Titles(fs), kTitleRecordSize, CompanionMode(mail_.status().mode), owner_) {}

void IndexPair::Clear() {
  offsets_.Clear();
  titles_.Clear();
}

void IndexPair::Close() {
  mail_.Close();
  titles_.Close();
  offsets_.Close();
}

void IndexPair::WriteFreshRecords(const FreshIndex& fresh, std::int16_t count, HeaderDisplay& display) {
  try {
    titles_.Keep(WriteRecordsAfter(fresh, count, display));
    titles_.Flush();
    offsets_.Flush();
  } catch (...) {
    FlushOnStop();
    throw;
  }
}

std::int16_t IndexPair::WriteRecordsAfter(const FreshIndex& fresh, std::int16_t count, HeaderDisplay& display) {
  for (auto i = static_cast<std::size_t>(count); i < fresh.count(); ++i) {
    const std::int32_t position = ToPosition(fresh.position(i));
    const std::int16_t next = CountHeader(display, position, count);
    if (fresh.stops() && i == fresh.stop_index()) StopAtLongTailField(fs_, mail_path_, position, fresh.stop_line());
    titles_.WriteRecord(next, fresh.title(i));
    offsets_.WriteRecord(next, EncodePosition(position));
    count = next;
  }
  return count;
}

// The title records go out first, then the offset records of the entries whose title records are
// in the file. Then each index is cut to whole records and the title index to as many as the
// offset index holds (a full disk may have taken part of a block), and nothing is left for the
// files to write when they are closed.
void IndexPair::FlushOnStop() noexcept {
  try {
    titles_.Flush();
  } catch (...) {
  }
  titles_.DiscardPending();
  try {
    offsets_.Keep(titles_.WrittenRecords());
    offsets_.Flush();
  } catch (...) {
  }
  offsets_.DiscardPending();
  try {
    offsets_.Keep(offsets_.WrittenRecords());
    titles_.Keep(offsets_.WrittenRecords());
  } catch (...) {
  }
}

}  // namespace mbx
