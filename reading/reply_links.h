// Which earlier message a reply answers, by its subject: a subject "Re: S" (in any case, also
// "Re[2]: S" and repeated, "Re: Re: S", blanks allowed around the colon) answers the nearest
// earlier message whose subject is S: in its own mail file when one there is earlier, else in
// the other mail files exported with it. Earlier means by the moment the sort uses, and for one
// moment by the order the messages were read (the mail files in order, each in file order).
// Pure; n log n for n messages.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace mbx {

// The subject S that `subject` answers, without the blanks around it; none when it does not begin
// with a "Re:" or "Re[N]:", or when nothing follows the marks.
std::optional<std::string_view> RepliedSubject(std::string_view subject);

struct ReplyCandidate {
  std::size_t file = 0;     // the mail file, as read
  std::int64_t moment = 0;  // orders the moments the sort uses
  std::string_view subject;
};

// For each message, given in the order read, the index of the message it answers, or -1.
std::vector<std::int64_t> ReplyTargets(const std::vector<ReplyCandidate>& messages);

}  // namespace mbx
