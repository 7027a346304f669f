// Runs a command once and prints "SECONDS MAXRSS_KB STATUS ANON_KB": wall time, the peak resident
// memory of the command, its status, and the peak of its anonymous resident memory (RssAnon in
// /proc/PID/status, sampled every millisecond while it runs: the heap and stacks, not the page
// cache a mapped file brings in), with its standard output on a fresh pseudo-terminal of 80 x 25
// (--pty), appended to a file (--file PATH), or discarded (--null). Standard error is kept.
//
//   measure --pty|--null|--file PATH [--stderr PATH] -- COMMAND [ARG...]
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

namespace {

// RssAnon of a process in kB; 0 when it cannot be read (the process has ended).
long AnonymousKb(pid_t pid) {
  char path[64];
  std::snprintf(path, sizeof path, "/proc/%d/status", static_cast<int>(pid));
  FILE* status = std::fopen(path, "r");
  if (!status) return 0;
  char line[256];
  long kb = 0;
  while (std::fgets(line, sizeof line, status)) {
    if (std::strncmp(line, "RssAnon:", 8) == 0) kb = std::strtol(line + 8, nullptr, 10);
  }
  std::fclose(status);
  return kb;
}

}  // namespace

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
  std::atomic<bool> done{false};
  std::atomic<long> anon_peak{0};
  std::thread sampler;
  const auto sample = [&] {
    sampler = std::thread([&] {
      while (!done) {
        const long kb = AnonymousKb(pid);
        if (kb > anon_peak) anon_peak = kb;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      }
    });
  };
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
    sample();
    char buffer[65536];
    for (;;) {
      const ssize_t n = read(master, buffer, sizeof buffer);  // drain what the terminal shows
      if (n <= 0) break;
    }
  } else {
    pid = fork();
    if (pid == 0) child();
    sample();
  }
  int status = 0;
  struct rusage usage {};
  wait4(pid, &status, 0, &usage);
  done = true;
  sampler.join();
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  std::printf("%.6f %ld %d %ld\n", seconds, usage.ru_maxrss, WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status),
              anon_peak.load());
  return 0;
}
