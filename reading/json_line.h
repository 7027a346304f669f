// The lines of `--list --json`: JSON Lines, one object per entry, UTF-8:
//   {"file":"INBOX.ML","n":1,"position":1,"date":"1998-03-17","time":"08:15:00","received":true,
//    "party":"yamada@example","subject":"...","date_text":"98/03/17","time_text":"08:15:00"}
// `date` and `time` are the moment the sort uses (as EntryDate gives it; null when the fields
// give none), `date_text` and `time_text` the raw fields (columns 28-35 and 37-44), `party` the
// field from column 53 and `subject` the subject line from column 15, both trimmed. Text that is
// not valid Shift-JIS gets U+FFFD for each bad byte. Pure.
#pragma once

#include <string>
#include <string_view>

#include "mail_file/mail_entries.h"

namespace mbx {

class JsonLines {
 public:
  // Appends the entry's object and an LF; `file` is the mail file's name in UTF-8.
  void Append(std::string_view file, const MailEntry& entry, std::string& out);

 private:
  void AppendShiftJis(std::string_view sjis, std::string& out);
  std::string utf8_;  // kept between calls: no allocation per entry
};

// Appends `utf8` as a JSON string: quotes, with '"', '\' and the control characters escaped.
void AppendJsonString(std::string_view utf8, std::string& out);

}  // namespace mbx
