/*
 * Converts between the offset index's raw bytes and mail positions, and derives the entry count
 * from the file's length.
 */
#include "mail_file/offset_index.h"

#include <algorithm>

#include "runtime/errors/fatal_error.h"
#include "runtime/text/coding.h"
#include "runtime/text/rounding.h"

namespace mbx {

std::int16_t MailCountFor(std::int64_t length) {
  // 131070 / 4 is 32767.5, which would round to 32768 and no longer fit; 131069 still gives 32767.
  if (length >= 131070) FatalError(place::kIndexTooLong);
  return RoundToInt16(static_cast<double>(length) / 4.0);
}

std::string EncodePosition(std::int32_t position) {
  std::string bytes;
  PutFixed32(bytes, static_cast<std::uint32_t>(position));
  return bytes;
}

std::vector<std::int32_t> ReadPositions(RecordFile& offsets, std::int16_t count) {
  // A negative count is treated as 0, and an empty index is never read.
  std::vector<std::int32_t> positions(static_cast<std::size_t>(std::max<std::int16_t>(count, 0)));
  if (positions.empty()) return positions;
  const std::string bytes = offsets.ReadRecords(1, count);
  for (std::size_t i = 0; i < positions.size(); ++i) {
    positions[i] = DecodePosition(std::string_view(bytes).substr(i * 4, 4));
  }
  return positions;
}

std::int32_t DecodePosition(std::string_view record) {
  return static_cast<std::int32_t>(DecodeFixed32(record));
}

}  // namespace mbx
