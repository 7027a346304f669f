// Discovery of the mail files: each entry of the mail file list is replaced, in its place, by the
// names of the directory entries that match it, in directory order; an entry that matches
// nothing stays as it was.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "runtime/file_system/file_system.h"

namespace mbx {

// The bytes of `path` up to and including its last ":" or "\"; empty when it has neither.
std::string DirectoryPrefix(std::string_view path);

// A search over one directory: the first call lists the matches of a pattern, the next ones
// continue that search. Status 0 means a name was found, 1 that there is none (more).
class DirectorySearch {
 public:
  explicit DirectorySearch(FileSystem& file_system) : file_system_(file_system) {}
  int FindFirstName(const std::string& pattern, std::string& name);
  int FindNextName(std::string& name);

 private:
  FileSystem& file_system_;
  std::vector<std::string> entries_;
  std::string name_pattern_;
  std::size_t next_ = 0;
};

// The mail file list holds names at positions 1..count (here elements 0..count-1); it grows as
// needed, so there is no bound of 256 names. (The DOS way, which took only names DOS could hold.)
void ExpandFileList(FileSystem& file_system, std::vector<std::string>& list);

// Whether a directory entry is taken as a mail file: its name ends in ".ml" in any letter case
// after at least one character, does not begin with "." (hidden here) and holds no "*" or "?".
// Blanks and further dots are allowed.
bool IsMailFileName(std::string_view name);

// The mail files of the working directory, in directory order, into `names`: 0, or the failed
// listing's -errno (then there are none).
int ListMailFiles(FileSystem& file_system, std::vector<std::string>* names);

}  // namespace mbx
