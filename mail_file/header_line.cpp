#include "mail_file/header_line.h"

#include <algorithm>

#include "runtime/text/ascii.h"
#include "runtime/text/sjis.h"

namespace mbx {
namespace {

constexpr std::string_view kHeaderStart = "MAIL          (";

}  // namespace

bool IsHeaderLine(std::string_view line) {
  if (line.size() < kHeaderStart.size()) return false;
  // Every byte of the pattern is ASCII, so a lead byte never matches, and neither can the byte
  // after it: comparing upper-cased ASCII bytes is the whole test.
  for (std::size_t i = 0; i < kHeaderStart.size(); ++i) {
    if (AsciiUpper(line[i]) != kHeaderStart[i]) return false;
  }
  return true;
}

KeyText KeyTextOf(std::string_view header) {
  KeyText text{};
  const std::string_view date = DateText(header);
  const std::string_view time = TimeText(header);
  std::copy(date.begin(), date.end(), text.bytes);
  std::copy(time.begin(), time.end(), text.bytes + 8);
  text.date_size = static_cast<std::uint8_t>(date.size());
  text.time_size = static_cast<std::uint8_t>(time.size());
  return text;
}

}  // namespace mbx
