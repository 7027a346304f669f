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

// How far the copy of a redo file into the mail file went, read off the mail file's bytes.
enum class CopyState {
  kNotBegun,   // the mail file begins with the whole old text
  kFinished,   // it begins with the whole new text
  kCutOff,     // each of its sectors is the old or the new text's, and it is no longer than either
  kChanged,    // anything else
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

// What the mail file's sectors, taken in order, say of how far a copy went. A sector a crash left
// may hold the old text, the new text, or, past the old end of a growing text, zeros (written,
// then lost with the power).
class CopyStateScan {
 public:
  CopyStateScan(const RedoRecord& r, std::int64_t mail_length)
      : r_(r),
        mail_length_(mail_length),
        all_new_(mail_length >= r.length_after),
        all_old_(mail_length >= r.length_before) {}

  // Whether a sector still to come can change the finding.
  bool Undecided() const { return all_new_ || all_old_ || cut_off_; }

  // The mail file's `size` bytes at `block`, of which the old tail past the new end is hashed.
  void Block(std::int64_t block, const char* bytes, std::size_t size) {
    const std::int64_t old_length = r_.length_before, new_length = r_.length_after;
    if (old_length > new_length && block + static_cast<std::int64_t>(size) > new_length && block < old_length) {
      const std::int64_t from = std::max(block, new_length);
      const std::int64_t to = std::min(block + static_cast<std::int64_t>(size), old_length);
      tail_.Add(bytes + (from - block), static_cast<std::size_t>(to - from));
    }
  }

  // The mail file's `here` bytes at `a` (a sector, or what the file holds of its last one), and
  // the new text's `new_part` bytes there.
  void Sector(std::int64_t a, const char* sector, std::size_t here, const char* new_sector, std::size_t new_part) {
    const std::size_t same_as_new = CommonPrefix(sector, new_sector, new_part);
    all_new_ = all_new_ && same_as_new == new_part;
    std::size_t old_part = 0;
    const bool is_old = a < r_.length_before && IsOldSector(a, sector, here, same_as_new, &old_part);
    if (a < r_.length_before) all_old_ = all_old_ && is_old;
    if (!cut_off_) return;
    // A cut-off copy leaves in each sector the new text (past the new end of a shrinking text, the
    // old tail follows, which the tail hash checks), or the old text's whole sector, where a growing
    // text goes on past the old end with the new text or, its write lost, zeros.
    bool accepted = same_as_new == new_part;
    std::size_t consistent = same_as_new;
    if (!accepted && (is_old || a >= r_.length_before)) {
      const std::size_t rest = here - old_part;
      const std::size_t rest_new = CommonPrefix(sector + old_part, new_sector + old_part,
                                                std::min(rest, new_part > old_part ? new_part - old_part : 0));
      accepted = rest_new == rest || AllZero(sector + old_part, rest);
      consistent = std::max(consistent, old_part + rest_new);
    }
    // The sector in which a shrinking text's new end lies, in a file already cut to that length
    // while the sector itself kept the old text's bytes: those bytes, which only the cut hash
    // tells, and then the end of the file (the cut) or what was appended after it.
    const std::int64_t new_end = r_.length_after;
    if (!accepted && r_.version >= 3 && new_end < r_.length_before && a < new_end && new_end - a < kRedoSectorSize) {
      const auto cut = static_cast<std::size_t>(new_end - a);
      if (here >= cut && Hash64(sector, cut) == r_.cut_hash) {
        consistent = std::max(consistent, cut);
        accepted = here == cut;
      }
    }
    if (!accepted) {
      cut_off_ = false;
      first_bad_ = a + static_cast<std::int64_t>(consistent);
    }
  }

  CopyFinding Finding() const {
    const std::int64_t old_length = r_.length_before, new_length = r_.length_after;
    const bool tail_kept = old_length > new_length && mail_length_ >= old_length && tail_.Value() == r_.tail_hash;
    bool cut_off = cut_off_;
    std::int64_t first_bad = first_bad_;
    if (cut_off && (mail_length_ > std::max(old_length, new_length) || (mail_length_ > new_length && !tail_kept))) {
      cut_off = false;
      first_bad = mail_length_ > std::max(old_length, new_length) ? std::max(old_length, new_length) : new_length;
    }
    cut_off = cut_off && mail_length_ >= std::min(old_length, new_length);
    // Past the old end of a growing text, bytes that are the new text's there (or zeros) over the
    // whole rest of the file are the copy's, never mail: a power loss may keep the copy's later
    // sectors and lose its earlier ones, so that the old text looks untouched.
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
      finding.later = first_bad >= 0 ? first_bad : -1;
    }
    return finding;
  }

 private:
  // Whether the old text's whole sector at `a` is here (`*old_part` gets its size): before the
  // redo file's first sector the old text is the new one's, after it its hash must match.
  bool IsOldSector(std::int64_t a, const char* sector, std::size_t here, std::size_t same_as_new,
                   std::size_t* old_part) const {
    const std::int64_t old_end = std::min<std::int64_t>(a + kRedoSectorSize, r_.length_before);
    if (a + static_cast<std::int64_t>(here) < old_end) return false;
    *old_part = static_cast<std::size_t>(old_end - a);
    return a / kRedoSectorSize < r_.first_sector() ? same_as_new >= *old_part
                                                   : Hash64(sector, *old_part) == r_.SectorHash(a / kRedoSectorSize);
  }

  const RedoRecord& r_;
  const std::int64_t mail_length_;
  bool all_new_;         // the new text, up to its length
  bool all_old_;         // the old text, up to its length
  bool cut_off_ = true;  // every sector as a cut-off copy leaves it
  std::int64_t first_bad_ = -1;
  StreamingHash tail_;  // of the mail file's bytes from the new length to the old one
};

// One pass over the mail file, a block at a time, against the new text (the redo file) and the
// old one (its sector hashes).
CopyFinding FindCopyState(const OpenFile& redo, const OpenFile& mail, const RedoRecord& r, std::int64_t mail_length) {
  // The text before the redo file's part is the old one's and the new one's alike, and the copy
  // never writes it: it must be as it was.
  PrefixHash prefix;
  HashSectors(ReaderOf(mail), 0, std::min(r.text_offset, mail_length),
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
    for (std::size_t s = 0; s < size; s += kRedoSectorSize) {
      const std::int64_t a = block + static_cast<std::int64_t>(s);
      const std::size_t here = std::min<std::size_t>(kRedoSectorSize, size - s);
      const std::size_t new_part = a < new_length ? std::min(here, next_size - s) : 0;
      scan.Sector(a, have.get() + s, here, next.get() + s, new_part);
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
    record = DescribeReplacement(ReaderOf(mail), mail_length, writer.WrittenText(), text_size, r.text_offset);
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
                     const RedoRecord& record) {
  // Step 1: nothing has changed yet.
  FileStatus now;
  OpenFile mail = OpenCheckedForReplacing(fs, lock, &now);
  const std::int64_t old_length = static_cast<std::int64_t>(now.size);
  const std::int64_t new_length = record.length_after;
  if (new_length > old_length) {
    const int rc = fs.Reserve(mail.fd(), old_length, new_length - old_length);
    if (rc < 0) FileFailure(rc, FileOperation::kWrite, lock.path(), place::kReserveMailSpace);
  }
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

void FinishInterruptedReplacement(FileSystem& fs, const MailFileNames& names, MailLock& lock) {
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
  if (redo_fd == -ENOENT) return;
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
  const std::string redo_part = "the first " + std::to_string(record.length_after - record.text_offset) + " bytes of " + redo;
  const std::string kept =
      record.text_offset == 0
          ? "the sorted text of an interrupted run is kept in " + redo_part
          : "the sorted text of an interrupted run is the mail file's first " + std::to_string(record.text_offset) +
                " bytes (which that run left as they were) followed by " + redo_part;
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
  const std::string replaced = "the mail file was replaced after an interrupted run; " + kept;
  if (record.version == 1 && !same_file) FatalError(place::kRedoOfReplacedFile, replaced);
  OpenFile mail_file = OpenMailForWriting(fs, lock);
  if (!lock.Unchanged(mail_file.Status())) FatalError(place::kChangedBeforeRecovery, "the mail file changed during the run");

  if (record.version == 1) {
    // The earlier trailer describes no text: only a length that an interrupted copy leaves for
    // certain is taken for one.
    if (mail_length != record.length_before && mail_length != record.length_after) {
      FatalError(place::kChangedAfterInterruption, "the mail file changed after an interrupted run; " + kept);
    }
    CompleteReplacement(redo_file, mail_file, record, 0, mail.mode);
  } else {
    const CopyFinding finding = FindCopyState(redo_file, mail_file, record, mail_length);
    // The stale bytes a shrinking text left go: by completing the copy from `from` when nothing
    // follows them, or through a new redo file that keeps the mail appended after them.
    const auto cut_out_stale_tail = [&](std::int64_t from) {
      if (finding.later == mail_length) {
        CompleteReplacement(redo_file, mail_file, record, from, mail.mode);
      } else {
        CutOutOldTail(fs, names, lock, redo_file, mail_file, record, mail_length);
      }
    };
    switch (finding.state) {
      case CopyState::kNotBegun:
        if (!record.recovery) {
          RemoveRedo(redo_file);
        } else {
          // A recovery's copy not begun: its old text still holds the stale tail to cut out.
          cut_out_stale_tail(record.first_difference);
        }
        break;
      case CopyState::kFinished:
        if (!finding.old_tail) {
          mail_file.Sync();  // a kill may have left the copy in the cache alone
          RemoveRedo(redo_file);
        } else {
          cut_out_stale_tail(record.length_after);
        }
        break;
      case CopyState::kCutOff:
        CompleteReplacement(redo_file, mail_file, record, record.first_difference, mail.mode);
        break;
      case CopyState::kChanged: {
        std::string detail = same_file ? "the mail file changed after an interrupted run; " + kept : replaced;
        if (finding.later >= 0) {
          detail += "; the mail file's bytes from position " + std::to_string(finding.later + 1) +
                    " on are neither its old text nor the sorted one";
        }
        FatalError(place::kRecoveryRefused, detail);
      }
    }
  }
  redo_file.Close();
  mail_file.Close();
  lock.Refresh();  // the mail file may have its new text now
}

}  // namespace mbx
