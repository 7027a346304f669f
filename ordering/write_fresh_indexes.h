// The rebuild: the indexes of a mail file whose text the run has just written (or kept), written
// from what was gathered of that text, without reading it again.
#pragma once

#include "mail_file/mail_file_names.h"
#include "ordering/fresh_index.h"
#include "ordering/run_context.h"

namespace mbx {

// Writes the indexes of a mail file whose indexes the replacement removed, from what was gathered
// of its text, without reading it: the same files, screen and stops as BuildIndexes. With
// `current`, the indexes hold these records already (the update wrote them for a text left as it
// was): they are only shown, as a build shows them, and not written again. Indexes that are
// neither empty nor current are left to BuildIndexes.
void WriteFreshIndexes(RunContext& context, const MailFileNames& names, const FreshIndex& fresh,
                       bool current = false);

}  // namespace mbx
