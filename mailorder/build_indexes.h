// Bringing the offset index and the title index of one mail file up to date. The update is
// incremental: it resumes just after the header line of the last offset record, so only entries
// added at the end get new records. Before it resumes, it checks that the index still describes
// the mail file; an index that does not is emptied and the whole file indexed afresh.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "mailorder/fresh_index.h"
#include "mailorder/header_line.h"
#include "mailorder/mail_file_names.h"
#include "mailorder/mail_reader.h"
#include "mailorder/run_context.h"

namespace mbx {

// The entries of a mail file as the index describes them once it is up to date: the positions of
// their header lines, in file order.
struct IndexedEntries {
  std::vector<std::int32_t> positions;
  // The date and time columns of each entry's header line, taken as the index was checked or
  // extended, so that the sort needs no second read.
  std::vector<KeyText> key_texts;
  // What a fresh build of the same text would write.
  FreshIndex fresh;
  std::int16_t count() const { return static_cast<std::int16_t>(positions.size()); }
};

// Brings both indexes up to date and closes them. Each newly indexed header line is shown on
// rows 3 and 4: its position, "/", the mail file length; then the mail count.
IndexedEntries BuildIndexes(RunContext& context, const MailFileNames& names);
// The same for the mail file B.ml.
IndexedEntries BuildIndexes(RunContext& context, std::string base);

// Whether an offset index can be trusted for the mail file: its positions strictly increase, and
// each is the start of a line of the text (by the line rules) that is a header line.
// With `key_texts`, the header lines' date and time columns are kept there, in order; with
// `fresh`, every line read is given to it.
bool IndexMatchesMailFile(MailReader& mail, const std::vector<std::int32_t>& positions,
                          std::vector<KeyText>* key_texts = nullptr, FreshIndex* fresh = nullptr);

// Writes the indexes of a mail file whose indexes the replacement removed, from what was gathered
// of its text, without reading it: the same files, screen and stops as BuildIndexes.
void WriteFreshIndexes(RunContext& context, const MailFileNames& names, const FreshIndex& fresh);

}  // namespace mbx
