// Helpers shared by the tests: temporary directories, whole-file reads and writes, running the
// built program as a user would, and catching a fatal error.
#pragma once

#if !defined(_WIN32)
#include <fcntl.h>
#include <grp.h>
#if __has_include(<pty.h>)
#include <pty.h>
#endif
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#if defined(_WIN32)
#include <windows.h>

#include "runtime/windows/windows_text.h"
#endif

#include "runtime/console/terminal.h"
#include "runtime/errors/fatal_error.h"
#include "runtime/file_system/file_system.h"

namespace mbx::testing {

class TempDir {
 public:
  TempDir() {
#if defined(_WIN32)
    // No mkdtemp: a name from a counter and the clock, taken when create_directory makes it.
    static unsigned serial = 0;
    const auto base = std::filesystem::temp_directory_path();
    for (;;) {
      const auto candidate =
          base / ("mbxtest." + std::to_string(std::chrono::steady_clock::now().time_since_epoch().count()) + "." +
                  std::to_string(++serial));
      if (std::filesystem::create_directory(candidate)) {
        path_ = candidate.generic_string();
        break;
      }
    }
#else
    std::string templ = (std::filesystem::temp_directory_path() / "mbxtest.XXXXXX").string();
    path_ = mkdtemp(templ.data());
#endif
  }
  ~TempDir() {
    std::error_code ignored;
    std::filesystem::permissions(path_, std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::add, ignored);
#if defined(_WIN32)
    // A read-only file cannot be removed on Windows.
    for (auto it = std::filesystem::recursive_directory_iterator(path_, ignored);
         it != std::filesystem::recursive_directory_iterator(); it.increment(ignored)) {
      std::filesystem::permissions(it->path(), std::filesystem::perms::owner_write,
                                   std::filesystem::perm_options::add, ignored);
    }
#endif
    std::filesystem::remove_all(path_, ignored);
  }
  const std::string& path() const { return path_; }
  std::string operator/(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

inline void WriteFile(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << bytes;
}

inline std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

inline bool Exists(const std::string& path) {
  std::error_code error;
  return std::filesystem::exists(std::filesystem::symlink_status(path, error));
}

inline std::vector<std::string> DirectoryNames(const std::string& dir) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

// Every entry of a directory (not below it): its name and bytes.
inline std::map<std::string, std::string> DirectoryFiles(const std::string& dir) {
  std::map<std::string, std::string> files;
  for (const std::string& name : DirectoryNames(dir)) files[name] = ReadFile(dir + "/" + name);
  return files;
}

#if defined(_WIN32)
// A path (UTF-8) for the wide API.
inline std::wstring WidePath(const std::string& path) {
  std::wstring wide;
  if (!WideFromUtf8(path, &wide)) throw std::runtime_error("not UTF-8: " + path);
  return wide;
}

#endif

// Makes `dir` the working directory of the process and of the real file system seam (the Windows
// seam keeps one of its own), so that the tests' relative names and the run's name the same files.
inline void EnterTestDirectory(const std::string& dir) {
  std::filesystem::current_path(dir);
  if (RealFileSystem().EnterDirectory(dir) != 0) throw std::runtime_error("cannot enter " + dir);
}

// Gives a file the owner's write bit, or takes every write bit away (on Windows: the read-only
// attribute).
inline void MakeWritable(const std::string& path, bool writable) {
  using std::filesystem::perms;
  std::filesystem::permissions(path, writable ? perms::owner_read | perms::owner_write | perms::group_read |
                                                    perms::others_read
                                              : perms::owner_read | perms::group_read | perms::others_read);
}

// Removes a file if it is there, whatever its permission bits (Windows refuses a read-only one).
inline void RemoveFile(const std::string& path) {
  std::error_code ignored;
  std::filesystem::permissions(path, std::filesystem::perms::owner_write, std::filesystem::perm_options::add, ignored);
  std::filesystem::remove(path, ignored);
}

// Changes a file's modification time, as another program would, also while a run holds it: to now
// (on Windows one second later than it was, the system clock being coarser than the file's
// times, through a handle that only writes attributes, which no share mode refuses).
inline void Touch(const std::string& path) {
#if defined(_WIN32)
  const HANDLE file = CreateFileW(WidePath(path).c_str(), FILE_WRITE_ATTRIBUTES,
                                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING, 0,
                                  nullptr);
  if (file == INVALID_HANDLE_VALUE) throw std::runtime_error("cannot open " + path);
  FILETIME written;
  GetFileTime(file, nullptr, nullptr, &written);
  ULARGE_INTEGER ticks;
  ticks.LowPart = written.dwLowDateTime;
  ticks.HighPart = written.dwHighDateTime;
  ticks.QuadPart += 10000000;  // 100 ns each
  written.dwLowDateTime = ticks.LowPart;
  written.dwHighDateTime = ticks.HighPart;
  SetFileTime(file, nullptr, nullptr, &written);
  CloseHandle(file);
#else
  utimensat(AT_FDCWD, path.c_str(), nullptr, 0);
#endif
}

#if defined(_WIN32)
// Another program's handle on a file, opened as that program opens it.
class OtherProgram {
 public:
  OtherProgram(const std::string& path, DWORD access, DWORD share)
      : handle_(CreateFileW(WidePath(path).c_str(), access, share, nullptr, OPEN_EXISTING, 0, nullptr)) {}
  ~OtherProgram() { Close(); }
  OtherProgram(const OtherProgram&) = delete;
  OtherProgram& operator=(const OtherProgram&) = delete;
  bool opened() const { return handle_ != INVALID_HANDLE_VALUE; }
  void Close() {
    if (handle_ != INVALID_HANDLE_VALUE) CloseHandle(handle_);
    handle_ = INVALID_HANDLE_VALUE;
  }
  std::string Read() const {
    char bytes[64];
    DWORD read = 0;
    OVERLAPPED at{};
    return ::ReadFile(handle_, bytes, sizeof bytes, &read, &at) ? std::string(bytes, read) : "(fails)";
  }

 private:
  HANDLE handle_;
};

#endif

// A console sink that keeps what it is given.
class StringSink : public ByteSink {
 public:
  void Write(std::string_view bytes) override { text += bytes; }
  std::string text;
};

struct RunResult {
  int status = -1;  // exit status, or 128 + signal
  std::string output;
  std::string errors;  // standard error
};

#if !defined(_WIN32)
// The status of a file: of its target, or with `follow` false of a link itself.
inline struct stat StatOf(const std::string& path, bool follow = true) {
  struct stat st {};
  if (follow) {
    stat(path.c_str(), &st);
  } else {
    lstat(path.c_str(), &st);
  }
  return st;
}
// The built program where any user can run it: a copy in a directory of its own that everyone may
// enter, since the build tree may lie below a directory only its owner can reach.
inline const std::string& ProgramForAnyUser() {
  struct Copy {
    Copy() {
      std::string templ = (std::filesystem::temp_directory_path() / "mbxbin.XXXXXX").string();
      dir = mkdtemp(templ.data());
      chmod(dir.c_str(), 0755);
      path = dir + "/mbxorder";
      std::filesystem::copy_file(MBXORDER_BINARY, path);
      chmod(path.c_str(), 0755);
    }
    ~Copy() {
      std::error_code ignored;
      std::filesystem::remove_all(dir, ignored);
    }
    std::string dir, path;
  };
  static const Copy copy;
  return copy.path;
}

#if __has_include(<pty.h>)
// Starts the built mbxorder with `arguments` in `dir` on a new pseudo-terminal of 25 rows and 80
// columns (its standard input, output and error), with TERM=xterm and `environment` added;
// `*master` gets the terminal's master side.
inline pid_t StartOnTerminal(const std::string& dir, int* master, const std::vector<std::string>& environment = {},
                             const std::vector<std::string>& arguments = {}) {
  struct winsize size = {25, 80, 0, 0};
  const pid_t pid = forkpty(master, nullptr, nullptr, &size);
  if (pid == 0) {
    if (chdir(dir.c_str()) != 0) _exit(120);
    setenv("TERM", "xterm", 1);
    for (const std::string& entry : environment) putenv(const_cast<char*>(entry.c_str()));
    std::vector<char*> argv = {const_cast<char*>(MBXORDER_BINARY)};
    for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    execv(MBXORDER_BINARY, argv.data());
    _exit(121);
  }
  return pid;
}

// What a run on a pseudo-terminal showed there, and how it ended.
struct TerminalRun {
  bool ended = false;  // within the time given; otherwise it was killed
  int status = -1;     // exit status, or 128 + signal
  std::string shown;   // everything written to the terminal
};

// Runs the built mbxorder as StartOnTerminal does, reading the terminal until the program ends
// or `limit` passes.
inline TerminalRun RunOnTerminal(const std::string& dir, const std::vector<std::string>& arguments,
                                 std::chrono::milliseconds limit = std::chrono::seconds(20)) {
  TerminalRun run;
  int master = -1;
  const pid_t pid = StartOnTerminal(dir, &master, {}, arguments);
  if (pid < 0) return run;
  const auto end = std::chrono::steady_clock::now() + limit;
  int wait_status = 0;
  fcntl(master, F_SETFL, fcntl(master, F_GETFL) | O_NONBLOCK);
  for (;;) {
    char buffer[4096];
    const ssize_t n = read(master, buffer, sizeof buffer);
    if (n > 0) {
      run.shown.append(buffer, static_cast<std::size_t>(n));
      continue;
    }
    if (waitpid(pid, &wait_status, WNOHANG) == pid) {
      run.ended = true;
      break;
    }
    if (std::chrono::steady_clock::now() > end) {
      kill(pid, SIGKILL);
      waitpid(pid, &wait_status, 0);
      break;
    }
    usleep(10000);
  }
  // What was still on its way to the terminal when the program ended.
  char buffer[4096];
  ssize_t n;
  while ((n = read(master, buffer, sizeof buffer)) > 0) run.shown.append(buffer, static_cast<std::size_t>(n));
  close(master);
  run.status = WIFEXITED(wait_status) ? WEXITSTATUS(wait_status) : 128 + WTERMSIG(wait_status);
  return run;
}
#endif

// Runs the built mbxorder in `dir` with standard output to a pipe and standard input from
// /dev/null. `environment` entries are added to the environment. With `as_user`, the program runs
// as that user and group (the caller must be root). A run that hangs is ended after 30 seconds.
inline RunResult RunProgram(const std::string& dir, const std::vector<std::string>& arguments = {},
                            const std::vector<std::string>& environment = {}, int as_user = -1) {
  int pipe_fds[2];
  if (pipe(pipe_fds) != 0) return {};
  char errors_path[] = "/tmp/mbxerr.XXXXXX";
  const int errors_fd = mkstemp(errors_path);
  const std::string program = as_user >= 0 ? ProgramForAnyUser() : std::string(MBXORDER_BINARY);
  const pid_t pid = fork();
  if (pid == 0) {
    dup2(pipe_fds[1], 1);
    dup2(errors_fd, 2);
    close(pipe_fds[0]);
    close(pipe_fds[1]);
    const int null_fd = open("/dev/null", O_RDONLY);
    dup2(null_fd, 0);
    if (as_user >= 0 && (setgroups(0, nullptr) != 0 || setgid(static_cast<gid_t>(as_user)) != 0 ||
                         setuid(static_cast<uid_t>(as_user)) != 0)) {
      _exit(122);
    }
    if (chdir(dir.c_str()) != 0) _exit(120);
    alarm(30);
    for (const std::string& entry : environment) putenv(const_cast<char*>(entry.c_str()));
    std::vector<char*> argv = {const_cast<char*>(program.c_str())};
    for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    execv(program.c_str(), argv.data());
    _exit(121);
  }
  close(pipe_fds[1]);
  RunResult result;
  char buffer[65536];
  ssize_t n;
  while ((n = read(pipe_fds[0], buffer, sizeof buffer)) > 0) result.output.append(buffer, static_cast<std::size_t>(n));
  close(pipe_fds[0]);
  int wait_status = 0;
  waitpid(pid, &wait_status, 0);
  result.status = WIFEXITED(wait_status) ? WEXITSTATUS(wait_status) : 128 + WTERMSIG(wait_status);
  close(errors_fd);
  std::ifstream errors(errors_path, std::ios::binary);
  result.errors.assign(std::istreambuf_iterator<char>(errors), std::istreambuf_iterator<char>());
  unlink(errors_path);
  return result;
}
#endif  // !_WIN32

// The fatal error that `action` stops with, if any.
inline std::optional<FatalErrorException> FatalErrorOf(const std::function<void()>& action) {
  try {
    action();
  } catch (const FatalErrorException& error) {
    return error;
  }
  return std::nullopt;
}

inline int FatalNumberOf(const std::function<void()>& action) {
  const auto error = FatalErrorOf(action);
  return error ? error->number() : 0;
}

// A header line with the date at columns 28-35, the time at 37-44 and the tail field from 53.
inline std::string Header(const std::string& date, const std::string& time, const std::string& tail = "",
                          const std::string& start = "MAIL") {
  std::string line = start + "          (";  // columns 1-15
  line += "from sender";                    // columns 16-26
  line.resize(27, ' ');
  line += date;
  line.resize(36, ' ');
  line += time;
  if (!tail.empty()) {
    line.resize(52, ' ');
    line += tail;
  }
  return line;
}

// An entry: header line, subject line (subject text from column 15) and body lines, CR LF.
inline std::string Entry(const std::string& date, const std::string& time, const std::string& subject,
                         const std::vector<std::string>& body = {"body"}, const std::string& tail = "") {
  std::string text = Header(date, time, tail) + "\r\n";
  text += "Subject:      " + subject + "\r\n";
  for (const std::string& line : body) text += line + "\r\n";
  return text;
}

}  // namespace mbx::testing
