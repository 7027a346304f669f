#include "files/file_list.h"

#include "files/wildcard.h"
#include "runtime/text/ascii.h"

namespace mbx {

std::string DirectoryPrefix(std::string_view path) {
  const auto last = path.find_last_of(":\\");
  if (last == std::string_view::npos) return {};
  return std::string(path.substr(0, last + 1));
}

int DirectorySearch::FindFirstName(const std::string& pattern, std::string& name) {
  const std::string prefix = DirectoryPrefix(pattern);
  name_pattern_ = pattern.substr(prefix.size());
  // A DOS prefix names a directory; its "\" separators are "/" here.
  std::string directory = prefix.empty() ? "." : prefix;
  for (char& c : directory) {
    if (c == '\\') c = '/';
  }
  entries_.clear();
  next_ = 0;
  // A failed listing, whatever its cause, counts as no match.
  if (file_system_.ListDirectory(directory, &entries_) < 0) entries_.clear();
  return FindNextName(name);
}

int DirectorySearch::FindNextName(std::string& name) {
  while (next_ < entries_.size()) {
    const std::string& entry = entries_[next_++];
    if (IsListableName(entry) && WildcardMatch(name_pattern_, entry)) {
      name = entry;
      return 0;
    }
  }
  return 1;
}

void ExpandFileList(FileSystem& file_system, std::vector<std::string>& list) {
  std::vector<std::string> expansion;
  DirectorySearch search(file_system);
  for (const std::string& entry : list) {
    const std::string prefix = DirectoryPrefix(entry);
    std::string name;
    if (search.FindFirstName(entry, name) == 0) {
      do {
        expansion.push_back(prefix + name);
      } while (search.FindNextName(name) == 0);
    } else {
      expansion.push_back(entry);
    }
  }
  list = std::move(expansion);
}

bool IsMailFileName(std::string_view name) {
  if (name.size() < 4 || name[0] == '.' || name.find_first_of("*?") != std::string_view::npos) return false;
  const std::string_view extension = name.substr(name.size() - 3);
  return extension[0] == '.' && AsciiUpper(extension[1]) == 'M' && AsciiUpper(extension[2]) == 'L';
}

int ListMailFiles(FileSystem& file_system, std::vector<std::string>* names) {
  names->clear();
  std::vector<std::string> entries;
  const int rc = file_system.ListDirectory(".", &entries);
  if (rc < 0) return rc;
  for (std::string& entry : entries) {
    if (IsMailFileName(entry)) names->push_back(std::move(entry));
  }
  return 0;
}

}  // namespace mbx
