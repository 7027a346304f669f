#include "files/name_resolution.h"

#include <cerrno>
#include <vector>

#include "runtime/ascii.h"

namespace mbx {
bool EqualIgnoringAsciiCase(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (AsciiUpper(a[i]) != AsciiUpper(b[i])) return false;
  }
  return true;
}

std::string DirectoryOf(const std::string& path) {
  const auto slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

std::string ResolveName(FileSystem& file_system, const std::string& path) {
  FileStatus status;
  if (file_system.PathStatus(path, &status) != -ENOENT) return path;
  const auto slash = path.rfind('/');
  const std::string leaf = slash == std::string::npos ? path : path.substr(slash + 1);
  const std::string prefix = slash == std::string::npos ? "" : path.substr(0, slash + 1);
  std::vector<std::string> names;
  if (file_system.ListDirectory(DirectoryOf(path), &names) < 0) return path;
  for (const std::string& name : names) {
    if (EqualIgnoringAsciiCase(name, leaf)) return prefix + name;
  }
  return path;
}

}  // namespace mbx
