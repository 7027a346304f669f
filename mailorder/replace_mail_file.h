// Replacing a mail file's text by its rewrite, in place, under the mail file's lock. The mail file
// stays the same file (inode, links, owner, group, mode, ACLs, extended attributes; a symbolic
// link stays a link to it), so a writer that waits for the lock appends to the sorted text.
//
// The steps, each safe to be killed in:
//   1. checks: the mail file still has a write permission bit (else 75) and can be opened for
//      writing (else 75); it is the file locked, with the same size and time (else 70); space for a
//      longer text is reserved without changing its length (else 61);
//   2. both index files are removed (their records describe the old text);
//   3. B.ml_ is renamed B.ml=, the redo file, and the directory synced: from here on the complete
//      new text is in B.ml=, and a run that finds it finishes the copy before anything else;
//   4. the new text is copied into the mail file from the first byte that differs, the file cut to
//      the new length and synced;
//   5. the redo file is removed and the directory synced.
// The rebuild of the indexes follows, still under the lock.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "mailorder/mail_file_names.h"
#include "mailorder/mail_lock.h"
#include "mailorder/rewrite_writer.h"
#include "runtime/call_site.h"
#include "runtime/file_system.h"

namespace mbx {

// The redo file ends in a trailer after the new text: "MBXREDO1", then the mail file's device,
// inode, length before and length after, each as 8 bytes little-endian.
inline constexpr std::size_t kRedoTrailerSize = 40;

struct RedoRecord {
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  std::int64_t length_before = 0;
  std::int64_t length_after = 0;
};

std::string EncodeRedoTrailer(const RedoRecord& record);
// False when `bytes` is no trailer.
bool DecodeRedoTrailer(std::string_view bytes, RedoRecord* record);

// The length of the sorted text at the start of a redo file's bytes (the rest is its trailer);
// false when they are no redo file.
bool RedoTextSize(std::string_view redo_file, std::int64_t* text_size);


// Steps 1 to 5 for the rewrite file of `rewrite`, which holds the new text of `new_length` bytes
// and its trailer, written and synced. `rewrite` is released once the checks of step 1 pass.
void ReplaceMailFile(FileSystem& file_system, const MailFileNames& names, const MailLock& lock,
                     RewriteFileGuard& rewrite, std::int64_t new_length, CallSite where = CallSite::current());

// When the rewrite would give back the mail file's own bytes: step 1's checks (as for a
// replacement, so that the run ends the same way), then step 2; nothing is written into the mail
// file, and no rewrite file is made.
void KeepMailFile(FileSystem& file_system, const MailFileNames& names, const MailLock& lock,
                  CallSite where = CallSite::current());

// At the start of a treatment, under the lock: when a redo file is there, checks that the mail
// file is still the one it was made for, with a length an interrupted copy can leave (else 70,
// with nothing touched and the redo file kept), and finishes steps 4 and 5.
void FinishInterruptedReplacement(FileSystem& file_system, const MailFileNames& names, MailLock& lock,
                                  CallSite where = CallSite::current());

}  // namespace mbx
