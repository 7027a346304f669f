// What the diagnostic line says of a header line whose tail field is too long for its title
// record.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "runtime/file_system/file_system.h"

namespace mbx {

// The field's size against the most that fits; a file whose lines end in LF alone reads as one
// long line, and then the detail names that as the likely cause (it reads the mail file at `path`
// for CR and LF bytes).
std::string TailFieldDetail(FileSystem& file_system, const std::string& path, std::int32_t position,
                            std::string_view line);

// Stops the run with fatal error 5 for the header line `line` at `position` of the mail file at
// `path`, whose tail field does not fit a title record, with TailFieldDetail as its detail.
[[noreturn]] void StopAtLongTailField(FileSystem& file_system, const std::string& path, std::int32_t position,
                                      std::string_view line);

}  // namespace mbx
