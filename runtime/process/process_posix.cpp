// The POSIX half of the process setup.
#include "runtime/process/process.h"

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <thread>

namespace mbx {

void IgnoreOutputSignals() {
  // By default either signal would end the process; ignored, the write returns EPIPE or EFBIG
  // instead.
  for (int signal_number : {SIGPIPE, SIGXFSZ}) {
    struct sigaction action {};
    action.sa_handler = SIG_IGN;
    sigemptyset(&action.sa_mask);
    sigaction(signal_number, &action, nullptr);
  }
}

std::vector<std::string> CommandLineArguments(int argc, char** argv) { return {argv, argv + argc}; }

PathKind KindOfPath(const std::string& path, std::string* reason) {
  struct stat st;
  // stat follows links, so a link whose target is gone counts as unreachable; `reason` is set only
  // here.
  if (::stat(path.c_str(), &st) != 0) {
    *reason = std::strerror(errno);
    return PathKind::kUnreachable;
  }
  return S_ISDIR(st.st_mode) ? PathKind::kDirectory : PathKind::kOther;
}

std::string AbsolutePath(const std::string& path) {
  if (!path.empty() && path[0] == '/') return path;
  // With a null buffer getcwd allocates the result, hence the free below.
  char* here = ::getcwd(nullptr, 0);
  if (here == nullptr) return path;
  std::string absolute = here;
  ::free(here);
  // In /a, "b" gives /a/b; in / it gives /b, not //b. Nothing here resolves ".." or links.
  if (path != ".") absolute += (absolute == "/" ? "" : "/") + path;
  return absolute;
}

void PauseFor(std::chrono::milliseconds duration) { std::this_thread::sleep_for(duration); }

}  // namespace mbx
