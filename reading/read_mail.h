// Reading the mail without changing it: `--list`, `--list --json`, `--export=mbox`,
// `--export=maildir` and `--export=html` (html_export.h). A second
// client of the same floors as the run: the mail reader and the entry rules, the keys and the
// title fields; never the sort or the replacement. Nothing is written into a mail file's
// directory (reads leave the access times alone where the system lets them); output goes to
// standard output, to a new file, or into a folder (new or empty) named by the caller.
//
// Each mail file is read under its lock taken shared, without waiting, as --check takes it: a run
// holding it gives fatal error 70, and so does a redo file waiting beside the mail file (an
// interrupted copy, which only a run may settle). A fatal error ends the reading; the mail files
// after it are not read, and every file and folder the export made is removed.
#pragma once

#include <string>
#include <vector>

#include "mail_file/mail_discovery.h"
#include "reading/mbox_export.h"
#include "runtime/console/terminal.h"
#include "runtime/file_system/file_system.h"

namespace mbx {

struct ReadOptions {
  enum class Format { kList, kJson, kMbox, kMaildir, kHtml };
  Format format = Format::kList;
  // The mail files and directories given (each directory stands for its mail files, found as a
  // run finds them); none: the working directory.
  std::vector<MailTarget> targets;
  // Where the export goes, absolute: the file the mbox goes to, created (it must not exist), or
  // with `output_folder` the folder of one mbox (BASE.mbox), one Maildir (BASE/) or the pages
  // (BASE/) per mail file, made unless `output_folder_exists` (then it is empty); empty: standard
  // output. `output_shown`
  // names it in messages as it was given.
  std::string output, output_shown;
  bool output_folder = false;
  bool output_folder_exists = false;
  ExportOptions export_options;
  bool verbose = false;  // the export tells each entry's count of bytes that are not Shift-JIS
  bool quiet = false;    // the export tells no counts
  // How long a lock held by a run is waited for; -1: not at all (70 at once).
  int wait_seconds = -1;
};

// Where the reading shows its results.
struct ReadSurroundings {
  ByteSink* output = nullptr;       // standard output; its failures are fatal (error 61, 57)
  ByteSink* diagnostics = nullptr;  // standard error
  std::string charset;              // of the list (as TargetCharsetFor names it)
  std::string name_charset;         // file names are spelled in it
  std::size_t width = 0;            // of the terminal the list is shown on; 0: not a terminal
};

// Returns the exit status: 0, or the number of the fatal error that ended the reading.
int ReadMail(FileSystem& file_system, const ReadOptions& options, const ReadSurroundings& surroundings);

}  // namespace mbx
