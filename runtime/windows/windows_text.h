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

// UTF-16 to Shift-JIS (code page 932) with no best-fit guesses; false when a character has no
// form there (`sjis` then holds what came before it). The characters that JIS spells otherwise
// than code page 932 (WAVE DASH U+301C for FULLWIDTH TILDE, MINUS SIGN U+2212, EM DASH U+2014,
// ...) take their code page 932 forms, as iconv's CP932 converter gives them.
bool ShiftJisFromWide(std::wstring_view wide, std::string* sjis);

// The program's own lines (UTF-8, each ending in LF) as they go to a file or pipe: in Shift-JIS
// when `code_page` is 932 (a line holding a character without a Shift-JIS form stays UTF-8), in
// UTF-8 otherwise; every line ending in CR LF, as the screen's text does.
std::string LinesForCodePage(std::string_view utf8, unsigned code_page);

}  // namespace mbx
