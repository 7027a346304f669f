// mbxorder with the time of each phase written to standard error, for the benchmark: the same
// run as the program's, through the same libraries.
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "files/file_list.h"
#include "files/split_file_name.h"
#include "ordering/build_indexes.h"
#include "ordering/order_mail_files.h"
#include "runtime/console/console.h"
#include "runtime/process/process.h"

namespace {

class PhaseClock : public mbx::RunStatus {
 public:
  void PhaseBegins(mbx::Phase begun) override {
    const std::string phase = mbx::PhaseName(begun);
    const auto now = std::chrono::steady_clock::now();
    if (!current_.empty()) totals_[current_] += std::chrono::duration<double, std::milli>(now - since_).count();
    if (totals_.find(phase) == totals_.end() && begun != mbx::Phase::kEnd) order_.push_back(phase);
    totals_[phase] += 0.0;
    current_ = phase;
    since_ = now;
  }
  void Report() const {
    for (const std::string& phase : order_) {
      std::string name = phase;
      for (char& c : name) c = c == ' ' ? '_' : c;
      std::fprintf(stderr, "phase %s %.3f\n", name.c_str(), totals_.at(phase));
    }
  }

 private:
  std::string current_;
  std::chrono::steady_clock::time_point since_;
  std::map<std::string, double> totals_;
  std::vector<std::string> order_;
};

}  // namespace

// With --index-only, only brings the indexes of every mail file up to date (as the first step of
// a run does) and stops: the benchmark's "indexes up to date" workloads start from there.
int main(int argc, char** argv) {
  mbx::IgnoreOutputSignals();
  if (argc == 2 && std::string(argv[1]) == "--index-only") {
    mbx::FdSink null_sink(-1);
    mbx::Console console(25, mbx::Console::Kind::kStream, null_sink, "");
    mbx::RunContext context(mbx::RealFileSystem(), console);
    std::vector<std::string> list = {"*.ml"};
    mbx::ExpandFileList(context.file_system, list);
    for (const std::string& entry : list) {
      std::string name = entry, base, extension;
      mbx::SplitFileName(base, extension, name);
      mbx::BuildIndexes(context, mbx::MailFileNames(base));
    }
    return 0;
  }
  const mbx::ConsoleSettings settings = mbx::DetectConsoleSettings();
  mbx::FdSink sink(STDOUT_FILENO);
  const auto kind = settings.terminal ? mbx::Console::Kind::kTerminal : mbx::Console::Kind::kStream;
  mbx::Console console(settings.height, kind, sink, settings.charset);
  PhaseClock phases;
  const int status = mbx::RunOrder(mbx::RealFileSystem(), console, nullptr, &phases);
  phases.Report();
  return status;
}
