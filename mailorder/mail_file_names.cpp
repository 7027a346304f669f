#include "mailorder/mail_file_names.h"

#include <algorithm>
#include <cerrno>

#include "files/name_resolution.h"
#include "runtime/fatal_error.h"

namespace mbx {

std::string PathForOpen(FileSystem& file_system, const std::string& name, CallSite where) {
  if (name.find_first_of("*?") != std::string::npos) FatalError(64, where);
  return ResolveName(file_system, name);
}

std::string MailFileNames::Mail(FileSystem& file_system, CallSite where) const {
  return PathForOpen(file_system, listed_, where);
}

std::string MailFileNames::Companion(FileSystem& file_system, const std::string& extension) const {
  const std::string wanted = base_ + extension;
  FileStatus status;
  if (file_system.PathStatus(wanted, &status) != -ENOENT) return wanted;
  const auto slash = wanted.rfind('/');
  const std::string prefix = slash == std::string::npos ? "" : wanted.substr(0, slash + 1);
  const std::string leaf = wanted.substr(prefix.size());
  const std::string leaf_base = base_.substr(prefix.size());
  std::vector<std::string> names;
  if (file_system.ListDirectory(DirectoryOf(wanted), &names) < 0) return wanted;
  const std::string* fallback = nullptr;
  for (const std::string& name : names) {
    if (!EqualIgnoringAsciiCase(name, leaf)) continue;
    const std::string name_base = name.substr(0, leaf_base.size());
    if (name_base == leaf_base) return prefix + name;
    const bool belongs_to_other =
        std::find(other_bases_.begin(), other_bases_.end(), prefix + name_base) != other_bases_.end();
    if (!belongs_to_other && !fallback) fallback = &name;
  }
  return fallback ? prefix + *fallback : wanted;
}

std::string MailFileNames::TargetCompanion(FileSystem& file_system, const std::string& extension) const {
  if (listed_.find_first_of("*?") != std::string::npos) return Companion(file_system, extension);
  const std::string mail = ResolveName(file_system, listed_);
  FileStatus status;
  std::string target;
  if (file_system.PathStatus(mail, &status) < 0 || status.type != FileType::kSymbolicLink ||
      file_system.ResolveLinks(mail, &target) < 0) {
    return Companion(file_system, extension);
  }
  const auto slash = target.rfind('/');
  const std::string leaf = slash == std::string::npos ? target : target.substr(slash + 1);
  std::string base = target;
  if (leaf.size() > 3 && EqualIgnoringAsciiCase(leaf.substr(leaf.size() - 3), ".ml")) base.resize(base.size() - 3);
  return MailFileNames(target, base).Companion(file_system, extension);
}

}  // namespace mbx
