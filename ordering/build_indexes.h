// Bringing the offset index and the title index of one mail file up to date. The update reads the
// whole text as a fresh build does and keeps the records there are when they are the first ones a
// fresh build writes; only entries added at the end get new records, the fresh build's. An index
// that is not the start of a fresh build's is emptied and written afresh. So an update and a
// fresh build of the same text always index the same entries.
#pragma once

#include <cstdint>
#include <vector>

#include "mail_file/header_line.h"
#include "mail_file/mail_file_names.h"
#include "mail_file/mail_reader.h"
#include "ordering/fresh_index.h"
#include "ordering/run_context.h"

namespace mbx {

// The entries of a mail file as the index describes them once it is up to date: the positions of
// their header lines, in file order.
struct IndexedEntries {
  std::vector<std::int32_t> positions;
  // The date and time columns of each entry's header line, taken as the update read the text, so
  // that the sort needs no second read.
  std::vector<KeyText> key_texts;
  // What a fresh build of the same text would write.
  FreshIndex fresh;
  std::int16_t count() const { return static_cast<std::int16_t>(positions.size()); }
};

// Brings both indexes up to date and closes them. Each newly indexed header line is shown on
// rows 3 and 4: its position, "/", the mail file length; then the mail count.
IndexedEntries BuildIndexes(RunContext& context, const MailFileNames& names);

// Reads the whole text from its first line and gives `fresh` every line a fresh build looks at,
// then finishes it; with `key_texts`, the date and time columns of each header line it takes are
// kept there, in order.
void GatherFreshIndex(MailReader& mail, FreshIndex& fresh, std::vector<KeyText>* key_texts = nullptr);

}  // namespace mbx
