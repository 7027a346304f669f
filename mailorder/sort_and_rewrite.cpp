#include "mailorder/sort_and_rewrite.h"

#include <algorithm>
#include <cerrno>
#include <limits>

#include "keys/day_number.h"
#include "keys/time_key.h"
#include "mailorder/build_indexes.h"
#include "mailorder/companion_file.h"
#include "mailorder/header_line.h"
#include "mailorder/replace_mail_file.h"
#include "mailorder/rewrite_writer.h"
#include "mailorder/sort_progress.h"
#include "runtime/fatal_error.h"

namespace mbx {
namespace {

struct KeyText {
  char bytes[16];
  std::uint8_t date_size;
  std::uint8_t time_size;
  std::string_view date() const { return {bytes, date_size}; }
  std::string_view time() const { return {bytes + 8, time_size}; }
};

// The date and time columns of every record's header line, each line read once. The positions
// ascend, so the file is read ahead in full and most header lines are already in the buffer.
// `last_is_lone` tells whether the last header line is the last line of the text.
std::vector<KeyText> ReadKeyTexts(MailReader& mail, const std::vector<std::int32_t>& positions,
                                  bool* last_is_lone) {
  std::vector<KeyText> texts(positions.size());
  *last_is_lone = false;
  std::string scratch;
  for (std::size_t r = 0; r < positions.size(); ++r) {
    mail.SetPosition(positions[r]);
    const std::string_view line = mail.ReadLine(scratch);
    const std::string_view date = DateText(line);
    const std::string_view time = TimeText(line);
    KeyText& text = texts[r];
    std::copy(date.begin(), date.end(), text.bytes);
    std::copy(time.begin(), time.end(), text.bytes + 8);
    text.date_size = static_cast<std::uint8_t>(date.size());
    text.time_size = static_cast<std::uint8_t>(time.size());
    if (r + 1 == positions.size()) *last_is_lone = mail.AtEnd();
  }
  return texts;
}

SortKey KeyOf(const KeyText& text) { return {DayNumber(text.date()), TimeKey(text.time())}; }

// The keys, computed in the order in which the exchange sort first needs them (record 1, then
// n, n-1, ..., 2), each after the comparison that needs it is shown: a key that stops the run
// does so after the same display, and before any record has changed place.
std::vector<SortKey> ComputeKeys(const std::vector<KeyText>& texts, SortProgress& progress) {
  const int n = static_cast<int>(texts.size());
  std::vector<SortKey> keys(texts.size());
  for (int k = n; k >= 2; --k) {
    progress.Show(1, k);
    if (k == n) keys[0] = KeyOf(texts[0]);
    keys[static_cast<std::size_t>(k - 1)] = KeyOf(texts[static_cast<std::size_t>(k - 1)]);
  }
  return keys;
}

// An entry that is the text's last line alone (a header line with no subject line after it) goes
// last: anywhere else the next entry's header line would become its subject line. The others keep
// their places relative to each other.
void PutLoneLastEntryLast(std::vector<std::int32_t>& order) {
  const auto last = static_cast<std::int32_t>(order.size()) - 1;
  const auto at = std::find(order.begin(), order.end(), last);
  if (at == order.end()) return;
  order.erase(at);
  order.push_back(last);
}

// The position where the text ends: its first 1Ah byte, or just past the physical end.
std::int64_t EndOfText(MailReader& mail, std::int64_t from) {
  std::string scratch;
  mail.SetPosition(from);
  while (!mail.AtEnd()) mail.ReadLine(scratch);
  return mail.CurrentPosition();
}

// A line can end in LF only at the end of the text. No terminator ends such a line when it is read
// again (a CR right after an LF is an ordinary byte), so written with CR LF in the middle of the
// file it would swallow the line after it, a header line perhaps. Its trailing CR and LF bytes,
// the end of the text written in another convention, are left out.
std::string_view WritableLine(std::string_view line) {
  if (line.empty() || line.back() != '\n') return line;
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
  return line;
}

// Copies lines from the current position while they lie before `end` (a position) and the text
// lasts; at least one line.
void CopyLines(MailReader& mail, RewriteWriter& rewrite, std::int64_t end, std::string& scratch) {
  do {
    rewrite.WriteLine(WritableLine(mail.ReadLine(scratch)));
  } while (!mail.AtEnd() && mail.CurrentPosition() < end);
}

// Every byte of the text goes into the rewrite file: first what stands before the first indexed
// header line, then each entry in sorted order, from its header line up to the next indexed
// header line in file order or the end of the text. What follows the text (from its first 1Ah
// byte to the physical end: a second file joined to the first, say) comes last, unchanged.
void Rewrite(MailReader& mail, RewriteWriter& rewrite, const std::vector<std::int32_t>& file_order,
             const std::vector<std::int32_t>& order) {
  std::string line;
  const std::int64_t no_end = mail.Length() + 2;
  const std::int64_t text_end = EndOfText(mail, file_order.empty() ? 1 : file_order.back());
  mail.SetPosition(1);
  const std::int64_t first_header = file_order.empty() ? no_end : file_order.front();
  if (!mail.AtEnd() && mail.CurrentPosition() < first_header) CopyLines(mail, rewrite, first_header, line);
  for (const std::int32_t record : order) {
    const std::size_t r = static_cast<std::size_t>(record);
    const std::int64_t start = file_order[r];
    const std::int64_t end = r + 1 < file_order.size() ? file_order[r + 1] : no_end;
    mail.SetPosition(start, static_cast<std::size_t>(std::min<std::int64_t>(end - start, 1 << 20)));
    std::string_view block;
    if (mail.ReadPlainLines(std::min(end, mail.Length() + 1), &block)) {
      rewrite.WriteLines(block);
    } else {
      CopyLines(mail, rewrite, end, line);
    }
  }
  for (std::int64_t position = text_end; position <= mail.Length();) {
    const std::string_view bytes =
        mail.ReadBytes(position, static_cast<std::size_t>(mail.Length() + 1 - position));
    if (bytes.empty()) break;  // the file shrank: the change check stops the run
    rewrite.WriteBytes(bytes);
    position += static_cast<std::int64_t>(bytes.size());
  }
}


}  // namespace

void SortAndRewrite(RunContext& context, const MailFileNames& names, const std::string& current_name,
                    MailLock& lock) {
  FileSystem& fs = context.file_system;
  ScreenModel& screen = context.console.screen();

  context.CloseAllFiles();
  context.mail = std::make_unique<MailReader>(fs, names.Mail(fs));
  MailReader& mail = *context.mail;
  const auto owner = OwnerFor(fs, mail.status());
  const unsigned mode = CompanionMode(mail.status().mode);
  context.offsets = std::make_unique<RecordFile>(fs, names.Offsets(fs), kOffsetRecordSize, mode, owner);
  RecordFile& offsets = *context.offsets;

  const std::int16_t n = MailCountFor(offsets.Length());
  context.mail_count = n;
  screen.ClearScreen();
  screen.PrintItem(context.console.ScreenName(current_name));
  screen.PrintItem(n, true);
  context.console.EndStatement();

  // The index builder leaves the records in file order; the entries' extents follow from them.
  // The sorted order is never written into the offset index: a run that stops before the
  // replacement leaves the two indexes agreeing, record for record, with the mail file.
  const std::vector<std::int32_t> file_order = ReadPositions(offsets, n);
  for (std::size_t i = 0; i < file_order.size(); ++i) {
    if (file_order[i] < 1) FatalError(63);
    if (i > 0 && file_order[i] <= file_order[i - 1]) FatalError(63);
  }
  offsets.Close();
  context.offsets.reset();

  std::vector<std::int32_t> order(file_order.size());
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = static_cast<std::int32_t>(i);
  if (n >= 2) {
    context.Begin("key reading");
    bool last_is_lone = false;
    const std::vector<KeyText> texts = ReadKeyTexts(mail, file_order, &last_is_lone);
    context.Begin("sort");
    SortProgress progress(context.console, n);
    const std::vector<SortKey> keys = ComputeKeys(texts, progress);
    order = ExchangeOrder(keys);
    progress.ShowPasses(2);
    progress.Finish();
    if (last_is_lone) PutLoneLastEntryLast(order);
  }

  context.Begin("rewrite");
  RewriteFileGuard guard(fs, names.Rewrite(fs));
  std::int64_t rewrite_size;
  {
    RewriteWriter rewrite(fs, guard.path(), mode, owner);
    Rewrite(mail, rewrite, file_order, order);
    const std::int64_t text_size = rewrite.Size();
    const FileStatus& locked = lock.status();
    rewrite.WriteBytes(EncodeRedoTrailer({locked.device, locked.inode, static_cast<std::int64_t>(locked.size), text_size}));
    rewrite_size = rewrite.Commit() - static_cast<std::int64_t>(kRedoTrailerSize);
  }
  context.CloseAllFiles();
  // Every position of the new text must fit the offset index's 32 bits.
  if (rewrite_size > std::numeric_limits<std::int32_t>::max()) {
    FatalError(6, "the sorted text would be longer than 2 GiB - 1 bytes");
  }

  context.Begin("replacement");
  ReplaceMailFile(fs, names, lock, guard, rewrite_size);

  context.Begin("rebuild");
  BuildIndexes(context, names);
}

}  // namespace mbx
