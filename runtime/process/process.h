// The process around a run: signals a run does not want, its arguments, the paths it is given,
// and pauses.
#pragma once

#include <chrono>
#include <cstddef>
#include <string>
#include <vector>

namespace mbx {

// A closed standard output only loses the progress text, and an oversized write fails (as a full
// disk) instead of killing the run. (A break ends a run: see RestoreTerminalOnTermination.)
void IgnoreOutputSignals();

// The program's arguments, the program's name first, spelled as the file system seam spells names:
// argv as it is on POSIX; on Windows the wide command line converted to UTF-8 (argv would hold
// only what the ANSI code page can spell).
std::vector<std::string> CommandLineArguments(int argc, char** argv);

// What a name given as an argument leads to (through links): a directory, something else that
// exists, or nothing that can be reached (`reason` then says why, in the system's words).
enum class PathKind { kDirectory, kOther, kUnreachable };
PathKind KindOfPath(const std::string& path, std::string* reason);

// `path` made absolute against the working directory ("." is the working directory itself), so
// that it still names the same place wherever it is used, and a diagnostic can say which.
std::string AbsolutePath(const std::string& path);

// Sleeps for about `duration`.
void PauseFor(std::chrono::milliseconds duration);

}  // namespace mbx
