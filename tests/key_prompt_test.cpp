// The key prompt after a fatal error, through a real pseudo-terminal.
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "runtime/console/terminal.h"
#include "test_support.h"

namespace mbx {
namespace {

// 何かキーを押してください, in UTF-8
const std::string kPrompt =
    "\xE4\xBD\x95\xE3\x81\x8B\xE3\x82\xAD\xE3\x83\xBC\xE3\x82\x92\xE6\x8A\xBC\xE3\x81\x97\xE3\x81\xA6"
    "\xE3\x81\x8F\xE3\x81\xA0\xE3\x81\x95\xE3\x81\x84";

// Reads from the terminal until `text` has appeared or `limit` passes.
bool ReadUntil(int fd, std::string& seen, const std::string& text, std::chrono::milliseconds limit) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (seen.find(text) == std::string::npos) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
    if (left.count() <= 0) return false;
    struct pollfd p = {fd, POLLIN, 0};
    if (poll(&p, 1, static_cast<int>(left.count())) <= 0) continue;
    char buffer[4096];
    const ssize_t n = read(fd, buffer, sizeof buffer);
    if (n <= 0) return false;
    seen.append(buffer, static_cast<std::size_t>(n));
  }
  return true;
}

// Waits until the terminal on `fd` has the key wait's settings (no line editing, no echo): the
// pause before the wait is over. False when the process `pid` ends first (it is not reaped) or
// `limit` passes.
bool WaitForTheKeyWait(pid_t pid, int fd, std::chrono::milliseconds limit) {
  const auto end = std::chrono::steady_clock::now() + limit;
  for (;;) {
    struct termios settings;
    if (tcgetattr(fd, &settings) != 0) return false;
    if ((settings.c_lflag & (ICANON | ECHO)) == 0) return true;
    siginfo_t ended{};
    if (waitid(P_PID, static_cast<id_t>(pid), &ended, WEXITED | WNOHANG | WNOWAIT) == 0 && ended.si_pid == pid) {
      return false;
    }
    if (std::chrono::steady_clock::now() >= end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

TEST(KeyPrompt, DiscardsTypeAheadWaitsForOneKeyAndRestoresTheTerminal) {
  testing::TempDir dir;  // no mail file: fatal error 64
  int master = -1;
  const pid_t pid = testing::StartOnTerminal(dir.path(), &master, {"LC_ALL=C.UTF-8"});
  ASSERT_GE(pid, 0);
  struct termios before;
  ASSERT_EQ(tcgetattr(master, &before), 0);
  ASSERT_EQ(write(master, "x", 1), 1);  // typed before the prompt: must not end the wait

  std::string seen;
  ASSERT_TRUE(ReadUntil(master, seen, kPrompt, std::chrono::seconds(10))) << seen;
  EXPECT_NE(seen.find("(ERR=64)"), std::string::npos);
  ASSERT_TRUE(WaitForTheKeyWait(pid, master, std::chrono::seconds(10))) << "the run ended without a key";
  // As long again: time enough for a run that took the key typed ahead to end.
  std::this_thread::sleep_for(kKeyWaitPause);
  int status = 0;
  EXPECT_EQ(waitpid(pid, &status, WNOHANG), 0) << "the run ended without a key";

  // A key; again, while the wait still has the terminal's echo off, if the run has not ended a
  // second later: one typed before the wait discarded what was typed ahead (its pause may run late
  // on a loaded machine) is discarded with it.
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  auto next_key = std::chrono::steady_clock::now();
  pid_t done = 0;
  while ((done = waitpid(pid, &status, WNOHANG)) == 0 && std::chrono::steady_clock::now() < end) {
    struct termios now;
    if (std::chrono::steady_clock::now() >= next_key && tcgetattr(master, &now) == 0 && (now.c_lflag & ECHO) == 0) {
      ASSERT_EQ(write(master, "#", 1), 1);
      next_key = std::chrono::steady_clock::now() + std::chrono::seconds(1);
    }
    ReadUntil(master, seen, "\x01never", std::chrono::milliseconds(20));
  }
  ASSERT_EQ(done, pid);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 64);
  EXPECT_EQ(seen.find("#"), std::string::npos);  // the key was not echoed (no "#" in the run's own text)

  struct termios after;
  ASSERT_EQ(tcgetattr(master, &after), 0);
  EXPECT_EQ(after.c_lflag & (ICANON | ECHO | ISIG), before.c_lflag & (ICANON | ECHO | ISIG));
  close(master);
}

// A break typed at the prompt (Ctrl-C, Ctrl-\) ends the wait and the program by its signal, with
// the terminal's settings put back.
TEST(KeyPrompt, ABreakEndsTheWaitByItsSignal) {
  for (const auto& [key, signal_number] : {std::pair{'\x03', SIGINT}, std::pair{'\x1c', SIGQUIT}}) {
    testing::TempDir dir;  // no mail file: fatal error 64
    int master = -1;
    const pid_t pid = testing::StartOnTerminal(dir.path(), &master, {"LC_ALL=C.UTF-8"});
    ASSERT_GE(pid, 0);
    struct termios before;
    ASSERT_EQ(tcgetattr(master, &before), 0);
    std::string seen;
    ASSERT_TRUE(ReadUntil(master, seen, kPrompt, std::chrono::seconds(10))) << seen;
    ASSERT_TRUE(WaitForTheKeyWait(pid, master, std::chrono::seconds(10))) << "the run ended without a key";
    ASSERT_EQ(write(master, &key, 1), 1);
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    int status = 0;
    pid_t done = 0;
    while ((done = waitpid(pid, &status, WNOHANG)) == 0 && std::chrono::steady_clock::now() < end) {
      ReadUntil(master, seen, "\x01never", std::chrono::milliseconds(20));
    }
    ASSERT_EQ(done, pid) << "the break did not end the wait";
    ASSERT_TRUE(WIFSIGNALED(status)) << signal_number;
    EXPECT_EQ(WTERMSIG(status), signal_number);
    struct termios after;
    ASSERT_EQ(tcgetattr(master, &after), 0);
    EXPECT_EQ(after.c_lflag & (ICANON | ECHO | ISIG), before.c_lflag & (ICANON | ECHO | ISIG));
    close(master);
  }
}

// A hang-up, a termination or a break typed on the terminal during a run ends it at once, with
// the cursor shown again; the next run sorts every file completely.
TEST(Termination, ASignalDuringARunEndsItPromptlyWithTheTerminalRestored) {
  std::string big;
  for (int i = 0; i < 20000; ++i) {
    char date[16];
    std::snprintf(date, sizeof date, "%02d/%02d/%02d", 90 + (i * 7) % 10, 1 + (i * 5) % 12, 1 + (i * 3) % 28);
    big += testing::Entry(date, "12:00:00", std::to_string(i));
  }
  // A break is typed as its key; the others come from kill.
  const std::pair<int, char> cases[] = {{SIGTERM, 0}, {SIGHUP, 0}, {SIGINT, '\x03'}, {SIGQUIT, '\x1c'}};
  for (const auto& [signal_number, key] : cases) {
    testing::TempDir dir;
    for (int f = 0; f < 8; ++f) testing::WriteFile(dir / ("BOX" + std::to_string(f) + ".ML"), big);
    int master = -1;
    const pid_t pid = testing::StartOnTerminal(dir.path(), &master);
    ASSERT_GE(pid, 0);
    std::string seen;
    ASSERT_TRUE(ReadUntil(master, seen, "\x1b[?25l", std::chrono::seconds(10))) << signal_number;
    if (key != 0) {
      ASSERT_EQ(write(master, &key, 1), 1);
    } else {
      ASSERT_EQ(kill(pid, signal_number), 0);
    }
    int status = 0;
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    pid_t done = 0;
    while ((done = waitpid(pid, &status, WNOHANG)) == 0 && std::chrono::steady_clock::now() < end) {
      ReadUntil(master, seen, "\x01never", std::chrono::milliseconds(20));
    }
    ReadUntil(master, seen, "\x01never", std::chrono::milliseconds(50));
    ASSERT_EQ(done, pid) << "the run did not end";
    ASSERT_TRUE(WIFSIGNALED(status)) << signal_number;
    EXPECT_EQ(WTERMSIG(status), signal_number);
    const auto hidden = seen.rfind("\x1b[?25l");
    EXPECT_NE(seen.find("\x1b[?25h", hidden), std::string::npos) << "the cursor stayed hidden";
    close(master);
    for (int f = 0; f < 8; ++f) {
      EXPECT_EQ(testing::ReadFile(dir / ("BOX" + std::to_string(f) + ".ML")).size(), big.size()) << f;
    }
    ASSERT_EQ(testing::RunProgram(dir.path(), {"-q"}).status, 0) << signal_number;
    for (int f = 0; f < 8; ++f) {
      EXPECT_EQ(testing::ReadFile(dir / ("BOX" + std::to_string(f) + ".v$$")).size(), 4u * 20000) << f;
    }
  }
}

}  // namespace
}  // namespace mbx
