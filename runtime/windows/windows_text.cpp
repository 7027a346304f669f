#include "runtime/windows/windows_text.h"

#include <windows.h>

#include <climits>

#include "runtime/text/sjis.h"

namespace mbx {
namespace {

constexpr UINT kShiftJis = 932;

int WideLength(UINT code_page, DWORD flags, std::string_view text) {
  if (text.empty() || text.size() > INT_MAX) return 0;
  return MultiByteToWideChar(code_page, flags, text.data(), static_cast<int>(text.size()), nullptr, 0);
}

bool AppendWide(UINT code_page, std::string_view text, std::wstring* out) {
  const int length = WideLength(code_page, MB_ERR_INVALID_CHARS, text);
  if (length <= 0) return false;
  const std::size_t at = out->size();
  out->resize(at + static_cast<std::size_t>(length));
  MultiByteToWideChar(code_page, MB_ERR_INVALID_CHARS, text.data(), static_cast<int>(text.size()), out->data() + at,
                      length);
  return true;
}

}  // namespace

bool WideFromUtf8(std::string_view text, std::wstring* wide) {
  wide->clear();
  if (text.empty()) return true;
  return AppendWide(CP_UTF8, text, wide);
}

std::string Utf8FromWide(std::wstring_view text) {
  if (text.empty() || text.size() > INT_MAX) return {};
  const int size = static_cast<int>(text.size());
  const int length = WideCharToMultiByte(CP_UTF8, 0, text.data(), size, nullptr, 0, nullptr, nullptr);
  std::string out(static_cast<std::size_t>(length > 0 ? length : 0), '\0');
  if (length > 0) WideCharToMultiByte(CP_UTF8, 0, text.data(), size, out.data(), length, nullptr, nullptr);
  return out;
}

std::wstring WideFromShiftJis(std::string_view sjis) {
  std::wstring out;
  // The whole text at once when every character maps, which is the usual case.
  if (sjis.empty() || AppendWide(kShiftJis, sjis, &out)) return out;
  out.clear();
  std::size_t i = 0;
  while (i < sjis.size()) {
    const auto b = static_cast<unsigned char>(sjis[i]);
    const std::size_t size = IsLeadByte(b) ? 2 : 1;
    if (i + size > sjis.size() || !AppendWide(kShiftJis, sjis.substr(i, size), &out)) out += L'?';
    i += size;
  }
  return out;
}

bool ShiftJisFromWide(std::wstring_view wide, std::string* sjis) {
  sjis->clear();
  for (std::size_t i = 0; i < wide.size(); ++i) {
    wchar_t c = wide[i];
    switch (c) {
      case 0x301C: c = 0xFF5E; break;  // WAVE DASH: FULLWIDTH TILDE, 8160h
      case 0x2016: c = 0x2225; break;  // DOUBLE VERTICAL LINE: PARALLEL TO, 8161h
      case 0x2212: c = 0xFF0D; break;  // MINUS SIGN: FULLWIDTH HYPHEN-MINUS, 817Ch
      case 0x2014: c = 0x2015; break;  // EM DASH: HORIZONTAL BAR, 815Ch
      case 0x00A2: c = 0xFFE0; break;  // CENT SIGN, 8191h
      case 0x00A3: c = 0xFFE1; break;  // POUND SIGN, 8192h
      case 0x00AC: c = 0xFFE2; break;  // NOT SIGN, 81CAh
      default: break;
    }
    // A surrogate pair has no Shift-JIS form; it goes as one character.
    const int units = IS_HIGH_SURROGATE(c) && i + 1 < wide.size() && IS_LOW_SURROGATE(wide[i + 1]) ? 2 : 1;
    const wchar_t pair[2] = {c, units == 2 ? wide[i + 1] : L'\0'};
    char bytes[8];
    BOOL used_default = FALSE;
    const int length = WideCharToMultiByte(kShiftJis, WC_NO_BEST_FIT_CHARS, pair, units, bytes, sizeof bytes,
                                           nullptr, &used_default);
    if (length <= 0 || used_default) return false;
    sjis->append(bytes, static_cast<std::size_t>(length));
    i += static_cast<std::size_t>(units - 1);
  }
  return true;
}

std::string LinesForCodePage(std::string_view utf8, unsigned code_page) {
  std::string out;
  while (!utf8.empty()) {
    const std::size_t end = utf8.find('\n');
    std::string_view line = utf8.substr(0, end);
    const bool ended = end != std::string_view::npos;
    utf8.remove_prefix(ended ? end + 1 : utf8.size());
    if (ended && line.ends_with('\r')) line.remove_suffix(1);
    std::wstring wide;
    std::string sjis;
    if (code_page == kShiftJis && WideFromUtf8(line, &wide) && ShiftJisFromWide(wide, &sjis)) {
      out += sjis;
    } else {
      out += line;
    }
    if (ended) out += "\r\n";
  }
  return out;
}

}  // namespace mbx
