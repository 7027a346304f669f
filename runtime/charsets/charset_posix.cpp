// The POSIX half of the character set conversion: iconv.
#include "runtime/charsets/charset.h"

#include <iconv.h>

#include <algorithm>
#include <cerrno>

#include "runtime/charsets/charset_detail.h"

namespace mbx {

std::string NameAsShiftJis(std::string_view name, const std::string& charset) {
  if (charset.empty()) return std::string(name);
  iconv_t cd = iconv_open("CP932", charset.c_str());
  if (cd == reinterpret_cast<iconv_t>(-1)) return std::string(name);
  const bool utf8 = NormalizedCharsetName(charset) == "UTF8";
  std::string out;
  std::string input(name);
  char* in_ptr = input.data();
  std::size_t in_left = input.size();
  while (in_left > 0) {
    char buffer[256];
    char* out_ptr = buffer;
    std::size_t out_left = sizeof buffer;
    const std::size_t result = iconv(cd, &in_ptr, &in_left, &out_ptr, &out_left);
    out.append(buffer, static_cast<std::size_t>(out_ptr - buffer));
    if (result == static_cast<std::size_t>(-1) && errno != E2BIG) {
      // No Shift-JIS form, or not valid in the locale's set: one "?" for the character.
      out += '?';
      const std::size_t skip = utf8 ? Utf8SequenceLength(in_ptr, in_left) : 1;
      in_ptr += skip;
      in_left -= skip;
      iconv(cd, nullptr, nullptr, nullptr, nullptr);
    }
  }
  iconv_close(cd);
  return out;
}

bool CanConvertShiftJis(const std::string& target) {
  if (target.empty()) return true;
  for (const char* to : {target.c_str(), "UTF-8"}) {
    iconv_t cd = iconv_open(to, "CP932");
    if (cd != reinterpret_cast<iconv_t>(-1)) {
      iconv_close(cd);
      return true;
    }
  }
  return false;
}

CharsetConverter::CharsetConverter(const std::string& target) {
  if (target.empty()) return;
  iconv_t cd = iconv_open(target.c_str(), "CP932");
  if (cd == reinterpret_cast<iconv_t>(-1)) cd = iconv_open("UTF-8", "CP932");
  if (cd != reinterpret_cast<iconv_t>(-1)) converter_ = cd;
}

CharsetConverter::~CharsetConverter() {
  if (converter_) iconv_close(static_cast<iconv_t>(converter_));
}

bool CharsetConverter::ConvertCharacter(const char* bytes, std::size_t size, std::string& out) {
  if (!converter_) return false;
  char in_copy[2] = {bytes[0], size > 1 ? bytes[1] : '\0'};
  char buffer[16];
  char* in_ptr = in_copy;
  std::size_t in_left = size;
  char* out_ptr = buffer;
  std::size_t out_left = sizeof buffer;
  iconv(static_cast<iconv_t>(converter_), nullptr, nullptr, nullptr, nullptr);
  const std::size_t result = iconv(static_cast<iconv_t>(converter_), &in_ptr, &in_left, &out_ptr, &out_left);
  if (result == static_cast<std::size_t>(-1) || in_left != 0) return false;
  out.append(buffer, static_cast<std::size_t>(out_ptr - buffer));
  return true;
}

}  // namespace mbx
