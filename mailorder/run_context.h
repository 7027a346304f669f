// What every phase of a run is given: the file-system seam, the console, and an observer of the
// phases (the benchmark times them with it; the program leaves it null).
#pragma once

#include "runtime/console.h"
#include "runtime/file_system.h"

namespace mbx {

class PhaseObserver {
 public:
  virtual ~PhaseObserver() = default;
  virtual void Begin(const char* phase) = 0;
};

struct RunContext {
  RunContext(FileSystem& fs, Console& con, PhaseObserver* observer = nullptr)
      : file_system(fs), console(con), phases(observer) {}

  FileSystem& file_system;
  Console& console;
  PhaseObserver* phases;

  void Begin(const char* phase) {
    if (phases) phases->Begin(phase);
  }
};

}  // namespace mbx
