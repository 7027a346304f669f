// The key reading: the date and time columns of every entry's header line, as the index update
// took them.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "mailorder/build_indexes.h"
#include "mailorder/mail_file_names.h"
#include "mailorder/run_context.h"

namespace mbx {

struct EntryKeys {
  std::vector<KeyText> texts;  // one per entry, in file order
};

EntryKeys ReadEntryKeys(RunContext& context, const MailFileNames& names, const IndexedEntries& entries);

}  // namespace mbx
