#include "mailorder/header_line.h"

#include <algorithm>

#include "runtime/ascii.h"
#include "runtime/fatal_error.h"
#include "runtime/sjis.h"

namespace mbx {
namespace {

constexpr std::string_view kHeaderStart = "MAIL          (";
constexpr std::string_view kReceivedMark = "\x8E\xF3\x81\xA5 ";  // 受▼
constexpr std::string_view kSentMark = "\x91\x97\x81\xA2 ";      // 送△
constexpr std::size_t kTailWidth = 28;

}  // namespace

bool IsHeaderLine(std::string_view line) {
  if (line.size() < kHeaderStart.size()) return false;
  // Every byte of the pattern is ASCII, so a lead byte never matches, and neither can the byte
  // after it: comparing upper-cased ASCII bytes is the whole test.
  for (std::size_t i = 0; i < kHeaderStart.size(); ++i) {
    if (AsciiUpper(line[i]) != kHeaderStart[i]) return false;
  }
  return true;
}

KeyText KeyTextOf(std::string_view header) {
  KeyText text{};
  const std::string_view date = DateText(header);
  const std::string_view time = TimeText(header);
  std::copy(date.begin(), date.end(), text.bytes);
  std::copy(time.begin(), time.end(), text.bytes + 8);
  text.date_size = static_cast<std::uint8_t>(date.size());
  text.time_size = static_cast<std::uint8_t>(time.size());
  return text;
}

std::size_t TrimmedTailSize(std::string_view header) { return TailField(header).size(); }

bool TrySetTitleHead(std::string& record, std::string_view header) {
  const std::string_view tail = TailField(header);
  if (tail.size() > kTailWidth) return false;
  record.assign(IsReceived(header) ? kReceivedMark : kSentMark);
  record += tail;
  record.append(kTailWidth - tail.size(), ' ');
  return true;
}

void SetTitleHead(std::string& record, std::string_view header, CallSite where) {
  if (!TrySetTitleHead(record, header)) FatalError(5, where);
}

void CompleteTitleRecord(std::string& record, std::string_view subject_line) {
  record += SubjectText(subject_line);
  record.resize(kTitleRecordSize, ' ');
}

}  // namespace mbx
