// Text conversions that the Windows half of the platform layer shares: the program keeps names in
// UTF-8 and its screen text in Shift-JIS (code page 932); the wide API takes UTF-16.
#pragma once

#include <string>
#include <string_view>

namespace mbx {

// UTF-8 to UTF-16; false when `text` is not valid UTF-8 (`wide` is then left empty).
bool WideFromUtf8(std::string_view text, std::wstring* wide);
// UTF-16 to UTF-8; an unpaired surrogate becomes U+FFFD.
std::string Utf8FromWide(std::wstring_view text);
// Shift-JIS to UTF-16; a byte or pair without a mapping becomes "?". A lead byte at the very end
// is converted as "?" too: callers that write in pieces hold it back themselves.
std::wstring WideFromShiftJis(std::string_view sjis);

}  // namespace mbx
