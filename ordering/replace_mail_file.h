// Replacing a mail file's text by its rewrite, in place, under the mail file's lock. The mail file
// stays the same file (inode, links, owner, group, mode, ACLs, extended attributes; a symbolic
// link stays a link to it), so a writer that waits for the lock appends to the sorted text.
//
// The steps, each safe to be killed in or to lose power in:
//   1. checks: the mail file still has a write permission bit (else 75) and can be opened for
//      writing (else 75); it is the file locked, with the same size and time (else 70); space for a
//      longer text is reserved without changing its length (else 61);
//   2. both index files are removed (their records describe the old text);
//   3. B.ml_ is renamed B.ml=, the redo file, and its directory synced: from here on the complete
//      new text is in B.ml=, and a run that finds it settles the copy before anything else;
//   4. the new text is copied into the mail file from the first byte that differs, the file cut to
//      the new length and synced;
//   5. the redo file is removed and its directory synced.
// The rebuild of the indexes follows, still under the lock. The rewrite and redo files of a mail
// file reached through a symbolic link lie beside the link's final target.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "mail_file/mail_file_names.h"
#include "mail_file/mail_lock.h"
#include "mail_file/redo_file.h"
#include "ordering/rewrite_writer.h"
#include "runtime/file_system/file_system.h"

namespace mbx {

// Steps 1 to 5 for the rewrite file of `rewrite`, written and synced with the trailer of `record`.
// `rewrite` removes the rewrite file if the run stops before it has become the redo file.
// `indexes_go`, when given, is called as step 2 begins.
void ReplaceMailFile(FileSystem& file_system, const MailFileNames& names, const MailLock& lock,
                     RewriteFileGuard& rewrite, const RedoRecord& record,
                     const std::function<void()>& indexes_go = {});

// When the rewrite would give back the mail file's own bytes: step 1's checks (as for a
// replacement, so that the run ends the same way), and a rewrite file left by an earlier run is
// removed; nothing is written into the mail file. The index files, which the update has just
// made the text's own, stay.
void KeepMailFile(FileSystem& file_system, const MailFileNames& names, const MailLock& lock);

// At the start of a treatment, under the lock: when a redo file is there, reads the mail file
// against the old text its trailer describes and the new text it holds, and
//   - the copy had not begun (the mail file is its old text, perhaps with mail appended): the redo
//     file goes, and the mail file is treated as it is; but a recovery's redo file (below), whose
//     old text holds a stale tail, has its copy completed (or the tail cut out again before mail
//     appended since);
//   - the copy had finished (the mail file begins with the new text): the redo file goes; what
//     follows the new text stays, but for the old text's last bytes that a shrinking text had not
//     cut yet, which are cut out (mail appended after them is kept, through a new redo file, a
//     recovery's);
//   - the copy was cut off and nothing else happened: the copy is completed; so it is when the old
//     text is whole and only bytes the copy writes (the new text's, or zeros) follow it;
//   - anything else (mail appended after a cut-off copy, a backup restored): fatal error 70, with
//     nothing touched and the redo file kept; the diagnostic says where the sorted text is and
//     where the later bytes begin, where that can be told.
// Returns whether there was such a redo file (and it is settled now).
bool FinishInterruptedReplacement(FileSystem& file_system, const MailFileNames& names, MailLock& lock);

}  // namespace mbx
