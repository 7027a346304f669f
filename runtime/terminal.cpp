#include "runtime/terminal.h"

#include <signal.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>

namespace mbx {
namespace {

struct termios g_saved_settings;
int g_wait_fd = -1;

extern "C" void RestoreTerminalAndExit(int signal_number) {
  if (g_wait_fd >= 0) tcsetattr(g_wait_fd, TCSANOW, &g_saved_settings);
  _exit(128 + signal_number);
}

}  // namespace

void FdSink::Write(std::string_view bytes) {
  const char* p = bytes.data();
  std::size_t left = bytes.size();
  while (left > 0) {
    const ssize_t n = ::write(fd_, p, left);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    p += n;
    left -= static_cast<std::size_t>(n);
  }
}

bool IsTerminal(int fd) { return isatty(fd) == 1; }

int TerminalRows(int fd) {
  struct winsize size {};
  if (ioctl(fd, TIOCGWINSZ, &size) != 0) return 0;
  return size.ws_row;
}

void WaitForKey(int fd) {
  struct termios settings;
  if (tcgetattr(fd, &settings) != 0) return;
  g_saved_settings = settings;
  g_wait_fd = fd;
  struct sigaction action {}, old_hup {}, old_term {};
  action.sa_handler = RestoreTerminalAndExit;
  sigemptyset(&action.sa_mask);
  sigaction(SIGHUP, &action, &old_hup);
  sigaction(SIGTERM, &action, &old_term);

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
