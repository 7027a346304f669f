// The index update and the rebuild of one mail file's two index files, the offset index (one
// position a record) and the title index (one title record a record), written as pairs of records.
//
// The update reads the whole text as a fresh build does and keeps the records there are when they
// are the first ones a fresh build writes; only entries added at the end get new records, the
// fresh build's. An index that is not the start of a fresh build's is emptied and written afresh.
// So an update and a fresh build of the same text always index the same entries. The rebuild
// writes the indexes of a text the run has just written (or kept) from what was gathered of it,
// without reading it again.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <functional>
#include <vector>

#include "mail_file/header_line.h"
#include "mail_file/mail_file_names.h"
#include "mail_file/mail_reader.h"
#include "mail_file/record_file.h"
#include "ordering/fresh_index.h"
#include "ordering/run_context.h"
#include "runtime/console/console.h"
#include "runtime/file_system/file_system.h"

namespace mbx {

// Rows 3 and 4 while the indexes are written: each header line's position, "/", the mail file
// length on row 3 from column 5, then the mail count on row 4.

// A stream gets every print. A terminal only ever shows the latest: each print covers the one
// before (the numbers only grow), so the model gets the last position and count, in their order,
// whenever the terminal is about to draw and when the display ends, also when a fatal error ends
// it.
class HeaderDisplay {
 public:
  HeaderDisplay(Console& console, std::int32_t length) : console_(console), length_(length) {}
  ~HeaderDisplay() { Apply(); }
  HeaderDisplay(const HeaderDisplay&) = delete;
  HeaderDisplay& operator=(const HeaderDisplay&) = delete;

  void ShowPosition(std::int32_t position);
  void ShowCount(std::int16_t count);

 private:
  void Apply();
  void PrintPosition();
  void PrintCount();

  Console& console_;
  std::int32_t length_;
  std::int32_t position_ = 0;
  std::int16_t count_ = 0;
  bool position_pending_ = false;
  bool count_pending_ = false;
  bool count_last_ = false;
};

// The first steps for each header line, the same whether the text is read or was gathered while
// it was written, so that both stop alike: the position and the next count shown, the count
// checked (one past 32767 is fatal error 63). Returns the next count.
std::int16_t CountHeader(HeaderDisplay& display, std::int32_t position, std::int16_t count);

// What the diagnostic line says of a header line whose tail field is too long for its title
// record: the field's size against the most that fits; a file whose lines end in LF alone reads as
// one long line, and then the detail names that as the likely cause (it reads the mail file at
// `path` for CR and LF bytes).
std::string TailFieldDetail(FileSystem& file_system, const std::string& path, std::int32_t position,
                            std::string_view line);

// Stops the run with fatal error 5 for the header line `line` at `position` of the mail file at
// `path`, whose tail field does not fit a title record, with TailFieldDetail as its detail.
[[noreturn]] void StopAtLongTailField(FileSystem& file_system, const std::string& path, std::int32_t position,
                                      std::string_view line);

// A position in the mail file as a record holds it; past 2 GiB - 1 bytes is fatal error 6.
std::int32_t ToPosition(std::int64_t value);

// The mail file and its two index files, opened beside it.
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
  // Without a display, nothing is shown.
  void WriteFreshRecords(const FreshIndex& fresh, std::int16_t count, HeaderDisplay* display);

 private:
  std::int16_t WriteRecordsAfter(const FreshIndex& fresh, std::int16_t count, HeaderDisplay* display);
  void FlushOnStop() noexcept;

  FileSystem& fs_;
  std::string mail_path_;
  MailReader mail_;
  std::optional<FileOwner> owner_;  // of new index files
  // Declared in this order, so that on a stop the title index is closed before the offset index.
  RecordFile offsets_;
  RecordFile titles_;
};

// Whether the indexes a mail file has can be kept: they must be the start of what a fresh build
// of its text writes. An index left in date order by an interrupted sort of an earlier version,
// written under another rule, torn, or one whose mail file changed under it would make the
// rewrite copy the wrong bytes.
//
// Whether an index can be trusted for a text of which `fresh` was gathered: its n offset records
// are the first n header positions a fresh build finds, and the title index begins with the
// fresh build's first n title records (`titles_hold` says whether it holds the bytes it is given
// from its start).
bool IndexAgreesWithText(const FreshIndex& fresh, const std::vector<std::int32_t>& positions,
                         const std::function<bool(std::string_view)>& titles_hold);

// How many of the `indexed` records of `pair` stay: all of them when they agree with the text,
// the title index holding a record for each; otherwise none, and both indexes are emptied.
std::int16_t TrustedCount(IndexPair& pair, const FreshIndex& fresh, std::int16_t indexed);

// The entries of a mail file as the index describes them once it is up to date: the positions of
// their header lines, in file order.
struct IndexedEntries {
  std::vector<std::int32_t> positions;
  // The date and time columns of each entry's header line, taken as the update read the text, so
  // that the sort needs no second read.
  std::vector<KeyText> key_texts;
  // What a fresh build of the same text would write.
  FreshIndex fresh;
  // The records from this one on were shown but not written: the text is to be rewritten, and
  // its replacement removes the indexes (WriteHeldRecords writes them when the run stops first).
  std::optional<std::int16_t> held_from;
  std::int16_t count() const { return static_cast<std::int16_t>(positions.size()); }
};

// Brings both indexes up to date and closes them. Each newly indexed header line is shown on
// rows 3 and 4: its position, "/", the mail file length; then the mail count. When
// `rewrite_coming` says, once the text is read, that the text will be rewritten, the new records
// are shown the same and held instead (IndexedEntries::held_from): the replacement would remove
// them again. A text whose build stops (fatal error 5 or 63) has its records written as ever.
IndexedEntries BuildIndexes(RunContext& context, const MailFileNames& names,
                            const std::function<bool(const IndexedEntries&)>& rewrite_coming = {});

// Writes the records BuildIndexes held, as it would have, without showing them: for a run that
// stops before the replacement removes the indexes, so that they end as if written at once. A
// failure here is left unreported: the stop that called for it is what the run reports.
void WriteHeldRecords(RunContext& context, const MailFileNames& names, const IndexedEntries& entries) noexcept;

// Reads the whole text from its first line and gives `fresh` every line a fresh build looks at,
// then finishes it; with `key_texts`, the date and time columns of each header line it takes are
// kept there, in order. `reading`, when given, is told the position reached every few MiB.
void GatherFreshIndex(MailReader& mail, FreshIndex& fresh, std::vector<KeyText>* key_texts = nullptr,
                      const std::function<void(std::int64_t position)>& reading = {});

// Writes the indexes of a mail file whose indexes the replacement removed, from what was gathered
// of its text, without reading it: the same files, screen and stops as BuildIndexes. With
// `current`, the indexes hold these records already (the update wrote them for a text left as it
// was): they are only shown, as a build shows them, and not written again. Indexes that are
// neither empty nor current are left to BuildIndexes.
void WriteFreshIndexes(RunContext& context, const MailFileNames& names, const FreshIndex& fresh,
                       bool current = false);

}  // namespace mbx
