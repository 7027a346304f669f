// Cleaning a file name of blanks (20h only; the full-width space stays) and splitting it into
// the base name before its first "." and the extension after it; and a listed mail file's base.
#pragma once

#include <string>
#include <string_view>

namespace mbx {

// `name` comes back without its blanks, and without a lone lead byte at its very end.
void SplitFileName(std::string& base, std::string& extension, std::string& name);

// The base name of a listed mail file: the name without its last "." and what follows, spelled
// exactly (blanks and other dots kept). For a name DOS could hold (one ".", no blank) it is the
// base SplitFileName gives.
std::string MailFileBase(std::string_view name);

}  // namespace mbx
