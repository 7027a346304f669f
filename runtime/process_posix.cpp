#include "runtime/process.h"

#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "runtime/terminal.h"

namespace mbx {

void IgnoreRunSignals() {
  for (int signal_number : {SIGINT, SIGQUIT, SIGPIPE, SIGXFSZ}) {
    struct sigaction action {};
    action.sa_handler = SIG_IGN;
    sigemptyset(&action.sa_mask);
    sigaction(signal_number, &action, nullptr);
  }
}

void PauseAndWaitForKey() {
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  WaitForKey(kStandardInput);
}

}  // namespace mbx
