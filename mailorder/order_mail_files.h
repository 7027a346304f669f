// The whole run: every mail file of the working directory, one after the other, in phases: the
// index update, the key reading, the order, the rewrite, the replacement and the rebuild.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "mailorder/run_context.h"

namespace mbx {

void OrderMailFiles(RunContext& context);

// What the end of a run after a fatal error asks of the user; empty when there is no one to ask.
using KeyPrompt = std::function<void()>;

struct RunOptions {
  // Where to run, one after the other, as paths to change to and as given (for diagnostics); none:
  // the working directory.
  std::vector<std::string> directories, shown_directories;
  // Writes nothing: for each mail file a line on `report` says whether, and how, a run would
  // change it.
  bool check = false;
  ByteSink* report = nullptr;
  // Writes nothing to standard output, not even a fatal error's report or the --check lines,
  // and never asks for a key: the diagnostic line and the exit status say what happened.
  bool quiet = false;
  // Gets the one-line diagnostic of a fatal error (standard error).
  ByteSink* diagnostics = nullptr;
  // See RunContext::rebuild_by_reading (for tests).
  bool rebuild_by_reading = false;
};

// Runs OrderMailFiles in each directory and ends the run: a fatal error is reported through the
// console's standard output (the directories after it are not handled), the files are closed, the
// key prompt is given, the console is given back, and the diagnostic line written. Returns the
// exit status: 0, 1 when --check finds something a run would change, or the fatal error's number
// (255 for an unnumbered one).
int RunOrder(FileSystem& file_system, Console& console, const KeyPrompt& key_prompt,
             PhaseObserver* phases = nullptr, const RunOptions& options = {});

}  // namespace mbx
