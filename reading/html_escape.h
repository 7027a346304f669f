// Text from a mail file as HTML: every character of it stays text, never markup. Pure.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace mbx {

// Appends UTF-8 text for an element's content or a quoted attribute value: "&", "<", ">", '"' and
// "'" as character references; a control character (C0 but TAB and LF, and DEL), which a page
// cannot show and some of which the HTML parser changes or drops, as the visible sign for it from
// Unicode's Control Pictures (U+2400-U+2421: "␀", "␍", "␛", ...). Everything else as it is.
void AppendHtmlText(std::string_view utf8, std::string& out);

// Appends Shift-JIS text converted to UTF-8 (each byte that is not Shift-JIS as U+FFFD) and
// escaped as AppendHtmlText does; returns how many bytes became U+FFFD. `scratch` holds the
// converted text, kept by the caller so that no call allocates.
std::size_t AppendHtmlFromShiftJis(std::string_view sjis, std::string& scratch, std::string& out);

// Appends a file or folder name as one segment of a relative URL: each byte but the letters,
// digits, "-", ".", "_" and "~" as %XX, so that no name becomes a path, a query, a fragment or
// markup, and a name in any character set reaches the file of that name.
void AppendUrlSegment(std::string_view name, std::string& out);

}  // namespace mbx
