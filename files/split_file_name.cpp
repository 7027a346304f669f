#include "files/split_file_name.h"

#include "runtime/text/sjis.h"

namespace mbx {

void SplitFileName(std::string& base, std::string& extension, std::string& name) {
  const std::string copy = name;
  name.clear();
  std::size_t i = 0;
  while (i < copy.size()) {
    const auto b = static_cast<unsigned char>(copy[i]);
    if (IsLeadByte(b)) {
      if (i + 1 >= copy.size()) break;  // a lone lead byte at the end is not a character
      name.append(copy, i, 2);
      i += 2;
    } else {
      if (b != ' ') name += copy[i];
      ++i;
    }
  }
  const auto dot = name.find('.');
  base = name;
  extension.clear();
  if (dot != std::string::npos) {
    base = name.substr(0, dot);
    extension = name.substr(dot + 1);
  }
}

std::string MailFileBase(std::string_view name) {
  const auto dot = name.rfind('.');
  return std::string(dot == std::string_view::npos ? name : name.substr(0, dot));
}

}  // namespace mbx
