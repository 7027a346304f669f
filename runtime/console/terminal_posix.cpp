#include "runtime/console/terminal.h"

#include <signal.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstddef>
#include <thread>

namespace mbx {
namespace {

struct termios g_saved_settings;
volatile sig_atomic_t g_wait_fd = -1;
volatile sig_atomic_t g_drawing_fd = -1;

// The signals that end a run: hang-up, interrupt, quit and termination.
constexpr int kEndingSignals[] = {SIGHUP, SIGINT, SIGQUIT, SIGTERM};
constexpr std::size_t kEndingSignalCount = sizeof kEndingSignals / sizeof kEndingSignals[0];

// Puts the terminal back and ends the process by the same signal, so that its parent sees the
// status 128 + the signal number. Only async-signal-safe calls.
extern "C" void RestoreTerminalAndEnd(int signal_number) {
  if (g_wait_fd >= 0) tcsetattr(g_wait_fd, TCSANOW, &g_saved_settings);
  if (g_drawing_fd >= 0) {
    static const char kShowCursor[] = "\x1b[?25h";
    [[maybe_unused]] const ssize_t n = ::write(g_drawing_fd, kShowCursor, sizeof kShowCursor - 1);
  }
  if (signal_number == SIGQUIT) {
    // Ending by quit leaves no core file among the mail files.
    const struct rlimit no_core = {0, 0};
    setrlimit(RLIMIT_CORE, &no_core);
  }
  signal(signal_number, SIG_DFL);
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, signal_number);
  sigprocmask(SIG_UNBLOCK, &set, nullptr);  // a handled signal is blocked until its handler returns
  raise(signal_number);
  _exit(128 + signal_number);
}

// Gives each ending signal that is not ignored the handler above; `old` gets each one's action.
void HandleTermination(struct sigaction (&old)[kEndingSignalCount]) {
  struct sigaction action {};
  action.sa_handler = RestoreTerminalAndEnd;
  sigemptyset(&action.sa_mask);
  for (const int signal_number : kEndingSignals) sigaddset(&action.sa_mask, signal_number);
  for (std::size_t i = 0; i < kEndingSignalCount; ++i) {
    sigaction(kEndingSignals[i], nullptr, &old[i]);
    if (old[i].sa_handler != SIG_IGN) sigaction(kEndingSignals[i], &action, nullptr);
  }
}

void RestoreHandlers(const struct sigaction (&old)[kEndingSignalCount]) {
  for (std::size_t i = 0; i < kEndingSignalCount; ++i) sigaction(kEndingSignals[i], &old[i], nullptr);
}

}  // namespace

void FdSink::Write(std::string_view bytes) {
  const char* p = bytes.data();
  std::size_t left = bytes.size();
  while (left > 0) {
    const ssize_t n = ::write(fd_, p, left);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      if (error_ == 0) error_ = n < 0 ? -errno : -EIO;
      return;
    }
    p += n;
    left -= static_cast<std::size_t>(n);
  }
}

bool IsTerminal(int fd) { return isatty(fd) == 1; }

bool TerminalIsVisible() { return true; }

bool SameTerminal(int a, int b) {
  struct stat first {}, second {};
  return fstat(a, &first) == 0 && fstat(b, &second) == 0 && first.st_rdev == second.st_rdev;
}

bool IsNullDevice(int fd) {
  struct stat output {}, null {};
  if (fstat(fd, &output) != 0 || stat("/dev/null", &null) != 0) return false;
  return S_ISCHR(output.st_mode) && S_ISCHR(null.st_mode) && output.st_rdev == null.st_rdev;
}

int TerminalRows(int fd) {
  struct winsize size {};
  if (ioctl(fd, TIOCGWINSZ, &size) != 0) return 0;
  return size.ws_row;
}

int TerminalColumns(int fd) {
  struct winsize size {};
  if (ioctl(fd, TIOCGWINSZ, &size) != 0) return 0;
  return size.ws_col;
}

void RestoreTerminalOnTermination(int drawing_fd) {
  g_drawing_fd = drawing_fd;
  struct sigaction old[kEndingSignalCount];
  HandleTermination(old);
}

void WaitForKey(int fd) {
  std::this_thread::sleep_for(kKeyWaitPause);
  struct termios settings;
  if (tcgetattr(fd, &settings) != 0) return;
  g_saved_settings = settings;
  g_wait_fd = fd;
  struct sigaction old[kEndingSignalCount];
  HandleTermination(old);

  // The terminal still makes a signal of a break key: it ends the wait and the process.
  settings.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO);
  settings.c_cc[VMIN] = 1;
  settings.c_cc[VTIME] = 0;
  tcsetattr(fd, TCSANOW, &settings);
  tcflush(fd, TCIFLUSH);
  char key;
  while (::read(fd, &key, 1) < 0 && errno == EINTR) {
  }
  tcsetattr(fd, TCSANOW, &g_saved_settings);
  g_wait_fd = -1;
  RestoreHandlers(old);
}

}  // namespace mbx
