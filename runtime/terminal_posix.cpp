#include "runtime/terminal.h"

#include <signal.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>

namespace mbx {
namespace {

struct termios g_saved_settings;
volatile sig_atomic_t g_wait_fd = -1;
volatile sig_atomic_t g_drawing_fd = -1;

// Puts the terminal back and ends the process by the same signal, so that its parent sees the
// status 128 + the signal number. Only async-signal-safe calls.
extern "C" void RestoreTerminalAndEnd(int signal_number) {
  if (g_wait_fd >= 0) tcsetattr(g_wait_fd, TCSANOW, &g_saved_settings);
  if (g_drawing_fd >= 0) {
    static const char kShowCursor[] = "\x1b[?25h";
    [[maybe_unused]] const ssize_t n = ::write(g_drawing_fd, kShowCursor, sizeof kShowCursor - 1);
  }
  signal(signal_number, SIG_DFL);
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, signal_number);
  sigprocmask(SIG_UNBLOCK, &set, nullptr);  // a handled signal is blocked until its handler returns
  raise(signal_number);
  _exit(128 + signal_number);
}

void HandleTermination(struct sigaction* old_hup, struct sigaction* old_term) {
  struct sigaction action {};
  action.sa_handler = RestoreTerminalAndEnd;
  sigemptyset(&action.sa_mask);
  sigaction(SIGHUP, &action, old_hup);
  sigaction(SIGTERM, &action, old_term);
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
  HandleTermination(nullptr, nullptr);
}

void WaitForKey(int fd) {
  struct termios settings;
  if (tcgetattr(fd, &settings) != 0) return;
  g_saved_settings = settings;
  g_wait_fd = fd;
  struct sigaction old_hup {}, old_term {};
  HandleTermination(&old_hup, &old_term);

  settings.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO | ISIG);
  settings.c_cc[VMIN] = 1;
  settings.c_cc[VTIME] = 0;
  tcsetattr(fd, TCSANOW, &settings);
  tcflush(fd, TCIFLUSH);
  char key;
  while (::read(fd, &key, 1) < 0 && errno == EINTR) {
  }
  tcsetattr(fd, TCSANOW, &g_saved_settings);
  g_wait_fd = -1;
  sigaction(SIGHUP, &old_hup, nullptr);
  sigaction(SIGTERM, &old_term, nullptr);
}

}  // namespace mbx
