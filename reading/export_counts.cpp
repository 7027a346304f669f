/*
 * Builds the diagnostic lines of an export as strings that end in LF, choosing singular or plural
 * nouns by each count; writing them is left to the caller.
 */
#include "reading/export_counts.h"

namespace mbx {
namespace {

// Only 1 takes the singular, so zero reads "0 messages".
std::string Count(std::int64_t n, const char* one, const char* many) {
  return std::to_string(n) + " " + (n == 1 ? one : many);
}

}  // namespace

std::string ExportCountLine(std::string_view name, std::int64_t messages, std::int64_t bad_bytes,
                            const BytesOutsideEntries& outside) {
  // Bytes before the first header and after the end of text are told as one sum: 3 and 4 give "7
  // bytes".
  return "mbxorder: " + std::string(name) + ": " + Count(messages, "message", "messages") + "; " +
         Count(bad_bytes, "byte", "bytes") + " not Shift-JIS (each became U+FFFD); " +
         Count(outside.before_first_header + outside.after_end_of_text, "byte", "bytes") +
         " outside every entry (not exported)\n";
}

std::string EntryCountLine(std::string_view name, std::int64_t number, std::int64_t position, std::size_t bad_bytes) {
  return "mbxorder: " + std::string(name) + ": entry " + std::to_string(number) + " at position " +
         std::to_string(position) + ": " + Count(static_cast<std::int64_t>(bad_bytes), "byte", "bytes") +
         " not Shift-JIS\n";
}

}  // namespace mbx
