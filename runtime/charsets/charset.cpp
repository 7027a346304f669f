// The character set rules that every system shares: which target a locale's codeset names, and
// the walk over Shift-JIS text that converts it one character at a time. The conversion of one
// character, and of a file name, is each half's own (iconv, or the Windows code page calls).
#include "runtime/charsets/charset.h"

#include "runtime/charsets/charset_detail.h"
#include "runtime/charsets/shift_jis_utf8.h"
#include "runtime/text/ascii.h"
#include "runtime/text/sjis.h"

namespace mbx {

std::string NormalizedCharsetName(std::string_view name) {
  std::string out;
  for (char c : name) {
    if (c != '-' && c != '_') out += AsciiUpper(c);
  }
  return out;
}

std::size_t Utf8SequenceLength(const char* p, std::size_t left) {
  const auto b = static_cast<unsigned char>(p[0]);
  const std::size_t length = b >= 0xF0 && b <= 0xF4 ? 4 : b >= 0xE0 ? 3 : b >= 0xC2 && b < 0xE0 ? 2 : 1;
  if (length > left) return 1;
  for (std::size_t i = 1; i < length; ++i) {
    if ((static_cast<unsigned char>(p[i]) & 0xC0) != 0x80) return 1;
  }
  return length;
}

std::string TargetCharsetFor(std::string_view codeset) {
  const std::string name = NormalizedCharsetName(codeset);
  if (name == "SHIFTJIS" || name == "SJIS" || name == "CP932" || name == "WINDOWS31J" ||
      name == "MSKANJI") {
    return "";
  }
  if (name.empty() || name == "ANSIX3.41968" || name == "ASCII" || name == "USASCII" ||
      name == "POSIX" || name == "C") {
    return "UTF-8";
  }
  return std::string(codeset);
}

std::string TargetCharsetForCodePage(unsigned code_page) { return code_page == 932 ? "" : "UTF-8"; }

std::string NameAsUtf8(std::string_view name, const std::string& charset) {
  std::string out;
  if (NormalizedCharsetName(charset) == "UTF8") {
    for (std::size_t i = 0; i < name.size();) {
      const std::size_t size = Utf8SequenceLength(name.data() + i, name.size() - i);
      if (size == 1 && static_cast<unsigned char>(name[i]) >= 0x80) {
        out += "\xEF\xBF\xBD";
      } else {
        out.append(name.substr(i, size));
      }
      i += size;
    }
    return out;
  }
  AppendUtf8FromShiftJis(charset.empty() ? std::string(name) : NameAsShiftJis(name, charset), out);
  return out;
}

void CharsetConverter::Convert(std::string_view sjis, std::string& out) {
  if (!converter_) {
    out.append(sjis);
    return;
  }
  std::size_t i = 0;
  if (pending_ >= 0 && !sjis.empty()) {
    const char pair[2] = {static_cast<char>(pending_), sjis[0]};
    pending_ = -1;
    if (!ConvertCharacter(pair, 2, out)) out += '?';
    i = 1;
  }
  while (i < sjis.size()) {
    // Runs of ASCII pass straight through: CP932 maps them to themselves.
    const std::size_t start = i;
    while (i < sjis.size() && static_cast<unsigned char>(sjis[i]) < 0x80) ++i;
    out.append(sjis.substr(start, i - start));
    if (i >= sjis.size()) break;
    const auto b = static_cast<unsigned char>(sjis[i]);
    if (IsLeadByte(b)) {
      if (i + 1 >= sjis.size()) {
        pending_ = b;
        return;
      }
      if (!ConvertCharacter(sjis.data() + i, 2, out)) out += '?';
      i += 2;
    } else {
      if (!ConvertCharacter(sjis.data() + i, 1, out)) out += '?';
      ++i;
    }
  }
}

void CharsetConverter::Finish(std::string& out) {
  if (pending_ >= 0) {
    pending_ = -1;
    out += '?';
  }
}

}  // namespace mbx
