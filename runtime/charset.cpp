#include "runtime/charset.h"

#include <iconv.h>

#include <algorithm>
#include <cerrno>

#include "runtime/ascii.h"
#include "runtime/sjis.h"

namespace mbx {
namespace {

std::string Normalized(std::string_view name) {
  std::string out;
  for (char c : name) {
    if (c != '-' && c != '_') out += AsciiUpper(c);
  }
  return out;
}

// The length of the UTF-8 character at `p`: 1 for a byte that cannot start a valid one.
std::size_t Utf8SequenceLength(const char* p, std::size_t left) {
  const auto b = static_cast<unsigned char>(p[0]);
  const std::size_t length = b >= 0xF0 && b <= 0xF4 ? 4 : b >= 0xE0 ? 3 : b >= 0xC2 && b < 0xE0 ? 2 : 1;
  if (length > left) return 1;
  for (std::size_t i = 1; i < length; ++i) {
    if ((static_cast<unsigned char>(p[i]) & 0xC0) != 0x80) return 1;
  }
  return length;
}

}  // namespace

std::string TargetCharsetFor(std::string_view codeset) {
  const std::string name = Normalized(codeset);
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

std::string NameAsShiftJis(std::string_view name, const std::string& charset) {
  if (charset.empty()) return std::string(name);
  iconv_t cd = iconv_open("CP932", charset.c_str());
  if (cd == reinterpret_cast<iconv_t>(-1)) return std::string(name);
  const bool utf8 = Normalized(charset) == "UTF8";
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

CharsetConverter::CharsetConverter(const std::string& target) {
  if (target.empty()) return;
  iconv_t cd = iconv_open(target.c_str(), "CP932");
  if (cd == reinterpret_cast<iconv_t>(-1)) cd = iconv_open("UTF-8", "CP932");
  if (cd != reinterpret_cast<iconv_t>(-1)) iconv_ = cd;
}

CharsetConverter::~CharsetConverter() {
  if (iconv_) iconv_close(static_cast<iconv_t>(iconv_));
}

void CharsetConverter::ConvertCharacter(const char* bytes, std::size_t size, std::string& out) {
  char in_copy[2] = {bytes[0], size > 1 ? bytes[1] : '\0'};
  char buffer[16];
  char* in_ptr = in_copy;
  std::size_t in_left = size;
  char* out_ptr = buffer;
  std::size_t out_left = sizeof buffer;
  iconv(static_cast<iconv_t>(iconv_), nullptr, nullptr, nullptr, nullptr);
  const std::size_t result = iconv(static_cast<iconv_t>(iconv_), &in_ptr, &in_left, &out_ptr, &out_left);
  if (result == static_cast<std::size_t>(-1) || in_left != 0) {
    out += '?';
    return;
  }
  out.append(buffer, static_cast<std::size_t>(out_ptr - buffer));
}

void CharsetConverter::Convert(std::string_view sjis, std::string& out) {
  if (!iconv_) {
    out.append(sjis);
    return;
  }
  std::size_t i = 0;
  if (pending_ >= 0 && !sjis.empty()) {
    const char pair[2] = {static_cast<char>(pending_), sjis[0]};
    pending_ = -1;
    ConvertCharacter(pair, 2, out);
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
      ConvertCharacter(sjis.data() + i, 2, out);
      i += 2;
    } else {
      ConvertCharacter(sjis.data() + i, 1, out);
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
