// The whole run: every mail file of each directory (or each mail file named), one after the
// other, in phases: the index update, the order, the rewrite, the replacement and the rebuild.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "mail_file/mail_discovery.h"
#include "ordering/run_context.h"
#include "runtime/errors/fatal_error.h"

namespace mbx {

// Runs one directory's part of a run in the working directory: its mail files (all of them, or
// the one named) one after the other, each reported to the context's status when treated. A fatal
// error stops it; with `keep_going`, one mail file's fatal error goes to the status instead and
// the next mail file is taken, and so do two mail files with one base, which are left out.
void OrderMailFiles(RunContext& context, const std::string& mail_file = {}, bool keep_going = false);

// What the end of a run after a fatal error asks of the user; empty when there is no one to ask.
using KeyPrompt = std::function<void()>;

struct RunOptions {
  // Where to run, one after the other; none: the working directory.
  std::vector<MailTarget> targets;
  // Writes nothing: for each mail file a line on `report` says whether, and how, a run would
  // change it.
  bool check = false;
  ByteSink* report = nullptr;
  // Writes nothing to standard output, not even a fatal error's report or the --check lines,
  // and never asks for a key: the diagnostic line and the exit status say what happened.
  bool quiet = false;
  // A fatal error in one mail file (or a directory) is reported and the run goes on with the
  // next; the exit status is the first fatal error's number.
  bool keep_going = false;
  // How long a lock held by another process is waited for, in seconds; negative: not at all.
  int wait_seconds = -1;
  // A line on `diagnostics` after each mail file (and while its lock is waited for).
  bool verbose = false;
  // Gets the one-line diagnostic of a fatal error, and the verbose lines (standard error).
  ByteSink* diagnostics = nullptr;
  // Standard error is the terminal the screen is drawn on: its lines are held back until the
  // final screen is finished, so that none is written into it.
  bool hold_lines = false;
};

// Runs OrderMailFiles for each target and ends the run: a fatal error is reported through the
// console's standard output (unless quiet; without keep_going the targets after it are not
// handled), the files are closed, the key prompt is given, the console is given back, and the
// diagnostic lines written. Returns the exit status: 0, 1 when --check finds something a run
// would change, or the first fatal error's number (255 for an unnumbered one). `observer` is told
// all the run tells (the benchmark's clock; the program passes none).
int RunOrder(FileSystem& file_system, Console& console, const KeyPrompt& key_prompt,
             RunStatus* observer = nullptr, const RunOptions& options = {});

}  // namespace mbx
