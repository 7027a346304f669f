// The header line of a mail entry and its fields; the title record built from it is in
// title_record.h. A header line's first 15 bytes, upper-cased, read "MAIL          (" (a two-byte
// character never matches). Columns 1-4 give the direction ("Mail" exactly: received; any other
// case: sent), 28-35 the date, 37-44 the time, 53 to the end the tail field. Pure.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "runtime/text/sjis.h"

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

}  // namespace mbx
