#include "files/name_resolution.h"

#include <cerrno>
#include <vector>

#include "runtime/text/ascii.h"

namespace mbx {
bool EqualIgnoringAsciiCase(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (AsciiUpper(a[i]) != AsciiUpper(b[i])) return false;
  }
  return true;
}

std::string ResolveName(FileSystem& file_system, const std::string& path, const NamePreference& prefer) {
  FileStatus status;
  if (file_system.PathStatus(path, &status) != -ENOENT) return path;
  const std::string prefix = path.substr(0, LeafStart(path));
  const std::string leaf = path.substr(prefix.size());
  std::vector<std::string> names;
  if (file_system.ListDirectory(DirectoryOf(path), &names) < 0) return path;
  const std::string* fallback = nullptr;
  for (const std::string& name : names) {
    if (!EqualIgnoringAsciiCase(name, leaf)) continue;
    const NameMatch match = prefer ? prefer(name) : NameMatch::kTake;
    if (match == NameMatch::kTake) return prefix + name;
    if (match == NameMatch::kFallback && !fallback) fallback = &name;
  }
  return fallback ? prefix + *fallback : path;
}

std::string WithoutMailExtension(const std::string& name) {
  const std::size_t leaf = LeafStart(name);
  const bool mail = name.size() - leaf > 3 && EqualIgnoringAsciiCase(name.substr(name.size() - 3), ".ml");
  return mail ? name.substr(0, name.size() - 3) : name;
}

}  // namespace mbx
