// What both halves of the character set conversion share; not for use outside runtime/.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace mbx {

// A character set name in capitals without '-' and '_', so that "utf-8" and "UTF8" compare equal.
std::string NormalizedCharsetName(std::string_view name);

// The length of the UTF-8 character at `p`: 1 for a byte that cannot start a valid one.
std::size_t Utf8SequenceLength(const char* p, std::size_t left);

}  // namespace mbx
