// The whole run: every mail file of the working directory, one after the other, in phases: the
// index update, the key reading, the order, the rewrite, the replacement and the rebuild.
#pragma once

#include <functional>

#include "mailorder/run_context.h"

namespace mbx {

void OrderMailFiles(RunContext& context);

// What the end of a run after a fatal error asks of the user; empty when there is no one to ask.
using KeyPrompt = std::function<void()>;

// Runs OrderMailFiles and ends the run: a fatal error is reported through the console's standard
// output, the files are closed, the key prompt is given, and the console is given back. Returns
// the exit status: 0, or the fatal error's number (255 for an unnumbered one).
int RunOrder(FileSystem& file_system, Console& console, const KeyPrompt& key_prompt,
             PhaseObserver* phases = nullptr);

}  // namespace mbx
