// mbxorder with the time of each phase written to standard error, for the benchmark: the same
// run as the program's, through the same libraries.
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "mailorder/order_mail_files.h"
#include "runtime/console.h"
#include "runtime/process.h"

namespace {

class PhaseClock : public mbx::PhaseObserver {
 public:
  void Begin(const char* phase) override {
    const auto now = std::chrono::steady_clock::now();
    if (!current_.empty()) totals_[current_] += std::chrono::duration<double, std::milli>(now - since_).count();
    if (totals_.find(phase) == totals_.end() && std::string(phase) != "end") order_.push_back(phase);
    current_ = phase;
    since_ = now;
  }
  void Report() const {
    for (const std::string& phase : order_) std::fprintf(stderr, "phase %s %.3f\n", phase.c_str(), totals_.at(phase));
  }

 private:
  std::string current_;
  std::chrono::steady_clock::time_point since_;
  std::map<std::string, double> totals_;
  std::vector<std::string> order_;
};

}  // namespace

int main() {
  mbx::IgnoreRunSignals();
  const mbx::ConsoleSettings settings = mbx::DetectConsoleSettings();
  mbx::FdSink sink(STDOUT_FILENO);
  mbx::Console console(settings.height, settings.terminal, sink, settings.charset);
  PhaseClock phases;
  const int status = mbx::RunOrder(mbx::RealFileSystem(), console, nullptr, &phases);
  phases.Report();
  return status;
}
