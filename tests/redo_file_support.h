// Redo files as tests take them apart and put them together: a trailer as one string, and the
// size of the text a whole redo file holds, by the format's own encoder and decoder.
#pragma once

#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>

#include "mail_file/redo_file.h"

namespace mbx::testing {

inline std::string EncodeRedoTrailer(const RedoRecord& record) {
  std::string bytes;
  mbx::EncodeRedoTrailer(record, [&bytes](std::string_view piece) { bytes.append(piece); });
  return bytes;
}

// Where in the new text the text at the start of a redo file's bytes belongs, and its length (the
// rest is its trailer); false when they are no redo file. The whole sorted text is the mail file's
// first `text_offset` bytes followed by these.
inline bool RedoTextSize(std::string_view redo_file, std::int64_t* text_size, std::int64_t* text_offset = nullptr) {
  const auto file_size = static_cast<std::int64_t>(redo_file.size());
  const std::string_view last = redo_file.substr(redo_file.size() - std::min(redo_file.size(), kRedoLastBytes));
  const std::size_t trailer_size = RedoTrailerSize(last, file_size);
  RedoRecord record;
  if (trailer_size == 0 || !DecodeRedoTrailer(redo_file.substr(redo_file.size() - trailer_size), file_size, &record)) {
    return false;
  }
  *text_size = record.length_after - record.text_offset;
  if (text_offset) *text_offset = record.text_offset;
  return true;
}

}  // namespace mbx::testing
