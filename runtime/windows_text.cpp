#include "runtime/windows_text.h"

#include <windows.h>

#include <climits>

#include "runtime/sjis.h"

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

}  // namespace mbx
