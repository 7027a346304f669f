// Header fields of an exported message (RFC 5322), with text that is not plain ASCII written as
// RFC 2047 encoded words ("=?UTF-8?B?...?=", base64 of UTF-8). Lines end in LF, as in an mbox.
//   - Text that is printable ASCII, neither begins nor ends with a blank and holds no "=?" is
//     written as it is, folded before a run of blanks so that no line exceeds 78 bytes; when it
//     cannot be folded so, or is not such text, it is encoded.
//   - Encoded text is cut into encoded words between whole characters, each line (with the
//     field's name on the first) at most 76 bytes, the words on lines of their own: a reader
//     joins adjacent encoded words without the blanks between them, so it gets the text back
//     exactly.
// Pure.
#pragma once

#include <string>
#include <string_view>

namespace mbx {

// Appends "Name: text" and LF.
void AppendTextField(std::string_view name, std::string_view utf8, std::string& out);

// Appends "Name: display <address>" and LF: the display name as a quoted string when it is
// printable ASCII, else as encoded words; without a display name when it is empty.
void AppendAddressField(std::string_view name, std::string_view display_utf8, std::string_view address,
                        std::string& out);

// Appends the base64 form of `bytes` (RFC 4648, padded with "=").
void AppendBase64(std::string_view bytes, std::string& out);

}  // namespace mbx
