/*
 * Builds a title record in one buffer in two steps: the head replaces what was there, then
 * CompleteTitleRecord appends to it, so the head must come first.
 */
#include "mail_file/title_record.h"

#include "mail_file/header_line.h"
#include "runtime/errors/fatal_error.h"

namespace mbx {
namespace {

constexpr std::string_view kReceivedMark = "\x8E\xF3\x81\xA5 ";  // 受▼
constexpr std::string_view kSentMark = "\x91\x97\x81\xA2 ";      // 送△

}  // namespace

std::size_t TrimmedTailSize(std::string_view header) { return TailField(header).size(); }

bool TrySetTitleHead(std::string& record, std::string_view header) {
  const std::string_view tail = TailField(header);
  // Checked before anything is assigned, which keeps `record` unchanged on failure.
  if (tail.size() > kTailFieldWidth) return false;
  record.assign(IsReceived(header) ? kReceivedMark : kSentMark);
  record += tail;
  record.append(kTailFieldWidth - tail.size(), ' ');
  return true;
}

void SetTitleHead(std::string& record, std::string_view header) {
  if (!TrySetTitleHead(record, header)) FatalError(place::kTitleFieldTooLong);
}

void CompleteTitleRecord(std::string& record, std::string_view subject_line) {
  record += SubjectText(subject_line);
  // One resize cuts or pads: 33 + 60 bytes lose 13, 33 + 10 gain 37 blanks.
  record.resize(kTitleRecordSize, ' ');
}

}  // namespace mbx
