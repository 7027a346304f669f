// Which mail files a command line stands for. A run and the reading commands find them here, the
// same way, so that a listing or an export reads exactly the mail files a run of the same
// arguments treats, in the same order.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "mail_file/mail_file_names.h"
#include "runtime/errors/fatal_error.h"
#include "runtime/file_system/file_system.h"

namespace mbx {

// One argument's part: every mail file of a directory, or one mail file named in it.
struct MailTarget {
  std::string directory;  // the path to change to, absolute; empty: the working directory
  // The directory as given (empty when none was), and the mail file named in it (empty: all).
  std::string shown, mail_file;
};

// The targets of the names given, in their order; none given: none (the working directory is
// meant). Every name is checked before anything is touched: a directory, or a mail file (its name
// ends in .ml in any case), which is taken alone with its directory's listing beside it. Returns
// why a name is refused, or "".
std::string AddMailTargets(const std::vector<std::string>& names, std::vector<MailTarget>* targets);

// The mail files of the working directory that a target stands for, in listing order: all of
// them (fatal error 64 when there is none), or the one named. Each carries the bases of the other
// listed mail files, which its companion lookup leaves alone. Two mail files whose bases are
// spelled exactly alike would share every companion: fatal error 58 before anything is treated,
// or, with `keep_going`, the error handed to it and both left out.
std::vector<MailFileNames> FindMailFiles(FileSystem& file_system, const std::string& mail_file = {},
                                         const std::function<void(const FatalErrorException&)>& keep_going = {});

}  // namespace mbx
