// The names of a mail file and of its companion files, looked up the way the old file system
// matched names: without regard to ASCII letter case.
#pragma once

#include <string>
#include <vector>

#include "runtime/file_system/file_system.h"

namespace mbx {

// The names of one listed mail file and its companions B.v$$, B.t$$, B.ml_ and B.ml= (B its base
// name).
// The mail file is the listed entry itself. A companion is looked up first with the base spelled
// exactly as in the mail file's name (the extension in any case), then without regard to case,
// except that a companion whose base is spelled exactly as another listed mail file's base
// belongs to that one: `a.ml` and `A.ML` are two mail files with companions of their own.
class MailFileNames {
 public:
  MailFileNames(std::string listed, std::string base, std::vector<std::string> other_bases = {})
      : listed_(std::move(listed)), base_(std::move(base)), other_bases_(std::move(other_bases)) {}
  // The mail file B.ml, when it is the only one.
  explicit MailFileNames(const std::string& base) : MailFileNames(base + ".ml", base) {}

  const std::string& base() const { return base_; }
  const std::string& listed() const { return listed_; }

  // Fatal error 64 for a name holding "*" or "?" (no mail file was found).
  std::string Mail(FileSystem& file_system) const;
  std::string Offsets(FileSystem& file_system) const { return Companion(file_system, ".v$$"); }
  std::string Titles(FileSystem& file_system) const { return Companion(file_system, ".t$$"); }
  // The rewrite file and the redo file (a complete rewrite whose copy into the mail file may not
  // have finished) of a mail file reached through a symbolic link lie beside the link's final
  // target and are named after it, so that a run through any name finds an interrupted copy: a
  // target that is a mail file by its name has its own (real.ml gives real.ml_, never those of
  // another mail file listed beside it, such as REAL.ML's); a target named otherwise gets the
  // extension with a "~" added to its whole name (foo gives foo.~ml_ and foo.~ml=), which no mail
  // file's companion is.
  std::string Rewrite(FileSystem& file_system) const { return TargetCompanion(file_system, ".ml_"); }
  std::string Redo(FileSystem& file_system) const { return TargetCompanion(file_system, ".ml="); }
  // For a mail file reached through a link to a target that is no mail file by its name: the name
  // an earlier version gave its redo file (foo.ml=, which is also foo.ml's); otherwise "".
  std::string EarlierTargetRedo(FileSystem& file_system) const;

 private:
  std::string Companion(FileSystem& file_system, const std::string& extension) const;
  std::string TargetCompanion(FileSystem& file_system, const std::string& extension) const;
  // The final target of the mail file when it is a symbolic link; "" otherwise.
  std::string LinkTarget(FileSystem& file_system) const;

  std::string listed_;
  std::string base_;
  std::vector<std::string> other_bases_;
};

// The path to open for a name: fatal error 64 for a name holding "*" or "?" (before any system
// call); otherwise the existing entry it names regardless of ASCII case, or the name itself.
std::string PathForOpen(FileSystem& file_system, const std::string& name);

}  // namespace mbx
