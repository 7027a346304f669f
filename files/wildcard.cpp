#include "files/wildcard.h"

#include <algorithm>

#include "runtime/text/ascii.h"

namespace mbx {
namespace {

// Both fields are taken as padded with blanks to a common width, as DOS held them.
bool FieldMatch(std::string_view pattern, std::string_view field) {
  const std::size_t width = std::max(pattern.size(), field.size());
  bool star = false;
  for (std::size_t i = 0; i < width; ++i) {
    const char c = i < field.size() ? field[i] : ' ';
    if (!star && i < pattern.size() && pattern[i] == '*') star = true;
    if (star) continue;
    const char p = i < pattern.size() ? pattern[i] : ' ';
    if (p == '?') continue;
    if (AsciiUpper(p) != AsciiUpper(c)) return false;
  }
  return true;
}

void Split(std::string_view text, std::string_view* base, std::string_view* extension) {
  const auto dot = text.find('.');
  if (dot == std::string_view::npos) {
    *base = text;
    *extension = {};
  } else {
    *base = text.substr(0, dot);
    *extension = text.substr(dot + 1);
  }
}

}  // namespace

bool WildcardMatch(std::string_view pattern, std::string_view name) {
  std::string_view pattern_base, pattern_extension, name_base, name_extension;
  Split(pattern, &pattern_base, &pattern_extension);
  Split(name, &name_base, &name_extension);
  return FieldMatch(pattern_base, name_base) && FieldMatch(pattern_extension, name_extension);
}

bool IsListableName(std::string_view name) {
  if (name.empty() || name[0] == '.') return false;
  if (std::count(name.begin(), name.end(), '.') != 1) return false;
  return name.find_first_of(" *?") == std::string_view::npos;
}

}  // namespace mbx
