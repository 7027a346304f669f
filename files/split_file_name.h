// Cleaning a file name of blanks (20h only; the full-width space stays) and splitting it into
// the base name before its first "." and the extension after it.
#pragma once

#include <string>

namespace mbx {

// `name` comes back without its blanks, and without a lone lead byte at its very end.
void SplitFileName(std::string& base, std::string& extension, std::string& name);

}  // namespace mbx
