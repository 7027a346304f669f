// mbxorder in a real terminal (tmux): the captured screen equals the screen model's final screen,
// the shell carries on below the run's output, the key prompt waits for a key, Japanese names
// show in a UTF-8 locale, and a large run draws little.
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <thread>

#include "ordering/order_mail_files.h"
#include "runtime/console/console.h"
#include "runtime/console/terminal.h"
#include "test_support.h"
#include "tmux.h"

namespace mbx {
namespace {

using testing::Entry;
using testing::HaveTmux;
using testing::TempDir;
using testing::Tmux;
using testing::WriteFile;

std::string RightTrimmed(std::string text) {
  while (!text.empty() && text.back() == ' ') text.pop_back();
  return text;
}

using testing::StringSink;

// The screen model's rows after a run over a copy of `dir`, converted to UTF-8 and trimmed.
std::vector<std::string> ModelScreen(const TempDir& dir, int height) {
  TempDir copy;
  for (const std::string& name : testing::DirectoryNames(dir.path())) {
    std::filesystem::copy(dir / name, copy / name);
  }
  const std::string here = std::filesystem::current_path();
  EXPECT_EQ(chdir(copy.path().c_str()), 0);
  StringSink sink;
  Console console(height, Console::Kind::kTerminal, sink, "UTF-8");
  EXPECT_EQ(RunOrder(RealFileSystem(), console, nullptr), 0);
  EXPECT_EQ(chdir(here.c_str()), 0);
  std::vector<std::string> rows;
  for (int row = 1; row <= height; ++row) {
    CharsetConverter converter("UTF-8");
    std::string text;
    converter.Convert(console.screen().RowText(row), text);
    rows.push_back(RightTrimmed(text));
  }
  return rows;
}

// Prints `pre_lines` lines before the run, each `width` characters wide: "pre<i>" and x's after it.
std::string Script(const TempDir& dir, int pre_lines, int width = 0, const std::string& arguments = "") {
  std::string script = "for i in $(seq 1 " + std::to_string(pre_lines) + "); do line=pre$i; while [ ${#line} -lt " +
                       std::to_string(width) + " ]; do line=${line}x; done; echo $line; done\n";
  script += "cd '" + dir.path() + "' && '" + MBXORDER_BINARY + "'" + arguments + "\necho \"status=$?\"\nsleep 600\n";
  return script;
}

// While a run waits for a lock, the terminal says for which file and how long; the note is gone
// with the next drawing, and the final screen is the model's, as without the wait.
TEST(Terminal, AWaitForALockIsShownUntilTheNextDrawing) {
  if (!HaveTmux()) GTEST_SKIP() << "tmux is not installed";
  TempDir dir;
  WriteFile(dir / "INBOX.ML", Entry("98/03/17", "08:00:00", "c") + Entry("98/03/15", "08:00:00", "a"));
  const std::vector<std::string> model = ModelScreen(dir, 25);
  const int fd = open((dir / "INBOX.ML").c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_EQ(flock(fd, LOCK_EX), 0);
  Tmux tmux(Script(dir, 0, 0, " --wait=20"));
  const std::string note = "waiting up to 20 s for INBOX.ML, which another program holds locked";
  ASSERT_TRUE(tmux.WaitFor(note)) << ::testing::PrintToString(tmux.Screen());
  EXPECT_EQ(RightTrimmed(tmux.Screen()[24]), note);
  close(fd);
  ASSERT_TRUE(tmux.WaitFor("status=0"));
  const auto screen = tmux.Screen();
  for (int row = 0; row < 25; ++row) {
    if (screen[static_cast<std::size_t>(row)].starts_with("status=")) break;
    EXPECT_EQ(RightTrimmed(screen[static_cast<std::size_t>(row)]), model[static_cast<std::size_t>(row)]) << row + 1;
  }
  for (const std::string& row : screen) EXPECT_EQ(row.find("waiting up to"), std::string::npos) << row;
}

TEST(Terminal, TheScreenIsTheModelsOnAClearedWindowAndTheShellCarriesOnBelow) {
  if (!HaveTmux()) GTEST_SKIP() << "tmux is not installed";
  TempDir dir;
  WriteFile(dir / "INBOX.ML", Entry("98/03/17", "08:00:00", "c") + Entry("98/03/15", "08:00:00", "a") +
                                  Entry("98/03/16", "08:00:00", "b"));
  // Windows of the old screen's size and larger, filled with text before the run: the sort's
  // clear erases all of it, beside the 80 columns and below the screen's rows too.
  for (const auto& [rows, columns] : {std::pair{25, 80}, std::pair{24, 80}, std::pair{30, 100}, std::pair{24, 120}}) {
    const int height = rows >= 25 ? 25 : 20;
    const auto expected = ModelScreen(dir, height);
    TempDir run_dir;
    std::filesystem::copy(dir / "INBOX.ML", run_dir / "INBOX.ML");
    Tmux tmux(Script(run_dir, rows - 1, columns - 1), rows, columns);
    ASSERT_TRUE(tmux.WaitFor("status=")) << rows << "x" << columns;
    const auto screen = tmux.Screen();
    const auto screen_rows = static_cast<std::size_t>(rows);
    ASSERT_EQ(screen.size(), screen_rows);
    // The heading, the sort's last comparison, the rebuild's last header line (entries of 69
    // bytes) and its count.
    const std::string literal[] = {"INBOX.ML 3", "     2 / 3", "     139 / 207", " 3"};
    for (std::size_t row = 0; row < 4; ++row) {
      EXPECT_EQ(screen[row], literal[row]) << rows << "x" << columns << " row " << row + 1;
      EXPECT_EQ(screen[row], expected[row]) << rows << "x" << columns << " row " << row + 1;
    }
    EXPECT_EQ(screen[4], "status=0") << rows << "x" << columns;  // right below the run's last output
    for (std::size_t row = 5; row < screen_rows; ++row) {
      EXPECT_EQ(screen[row], "") << rows << "x" << columns << " row " << row + 1;
    }
  }
}

TEST(Terminal, AFatalErrorWaitsForAKeyAndEndsWithItsNumber) {
  if (!HaveTmux()) GTEST_SKIP() << "tmux is not installed";
  TempDir empty;
  Tmux tmux(Script(empty, 2));
  ASSERT_TRUE(tmux.WaitFor("\xE4\xBD\x95\xE3\x81\x8B\xE3\x82\xAD\xE3\x83\xBC"));  // 何かキー
  const auto screen = tmux.Screen();
  EXPECT_EQ(screen[0], "pre1");
  EXPECT_EQ(screen[1], "pre2");
  EXPECT_EQ(screen[3], "\xE3\x83\x95\xE3\x82\xA1\xE3\x82\xA4\xE3\x83\xAB\xE5\x90\x8D\xE3\x81\x8C\xE4\xB8\x8D"
                       "\xE9\x81\xA9\xE5\x88\x87\xE3\x81\xA7\xE3\x81\x99(ERR=64)");  // ファイル名が不適切です
  EXPECT_TRUE(screen[4].starts_with("module=MBXORDER at address "));
  // Well past the pause before the wait: a run that did not wait for a key would have ended.
  std::this_thread::sleep_for(4 * kKeyWaitPause);
  EXPECT_FALSE(tmux.WaitFor("status=", std::chrono::seconds(0)));
  tmux.Run("send-keys -t run x");
  ASSERT_TRUE(tmux.WaitFor("status=64"));
  // The diagnostic line comes after the screen is finished: below the report and the prompt.
  const auto after = tmux.Screen();
  const auto diagnostic = std::find(after.begin(), after.end(),
                                    "mbxorder: " + std::filesystem::canonical(empty.path()).string() +
                                        ": no mail file (*.ml) here (error 64)");
  ASSERT_NE(diagnostic, after.end());
  EXPECT_EQ(*(diagnostic + 1), "status=64");
  EXPECT_GT(diagnostic - after.begin(), 5);
}

TEST(Terminal, AQuietRunDrawsNothing) {
  if (!HaveTmux()) GTEST_SKIP() << "tmux is not installed";
  TempDir dir;
  WriteFile(dir / "INBOX.ML", Entry("98/03/17", "08:00:00", "c") + Entry("98/03/15", "08:00:00", "a"));
  Tmux tmux(Script(dir, 1, 0, " -q"));
  ASSERT_TRUE(tmux.WaitFor("status="));
  const auto screen = tmux.Screen();
  EXPECT_EQ(screen[0], "pre1");
  EXPECT_EQ(screen[1], "status=0");
  for (std::size_t row = 2; row < screen.size(); ++row) EXPECT_EQ(screen[row], "") << row + 1;
  EXPECT_EQ(testing::ReadFile(dir / "INBOX.ML"), Entry("98/03/15", "08:00:00", "a") + Entry("98/03/17", "08:00:00", "c"));
}

TEST(Terminal, AJapaneseFileNameShowsInAUtf8Locale) {
  if (!HaveTmux()) GTEST_SKIP() << "tmux is not installed";
  TempDir dir;
  const std::string name = "\xE5\x8F\x97\xE4\xBF\xA1.ML";  // 受信.ML, as a UTF-8 system spells it
  WriteFile(dir / name, Entry("98/03/17", "08:00:00", "c") + Entry("98/03/15", "08:00:00", "a"));
  Tmux tmux(Script(dir, 0));
  ASSERT_TRUE(tmux.WaitFor("status="));
  const auto screen = tmux.Screen();
  EXPECT_EQ(screen[0], name + " 2");
  EXPECT_EQ(screen[4], "status=0");
}

TEST(Terminal, ALargeRunDrawsLittle) {
  TempDir dir;
  std::string text;
  for (int i = 0; i < 20000; ++i) {
    char date[16];
    std::snprintf(date, sizeof date, "%02d/%02d/%02d", 90 + (i * 7) % 10, 1 + (i * 13) % 12, 1 + (i * 17) % 28);
    text += Entry(date, "12:00:00", "s", {"line one", "line two", "line three"});
  }
  WriteFile(dir / "BIG.ML", text);
  int master = -1;
  const pid_t pid = testing::StartOnTerminal(dir.path(), &master);
  ASSERT_GE(pid, 0);
  std::string shown;
  char buffer[65536];
  ssize_t n;
  while ((n = read(master, buffer, sizeof buffer)) > 0) shown.append(buffer, static_cast<std::size_t>(n));
  int status = 0;
  waitpid(pid, &status, 0);
  close(master);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_LT(shown.size(), 100000u);  // some 200 million comparisons and 40000 header lines shown
  std::size_t draws = 0;
  for (std::size_t at = shown.find("\x1b[3;"); at != std::string::npos; at = shown.find("\x1b[3;", at + 1)) ++draws;
  EXPECT_GE(draws, 2u);
}

}  // namespace
}  // namespace mbx
