// What every phase of a run is given: the file-system seam, the console, and an observer of the
// phases (the benchmark times them with it; the program leaves it null).
#pragma once

#include <cstddef>
#include <functional>
#include <string>

#include "runtime/console/console.h"
#include "runtime/file_system/file_system.h"

namespace mbx {

class PhaseObserver {
 public:
  virtual ~PhaseObserver() = default;
  virtual void Begin(const char* phase) = 0;
};

class MailFileNames;

struct RunContext {
  RunContext(FileSystem& fs, Console& con, PhaseObserver* observer = nullptr)
      : file_system(fs), console(con), phases(observer) {}

  FileSystem& file_system;
  Console& console;
  PhaseObserver* phases;
  // The directory given as an argument, as given (empty for the working directory), and what
  // is put before the names of its mail files in diagnostics.
  std::string shown_directory, directory_prefix;
  // The mail file being treated, as a diagnostic names it.
  std::string current_mail;
  // How long a lock held by another process is waited for, in seconds; negative: not at all.
  int lock_wait_seconds = -1;
  // Told once when a mail file's treatment begins to wait for its lock.
  std::function<void()> waiting;
  // Told after each mail file's treatment, with how many entries changed places.
  std::function<void(const MailFileNames& names, std::size_t moved)> treated;

  void Begin(const char* phase) {
    if (phases) phases->Begin(phase);
  }
};

}  // namespace mbx
