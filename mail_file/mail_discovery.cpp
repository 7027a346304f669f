#include "mail_file/mail_discovery.h"

#include "files/file_list.h"
#include "files/name_resolution.h"
#include "files/split_file_name.h"
#include "runtime/process/process.h"
#include "runtime/text/quoted_name.h"

namespace mbx {

std::string AddMailTargets(const std::vector<std::string>& names, std::vector<MailTarget>* targets) {
  for (const std::string& name : names) {
    std::string reason;
    const std::size_t leaf = LeafStart(name);
    switch (KindOfPath(name, &reason)) {
      case PathKind::kDirectory: targets->push_back({AbsolutePath(name), name, ""}); break;
      case PathKind::kOther: {
        const std::string file = name.substr(leaf);
        if (!IsMailFileName(file.starts_with('.') ? "x" + file : file)) {
          return QuotedName(name) + ": not a directory or a mail file (*.ml)";
        }
        const std::string directory = name.substr(0, leaf);
        targets->push_back({AbsolutePath(directory.empty() ? "." : directory), directory, file});
        break;
      }
      case PathKind::kUnreachable: return "cannot access " + QuotedName(name) + ": " + reason;
    }
  }
  return {};
}

namespace {

// Where in the listing `names` the mail file named stands. It is the listed entry of that name,
// or on a system that matches names regardless of case the one entry that it matches so; a name
// not listed (hidden) is added.
std::size_t NamedEntry(FileSystem& fs, const std::string& mail_file, std::vector<std::string>* names) {
  std::size_t named = names->size(), matches = 0, match = names->size();
  for (std::size_t i = 0; i < names->size(); ++i) {
    if ((*names)[i] == mail_file) named = i;
    if (EqualIgnoringAsciiCase((*names)[i], mail_file)) ++matches, match = i;
  }
  FileStatus listed, given;
  if (named == names->size() && matches == 1 && fs.PathStatus((*names)[match], &listed) == 0 &&
      fs.PathStatus(mail_file, &given) == 0 && listed.device == given.device && listed.inode == given.inode) {
    named = match;
  }
  if (named == names->size()) names->push_back(mail_file);
  return named;
}

// Two mail files whose bases are spelled exactly alike (a.ml and a.ML, which DOS could not hold)
// would share every companion file: 58 before anything is treated, or both left out. `treated`
// tells which entries are asked for. Returns the entries left out.
std::vector<bool> LeaveOutSharedBases(const std::vector<std::string>& names, const std::vector<std::string>& bases,
                                      const std::function<bool(std::size_t)>& treated,
                                      const std::function<void(const FatalErrorException&)>& keep_going) {
  std::vector<bool> left_out(names.size(), false);
  for (std::size_t i = 0; i < names.size(); ++i) {
    for (std::size_t j = i + 1; j < names.size(); ++j) {
      if (bases[i] != bases[j] || (!treated(i) && !treated(j))) continue;
      try {
        FatalError(place::kSameBaseName, QuotedName(names[i]) + " and " + QuotedName(names[j]) +
                           " have the same base name and would share their index, rewrite and redo files");
      } catch (const FatalErrorException& error) {
        if (!keep_going) throw;
        if (!left_out[i] && !left_out[j]) keep_going(error);
        left_out[i] = left_out[j] = true;
      }
    }
  }
  return left_out;
}

}  // namespace

std::vector<MailFileNames> FindMailFiles(FileSystem& fs, const std::string& mail_file,
                                         const std::function<void(const FatalErrorException&)>& keep_going) {
  std::vector<std::string> names;
  const int rc = ListMailFiles(fs, &names);
  if (mail_file.empty()) {
    if (rc < 0) FatalError(place::kDirectoryUnlisted, "cannot list the directory: " + SystemReason(-rc));
    if (names.empty()) FatalError(place::kNoMailFileHere, "no mail file (*.ml) here");
  }
  // A mail file named is taken alone, with the directory's listing beside it: the same companion
  // lookup and the same check of the bases as for its whole directory.
  const std::size_t named = mail_file.empty() ? names.size() : NamedEntry(fs, mail_file, &names);
  const auto treated = [&](std::size_t i) { return mail_file.empty() || i == named; };
  std::vector<std::string> bases;
  for (const std::string& name : names) bases.push_back(MailFileBase(name));
  const std::vector<bool> left_out = LeaveOutSharedBases(names, bases, treated, keep_going);
  std::vector<MailFileNames> found;
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (left_out[i] || !treated(i)) continue;
    std::vector<std::string> other_bases = bases;
    other_bases.erase(other_bases.begin() + static_cast<std::ptrdiff_t>(i));
    found.emplace_back(names[i], bases[i], std::move(other_bases));
  }
  return found;
}

}  // namespace mbx
