#include "ordering/build_indexes.h"

#include <chrono>
#include <limits>

#include "mail_file/companion_file.h"
#include "mail_file/offset_index.h"
#include "mail_file/title_record.h"
#include "runtime/errors/fatal_error.h"
#include "runtime/text/counter.h"

namespace mbx {

void HeaderDisplay::ShowPosition(std::int32_t position) {
  position_ = position;
  position_pending_ = true;
  count_last_ = false;
  if (console_.DrawDue()) Apply();
}

void HeaderDisplay::ShowCount(std::int16_t count) {
  count_ = count;
  count_pending_ = true;
  count_last_ = true;
  if (console_.DrawDue()) Apply();
}

void HeaderDisplay::Apply() {
  if (count_last_) {
    PrintPosition();
    PrintCount();
  } else {
    PrintCount();
    PrintPosition();
  }
}

void HeaderDisplay::PrintPosition() {
  if (!position_pending_) return;
  position_pending_ = false;
  ScreenModel& screen = console_.screen();
  screen.Locate(3, 5);
  screen.PrintItem(position_);
  screen.PrintItem("/");
  screen.PrintItem(length_, true);
  console_.EndStatement();
}

void HeaderDisplay::PrintCount() {
  if (!count_pending_) return;
  count_pending_ = false;
  console_.screen().PrintItem(count_, true);
  console_.EndStatement();
}

std::int16_t CountHeader(HeaderDisplay& display, std::int32_t position, std::int16_t count) {
  const std::int16_t next = IncrementCounter(count);
  display.ShowPosition(position);
  if (next < 1) FatalError(place::kTooManyEntries, "more than 32,767 entries, the most the index format holds; "
                                                 "--list and --export still read the file");  // the count has wrapped
  display.ShowCount(next);
  return next;
}

namespace {

// 1234567 as "1,234,567".
std::string WithThousands(std::size_t value) {
  const std::string digits = std::to_string(value);
  std::string grouped;
  for (std::size_t i = 0; i < digits.size(); ++i) {
    if (i != 0 && (digits.size() - i) % 3 == 0) grouped += ',';
    grouped += digits[i];
  }
  return grouped;
}

}  // namespace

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

void StopAtLongTailField(FileSystem& fs, const std::string& path, std::int32_t position, std::string_view line) {
  FatalError(place::kTailFieldTooLong, TailFieldDetail(fs, path, position, line));
}

std::int32_t ToPosition(std::int64_t value) {
  if (value > std::numeric_limits<std::int32_t>::max()) FatalError(place::kMailFileTooLong, "the mail file is longer than 2 GiB - 1 bytes");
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

void IndexPair::WriteFreshRecords(const FreshIndex& fresh, std::int16_t count, HeaderDisplay* display) {
  try {
    titles_.Keep(WriteRecordsAfter(fresh, count, display));
    titles_.Flush();
    offsets_.Flush();
  } catch (...) {
    FlushOnStop();
    throw;
  }
}

std::int16_t IndexPair::WriteRecordsAfter(const FreshIndex& fresh, std::int16_t count, HeaderDisplay* display) {
  for (auto i = static_cast<std::size_t>(count); i < fresh.count(); ++i) {
    const std::int32_t position = ToPosition(fresh.position(i));
    const std::int16_t next = display ? CountHeader(*display, position, count) : IncrementCounter(count);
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

bool IndexAgreesWithText(const FreshIndex& fresh, const std::vector<std::int32_t>& positions,
                         const std::function<bool(std::string_view)>& titles_hold) {
  const std::size_t n = positions.size();
  if (n > fresh.titled()) return false;
  for (std::size_t i = 0; i < n; ++i) {
    if (positions[i] != fresh.position(i)) return false;
  }
  return titles_hold(fresh.titles(n));
}

std::int16_t TrustedCount(IndexPair& pair, const FreshIndex& fresh, std::int16_t indexed) {
  if (indexed == 0) return 0;
  const std::vector<std::int32_t> positions = ReadPositions(pair.offsets(), indexed);
  const auto title_bytes = static_cast<std::int64_t>(indexed) * static_cast<std::int64_t>(kTitleRecordSize);
  if (pair.titles().Length() >= title_bytes &&
      IndexAgreesWithText(fresh, positions, [&pair](std::string_view titles) { return pair.titles().Holds(1, titles); })) {
    return indexed;
  }
  pair.Clear();
  return 0;
}

namespace {

// The whole text as a fresh build reads it: what it would write, and the date and time columns
// of each entry for the sort.
IndexedEntries GatherEntries(MailReader& mail, const std::function<void(std::int64_t)>& reading) {
  IndexedEntries entries;
  GatherFreshIndex(mail, entries.fresh, &entries.key_texts, reading);
  return entries;
}

// While a large file is read before its first header is shown, a person at the terminal sees how
// far the reading is: a note (outside the screen model) at most every quarter second.
class ReadingNote {
 public:
  ReadingNote(Console& console, std::string name, std::int64_t length)
      : console_(console), name_(console.ScreenName(name)), length_(length), last_(std::chrono::steady_clock::now()) {}
  void operator()(std::int64_t position) {
    const auto now = std::chrono::steady_clock::now();
    if (now - last_ < std::chrono::milliseconds(250)) return;
    last_ = now;
    console_.ShowNote("reading " + name_ + ": " + WithThousands(static_cast<std::size_t>(position - 1)) + " of " +
                      WithThousands(static_cast<std::size_t>(length_)) + " bytes");
  }

 private:
  Console& console_;
  std::string name_;
  std::int64_t length_;
  std::chrono::steady_clock::time_point last_;
};

std::vector<std::int32_t> PositionsOf(const FreshIndex& fresh) {
  std::vector<std::int32_t> positions;
  positions.reserve(fresh.count());
  for (std::size_t i = 0; i < fresh.count(); ++i) positions.push_back(static_cast<std::int32_t>(fresh.position(i)));
  return positions;
}

// Shows the header lines of `fresh` after the first `count` as writing their records would.
void ShowHeaders(HeaderDisplay& display, const FreshIndex& fresh, std::int16_t count = 0) {
  for (auto i = static_cast<std::size_t>(count); i < fresh.count(); ++i) {
    count = CountHeader(display, ToPosition(fresh.position(i)), count);
  }
}

// An empty text has no entries: nothing to index, and nothing an index could point at.
void EmptyIndexesOfEmptyText(IndexPair& pair, std::int16_t indexed) {
  if (indexed != 0 || pair.titles().Length() != 0) pair.Clear();
  pair.Close();
}

}  // namespace

void GatherFreshIndex(MailReader& mail, FreshIndex& fresh, std::vector<KeyText>* key_texts,
                      const std::function<void(std::int64_t)>& reading) {
  constexpr std::int64_t kReadingStep = 4 << 20;
  mail.SetPosition(1);
  std::string scratch;
  // Without a listener the next report is never due: one comparison a line either way.
  std::int64_t next_report = reading ? kReadingStep : std::numeric_limits<std::int64_t>::max();
  // The first line is always read: the fresh index learns from it that the text is not empty.
  for (bool first = true; !mail.AtEnd(); first = false) {
    // A line passed over is plain and cannot be a header line.
    if (!first && !fresh.WantsNextLine()) {
      mail.SkipPlainLines();
      if (mail.AtEnd()) break;
    }
    const std::int64_t start = mail.CurrentPosition();
    if (start >= next_report) {
      reading(start);
      next_report = start + kReadingStep;
    }
    const std::size_t headers = fresh.count();
    const std::string_view line = mail.ReadLine(scratch);
    fresh.Line(line, start, mail.LastLinePlain());
    if (key_texts && fresh.count() != headers) key_texts->push_back(KeyTextOf(line));
  }
  fresh.Finish();
}

IndexedEntries BuildIndexes(RunContext& context, const MailFileNames& names,
                            const std::function<bool(const IndexedEntries&)>& rewrite_coming) {
  IndexPair pair(context.file_system, names);
  context.console.screen().SetTextColour(7);
  const std::int16_t indexed = MailCountFor(pair.offsets().Length());
  if (pair.mail().AtEnd()) {
    EmptyIndexesOfEmptyText(pair, indexed);
    return {};
  }
  ReadingNote note(context.console, names.listed(), pair.mail().Length());
  IndexedEntries entries = GatherEntries(pair.mail(), [&note](std::int64_t position) { note(position); });
  const std::int16_t trusted = TrustedCount(pair, entries.fresh, indexed);
  HeaderDisplay display(context.console, ToPosition(pair.mail().Length()));
  // The records after the trusted ones are the fresh build's.
  const FreshIndex& fresh = entries.fresh;
  entries.positions = PositionsOf(fresh);
  if (rewrite_coming && !fresh.stops() && fresh.titled() == fresh.count() && rewrite_coming(entries)) {
    ShowHeaders(display, fresh, trusted);
    entries.held_from = trusted;
  } else {
    pair.WriteFreshRecords(fresh, trusted, &display);
  }
  pair.Close();
  return entries;
}

void WriteHeldRecords(RunContext& context, const MailFileNames& names, const IndexedEntries& entries) noexcept {
  if (!entries.held_from) return;
  try {
    IndexPair pair(context.file_system, names);
    pair.WriteFreshRecords(entries.fresh, *entries.held_from, nullptr);
    pair.Close();
  } catch (...) {
  }
}

void WriteFreshIndexes(RunContext& context, const MailFileNames& names, const FreshIndex& fresh, bool current) {
  IndexPair pair(context.file_system, names);  // the mail file opened and checked as for reading, never read
  if (!current && !pair.empty()) {
    // Not the empty indexes the replacement left: only reading the text can say what they need.
    pair.Close();
    BuildIndexes(context, names);
    return;
  }
  context.console.screen().SetTextColour(7);
  if (fresh.text_empty()) {
    pair.Close();
    return;
  }
  HeaderDisplay display(context.console, ToPosition(pair.mail().Length()));
  if (current) {
    ShowHeaders(display, fresh);
  } else {
    pair.WriteFreshRecords(fresh, 0, &display);
  }
  pair.Close();
}

}  // namespace mbx
