// The sorted text: every entry of the mail file gathered in the sorted order and written to the
// rewrite file B.ml_ as CR LF lines, followed by the redo trailer, and synced.
#pragma once

#include <cstdint>
#include <vector>

#include "mail_file/mail_lock.h"
#include "ordering/build_indexes.h"
#include "ordering/rewrite_writer.h"
#include "ordering/run_context.h"

namespace mbx {

// Whether the rewrite would give back the mail file's own bytes: the order is the file order, the
// text is already plain CR LF lines and does not end in a header line alone (as the index update
// found it). Then no rewrite needs writing.
bool RewriteIsIdentity(const IndexedEntries& entries, const std::vector<std::int32_t>& order);

// Writes the rewrite file that `rewrite_file` guards, the new text of the mail file that `lock`
// holds and its redo trailer, and returns what the trailer records (the new text's length among
// it). A new text past 2 GiB - 1 bytes, whose positions would not fit the offset index, is fatal
// error 6; a mail file cut shorter meanwhile, 70. `new_text` gets what a fresh build of the new
// text gathers, from the lines as they are written; `entries` stay those of the old text.
RedoRecord WriteSortedText(RunContext& context, const MailLock& lock, RewriteFileGuard& rewrite_file,
                           const IndexedEntries& entries, const std::vector<std::int32_t>& order,
                           FreshIndex* new_text);

}  // namespace mbx
