// What an export tells on standard error: for each mail file the number of messages, of bytes that
// were not Shift-JIS and of bytes outside every entry (not exported), and with -v each entry's
// count of bytes that were not Shift-JIS. `name` as the diagnostic line names the mail file.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "mail_file/mail_entries.h"

namespace mbx {

std::string ExportCountLine(std::string_view name, std::int64_t messages, std::int64_t bad_bytes,
                            const BytesOutsideEntries& outside);
std::string EntryCountLine(std::string_view name, std::int64_t number, std::int64_t position, std::size_t bad_bytes);

}  // namespace mbx
