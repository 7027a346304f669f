/*
 * Feeds each line, trimmed by RewrittenLine, and then CR LF into one running hash.
 */
#include "mail_file/entry_text.h"

namespace mbx {

std::string_view RewrittenLine(std::string_view line) {
  // Without a final LF, trailing CRs stay: "A\r" is kept, "A\r\n" becomes "A".
  if (line.empty() || line.back() != '\n') return line;
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
  return line;
}

void EntryTextHash::Line(std::string_view line) {
  hash_.Add(RewrittenLine(line));
  hash_.Add("\r\n");
}

}  // namespace mbx
