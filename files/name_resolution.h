// Names are matched the way the old file system matched them, without regard to ASCII letter
// case, so an upper-case mail file and its lower-case companion names belong together.
#pragma once

#include <string>

#include "runtime/file_system.h"

namespace mbx {

bool EqualIgnoringAsciiCase(const std::string& a, const std::string& b);

// The path of the existing entry that `path` names, ignoring ASCII case in its last component;
// an entry spelled exactly as given wins. When none exists, `path` itself.
std::string ResolveName(FileSystem& file_system, const std::string& path);

// The directory part of a path ("." when it has none).
std::string DirectoryOf(const std::string& path);

}  // namespace mbx
