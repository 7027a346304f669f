// The title record of a header line: 80 bytes, the direction mark ("受▼ " or "送△ "), the
// trimmed tail field padded to 28 bytes, then the trimmed subject text cut or padded with blanks.
// Pure.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace mbx {

inline constexpr std::size_t kTitleRecordSize = 80;

// The length of the trimmed tail field; at most kTailFieldWidth bytes fit a title record.
std::size_t TrimmedTailSize(std::string_view header);
inline constexpr std::size_t kTailFieldWidth = 28;

// Sets `record` (replacing what it held, so a caller can reuse one buffer) to the first 33 bytes
// of a title record: the direction mark and the trimmed tail field padded to 28 bytes. A trimmed
// tail field longer than 28 bytes is fatal error 5.
void SetTitleHead(std::string& record, std::string_view header);
// The same, without the stop: false (and `record` unchanged) when the tail field does not fit.
bool TrySetTitleHead(std::string& record, std::string_view header);

// Completes a `record` that holds the head to the whole 80-byte record: the head, the trimmed
// subject text (bytes 15 on of the subject line), cut or padded with blanks to 80 bytes (so the
// subject keeps 47 bytes).
void CompleteTitleRecord(std::string& record, std::string_view subject_line);

}  // namespace mbx
