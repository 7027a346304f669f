// Title records built in one call, for the tests: the program itself fills one reused buffer with
// SetTitleHead and CompleteTitleRecord.
#pragma once

#include <string>
#include <string_view>

#include "mailorder/title_record.h"

namespace mbx::testing {

// The first 33 bytes of the title record of `header`; fatal error 5 as SetTitleHead gives it.
inline std::string TitleHead(std::string_view header) {
  std::string head;
  SetTitleHead(head, header);
  return head;
}

// The whole 80-byte record of a head and the subject line that follows the header.
inline std::string TitleRecord(std::string_view head, std::string_view subject_line) {
  std::string record(head);
  CompleteTitleRecord(record, subject_line);
  return record;
}

}  // namespace mbx::testing
