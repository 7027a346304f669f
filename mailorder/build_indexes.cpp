#include "mailorder/build_indexes.h"

#include <limits>

#include "mailorder/header_line.h"
#include "runtime/fatal_error.h"
#include "runtime/rounding.h"

namespace mbx {
namespace {

std::vector<std::int32_t> ReadPositions(RecordFile& offsets, std::int16_t count) {
  const std::string bytes = offsets.ReadRecords(1, count);
  std::vector<std::int32_t> positions(static_cast<std::size_t>(count));
  for (std::size_t i = 0; i < positions.size(); ++i) {
    positions[i] = DecodePosition(std::string_view(bytes).substr(i * kOffsetRecordSize, kOffsetRecordSize));
  }
  return positions;
}

std::int32_t ToPosition(std::int64_t value) {
  if (value > std::numeric_limits<std::int32_t>::max()) FatalError(6);
  return static_cast<std::int32_t>(value);
}

}  // namespace

bool IndexMatchesMailFile(MailReader& mail, const std::vector<std::int32_t>& positions) {
  std::int32_t previous = 0;
  for (const std::int32_t position : positions) {
    if (position <= previous) return false;
    previous = position;
  }
  if (positions.empty()) return true;
  if (positions.back() > mail.Length()) return false;
  mail.SetPosition(1);
  std::string line;
  std::size_t next = 0;
  while (next < positions.size() && !mail.AtEnd()) {
    const std::int64_t start = mail.CurrentPosition();
    if (start > positions[next]) return false;  // the record points inside a line
    mail.ReadLine(line);
    if (start == positions[next]) {
      if (!IsHeaderLine(line)) return false;
      ++next;
    }
  }
  return next == positions.size();
}

void BuildIndexes(RunContext& context, std::string base) {
  context.CloseAllFiles();
  FileSystem& fs = context.file_system;
  ScreenModel& screen = context.console.screen();
  const MailFileNames names(base);

  context.mail = std::make_unique<MailReader>(fs, PathForOpen(fs, names.mail));
  MailReader& mail = *context.mail;
  const unsigned mode = mail.status().mode & 0777;
  const auto owner = OwnerFor(fs, mail.status());
  context.offsets = std::make_unique<RecordFile>(fs, PathForOpen(fs, names.offsets), kOffsetRecordSize, mode, owner);
  context.titles = std::make_unique<RecordFile>(fs, PathForOpen(fs, names.titles), kTitleRecordSize, mode, owner);
  RecordFile& offsets = *context.offsets;
  RecordFile& titles = *context.titles;

  screen.SetTextColour(7);
  std::int16_t count = MailCountFor(offsets.Length());
  context.mail_count = count;

  // An empty text has no entries: nothing to index, and nothing an index could point at.
  if (mail.AtEnd()) {
    if (count != 0 || titles.Length() != 0) {
      offsets.Clear();
      titles.Clear();
    }
    context.mail_count = 0;
    return;
  }

  std::vector<std::int32_t> positions;
  if (count > 0) {
    positions = ReadPositions(offsets, count);
    if (!IndexMatchesMailFile(mail, positions)) {
      // Left in date order by an interrupted sort, or the mail file changed under it: trusting
      // it would make the rewrite copy the wrong bytes. Index the whole file again.
      offsets.Clear();
      titles.Clear();
      count = 0;
      mail.SetPosition(1);
    }
  }
  if (count > 0) {
    // Resume at the second byte of the last indexed header line: the rest of that line is never
    // a header line, so it is not indexed twice, and its subject line is examined like any other.
    mail.SetPosition(static_cast<std::int64_t>(positions.back()) + 1);
  }

  std::int64_t line_start = mail.CurrentPosition();
  const std::int32_t length = ToPosition(mail.Length());
  std::string line;
  std::string subject;
  do {
    mail.ReadLine(line);
    if (IsHeaderLine(line)) {
      const std::int32_t header_position = ToPosition(line_start);
      count = IncrementCounter(count);
      screen.Locate(3, 5);
      screen.PrintItem(header_position);
      screen.PrintItem("/");
      screen.PrintItem(length, true);
      context.console.EndStatement();
      offsets.WriteRecord(count, EncodePosition(header_position));
      context.mail_count = count;
      screen.PrintItem(count, true);
      context.console.EndStatement();
      const std::string head = TitleHead(line);
      // A header line that ends the text gets an empty subject, so both indexes keep one
      // record per entry.
      if (mail.AtEnd()) {
        subject.clear();
      } else {
        mail.ReadLine(subject);
      }
      titles.WriteRecord(count, TitleRecord(head, subject));
    }
    line_start = mail.CurrentPosition();
  } while (!mail.AtEnd());
  context.mail_count = count;
}

}  // namespace mbx
