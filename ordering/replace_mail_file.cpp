#include "ordering/replace_mail_file.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>

#include "files/name_resolution.h"
#include "mail_file/companion_file.h"
#include "runtime/errors/fatal_error.h"
#include "runtime/file_system/open_file.h"
#include "runtime/text/hash.h"
#include "runtime/text/quoted_name.h"

namespace mbx {
namespace {

constexpr unsigned kSpecialBits = 06000;     // set-user-ID and set-group-ID

[[noreturn]] void RedoEndsEarly(const OpenFile& redo) {
  FatalError(place::kRedoTextShort, redo.path() + " ends before its new text does");
}

TextReader ReaderOf(const OpenFile& file) {
  return [&file](std::int64_t offset, char* buffer, std::size_t size) {
    return file.Read(buffer, size, offset);
  };
}

void SyncDirectoryOf(FileSystem& fs, const std::string& path) {
  const std::string directory = DirectoryOf(path);
  const int rc = fs.SyncDirectory(directory);
  if (rc < 0) FileFailure(rc, FileOperation::kSync, directory, place::kSyncDirectory);
}

// Opens the mail file by its name for writing (through a symbolic link, to its target).
OpenFile OpenMailForWriting(FileSystem& fs, const MailLock& lock) {
  const int fd = fs.Open(lock.path(), kOpenReadWrite | kOpenNonBlocking, 0);
  if (fd < 0) FileFailure(fd, FileOperation::kOpenForWriting, lock.path(), place::kOpenMailForCopy);
  return OpenFile(fs, fd, lock.path());
}

// Where the copy of the new text (of `length` bytes, the redo file holding it from `text_offset`
// on) into the mail file begins: the sector of the first byte at or after `from` in which the mail
// file differs from it, or `length` when none does. Reads no further than that sector's block.
std::int64_t FirstDifferingSector(const OpenFile& redo, const OpenFile& mail, std::int64_t text_offset,
                                  std::int64_t from, std::int64_t length) {
  std::unique_ptr<char[]> next(new char[kIoBlockSize]);
  std::unique_ptr<char[]> old(new char[kIoBlockSize]);
  for (std::int64_t offset = std::max(text_offset, std::min(from, length) / kRedoSectorSize * kRedoSectorSize);
       offset < length;) {
    const auto size = static_cast<std::size_t>(std::min<std::int64_t>(length - offset, kIoBlockSize));
    if (redo.Read(next.get(), size, offset - text_offset) != size) RedoEndsEarly(redo);
    const std::size_t had = mail.Read(old.get(), size, offset);
    const auto same = static_cast<std::size_t>(std::mismatch(next.get(), next.get() + had, old.get()).first - next.get());
    if (same < size) return offset + static_cast<std::int64_t>(same - same % kRedoSectorSize);
    offset += static_cast<std::int64_t>(size);
  }
  return length;
}

// Copies the new text's bytes [start, length) from the redo file into the mail file, a block at a
// time (each a whole number of sectors from a sector boundary: a crash then leaves each sector the
// old text's or the new one's), inside the system where it can.
void CopyNewText(const OpenFile& redo, const OpenFile& mail, std::int64_t text_offset, std::int64_t start,
                 std::int64_t length) {
  FileSystem& fs = mail.file_system();
  // The disk writes what is copied while the rest is copied, so the final sync has less to wait for.
  constexpr std::int64_t kWritebackStep = 4 << 20;
  std::int64_t writeback_from = start;
  ForEachPiece(start, length, [&](std::int64_t offset, std::size_t size) {
    const IoResult copied = CopyAll(fs, redo.fd(), offset - text_offset, mail.fd(), offset, size);
    if (copied.done < size) {
      if (copied.error < 0) {
        FileFailure(copied.error, copied.at_source ? FileOperation::kRead : FileOperation::kWrite,
                    copied.at_source ? redo.path() : mail.path(), place::kCopyIntoMail);
      }
      if (copied.at_source) RedoEndsEarly(redo);
      DiskFull(mail.path());
    }
    const std::int64_t copied_to = offset + static_cast<std::int64_t>(size);
    if (copied_to - writeback_from >= kWritebackStep) {
      fs.StartWriteback(mail.fd(), writeback_from, copied_to - writeback_from);
      writeback_from = copied_to;
    }
    return size;
  });
}

// Step 4: the new text (of `length` bytes, the redo file holding it from `text_offset` on) into the
// mail file from the first byte at or after `from` that differs; then the mail file cut to that
// length and synced. A write by a user who is not root clears the set-user-ID and set-group-ID
// bits; they are put back where the system lets this user (the owner) do so.
void CopyIntoMailFile(const OpenFile& redo, const OpenFile& mail, std::int64_t text_offset, std::int64_t from,
                      std::int64_t length, unsigned mode) {
  FileSystem& fs = mail.file_system();
  const std::int64_t mail_length = static_cast<std::int64_t>(mail.Status().size);
  CopyNewText(redo, mail, text_offset, FirstDifferingSector(redo, mail, text_offset, from, length), length);
  if (mail_length > length) {
    const int rc = fs.Truncate(mail.fd(), length);
    if (rc < 0) FileFailure(rc, FileOperation::kWrite, mail.path(), place::kCutMailFile);
  }
  if ((mode & kSpecialBits) != 0 && (mail.Status().mode & kSpecialBits) != (mode & kSpecialBits)) {
    fs.ChangeMode(mail.fd(), mode & 07777);  // refused to anyone but the owner: the bits stay cleared
  }
  mail.Sync();
}

// Step 5: the open redo file removed, when its name still leads to it (another process may have
// put a file there meanwhile, which is left as it is: 70), and its directory synced.
void RemoveRedo(const OpenFile& redo) {
  FileSystem& fs = redo.file_system();
  if (!NamesFile(fs, redo.path(), redo.Status())) {
    FatalError(place::kRedoNotOurs, redo.path() + " is no longer the redo file this run read; it is left as it is");
  }
  const int rc = fs.Remove(redo.path());
  if (rc < 0) FileFailure(rc, FileOperation::kRemove, redo.path(), place::kRemoveRedo);
  SyncDirectoryOf(fs, redo.path());
}

// Steps 4 and 5 for an open redo file.
void CompleteReplacement(const OpenFile& redo, const OpenFile& mail, const RedoRecord& record, std::int64_t from,
                         unsigned mode) {
  CopyIntoMailFile(redo, mail, record.text_offset, from, record.length_after, mode);
  RemoveRedo(redo);
}

// A mail file with a second name (a hard link) is not rewritten: the rewrite in place would change
// the text of every name at once (a backup made with hard links too), and a crash would leave the
// redo file beside this name only, where a run through another name never finds it.
// `now` is the file's status once its companions are its own (one that was a second name of it has
// been made anew by then).
void RefuseHardLinks(const MailLock& lock, const FileStatus& now) {
  const std::uint64_t links = now.links;
  if (links <= 1) return;
  const std::string name = lock.path().substr(LeafStart(lock.path()));
  const std::string copy = name + ".tmp";
  FatalError(place::kMailFileLinked, "the mail file has " + std::to_string(links) + " names (hard links) and is not rewritten; " +
                     "give it a name of its own first: cp -p " + QuotedName(name) + " " + QuotedName(copy) +
                     " && mv " + QuotedName(copy) + " " + QuotedName(name));
}

// Step 1's checks, before anything changes: the mail file, open for writing.
OpenFile OpenCheckedForReplacing(FileSystem& fs, const MailLock& lock, FileStatus* now) {
  const FileStatus& locked = lock.status();
  if ((locked.mode & 0222) == 0) FatalError(place::kNoWritePermission, "the mail file has no write permission");
  OpenFile mail = OpenMailForWriting(fs, lock);
  *now = mail.Status();
  if (!lock.Unchanged(*now)) FatalError(place::kChangedBeforeReplacing, "the mail file changed during the run");
  if ((now->mode & 0222) == 0) FatalError(place::kNoWritePermissionNow, "the mail file has no write permission");
  RefuseHardLinks(lock, *now);
  return mail;
}

// Step 2.
void RemoveIndexes(FileSystem& fs, const MailFileNames& names) {
  for (const std::string& index : {names.Offsets(fs), names.Titles(fs)}) {
    const int rc = fs.Remove(index);
    if (rc < 0 && rc != -ENOENT) FileFailure(rc, FileOperation::kRemove, index, place::kRemoveIndex);
  }
}

// How far the copy of a redo file into the mail file went, read off the mail file's bytes after
// the text both share (the prefix, checked by its hash first: anything else there is kChanged),
// and what a run does then (RecoveryFor):
//
//   state      the mail file holds                                   the run
//   ---------  ----------------------------------------------------  -------------------------------
//   kNotBegun  the whole old text, then anything (mail appended      removes the redo file; a
//              since)                                                recovery's redo: cuts out the
//                                                                    stale tail its old text holds
//   kFinished  the whole new text, then anything; `old_tail`: the    syncs the mail file and removes
//              old text's last bytes first (a shrinking text)        the redo file; `old_tail`: cuts
//                                                                    them out
//   kCutOff    in every sector what a cut-off copy leaves there      completes the copy
//              (SectorOfCutOffCopy), and no more bytes than the
//              longer text; past the new end of a shrinking text
//              only its old tail, whole (the tail hash)
//   kChanged   anything else                                         stops with 70, changes nothing
//
// kFinished and kNotBegun are tried in that order; past the old end of a growing text, bytes that
// are the new text's (or zeros) to the end of the file are the copy's, never mail: a power loss may
// keep the copy's later sectors and lose its earlier ones, so that the old text looks untouched.
enum class CopyState {
  kNotBegun,
  kFinished,
  kCutOff,
  kChanged,
};

struct CopyFinding {
  CopyState state = CopyState::kChanged;
  // kNotBegun, kFinished: where the bytes that follow the text begin (mail appended since);
  // kChanged: the first byte that is neither text's, or -1.
  std::int64_t later = -1;
  bool old_tail = false;  // kFinished: the old text's last bytes still follow the new text
};

bool AllZero(const char* bytes, std::size_t size) {
  return std::all_of(bytes, bytes + size, [](char c) { return c == 0; });
}

std::size_t CommonPrefix(const char* a, const char* b, std::size_t size) {
  return static_cast<std::size_t>(std::mismatch(a, a + size, b).first - a);
}

// The mail file's bytes of one sector, beside the new text's there.
struct SectorBytes {
  std::int64_t start;     // the sector's first byte in the mail file
  const char* mail;       // what the mail file holds of it (the last sector may be short)
  std::size_t size;
  const char* new_text;   // the new text's bytes there, as far as the new text reaches
  std::size_t new_size;
};

// Reads the mail file's sectors in order and tells which state they add up to.
class CopyStateScan {
 public:
  CopyStateScan(const RedoRecord& record, std::int64_t mail_length)
      : record_(record),
        mail_length_(mail_length),
        all_new_(mail_length >= record.length_after),
        all_old_(mail_length >= record.length_before) {}

  // Whether a sector still to come can change the finding.
  bool Undecided() const { return all_new_ || all_old_ || cut_off_; }

  // The mail file's `size` bytes at `block`, of which the old tail past the new end is hashed.
  void Block(std::int64_t block, const char* bytes, std::size_t size) {
    const std::int64_t old_length = record_.length_before, new_length = record_.length_after;
    const std::int64_t block_end = block + static_cast<std::int64_t>(size);
    if (old_length > new_length && block_end > new_length && block < old_length) {
      const std::int64_t from = std::max(block, new_length);
      const std::int64_t to = std::min(block_end, old_length);
      tail_.Add(bytes + (from - block), static_cast<std::size_t>(to - from));
    }
  }

  void Sector(const SectorBytes& sector) {
    const std::size_t new_prefix = CommonPrefix(sector.mail, sector.new_text, sector.new_size);
    all_new_ = all_new_ && new_prefix == sector.new_size;
    std::size_t old_size = 0;  // the old text's bytes in this sector, when they are all here
    const bool in_old_text = sector.start < record_.length_before;
    const bool is_old = in_old_text && IsOldSector(sector, new_prefix, &old_size);
    if (in_old_text) all_old_ = all_old_ && is_old;
    if (!cut_off_) return;
    std::size_t agreeing = 0;
    if (!SectorOfCutOffCopy(sector, new_prefix, is_old || !in_old_text, old_size, &agreeing)) {
      cut_off_ = false;
      first_foreign_ = sector.start + static_cast<std::int64_t>(agreeing);
    }
  }

  CopyFinding Finding() const {
    const std::int64_t old_length = record_.length_before, new_length = record_.length_after;
    const std::int64_t longer = std::max(old_length, new_length);
    const bool tail_kept = old_length > new_length && mail_length_ >= old_length && tail_.Value() == record_.tail_hash;
    bool cut_off = cut_off_;
    std::int64_t first_foreign = first_foreign_;
    if (cut_off && (mail_length_ > longer || (mail_length_ > new_length && !tail_kept))) {
      cut_off = false;
      first_foreign = mail_length_ > longer ? longer : new_length;
    }
    cut_off = cut_off && mail_length_ >= std::min(old_length, new_length);
    const bool copy_past_old_end = cut_off && mail_length_ > old_length;
    CopyFinding finding;
    if (all_new_) {
      finding.state = CopyState::kFinished;
      finding.old_tail = tail_kept;
      finding.later = tail_kept ? old_length : new_length;
    } else if (all_old_ && !copy_past_old_end) {
      finding.state = CopyState::kNotBegun;
      finding.later = old_length;
    } else if (cut_off) {
      finding.state = CopyState::kCutOff;
    } else {
      finding.later = first_foreign >= 0 ? first_foreign : -1;
    }
    return finding;
  }

 private:
  // Whether the old text's whole sector is here (`*old_size` gets its size): before the redo
  // file's first sector the old text is the new one's, after it its hash must match.
  bool IsOldSector(const SectorBytes& sector, std::size_t new_prefix, std::size_t* old_size) const {
    const std::int64_t old_end = std::min<std::int64_t>(sector.start + kRedoSectorSize, record_.length_before);
    if (sector.start + static_cast<std::int64_t>(sector.size) < old_end) return false;
    *old_size = static_cast<std::size_t>(old_end - sector.start);
    const std::int64_t number = sector.start / kRedoSectorSize;
    return number < record_.first_sector() ? new_prefix >= *old_size
                                           : Hash64(sector.mail, *old_size) == record_.SectorHash(number);
  }

  // Whether a cut-off copy can leave the sector so; `*agreeing` gets how many of its first bytes
  // agree with one when it cannot. A cut-off copy leaves in a sector:
  //   1. the new text's bytes, as far as the new text reaches (past the new end of a shrinking
  //      text the old tail follows, which the tail hash checks);
  //   2. the old text's whole sector (`old_or_past`: or none, past the old end), followed up to
  //      the sector's end by the new text's bytes or, where their write was lost, zeros;
  //   3. in the sector where a shrinking text's new end lies, in a file already cut to that length
  //      while the sector kept the old text's bytes: those bytes (the cut hash), then the end of
  //      the file (accepted) or what was appended after the cut (not).
  bool SectorOfCutOffCopy(const SectorBytes& sector, std::size_t new_prefix, bool old_or_past, std::size_t old_size,
                          std::size_t* agreeing) const {
    *agreeing = new_prefix;
    if (new_prefix == sector.new_size) return true;  // 1
    if (old_or_past) {                                 // 2
      const std::size_t after_old = sector.size - old_size;
      const std::size_t new_after_old = sector.new_size > old_size ? sector.new_size - old_size : 0;
      const std::size_t new_there = CommonPrefix(sector.mail + old_size, sector.new_text + old_size,
                                                 std::min(after_old, new_after_old));
      *agreeing = std::max(*agreeing, old_size + new_there);
      if (new_there == after_old || AllZero(sector.mail + old_size, after_old)) return true;
    }
    const std::int64_t new_end = record_.length_after;  // 3
    if (record_.version >= 3 && new_end < record_.length_before && sector.start < new_end &&
        new_end - sector.start < kRedoSectorSize) {
      const auto cut = static_cast<std::size_t>(new_end - sector.start);
      if (sector.size >= cut && Hash64(sector.mail, cut) == record_.cut_hash) {
        *agreeing = std::max(*agreeing, cut);
        return sector.size == cut;
      }
    }
    return false;
  }

  const RedoRecord& record_;
  const std::int64_t mail_length_;
  bool all_new_;         // the new text, up to its length
  bool all_old_;         // the old text, up to its length
  bool cut_off_ = true;  // every sector as a cut-off copy leaves it
  std::int64_t first_foreign_ = -1;  // where the first sector that is not begins to differ
  StreamingHash tail_;   // of the mail file's bytes from the new length to the old one
};

// One pass over the mail file, a block at a time, against the new text (the redo file) and the
// old one (its sector hashes).
CopyFinding FindCopyState(const OpenFile& redo, const OpenFile& mail, const RedoRecord& r, std::int64_t mail_length) {
  // The text before the redo file's part is the old one's and the new one's alike, and the copy
  // never writes it: it must be as it was.
  PrefixHash prefix;
  HashSectors(ViewOf(ReaderOf(mail)), 0, std::min(r.text_offset, mail_length),
              [&prefix](std::uint64_t hash) { prefix.AddSector(hash); });
  if (mail_length < r.text_offset || prefix.Value() != r.prefix_hash) return {};
  std::unique_ptr<char[]> have(new char[kIoBlockSize]);
  std::unique_ptr<char[]> next(new char[kIoBlockSize]);
  CopyStateScan scan(r, mail_length);
  const std::int64_t new_length = r.length_after;
  for (std::int64_t block = r.text_offset; block < mail_length && scan.Undecided();) {
    const auto size = static_cast<std::size_t>(std::min<std::int64_t>(mail_length - block, kIoBlockSize));
    if (mail.Read(have.get(), size, block) != size) FatalError(place::kChangedWhileScanned, "the mail file changed during the run");
    const std::size_t next_size =
        block < new_length ? static_cast<std::size_t>(std::min<std::int64_t>(new_length - block, static_cast<std::int64_t>(size))) : 0;
    if (next_size && redo.Read(next.get(), next_size, block - r.text_offset) != next_size) {
      RedoEndsEarly(redo);
    }
    scan.Block(block, have.get(), size);
    for (std::size_t at = 0; at < size; at += kRedoSectorSize) {
      const std::int64_t start = block + static_cast<std::int64_t>(at);
      const std::size_t sector_size = std::min<std::size_t>(kRedoSectorSize, size - at);
      const std::size_t new_size = start < new_length ? std::min(sector_size, next_size - at) : 0;
      scan.Sector({start, have.get() + at, sector_size, next.get() + at, new_size});
    }
    block += static_cast<std::int64_t>(size);
  }
  return scan.Finding();
}

// Reads the trailer at the end of an open redo file; false when there is none or it is damaged.
bool ReadRedoTrailer(const OpenFile& redo, std::int64_t size, RedoRecord* record) {
  std::string last(static_cast<std::size_t>(std::min<std::int64_t>(size, static_cast<std::int64_t>(kRedoLastBytes))), '\0');
  if (redo.Read(last.data(), last.size(), size - static_cast<std::int64_t>(last.size())) != last.size()) {
    return false;
  }
  const std::size_t trailer_size = RedoTrailerSize(last, size);
  if (trailer_size == 0) return false;
  std::string trailer(trailer_size, '\0');
  const std::int64_t at = size - static_cast<std::int64_t>(trailer_size);
  return redo.Read(trailer.data(), trailer_size, at) == trailer_size &&
         DecodeRedoTrailer(trailer, size, record);
}

// Whether the redo file's text (its first `size` bytes) is still the text its trailer's hash was
// taken of.
bool RedoTextIntact(const OpenFile& redo, std::int64_t size, std::uint64_t hash) {
  std::unique_ptr<char[]> block(new char[kIoBlockSize]);
  StreamingHash text;
  const std::int64_t end = ForEachPiece(0, size, [&](std::int64_t at, std::size_t piece) {
    const std::size_t read = redo.Read(block.get(), piece, at);
    text.Add(block.get(), read);
    return read;
  });
  return end == size && text.Value() == hash;
}

// What a run does about an interrupted copy.
enum class Recovery {
  kRemoveRedo,        // the mail file holds the old text still: the redo file goes
  kSyncAndRemoveRedo, // it holds the new text: synced (a kill may have left it in the cache), the redo goes
  kCompleteCopy,      // the copy is finished from `copy_from` on, and the redo file goes
  kCutOutStaleTail,   // mail follows a shrinking text's old tail: both go into a new redo file
  kRefuse,            // neither text: stop with 70, change nothing
};

struct RecoveryStep {
  Recovery recovery = Recovery::kRefuse;
  std::int64_t copy_from = 0;
};

// The step for what the mail file was found to hold, after the table at CopyState. A stale tail
// with nothing after it is cut by completing the copy from `from`.
RecoveryStep RecoveryFor(const CopyFinding& finding, const RedoRecord& record, std::int64_t mail_length) {
  const auto cut_stale_tail = [&](std::int64_t from) {
    return finding.later == mail_length ? RecoveryStep{Recovery::kCompleteCopy, from}
                                        : RecoveryStep{Recovery::kCutOutStaleTail, from};
  };
  switch (finding.state) {
    case CopyState::kNotBegun:
      // A recovery's copy not begun: its old text still holds the stale tail to cut out.
      return record.recovery ? cut_stale_tail(record.first_difference) : RecoveryStep{Recovery::kRemoveRedo};
    case CopyState::kFinished:
      return finding.old_tail ? cut_stale_tail(record.length_after) : RecoveryStep{Recovery::kSyncAndRemoveRedo};
    case CopyState::kCutOff: return {Recovery::kCompleteCopy, record.first_difference};
    case CopyState::kChanged: break;
  }
  return {};
}

// The earlier trailer (version 1) describes no text: only a length that an interrupted copy
// leaves for certain is taken for one, and the copy is made again whole.
RecoveryStep EarlierRecoveryFor(const RedoRecord& record, std::int64_t mail_length) {
  if (mail_length != record.length_before && mail_length != record.length_after) return {};
  return {Recovery::kCompleteCopy, 0};
}

// Why a run does not touch a mail file after an interrupted run, and where the sorted text is.
// `foreign_from`: the first byte that is neither text's, or -1 when it cannot be told.
std::string InterruptedRunRefusal(const RedoRecord& record, const std::string& redo, bool same_file,
                                  std::int64_t foreign_from) {
  const std::string redo_part = "the first " + std::to_string(record.length_after - record.text_offset) + " bytes of " + redo;
  std::string line = same_file ? "the mail file changed after an interrupted run; "
                               : "the mail file was replaced after an interrupted run; ";
  line += record.text_offset == 0
              ? "the sorted text of an interrupted run is kept in " + redo_part
              : "the sorted text of an interrupted run is the mail file's first " + std::to_string(record.text_offset) +
                    " bytes (which that run left as they were) followed by " + redo_part;
  if (foreign_from >= 0) {
    line += "; the mail file's bytes from position " + std::to_string(foreign_from + 1) +
            " on are neither its old text nor the sorted one";
  }
  return line;
}

// A finished copy of a shrinking text with mail appended after the old text's last bytes: the new
// text and the appended mail become a new redo file (in place of the old one), which is then
// copied as any other, so that a crash in between leaves a state a later run can settle. The old
// redo file is closed before the new one takes its name (Windows renames over no open file).
void CutOutOldTail(FileSystem& fs, const MailFileNames& names, const MailLock& lock, OpenFile& redo,
                   const OpenFile& mail, const RedoRecord& r, std::int64_t mail_length) {
  RewriteFileGuard guard(fs, names.Rewrite(fs));
  RedoRecord record;
  {
    RewriteWriter writer(fs, guard.path(), CompanionMode(lock.status().mode), OwnerFor(fs, lock.status()));
    guard.Made(writer.made());
    writer.SetTextOffset(r.text_offset);
    std::unique_ptr<char[]> block(new char[kIoBlockSize]);
    const auto copy = [&](const OpenFile& from, std::int64_t start, std::int64_t end) {
      ForEachPiece(start, end, [&](std::int64_t at, std::size_t size) {
        if (from.Read(block.get(), size, at) != size) {
          FatalError(place::kChangedWhileKept, "the mail file changed during the run");
        }
        writer.WriteBytes(std::string_view(block.get(), size));
        return size;
      });
    };
    copy(redo, 0, r.length_after - r.text_offset);
    copy(mail, r.length_before, mail_length);
    const std::int64_t text_size = writer.TextSize();
    record = DescribeReplacement(ViewOf(ReaderOf(mail)), mail_length, writer.WrittenText(), text_size, r.text_offset);
    // The old text it describes holds the stale tail: a run that finds the mail file still so must
    // complete the copy, not keep the file.
    record.recovery = true;
    record.text_hash = writer.TextHash();
    record.device = lock.status().device;
    record.inode = lock.status().inode;
    writer.WriteRedoTrailer(record);
    writer.Commit();
  }
  redo.Close();
  ReplaceMailFile(fs, names, lock, guard, record);
}

}  // namespace

void KeepMailFile(FileSystem& fs, const MailFileNames& names, const MailLock& lock) {
  FileStatus now;
  OpenCheckedForReplacing(fs, lock, &now).Close();
  // A rewrite file that no redo is waiting for (a run stopped before its replacement) goes too.
  const std::string rewrite = names.Rewrite(fs);
  const int rc = fs.Remove(rewrite);
  if (rc < 0 && rc != -ENOENT) FileFailure(rc, FileOperation::kRemove, rewrite, place::kRemoveStaleRewrite);
}

void ReplaceMailFile(FileSystem& fs, const MailFileNames& names, const MailLock& lock, RewriteFileGuard& guard,
                     const RedoRecord& record, const std::function<void()>& indexes_go) {
  // Step 1: nothing has changed yet.
  FileStatus now;
  OpenFile mail = OpenCheckedForReplacing(fs, lock, &now);
  const std::int64_t old_length = static_cast<std::int64_t>(now.size);
  const std::int64_t new_length = record.length_after;
  if (new_length > old_length) {
    const int rc = fs.Reserve(mail.fd(), old_length, new_length - old_length);
    if (rc < 0) FileFailure(rc, FileOperation::kWrite, lock.path(), place::kReserveMailSpace);
  }
  if (indexes_go) indexes_go();
  RemoveIndexes(fs, names);
  // Step 3. Until the rename, a stop removes the rewrite file; from then on it is the redo file,
  // kept until it has been copied.
  const std::string redo = names.Redo(fs);
  guard.CheckMade();
  int rc = fs.Rename(guard.path(), redo);
  if (rc < 0) FileFailure(rc, FileOperation::kRename, guard.path(), place::kRenameRewrite);
  guard.Release();
  SyncDirectoryOf(fs, redo);
  // Steps 4 and 5.
  const int redo_fd = fs.Open(redo, kOpenRead | kOpenNoFollow, 0);
  if (redo_fd < 0) FileFailure(redo_fd, FileOperation::kOpen, redo, place::kOpenNewRedo);
  OpenFile redo_file(fs, redo_fd, redo);
  guard.CheckIsMade(redo_file.Status());
  CompleteReplacement(redo_file, mail, record, record.first_difference, lock.status().mode);
  redo_file.Close();
  mail.Close();
}

bool FinishInterruptedReplacement(FileSystem& fs, const MailFileNames& names, MailLock& lock) {
  // An earlier version named the redo file of a link to a target such as foo after foo.ml, whose
  // own it is too: whose it is can only be told by a run beside foo.ml, or by a person.
  const std::string earlier = names.EarlierTargetRedo(fs);
  FileStatus earlier_status;
  if (!earlier.empty() && fs.PathStatus(earlier, &earlier_status) == 0) {
    FatalError(place::kEarlierRedoThroughLink, QuotedName(earlier) + " may be the redo file of an interrupted run of an earlier version " +
                       "through this link; a run beside it settles it when it is that mail file's, otherwise it " +
                       "holds this mail file's sorted text");
  }
  const std::string redo = names.Redo(fs);
  const int redo_fd = fs.Open(redo, kOpenRead | kOpenNoFollow | kOpenNonBlocking, 0);
  if (redo_fd == -ENOENT) return false;
  if (redo_fd == -ELOOP) FatalError(place::kRedoIsLink, redo + " is a symbolic link, not a redo file this program made");
  if (redo_fd < 0) FileFailure(redo_fd, FileOperation::kOpen, redo, place::kOpenRedo);
  OpenFile redo_file(fs, redo_fd, redo);
  const FileStatus redo_status = redo_file.Status();
  if (!redo_status.is_regular() || redo_status.links > 1) {
    FatalError(place::kRedoNotMade, redo + " is not a redo file this program made");
  }
  const auto size = static_cast<std::int64_t>(redo_status.size);
  RedoRecord record;
  if (!ReadRedoTrailer(redo_file, size, &record)) {
    FatalError(place::kRedoDamaged, redo + " is damaged; the sorted text of an interrupted run is kept in it as far as it goes");
  }
  if (record.version >= 3 && !RedoTextIntact(redo_file, record.length_after - record.text_offset, record.text_hash)) {
    FatalError(place::kRedoTextDiffers, redo + " holds a sorted text that has changed since it was written; nothing is copied from it, "
                   "and the mail file is kept as it is");
  }
  const FileStatus& mail = lock.status();
  const auto mail_length = static_cast<std::int64_t>(mail.size);
  // The device and inode recorded say which file the redo file was made for, but a device number
  // changes when a disk is mounted elsewhere, and a backup restored gives both files new inodes:
  // where the trailer describes the texts, the mail file's content decides, and another identity
  // alone refuses nothing.
  const bool same_file = mail.device == record.device && mail.inode == record.inode;
  if (record.version == 1 && !same_file) {
    FatalError(place::kRedoOfReplacedFile, InterruptedRunRefusal(record, redo, false, -1));
  }
  OpenFile mail_file = OpenMailForWriting(fs, lock);
  if (!lock.Unchanged(mail_file.Status())) FatalError(place::kChangedBeforeRecovery, "the mail file changed during the run");

  CopyFinding finding;  // an earlier trailer's texts cannot be looked for
  if (record.version > 1) finding = FindCopyState(redo_file, mail_file, record, mail_length);
  const RecoveryStep step =
      record.version == 1 ? EarlierRecoveryFor(record, mail_length) : RecoveryFor(finding, record, mail_length);
  switch (step.recovery) {
    case Recovery::kRemoveRedo: RemoveRedo(redo_file); break;
    case Recovery::kSyncAndRemoveRedo:
      mail_file.Sync();
      RemoveRedo(redo_file);
      break;
    case Recovery::kCompleteCopy: CompleteReplacement(redo_file, mail_file, record, step.copy_from, mail.mode); break;
    case Recovery::kCutOutStaleTail: CutOutOldTail(fs, names, lock, redo_file, mail_file, record, mail_length); break;
    case Recovery::kRefuse:
      if (record.version == 1) FatalError(place::kChangedAfterInterruption, InterruptedRunRefusal(record, redo, true, -1));
      FatalError(place::kRecoveryRefused, InterruptedRunRefusal(record, redo, same_file, finding.later));
  }
  redo_file.Close();
  mail_file.Close();
  lock.Refresh();  // the mail file may have its new text now
  return true;
}

}  // namespace mbx
