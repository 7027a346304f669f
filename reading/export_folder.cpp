/*
 * Gives out names that do not collide within one folder, remembering each in upper case, so the
 * order of the calls decides which mail file gets the plain name; it also composes Maildir file
 * names.
 */
#include "reading/export_folder.h"

#include "runtime/text/ascii.h"

namespace mbx {

FolderNames::FolderNames(std::string suffix, std::initializer_list<std::string_view> reserved)
    : suffix_(std::move(suffix)) {
  for (const std::string_view name : reserved) taken_.insert(Folded(name));
}

std::string FolderNames::Folded(std::string_view name) {
  std::string folded(name);
  for (char& c : folded) c = AsciiUpper(c);
  return folded;
}

std::string FolderNames::Next(std::string_view base) {
  // With an empty suffix, "." and ".." would name the folder itself or its parent.
  const std::string stem = base.find_first_not_of('.') == std::string_view::npos ? "mail" : std::string(base);
  std::string name = stem + suffix_;
  for (int n = 2;; ++n) {
    // The insertion both tests and takes the name: after "mail", "Mail" fails and becomes
    // "Mail-2".
    if (taken_.insert(Folded(name)).second) return name;
    name = stem + "-" + std::to_string(n) + suffix_;
  }
}

std::string MaildirUniqueName(std::int64_t seconds, std::string_view id) {
  std::string name = std::to_string(seconds > 0 ? seconds : 0);
  name += '.';
  name += id;
  return name;
}

std::string MaildirMessageName(std::int64_t seconds, std::string_view id, bool colon) {
  return MaildirUniqueName(seconds, id) + (colon ? ":2,S" : "!2,S");
}

}  // namespace mbx
