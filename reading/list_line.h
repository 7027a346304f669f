// The lines of `--list`, in Shift-JIS like the screen's text (the caller converts them to the
// locale's character set). For each mail file a heading, its name and ":", then one line per
// entry, its fields apart by one blank:
//   the record number, right-aligned;
//   the moment the sort uses, "YYYY-MM-DD HH:MM:SS", and a mark: a blank when the fields spell
//   that moment, "*" when the sort carries them to it (month 13, 25:00, ...); for fields that give
//   no moment, the raw date and time texts padded to the same 19 columns, and "?";
//   the direction: 受 (received: the header line starts with "Mail") or 送 (sent);
//   the field from column 53 of the header line (sender or recipient), trimmed, padded;
//   the subject (the subject line from column 15), trimmed.
// Every byte takes one column (a two-byte character two): a control character and a byte that
// begins no character show as "?". Pure.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "mail_file/mail_entries.h"

namespace mbx {

struct ListColumns {
  std::size_t number_width = 1;
  std::size_t party_width = 0;  // a longer party pushes the subject along
  std::size_t width = 0;        // the subject is cut so that the line fits; 0: never cut
};

// The columns the party field of `header` takes (one a byte).
std::size_t ListPartyWidth(std::string_view header);

// The heading of a mail file's lines; `name` in Shift-JIS.
void AppendListHeading(std::string_view name, std::string& out);

// Appends the entry's line, LF-ended, without trailing blanks.
void AppendListLine(const MailEntry& entry, const ListColumns& columns, std::string& out);

// Appends `sjis` as the list shows it and returns the columns it takes.
std::size_t AppendShownText(std::string_view sjis, std::string& out);

}  // namespace mbx
