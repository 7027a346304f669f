// The header line of a mail entry and the records built from it. A header line's first 15 bytes,
// upper-cased, read "MAIL          (" (a two-byte character never matches). Columns 1-4 give the
// direction ("Mail" exactly: received; any other case: sent), 28-35 the date, 37-44 the time, 53
// to the end the tail field. Pure.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "runtime/call_site.h"
#include "runtime/sjis.h"

namespace mbx {

bool IsHeaderLine(std::string_view line);

// Whether a header line is of a received mail ("Mail" exactly); any other case is a sent one.
inline bool IsReceived(std::string_view header) { return header.substr(0, 4) == "Mail"; }
// The tail field (the sender or the recipient), trimmed, as the title record takes it.
inline std::string_view TailField(std::string_view header) { return Trimmed(Mid(header, 53, std::string_view::npos)); }
// The subject text of a subject line (from column 15), trimmed, as the title record takes it.
inline std::string_view SubjectText(std::string_view subject_line) {
  return Trimmed(Mid(subject_line, 15, std::string_view::npos));
}

inline std::string_view DateText(std::string_view header) {
  return header.size() < 28 ? std::string_view() : header.substr(27, 8);
}
inline std::string_view TimeText(std::string_view header) {
  return header.size() < 37 ? std::string_view() : header.substr(36, 8);
}

// Columns 28-35 and 37-44 of a header line, as many of their bytes as the line holds.
struct KeyText {
  char bytes[16];
  std::uint8_t date_size;
  std::uint8_t time_size;
  std::string_view date() const { return {bytes, date_size}; }
  std::string_view time() const { return {bytes + 8, time_size}; }
};

KeyText KeyTextOf(std::string_view header);

inline constexpr std::size_t kTitleRecordSize = 80;

// The length of the trimmed tail field; at most kTailFieldWidth bytes fit a title record.
std::size_t TrimmedTailSize(std::string_view header);
inline constexpr std::size_t kTailFieldWidth = 28;

// Sets `record` (replacing what it held, so a caller can reuse one buffer) to the first 33 bytes
// of a title record: the direction mark ("受▼ " or "送△ ") and the trimmed tail field padded to
// 28 bytes. A trimmed tail field longer than 28 bytes is fatal error 5.
void SetTitleHead(std::string& record, std::string_view header, CallSite where = CallSite::current());
// The same, without the stop: false (and `record` unchanged) when the tail field does not fit.
bool TrySetTitleHead(std::string& record, std::string_view header);

// Completes a `record` that holds the head to the whole 80-byte record: the head, the trimmed
// subject text (bytes 15 on of the subject line), cut or padded with blanks to 80 bytes (so the
// subject keeps 47 bytes).
void CompleteTitleRecord(std::string& record, std::string_view subject_line);

}  // namespace mbx
