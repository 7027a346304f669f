#include "mail_file/mail_file_names.h"

#include <algorithm>

#include "files/name_resolution.h"
#include "runtime/errors/fatal_error.h"

namespace mbx {

std::string PathForOpen(FileSystem& file_system, const std::string& name) {
  if (name.find_first_of("*?") != std::string::npos) FatalError(64, CallSite{0x87CC, 0x000B});
  return ResolveName(file_system, name);
}

std::string MailFileNames::Mail(FileSystem& file_system) const {
  return PathForOpen(file_system, listed_);
}

std::string MailFileNames::Companion(FileSystem& file_system, const std::string& extension) const {
  const std::string prefix = base_.substr(0, LeafStart(base_));
  const std::string leaf_base = base_.substr(prefix.size());
  return ResolveName(file_system, base_ + extension, [&](const std::string& name) {
    const std::string name_base = name.substr(0, leaf_base.size());
    if (name_base == leaf_base) return NameMatch::kTake;
    const bool belongs_to_other =
        std::find(other_bases_.begin(), other_bases_.end(), prefix + name_base) != other_bases_.end();
    return belongs_to_other ? NameMatch::kRefuse : NameMatch::kFallback;
  });
}

std::string MailFileNames::TargetCompanion(FileSystem& file_system, const std::string& extension) const {
  if (listed_.find_first_of("*?") != std::string::npos) return Companion(file_system, extension);
  const std::string mail = Mail(file_system);
  FileStatus status;
  std::string target;
  if (file_system.PathStatus(mail, &status) < 0 || status.type != FileType::kSymbolicLink ||
      file_system.ResolveLinks(mail, &target) < 0) {
    return Companion(file_system, extension);
  }
  return MailFileNames(target, WithoutMailExtension(target)).Companion(file_system, extension);
}

}  // namespace mbx
