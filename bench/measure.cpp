// Runs a command once and prints "SECONDS MAXRSS_KB STATUS": wall time and the peak resident
// memory of the command, with its standard output on a fresh pseudo-terminal of 80 x 25
// (--pty), appended to a file (--file PATH), or discarded (--null). Standard error is kept.
//
//   measure --pty|--null|--file PATH [--stderr PATH] -- COMMAND [ARG...]
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>

int main(int argc, char** argv) {
  std::string mode, file, error_file;
  int i = 1;
  for (; i < argc && std::strcmp(argv[i], "--") != 0; ++i) {
    if (std::strcmp(argv[i], "--file") == 0 && i + 1 < argc) {
      mode = "file";
      file = argv[++i];
    } else if (std::strcmp(argv[i], "--stderr") == 0 && i + 1 < argc) {
      error_file = argv[++i];
    } else {
      mode = argv[i] + 2;
    }
  }
  if (i + 1 >= argc || (mode != "pty" && mode != "null" && mode != "file")) {
    std::fprintf(stderr, "usage: measure --pty|--null|--file PATH [--stderr PATH] -- COMMAND [ARG...]\n");
    return 2;
  }
  char** command = argv + i + 1;
  const auto start = std::chrono::steady_clock::now();
  int master = -1;
  pid_t pid;
  auto child = [&] {
    if (!error_file.empty()) {
      const int fd = open(error_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      dup2(fd, 2);
    }
    if (mode != "pty") {
      const int fd = mode == "null" ? open("/dev/null", O_WRONLY) : open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      dup2(fd, 1);
    }
    setenv("TERM", "xterm", 0);
    execvp(command[0], command);
    _exit(127);
  };
  if (mode == "pty") {
    struct winsize size = {25, 80, 0, 0};
    pid = forkpty(&master, nullptr, nullptr, &size);
    if (pid == 0) child();
    char buffer[65536];
    for (;;) {
      const ssize_t n = read(master, buffer, sizeof buffer);  // drain what the terminal shows
      if (n <= 0) break;
    }
  } else {
    pid = fork();
    if (pid == 0) child();
  }
  int status = 0;
  struct rusage usage {};
  wait4(pid, &status, 0, &usage);
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  std::printf("%.6f %ld %d\n", seconds, usage.ru_maxrss, WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status));
  return 0;
}
