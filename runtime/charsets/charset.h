// Conversion of the program's Shift-JIS (CP932) text to the character set of the user's locale,
// on the way out to the console only; files are never converted.
#pragma once

#include <string>
#include <string_view>

namespace mbx {

// The iconv name of the target for a locale's codeset: "" when the bytes go out unchanged (a
// Shift-JIS or CP932 locale); "UTF-8" for C, POSIX and ASCII locales, since Japanese text cannot
// be shown in ASCII; otherwise the codeset itself.
std::string TargetCharsetFor(std::string_view codeset);

// The target (as TargetCharsetFor names it) of the text that a Windows program writes to a file or
// pipe when the console's output code page is `code_page`: none for Shift-JIS (932), so that the
// mail file's own bytes go out; a conversion through Unicode would spell some characters in
// another row (the NEC-selected 﨑 EDh 95h comes back as FAh B1h, the NEC row 13's ≒ 87h 90h as
// 81h E0h). UTF-8 for UTF-8 (65001), and for any other code page, which cannot show the text.
std::string TargetCharsetForCodePage(unsigned code_page);

// A file name, spelled in the locale's character set `charset` (as TargetCharsetFor names it), as
// Shift-JIS text for the screen; a character without a Shift-JIS form becomes "?".
std::string NameAsShiftJis(std::string_view name, const std::string& charset);

// A file name, spelled in `charset` (as TargetCharsetFor names it), as UTF-8: bytes that are no
// character of that set become U+FFFD; a character that has no Shift-JIS form, in a set other
// than UTF-8 and Shift-JIS, becomes "?".
std::string NameAsUtf8(std::string_view name, const std::string& charset);

// Whether Shift-JIS text can be converted to `target` (as TargetCharsetFor names it), or to
// UTF-8 in its place: false when the system has no CP932 converter at all.
bool CanConvertShiftJis(const std::string& target);

class CharsetConverter {
 public:
  explicit CharsetConverter(const std::string& target);
  ~CharsetConverter();
  CharsetConverter(const CharsetConverter&) = delete;
  CharsetConverter& operator=(const CharsetConverter&) = delete;

  // Appends the converted form of `sjis` to `out`. A lead byte at the very end is held back and
  // converted together with the first byte of the next call. A character without a mapping comes
  // out as "?".
  void Convert(std::string_view sjis, std::string& out);
  // Writes out a held-back lead byte, as "?".
  void Finish(std::string& out);
  bool has_pending() const { return pending_ >= 0; }

  // Appends the converted form of one Shift-JIS character (one byte, or a lead and a trail byte);
  // false, with nothing appended, when the target has no form for it, the bytes are no
  // character, or no converter is at hand.
  bool ConvertCharacter(const char* bytes, std::size_t size, std::string& out);

 private:

  void* converter_ = nullptr;  // the system's converter; null when the bytes pass unchanged
  int pending_ = -1;
};

}  // namespace mbx
