#include "ordering/sorted_text.h"

#include <algorithm>
#include <limits>
#include <string>
#include <string_view>

#include "mail_file/companion_file.h"
#include "mail_file/entry_text.h"
#include "mail_file/mail_reader.h"
#include "ordering/replace_mail_file.h"
#include "runtime/errors/fatal_error.h"
#include "runtime/file_system/open_file.h"

namespace mbx {
namespace {

// The position where the text ends (its first 1Ah byte, or just past the physical end), read from
// the start of a line at `from`; `*lines` gets how many lines lie from there to the end.
std::int64_t EndOfText(MailReader& mail, std::int64_t from, std::size_t* lines) {
  std::string scratch;
  mail.SetPosition(from);
  *lines = 0;
  for (; !mail.AtEnd(); ++*lines) mail.ReadLine(scratch);
  return mail.CurrentPosition();
}

// Copies the bytes at positions [from, end) as they are; a file that shrank meanwhile ends the copy
// early (the change check then stops the run).
void CopyBytes(MailReader& mail, RewriteWriter& rewrite, std::int64_t from, std::int64_t end) {
  ForEachPiece(from, end, [&](std::int64_t position, std::size_t size) {
    const std::string_view bytes = mail.ReadBytes(position, size);
    rewrite.WriteBytes(bytes);
    return bytes.size();
  });
}

// Copies lines from the current position while they lie before `end` (a position) and the text
// lasts; at least one line.
void CopyLines(MailReader& mail, RewriteWriter& rewrite, std::int64_t end, std::string& scratch) {
  do {
    rewrite.WriteLine(RewrittenLine(mail.ReadLine(scratch)));
  } while (!mail.AtEnd() && mail.CurrentPosition() < end);
}

// Every byte of the text goes into the rewrite file: first what stands before the first indexed
// header line, then each entry in sorted order, from its header line up to the next indexed
// header line in file order or the end of the text. An entry that is its header line alone (the
// text's last line: a mail cut off after its header) gets an empty line after it, its subject
// line, so that no header line that follows it, now or once mail is appended, becomes its
// subject line. What follows the text (from its first 1Ah byte to the physical end: a second file
// joined to the first, say) comes last, unchanged.
// The places before `first_place` hold their own entries, whose bytes stay as they are: the
// rewrite begins at `from` (a position before the entry at `first_place`, at a sector boundary),
// with the old bytes up to that entry, and goes on from there.
// `old` is what the update gathered of the text: an entry it found plain is copied as its bytes,
// with its title record; only the others are read again line by line.
void Rewrite(MailReader& mail, RewriteWriter& rewrite, const FreshIndex& old, const std::vector<std::int32_t>& file_order,
             const std::vector<std::int32_t>& order, std::size_t first_place, std::int64_t from) {
  std::string line;
  const std::int64_t no_end = mail.Length() + 2;
  std::size_t last_entry_lines = 0;
  const std::int64_t text_end = EndOfText(mail, file_order.empty() ? 1 : file_order.back(), &last_entry_lines);
  const bool last_is_lone = !file_order.empty() && last_entry_lines == 1;
  if (first_place == 0) {
    mail.SetPosition(1);
    const std::int64_t first_header = file_order.empty() ? no_end : file_order.front();
    if (!mail.AtEnd() && mail.CurrentPosition() < first_header) CopyLines(mail, rewrite, first_header, line);
  } else {
    CopyBytes(mail, rewrite, from, file_order[first_place]);
  }
  for (std::size_t place = first_place; place < order.size(); ++place) {
    const std::size_t r = static_cast<std::size_t>(order[place]);
    const std::int64_t start = file_order[r];
    const bool last = r + 1 == file_order.size();
    if (old.entry_plain(r)) {
      rewrite.WriteEntry(mail, start, last ? text_end : file_order[r + 1], old, r);
      continue;
    }
    const std::int64_t end = last ? no_end : file_order[r + 1];
    mail.SetPosition(start, static_cast<std::size_t>(std::min<std::int64_t>(end - start, static_cast<std::int64_t>(kIoBlockSize))));
    CopyLines(mail, rewrite, end, line);
    if (last_is_lone && last) rewrite.WriteLine("");
  }
  CopyBytes(mail, rewrite, text_end, mail.Length() + 1);
}

}  // namespace

bool RewriteIsIdentity(const IndexedEntries& entries, const std::vector<std::int32_t>& order) {
  for (std::size_t p = 0; p < order.size(); ++p) {
    if (order[p] != static_cast<std::int32_t>(p)) return false;
  }
  return entries.fresh.plain();
}

RedoRecord WriteSortedText(RunContext& context, const MailLock& lock, RewriteFileGuard& rewrite_file,
                           const IndexedEntries& entries, const std::vector<std::int32_t>& order,
                           FreshIndex* new_text) {
  FileSystem& fs = context.file_system;
  // The first place whose bytes change: before it, every entry stays in its place and was plain
  // lines already, so the new text begins with the old text's bytes up to there (mail that arrived
  // late changes only the file's end). The rewrite file holds the new text from the sector
  // boundary before that entry on.
  const std::vector<std::int32_t>& positions = entries.positions;
  std::size_t first_place = 0;
  if (!positions.empty() && entries.fresh.first_change() >= positions.front()) {
    while (first_place + 1 < positions.size() && order[first_place] == static_cast<std::int32_t>(first_place) &&
           positions[first_place + 1] <= entries.fresh.first_change()) {
      ++first_place;
    }
  }
  const std::int64_t text_offset =
      first_place == 0 ? 0 : (positions[first_place] - 1) / kRedoSectorSize * kRedoSectorSize;
  // What a fresh build of the new text gathers: the old text's before that entry, then the lines
  // written; the update's, of the old text, gives the entries that move as they are.
  const FreshIndex& old = entries.fresh;
  FreshIndex& fresh = *new_text;
  fresh.CopyBefore(old, first_place == 0 ? 1 : positions[first_place]);
  MailReader mail(fs, lock.path());
  // The entries are gathered by copies out of a mapping, not one read each.
  mail.MapFile();
  RedoRecord record;
  {
    RewriteWriter rewrite(fs, rewrite_file.path(), CompanionMode(mail.status().mode), OwnerFor(fs, mail.status()));
    rewrite_file.Made(rewrite.made());
    rewrite.SetTextOffset(text_offset);
    rewrite.GatherInto(&fresh);
    Rewrite(mail, rewrite, old, positions, order, first_place, text_offset + 1);
    rewrite.GatherInto(nullptr);
    fresh.Finish();
    const std::int64_t text_size = rewrite.TextSize();
    const FileStatus& locked = lock.status();
    // The old text is read for its sector hashes only now, when it is to be replaced (hashed where
    // it lies in the mapping): a run that leaves the file as it is never hashes it. Meanwhile the
    // disk writes the new text (WrittenText starts its writeback).
    const TextView old_text = [&mail](std::int64_t offset, std::size_t size,
                                      const std::function<void(std::string_view)>& look) {
      return mail.LookAt(offset, size, look);
    };
    record = DescribeReplacement(old_text, static_cast<std::int64_t>(locked.size), rewrite.WrittenText(), text_size,
                                 text_offset);
    record.device = locked.device;
    record.inode = locked.inode;
    record.text_hash = rewrite.TextHash();
    const std::int64_t trailer_size = rewrite.WriteRedoTrailer(record);
    // The replacement needs the trailer's hashes no more: the redo file holds them.
    record.sector_hashes = {};
    // Every position of the new text must fit the offset index's 32 bits.
    if (text_offset + rewrite.Commit() - trailer_size >
        std::numeric_limits<std::int32_t>::max()) {
      FatalError(place::kSortedTextTooLong, "the sorted text would be longer than 2 GiB - 1 bytes");
    }
  }
  mail.Close();
  return record;
}

}  // namespace mbx
