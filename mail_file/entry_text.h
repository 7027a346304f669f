// An entry's bytes as a run writes them into the sorted text: each line read by the line rules
// (NULs dropped), the end of the text written in another convention left out of its last line,
// and CR LF after every line; a header line that ends the text gets an empty line after it, its
// subject line. The run's rewrite and the reading commands' identity of an entry both follow this
// one rule, so an entry hashes alike before and after a run sorts its file. Pure.
#pragma once

#include <cstdint>
#include <string_view>

#include "runtime/text/hash.h"

namespace mbx {

// A line (as MailReader::ReadLine gives it) as the rewrite writes it, before its CR LF. A line can
// end in LF only at the end of the text; written with CR LF in the middle of a file it would
// swallow the line after it, so its trailing CR and LF bytes are left out.
std::string_view RewrittenLine(std::string_view line);

// The 64-bit hash of an entry's bytes as the rewrite writes them, given line by line: its header
// line, its subject line (empty when the header line ends the text) and its body lines.
class EntryTextHash {
 public:
  void Line(std::string_view line);
  std::uint64_t Value() const { return hash_.Value(); }

 private:
  StreamingHash hash_;
};

}  // namespace mbx
