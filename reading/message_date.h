// The dates of an exported message, from the moment an entry's fields give (EntryDate), as local
// time in a zone given as minutes east of UTC: the Date: field's form (RFC 5322,
// "Tue, 17 Mar 1998 08:15:00 +0900") and the mbox separator line's (asctime,
// "Tue Mar 17 08:15:00 1998"). Pure.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "reading/entry_date.h"

namespace mbx {

void AppendMessageDate(const EntryDate& date, int zone_minutes, std::string& out);
void AppendSeparatorDate(const EntryDate& date, std::string& out);
// The moment as seconds since 1970-01-01 00:00:00 UTC (negative before it).
std::int64_t UnixSeconds(const EntryDate& date, int zone_minutes);

// Reads a zone written "+HHMM" or "-HHMM" (hours 00-23, minutes 00-59); false for anything else.
bool ParseZone(std::string_view text, int* zone_minutes);

}  // namespace mbx
