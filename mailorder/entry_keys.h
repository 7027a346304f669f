// The key reading: the date and time columns of every entry's header line, read once.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "mailorder/build_indexes.h"
#include "mailorder/mail_file_names.h"
#include "mailorder/run_context.h"

namespace mbx {

// Columns 28-35 and 37-44 of a header line, as many of their bytes as the line holds.
struct KeyText {
  char bytes[16];
  std::uint8_t date_size;
  std::uint8_t time_size;
  std::string_view date() const { return {bytes, date_size}; }
  std::string_view time() const { return {bytes + 8, time_size}; }
};

struct EntryKeys {
  std::vector<KeyText> texts;  // one per entry, in file order
  // Whether the last entry is the text's last line alone (a header line without a subject line).
  bool last_is_lone = false;
};

EntryKeys ReadEntryKeys(RunContext& context, const MailFileNames& names, const IndexedEntries& entries);

}  // namespace mbx
