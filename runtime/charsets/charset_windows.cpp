// The Windows half of the character set conversion: the code page calls, from Shift-JIS (932) to
// the target code page, and from UTF-8 names to Shift-JIS.
#include <windows.h>

#include <cstdlib>

#include "runtime/charsets/charset.h"
#include "runtime/charsets/charset_detail.h"
#include "runtime/windows/windows_text.h"

namespace mbx {
namespace {

constexpr UINT kShiftJis = 932;

// The code page of a TargetCharsetFor name: "UTF-8", "CPnnn" or "WINDOWS-nnn"; UTF-8 for any
// other name, since Japanese text reaches every terminal there.
UINT CodePageFor(const std::string& charset) {
  const std::string name = NormalizedCharsetName(charset);
  for (const char* prefix : {"CP", "WINDOWS"}) {
    const std::string p = prefix;
    if (name.size() > p.size() && name.compare(0, p.size(), p) == 0) {
      char* end = nullptr;
      const unsigned long page = std::strtoul(name.c_str() + p.size(), &end, 10);
      if (end && *end == '\0' && page > 0 && page < 65536 && IsValidCodePage(static_cast<UINT>(page))) {
        return static_cast<UINT>(page);
      }
    }
  }
  return CP_UTF8;
}

// One character from `from` to `to`; false when it has no form there.
bool ConvertOne(UINT from, UINT to, const char* bytes, int size, std::string& out) {
  wchar_t wide[4];
  const int units = MultiByteToWideChar(from, MB_ERR_INVALID_CHARS, bytes, size, wide, 4);
  if (units <= 0) return false;
  if (to == kShiftJis) {
    std::string sjis;
    if (!ShiftJisFromWide(std::wstring_view(wide, static_cast<std::size_t>(units)), &sjis)) return false;
    out += sjis;
    return true;
  }
  char buffer[16];
  BOOL used_default = FALSE;
  // Only the code pages other than UTF-8 can report a character they lack.
  BOOL* report = to == CP_UTF8 ? nullptr : &used_default;
  const DWORD flags = to == CP_UTF8 ? 0 : WC_NO_BEST_FIT_CHARS;
  const int length = WideCharToMultiByte(to, flags, wide, units, buffer, sizeof buffer, nullptr, report);
  if (length <= 0 || used_default) return false;
  out.append(buffer, static_cast<std::size_t>(length));
  return true;
}

}  // namespace

bool CanConvertShiftJis(const std::string&) { return IsValidCodePage(kShiftJis) != 0; }

std::string NameAsShiftJis(std::string_view name, const std::string& charset) {
  if (charset.empty()) return std::string(name);
  const UINT from = CodePageFor(charset);
  std::string out;
  std::size_t i = 0;
  while (i < name.size()) {
    const auto b = static_cast<unsigned char>(name[i]);
    std::size_t size = 1;
    if (from == CP_UTF8) {
      size = Utf8SequenceLength(name.data() + i, name.size() - i);
    } else if (IsDBCSLeadByteEx(from, b) && i + 1 < name.size()) {
      size = 2;
    }
    if (b < 0x80) {
      out += static_cast<char>(b);
    } else if (!ConvertOne(from, kShiftJis, name.data() + i, static_cast<int>(size), out)) {
      out += '?';
    }
    i += size;
  }
  return out;
}

CharsetConverter::CharsetConverter(const std::string& target) {
  if (target.empty()) return;
  converter_ = new UINT(CodePageFor(target));
}

CharsetConverter::~CharsetConverter() { delete static_cast<UINT*>(converter_); }

bool CharsetConverter::ConvertCharacter(const char* bytes, std::size_t size, std::string& out) {
  return converter_ && ConvertOne(kShiftJis, *static_cast<UINT*>(converter_), bytes, static_cast<int>(size), out);
}

}  // namespace mbx
