// What every phase of a run is given: the file-system seam, the console, where the run is, and the
// one interface it reports through.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "runtime/console/console.h"
#include "runtime/errors/fatal_error.h"
#include "runtime/file_system/file_system.h"

namespace mbx {

class MailFileNames;

// The phases of one mail file's treatment, in their order; kEnd follows a directory's last one.
enum class Phase { kIndexUpdate, kSort, kRewrite, kReplacement, kRebuild, kEnd };

// "index update", "sort", ...
const char* PhaseName(Phase phase);

// What one mail file's treatment came to.
struct MailFileOutcome {
  std::int32_t entries = 0;
  std::size_t moved = 0;  // entries that changed places
  bool rewritten = false;  // the mail file's bytes changed
  bool finished_copy = false;  // an interrupted run's copy was settled first
};

// Everything a run tells while it works. `mail` names the mail file as a diagnostic names it.
// Each call does nothing unless overridden.
class RunStatus {
 public:
  virtual ~RunStatus() = default;
  virtual void PhaseBegins(Phase phase) { (void)phase; }
  // Once when a mail file's treatment begins to wait for its lock.
  virtual void WaitingForLock(const std::string& mail) { (void)mail; }
  virtual void MailFileTreated(const std::string& mail, const MailFileNames& names, const MailFileOutcome& outcome) {
    (void)mail, (void)names, (void)outcome;
  }
  // A fatal error in one mail file, when the run goes on with the next (keep going).
  virtual void MailFileFailed(const std::string& mail, const FatalErrorException& error) { (void)mail, (void)error; }
};

// Tells nobody anything.
RunStatus& SilentStatus();

struct RunContext {
  RunContext(FileSystem& fs, Console& con, RunStatus& run_status = SilentStatus())
      : file_system(fs), console(con), status(run_status) {}

  FileSystem& file_system;
  Console& console;
  RunStatus& status;
  // The directory given as an argument, as given (empty for the working directory), and what
  // is put before the names of its mail files in diagnostics.
  std::string shown_directory, directory_prefix;
  // The mail file being treated, as a diagnostic names it.
  std::string current_mail;
  // How long a lock held by another process is waited for, in seconds; negative: not at all.
  int lock_wait_seconds = -1;

  void Begin(Phase phase) { status.PhaseBegins(phase); }
};

}  // namespace mbx
