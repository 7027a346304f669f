// Bringing the offset index and the title index of one mail file up to date. The update is
// incremental: it resumes just after the header line of the last offset record, so only entries
// added at the end get new records. Before it resumes, it checks that the index still describes
// the mail file; an index that does not is emptied and the whole file indexed afresh.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "mailorder/mail_files.h"
#include "mailorder/mail_reader.h"

namespace mbx {

// Leaves the mail file, the offset index and the title index open in `context`, and the number
// of offset records in context.mail_count. Each newly indexed header line is shown on rows 3
// and 4: its position, "/", the mail file length; then the mail count.
void BuildIndexes(RunContext& context, const MailFileNames& names);
// The same for the mail file B.ml.
void BuildIndexes(RunContext& context, std::string base);

// Whether an offset index can be trusted for the mail file: its positions strictly increase, and
// each is the start of a line of the text (by the line rules) that is a header line.
bool IndexMatchesMailFile(MailReader& mail, const std::vector<std::int32_t>& positions);

}  // namespace mbx
