// Running a program in a real terminal for tests: a tmux server of its own with one detached
// session, its screen captured as text. POSIX only.
#pragma once

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "test_support.h"

namespace mbx::testing {

// What `command`, run by the shell, writes to its standard output.
inline std::string Capture(const std::string& command) {
  std::string out;
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) return out;
  char buffer[4096];
  std::size_t n;
  while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
  pclose(pipe);
  return out;
}

// The rows of a captured screen (each ended by a newline), without their trailing blanks.
inline std::vector<std::string> ScreenRows(const std::string& screen) {
  std::vector<std::string> rows;
  for (std::size_t start = 0, end; (end = screen.find('\n', start)) != std::string::npos; start = end + 1) {
    std::string row = screen.substr(start, end - start);
    while (!row.empty() && row.back() == ' ') row.pop_back();
    rows.push_back(row);
  }
  return rows;
}

inline bool HaveTmux() { return std::system("tmux -V > /dev/null 2>&1") == 0; }

// A tmux server of its own, with one detached session of `columns` x `rows` in locale `lang`
// running `script` with bash.
class Tmux {
 public:
  explicit Tmux(const std::string& script, int rows = 25, int columns = 80, const std::string& lang = "C.UTF-8")
      : socket_(std::filesystem::temp_directory_path() /
                ("mbxtmux." + std::to_string(getpid()) + "." + std::to_string(++serial_))) {
    WriteFile(socket_ + ".sh", script);
    Run("new-session -d -s run -x " + std::to_string(columns) + " -y " + std::to_string(rows) + " -e LANG=" + lang +
        " -e LC_ALL=" + lang + " 'bash --norc --noprofile " + socket_ + ".sh'");
  }
  ~Tmux() {
    Run("kill-server");
    std::remove((socket_ + ".sh").c_str());
    std::remove(socket_.c_str());  // a killed server leaves its socket behind
  }
  Tmux(const Tmux&) = delete;
  Tmux& operator=(const Tmux&) = delete;

  std::string Run(const std::string& arguments) const {
    return Capture("tmux -u -f /dev/null -S '" + socket_ + "' " + arguments + " 2>/dev/null");
  }
  std::string ScreenText() const { return Run("capture-pane -p -t run"); }
  std::vector<std::string> Screen() const { return ScreenRows(ScreenText()); }
  // Whether `text` is on the screen within `limit`; the screen is looked at at least once, so a
  // limit of 0 looks once.
  bool WaitFor(const std::string& text, std::chrono::milliseconds limit = std::chrono::seconds(20)) const {
    const auto end = std::chrono::steady_clock::now() + limit;
    for (;;) {
      if (ScreenText().find(text) != std::string::npos) return true;
      if (std::chrono::steady_clock::now() >= end) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
  }

 private:
  static inline unsigned serial_ = 0;
  std::string socket_;
};

}  // namespace mbx::testing
