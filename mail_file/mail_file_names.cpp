#include "mail_file/mail_file_names.h"

#include <algorithm>

#include "files/file_list.h"
#include "files/name_resolution.h"
#include "files/split_file_name.h"
#include "runtime/errors/fatal_error.h"

namespace mbx {

std::string PathForOpen(FileSystem& file_system, const std::string& name) {
  if (name.find_first_of("*?") != std::string::npos) FatalError(place::kWildcardInName);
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

std::string MailFileNames::LinkTarget(FileSystem& file_system) const {
  if (listed_.find_first_of("*?") != std::string::npos) return {};
  const std::string mail = Mail(file_system);
  FileStatus status;
  std::string target;
  if (file_system.PathStatus(mail, &status) < 0 || status.type != FileType::kSymbolicLink ||
      file_system.ResolveLinks(mail, &target) < 0) {
    return {};
  }
  return target;
}

std::string MailFileNames::EarlierTargetRedo(FileSystem& file_system) const {
  const std::string target = LinkTarget(file_system);
  if (target.empty() || IsMailFileName(target.substr(LeafStart(target)))) return {};
  return target + ".ml=";
}

std::string MailFileNames::TargetCompanion(FileSystem& file_system, const std::string& extension) const {
  const std::string target = LinkTarget(file_system);
  if (target.empty()) return Companion(file_system, extension);
  const std::size_t leaf = LeafStart(target);
  if (!IsMailFileName(target.substr(leaf))) {
    // A target that is no mail file by its name: "~" in the extension keeps its files apart from
    // every mail file's companions ("foo" beside "foo.ml" gets foo.~ml_, never foo.ml_).
    return target + ".~" + extension.substr(1);
  }
  // A target that is a mail file itself has its own companions, looked up as a run in its
  // directory looks them up: beside the other mail files listed there, whose companions are theirs.
  std::vector<std::string> names, other_bases;
  file_system.ListDirectory(DirectoryOf(target), &names);
  for (const std::string& name : names) {
    if (IsMailFileName(name) && name != target.substr(leaf)) {
      other_bases.push_back(target.substr(0, leaf) + MailFileBase(name));
    }
  }
  return MailFileNames(target, WithoutMailExtension(target), std::move(other_bases)).Companion(file_system, extension);
}

}  // namespace mbx
