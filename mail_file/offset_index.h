// The offset index B.v$$: one 4-byte record per entry, without a header. Record r (from 1) lies at
// byte offset 4 x (r - 1) and holds the 1-based byte position of the entry's header line in the
// mail file, a signed 32-bit integer, little-endian. The records stand in file order. The number
// of entries is the file's length / 4, rounded, a half to even.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "mail_file/record_file.h"

namespace mbx {

inline constexpr std::size_t kOffsetRecordSize = 4;

// The record count of an offset index of `length` bytes. 131070 bytes or more (more than 32767
// entries) is fatal error 6.
std::int16_t MailCountFor(std::int64_t length);

std::string EncodePosition(std::int32_t position);
std::int32_t DecodePosition(std::string_view record);

// The positions held by records 1..count of an offset index.
std::vector<std::int32_t> ReadPositions(RecordFile& offsets, std::int16_t count);

}  // namespace mbx
