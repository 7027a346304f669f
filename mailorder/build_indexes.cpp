#include "mailorder/build_indexes.h"

#include <limits>

#include "mailorder/companion_file.h"
#include "mailorder/fresh_index.h"
#include "mailorder/header_line.h"
#include "mailorder/offset_index.h"
#include "mailorder/record_file.h"
#include "mailorder/title_record.h"
#include "runtime/fatal_error.h"
#include "runtime/counter.h"

namespace mbx {
namespace {

// Rows 3 and 4 of the index update: the header position, "/", the mail file length on row 3 from
// column 5, then the mail count on row 4. A stream gets every print. A terminal only ever shows
// the latest: each print covers the one before (the numbers only grow), so the model gets the
// last position and count, in their order, whenever the terminal is about to draw and when the
// display ends, also when a fatal error ends it.
class HeaderDisplay {
 public:
  HeaderDisplay(Console& console, std::int32_t length) : console_(console), length_(length) {}
  ~HeaderDisplay() { Apply(); }
  HeaderDisplay(const HeaderDisplay&) = delete;
  HeaderDisplay& operator=(const HeaderDisplay&) = delete;

  void ShowPosition(std::int32_t position) {
    position_ = position;
    position_pending_ = true;
    count_last_ = false;
    if (console_.DrawDue()) Apply();
  }
  void ShowCount(std::int16_t count) {
    count_ = count;
    count_pending_ = true;
    count_last_ = true;
    if (console_.DrawDue()) Apply();
  }

 private:
  void Apply() {
    if (count_last_) {
      PrintPosition();
      PrintCount();
    } else {
      PrintCount();
      PrintPosition();
    }
  }
  void PrintPosition() {
    if (!position_pending_) return;
    position_pending_ = false;
    ScreenModel& screen = console_.screen();
    screen.Locate(3, 5);
    screen.PrintItem(position_);
    screen.PrintItem("/");
    screen.PrintItem(length_, true);
    console_.EndStatement();
  }
  void PrintCount() {
    if (!count_pending_) return;
    count_pending_ = false;
    console_.screen().PrintItem(count_, true);
    console_.EndStatement();
  }

  Console& console_;
  std::int32_t length_;
  std::int32_t position_ = 0;
  std::int16_t count_ = 0;
  bool position_pending_ = false;
  bool count_pending_ = false;
  bool count_last_ = false;
};

std::int32_t ToPosition(std::int64_t value) {
  if (value > std::numeric_limits<std::int32_t>::max()) FatalError(6, "the mail file is longer than 2 GiB - 1 bytes");
  return static_cast<std::int32_t>(value);
}

}  // namespace

void GatherFreshIndex(MailReader& mail, FreshIndex& fresh, std::vector<KeyText>* key_texts) {
  mail.SetPosition(1);
  std::string scratch;
  // The first line is always read: the fresh index learns from it that the text is not empty.
  for (bool first = true; !mail.AtEnd(); first = false) {
    // A line passed over is plain and cannot be a header line.
    if (!first && !fresh.WantsNextLine()) {
      mail.SkipPlainLines();
      if (mail.AtEnd()) break;
    }
    const std::int64_t start = mail.CurrentPosition();
    const std::size_t headers = fresh.count();
    const std::string_view line = mail.ReadLine(scratch);
    fresh.Line(line, start, mail.LastLinePlain());
    if (key_texts && fresh.count() != headers) key_texts->push_back(KeyTextOf(line));
  }
  fresh.Finish();
}

bool IndexAgreesWithText(const FreshIndex& fresh, const std::vector<std::int32_t>& positions,
                         std::string_view titles) {
  const std::size_t n = positions.size();
  if (n > fresh.titled() || titles.size() < n * kTitleRecordSize) return false;
  for (std::size_t i = 0; i < n; ++i) {
    if (positions[i] != fresh.position(i)) return false;
  }
  return titles.substr(0, n * kTitleRecordSize) == fresh.titles(n);
}

namespace {

// 1234567 as "1,234,567".
std::string WithThousands(std::size_t value) {
  std::string digits = std::to_string(value);
  for (std::size_t at = digits.size(); at > 3; at -= 3) digits.insert(at - 3, ",");
  return digits;
}

// Why a header line's tail field does not fit; a file whose lines end in LF alone reads as one
// long line, and then that is the likely cause.
std::string TailFieldDetail(FileSystem& fs, const std::string& path, std::int32_t position, std::string_view line) {
  std::string detail = "header line at position " + std::to_string(position) + ": sender field of " +
                       WithThousands(TrimmedTailSize(line)) + " bytes, at most " +
                       std::to_string(kTailFieldWidth) + " fit";
  MailReader mail(fs, path);
  bool has_cr = false, has_lf = false;
  for (std::int64_t at = 1; at <= mail.Length() && !has_cr;) {
    const std::string_view bytes = mail.ReadBytes(at, static_cast<std::size_t>(mail.Length() + 1 - at));
    if (bytes.empty()) break;
    has_cr = bytes.find('\r') != std::string_view::npos;
    has_lf = has_lf || bytes.find('\n') != std::string_view::npos;
    at += static_cast<std::int64_t>(bytes.size());
  }
  if (has_lf && !has_cr) {
    detail += "; the file has no CR bytes: its lines end in LF alone, which this format does not allow";
  }
  return detail;
}

// The first steps for each header line, the same whether the text is read or was gathered while
// it was written, so that both stop alike: the position and count shown, the count checked, the
// title record begun.
std::int16_t CountHeader(HeaderDisplay& display, std::int32_t position, std::int16_t count) {
  const std::int16_t next = IncrementCounter(count);
  display.ShowPosition(position);
  if (next < 1) FatalError(63, "more than 32767 entries");  // the count has wrapped
  display.ShowCount(next);
  return next;
}

void StartTitle(std::string& title, std::string_view line, FileSystem& fs, const MailFileNames& names,
                std::int32_t position) {
  try {
    SetTitleHead(title, line);
  } catch (FatalErrorException& error) {
    error.set_detail(TailFieldDetail(fs, names.Mail(fs), position, line));
    throw;
  }
}

// Writes the records of the fresh build's header lines after the first `count`, each pair title
// record first, showing each header as it goes; returns the new count. A header whose title record
// cannot be built stops the run with 5 and gets neither record; one past the most a count can
// hold stops it with 63.
std::int16_t WriteFreshRecords(HeaderDisplay& display, RecordFile& offsets, RecordFile& titles,
                               const FreshIndex& fresh, std::int16_t count, FileSystem& fs,
                               const MailFileNames& names) {
  std::string title;
  for (auto i = static_cast<std::size_t>(count); i < fresh.count(); ++i) {
    const std::int32_t position = ToPosition(fresh.position(i));
    const std::int16_t next = CountHeader(display, position, count);
    if (fresh.stops() && i == fresh.stop_index()) StartTitle(title, fresh.stop_line(), fs, names, position);
    titles.WriteRecord(next, fresh.title(i));
    offsets.WriteRecord(next, EncodePosition(position));
    count = next;
  }
  return count;
}

void CloseIndexes(RecordFile& offsets, RecordFile& titles, MailReader& mail) {
  mail.Close();
  titles.Close();
  offsets.Close();
}

// On a stop, as many record pairs go out as can: the title records first, then the offset records
// of the entries whose title records are in the file. Then each index is cut to whole records and
// the title index to as many as the offset index holds (a full disk may have taken part of a
// block), and nothing is left for the files to write when they are closed.
void FlushPairOnStop(RecordFile& offsets, RecordFile& titles) noexcept {
  try {
    titles.Flush();
  } catch (...) {
  }
  titles.DiscardPending();
  try {
    offsets.Keep(titles.WrittenRecords());
    offsets.Flush();
  } catch (...) {
  }
  offsets.DiscardPending();
  try {
    offsets.Keep(offsets.WrittenRecords());
    titles.Keep(offsets.WrittenRecords());
  } catch (...) {
  }
}

// Runs `write_records`, which returns how many record pairs there are now; then cuts the title
// records left over from a run that stopped between the two writes of a pair and writes both
// indexes out. On a stop, writes out what may go.
template <typename WriteRecords>
void WriteIndexPair(RecordFile& offsets, RecordFile& titles, WriteRecords write_records) {
  try {
    const std::int16_t count = write_records();
    titles.Keep(count);
    titles.Flush();
    offsets.Flush();
  } catch (...) {
    FlushPairOnStop(offsets, titles);
    throw;
  }
}

}  // namespace

IndexedEntries BuildIndexes(RunContext& context, const MailFileNames& names) {
  FileSystem& fs = context.file_system;
  ScreenModel& screen = context.console.screen();

  MailReader mail(fs, names.Mail(fs));
  const unsigned mode = CompanionMode(mail.status().mode);
  const auto owner = OwnerFor(fs, mail.status());
  // Declared in this order, so that on a stop the title index is closed before the offset index.
  RecordFile offsets(fs, names.Offsets(fs), kOffsetRecordSize, mode, owner);
  RecordFile titles(fs, names.Titles(fs), kTitleRecordSize, mode, owner);

  screen.SetTextColour(7);
  std::int16_t count = MailCountFor(offsets.Length());

  // An empty text has no entries: nothing to index, and nothing an index could point at.
  if (mail.AtEnd()) {
    if (count != 0 || titles.Length() != 0) {
      offsets.Clear();
      titles.Clear();
    }
    CloseIndexes(offsets, titles, mail);
    return {};
  }

  // The whole text as a fresh build reads it: what it would write, and the date and time columns
  // of each entry for the sort.
  IndexedEntries entries;
  if (mail.Length() <= SectorHashes::kMostBytes) {
    mail.ObserveReads([&entries](std::int64_t offset, std::string_view bytes) { entries.sectors.Add(offset, bytes); });
  }
  GatherFreshIndex(mail, entries.fresh, &entries.key_texts);
  mail.ObserveReads(nullptr);
  entries.sectors.Finish(mail.Length());
  const FreshIndex& fresh = entries.fresh;
  if (count > 0) {
    const std::vector<std::int32_t> indexed = ReadPositions(offsets, count);
    // The title index must hold a record for every offset record too.
    const auto title_bytes = static_cast<std::int64_t>(count) * static_cast<std::int64_t>(kTitleRecordSize);
    if (titles.Length() < title_bytes || !IndexAgreesWithText(fresh, indexed, titles.ReadRecords(1, count))) {
      // Left in date order by an interrupted sort of an earlier version, written under another
      // rule, torn, or the mail file changed under it: trusting it would make the rewrite copy
      // the wrong bytes. Index the whole file again.
      offsets.Clear();
      titles.Clear();
      count = 0;
    }
  }

  HeaderDisplay display(context.console, ToPosition(mail.Length()));
  // The records after the trusted ones are the fresh build's.
  WriteIndexPair(offsets, titles, [&] { return WriteFreshRecords(display, offsets, titles, fresh, count, fs, names); });
  CloseIndexes(offsets, titles, mail);
  entries.positions.reserve(fresh.count());
  for (std::size_t i = 0; i < fresh.count(); ++i) entries.positions.push_back(static_cast<std::int32_t>(fresh.position(i)));
  return entries;
}

void WriteFreshIndexes(RunContext& context, const MailFileNames& names, const FreshIndex& fresh, bool current) {
  FileSystem& fs = context.file_system;
  ScreenModel& screen = context.console.screen();

  MailReader mail(fs, names.Mail(fs));  // opened and checked as for reading, never read
  const unsigned mode = CompanionMode(mail.status().mode);
  const auto owner = OwnerFor(fs, mail.status());
  RecordFile offsets(fs, names.Offsets(fs), kOffsetRecordSize, mode, owner);
  RecordFile titles(fs, names.Titles(fs), kTitleRecordSize, mode, owner);
  if (!current && (offsets.Length() != 0 || titles.Length() != 0)) {
    // Not the empty indexes the replacement left: only reading the text can say what they need.
    CloseIndexes(offsets, titles, mail);
    BuildIndexes(context, names);
    return;
  }
  screen.SetTextColour(7);
  if (fresh.text_empty()) {
    CloseIndexes(offsets, titles, mail);
    return;
  }
  HeaderDisplay display(context.console, ToPosition(mail.Length()));
  if (current) {
    std::int16_t count = 0;
    for (std::size_t i = 0; i < fresh.count(); ++i) count = CountHeader(display, ToPosition(fresh.position(i)), count);
  } else {
    WriteIndexPair(offsets, titles, [&] { return WriteFreshRecords(display, offsets, titles, fresh, 0, fs, names); });
  }
  CloseIndexes(offsets, titles, mail);
}

}  // namespace mbx
