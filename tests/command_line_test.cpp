// What people and scripts see of a run: quiet runs, the diagnostic line on standard error,
// directories as arguments, and --check.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <climits>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdlib>
#include <chrono>
#include <filesystem>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <thread>
#include <tuple>

#include "runtime/text/quoted_name.h"
#include "test_support.h"
#include "version_text.h"

namespace mbx {
namespace {

using testing::DirectoryNames;
using testing::Entry;
using testing::ReadFile;
using testing::RunProgram;
using testing::TempDir;
using testing::WriteFile;

const std::string kLate = Entry("99/01/01", "00:00:00", "late");
const std::string kEarly = Entry("90/01/01", "00:00:00", "early");

// Every entry of a directory with its bytes and its modification and change times.
std::map<std::string, std::tuple<std::string, long, long, long, long>> Snapshot(const std::string& dir) {
  std::map<std::string, std::tuple<std::string, long, long, long, long>> files;
  for (const std::string& name : DirectoryNames(dir)) {
    struct stat st {};
    lstat((dir + "/" + name).c_str(), &st);
    files[name] = {ReadFile(dir + "/" + name), st.st_mtim.tv_sec, st.st_mtim.tv_nsec, st.st_ctim.tv_sec,
                   st.st_ctim.tv_nsec};
  }
  return files;
}

TEST(Quiet, AGoodRunWritesNothingAndAFailingOneOnlyItsLine) {
  TempDir dir;
  WriteFile(dir / "BOX.ML", kLate + kEarly);
  for (const char* option : {"-q", "--quiet"}) {
    WriteFile(dir / "BOX.ML", kLate + kEarly);
    const auto quiet = RunProgram(dir.path(), {option});
    EXPECT_EQ(quiet.status, 0) << option;
    EXPECT_EQ(quiet.output, "") << option;
    EXPECT_EQ(quiet.errors, "") << option;
    EXPECT_EQ(ReadFile(dir / "BOX.ML"), kEarly + kLate) << option;
  }
  // Failing, it writes nothing to standard output, and only the diagnostic line to standard error;
  // with --check, not even the check's lines.
  TempDir empty;
  const auto loud = RunProgram(empty.path());
  EXPECT_NE(loud.output.find("(ERR=64)"), std::string::npos);
  for (const std::vector<std::string>& arguments : {std::vector<std::string>{"-q"}, {"-q", "--check"}}) {
    const auto quiet = RunProgram(empty.path(), arguments);
    EXPECT_EQ(quiet.status, 64) << arguments.back();
    EXPECT_EQ(quiet.output, "") << arguments.back();
    EXPECT_EQ(quiet.errors, loud.errors) << arguments.back();
  }
  const auto checked = RunProgram(dir.path(), {"--check", "-q"});
  EXPECT_EQ(checked.status, 0);
  EXPECT_EQ(checked.output, "");
  WriteFile(dir / "BOX.ML", kLate + kEarly);
  EXPECT_EQ(RunProgram(dir.path(), {"--check", "-q"}).status, 1);
}

// On a terminal, a quiet run that meets a fatal error shows no report and asks for no key: only
// the diagnostic line (standard error is the terminal too) appears, and the run ends at once.
TEST(Quiet, OnATerminalAFatalErrorShowsOnlyItsLineAndWaitsForNoKey) {
  TempDir bad;
  WriteFile(bad / "BOX.ML", kLate + Entry("E5/01/01", "00:00:00", "x"));
  TempDir empty;
  const struct {
    const TempDir& dir;
    int status;
    std::string line;
  } cases[] = {
      {bad, 6, "mbxorder: BOX.ML: entry 2 (line 4, position " + std::to_string(kLate.size() + 1) + ")" +
                   ": date \"E5/01/01\": out of range (error 6)\r\n"},
      {empty, 64, "mbxorder: " + std::filesystem::canonical(empty.path()).string() + ": no mail file (*.ml) here (error 64)\r\n"},
  };
  for (const auto& c : cases) {
    const auto run = testing::RunOnTerminal(c.dir.path(), {"-q"}, std::chrono::seconds(10));
    ASSERT_TRUE(run.ended) << c.line << ": it waited; the terminal showed " << run.shown;
    EXPECT_EQ(run.status, c.status);
    EXPECT_EQ(run.shown, c.line);
  }
}

// -k lists its errors and goes on: on a terminal it asks for no key either, and its report shows.
TEST(KeepGoing, OnATerminalAFatalErrorWaitsForNoKey) {
  TempDir bad;
  WriteFile(bad / "BOX.ML", kLate + Entry("E5/01/01", "00:00:00", "x"));
  const auto run = testing::RunOnTerminal(bad.path(), {"-k"}, std::chrono::seconds(5));
  ASSERT_TRUE(run.ended) << "it waited; the terminal showed " << run.shown;
  EXPECT_EQ(run.status, 6);
  EXPECT_NE(run.shown.find("(ERR=6)"), std::string::npos) << run.shown;
}

// The one line on standard error for each kind of failure.
TEST(Diagnostics, EveryFatalErrorSaysWhereAndWhyOnStandardError) {
  const std::string long_tail = Entry("98/01/01", "00:00:00", "x", {"body"}, std::string(30, 'T'));
  const struct {
    const char* name;
    std::function<void(const TempDir&)> arrange;
    int status;
    std::string line;
  } cases[] = {
      {"missing file", [](const TempDir& d) { symlink("gone.ml", (d / "BOX.ML").c_str()); }, 53,
       "mbxorder: BOX.ML: cannot open BOX.ML: No such file or directory (error 53)\n"},
      {"read-only", [](const TempDir& d) {
         WriteFile(d / "BOX.ML", kLate + kEarly);
         chmod((d / "BOX.ML").c_str(), 0444);
       }, 75, "mbxorder: BOX.ML: the mail file has no write permission (error 75)\n"},
      {"bad date", [](const TempDir& d) { WriteFile(d / "BOX.ML", kLate + Entry("E5/01/01", "00:00:00", "x")); }, 6,
       "mbxorder: BOX.ML: entry 2 (line 4, position " + std::to_string(kLate.size() + 1) + ")" +
           ": date \"E5/01/01\": out of range (error 6)\n"},
      {"long tail field", [&](const TempDir& d) { WriteFile(d / "BOX.ML", long_tail); }, 5,
       "mbxorder: BOX.ML: header line at position 1: sender field of 30 bytes, at most 28 fit (error 5)\n"},
      {"lines ending in LF alone", [](const TempDir& d) {
         std::string text = testing::Header("98/01/01", "00:00:00") + "\nSubject:      s\n";
         for (int i = 0; i < 200; ++i) text += "a line of the body\n";
         WriteFile(d / "BOX.ML", text);
       }, 5,
       // The whole text is one line: 3,861 bytes, of which the tail field is all from column 53.
       "mbxorder: BOX.ML: header line at position 1: sender field of 3,809 bytes, at most 28 fit; the file has no "
       "CR bytes: its lines end in LF alone, which this format does not allow (error 5)\n"},
  };
  for (const auto& c : cases) {
    TempDir dir;
    c.arrange(dir);
    const auto result = RunProgram(dir.path());
    EXPECT_EQ(result.status, c.status) << c.name;
    EXPECT_EQ(result.errors, c.line) << c.name;
  }

  // A lock held by another process.
  TempDir locked;
  WriteFile(locked / "BOX.ML", kLate + kEarly);
  const int fd = open((locked / "BOX.ML").c_str(), O_RDONLY);
  ASSERT_EQ(flock(fd, LOCK_EX), 0);
  const auto result = RunProgram(locked.path());
  close(fd);
  EXPECT_EQ(result.status, 70);
  EXPECT_EQ(result.errors, "mbxorder: BOX.ML: locked by another process; the next run tries again (error 70)\n");

  // A full disk (a file-size limit below the title index's size), for a text in order: the index
  // update writes its records.
  TempDir full;
  std::string big;
  for (int i = 0; i < 2000; ++i) big += Entry("90/01/01", "00:00:00", std::to_string(i));
  WriteFile(full / "BOX.ML", big);
  char errors[] = "/tmp/mbxfull.XXXXXX";
  const int errors_fd = mkstemp(errors);
  const pid_t pid = fork();
  if (pid == 0) {
    signal(SIGXFSZ, SIG_IGN);
    struct rlimit limit = {big.size() / 2, big.size() / 2};
    setrlimit(RLIMIT_FSIZE, &limit);
    if (chdir(full.path().c_str()) != 0) _exit(120);
    if (!freopen("/dev/null", "w", stdout)) _exit(122);
    dup2(errors_fd, 2);
    execl(MBXORDER_BINARY, MBXORDER_BINARY, static_cast<char*>(nullptr));
    _exit(121);
  }
  int wait_status = 0;
  waitpid(pid, &wait_status, 0);
  close(errors_fd);
  EXPECT_EQ(WEXITSTATUS(wait_status), 61);
  EXPECT_EQ(ReadFile(errors), "mbxorder: BOX.ML: cannot write to BOX.t$$: File too large (error 61)\n");
  unlink(errors);
  EXPECT_EQ(ReadFile(full / "BOX.ML"), big);
}

TEST(Directories, EachIsTreatedAsARunStartedInIt) {
  TempDir top;
  ASSERT_EQ(mkdir((top / "one").c_str(), 0755), 0);
  ASSERT_EQ(mkdir((top / "two").c_str(), 0755), 0);
  WriteFile(top / "one/A.ML", kLate + kEarly);
  WriteFile(top / "two/B.ML", kLate + kEarly);
  const auto result = RunProgram(top.path(), {"--progress", "one", top / "two"});
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(ReadFile(top / "one/A.ML"), kEarly + kLate);
  EXPECT_EQ(ReadFile(top / "two/B.ML"), kEarly + kLate);
  EXPECT_EQ(DirectoryNames(top / "one"), (std::vector<std::string>{"A.ML", "A.t$$", "A.v$$"}));
  EXPECT_EQ(DirectoryNames(top.path()), (std::vector<std::string>{"one", "two"}));
  // The screen names the mail files as a run started in their directory does.
  EXPECT_NE(result.output.find("A.ML 2 \r\n"), std::string::npos);
  EXPECT_EQ(result.output.find("one/A.ML"), std::string::npos);

  // A fatal error ends the run: the directories after it are not handled, and the diagnostic
  // names the mail file with its directory.
  WriteFile(top / "one/A.ML", kLate + Entry("E5/01/01", "00:00:00", "bad"));
  WriteFile(top / "two/B.ML", kLate + kEarly);
  const auto failed = RunProgram(top.path(), {"one", "two"});
  EXPECT_EQ(failed.status, 6);
  EXPECT_EQ(ReadFile(top / "two/B.ML"), kLate + kEarly);
  EXPECT_TRUE(failed.errors.starts_with("mbxorder: one/A.ML: entry 2 (line 4, position")) << failed.errors;
}

// A directory whose path is longer than PATH_MAX, reached one step at a time as a shell's cd
// reaches it: a run in it, or given ".", or the mail file's name, treats it like any other.
TEST(Directories, ADirectoryDeeperThanPathMaxIsTreatedLikeAnyOther) {
  TempDir top;
  const std::string step(200, 'd');
  constexpr int kSteps = 25;  // over 5,000 bytes of path
  static_assert(kSteps * 201 > PATH_MAX);
  int deep = open(top.path().c_str(), O_RDONLY | O_DIRECTORY);
  for (int i = 0; i < kSteps; ++i) {
    ASSERT_EQ(mkdirat(deep, step.c_str(), 0755), 0);
    const int next = openat(deep, step.c_str(), O_RDONLY | O_DIRECTORY);
    close(deep);
    deep = next;
    ASSERT_GE(deep, 0);
  }
  const auto write = [&](const std::string& bytes) {
    const int fd = openat(deep, "INBOX.ML", O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_EQ(::write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    close(fd);
  };
  const auto read = [&] {
    const int fd = openat(deep, "INBOX.ML", O_RDONLY);
    std::string bytes(4096, '\0');
    bytes.resize(static_cast<std::size_t>(std::max<ssize_t>(0, ::read(fd, bytes.data(), bytes.size()))));
    close(fd);
    return bytes;
  };
  for (const std::vector<std::string>& arguments :
       {std::vector<std::string>{}, std::vector<std::string>{"."}, std::vector<std::string>{"INBOX.ML"}}) {
    const std::string shown = arguments.empty() ? "(none)" : arguments[0];
    write(kLate + kEarly);
    const pid_t pid = fork();
    if (pid == 0) {
      if (chdir(top.path().c_str()) != 0) _exit(120);
      for (int i = 0; i < kSteps; ++i) {
        if (chdir(step.c_str()) != 0) _exit(120);
      }
      const int null_fd = open("/dev/null", O_RDWR);
      dup2(null_fd, 0), dup2(null_fd, 1), dup2(null_fd, 2);
      std::vector<char*> argv = {const_cast<char*>(MBXORDER_BINARY)};
      for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
      argv.push_back(nullptr);
      execv(MBXORDER_BINARY, argv.data());
      _exit(121);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << shown << ": status " << status;
    EXPECT_EQ(read(), kEarly + kLate) << shown;
    EXPECT_EQ(faccessat(deep, "INBOX.v$$", F_OK, 0), 0) << shown;
  }
  close(deep);
  // std::filesystem cannot remove what it cannot name; rm walks the tree relative to each level.
  EXPECT_EQ(std::system(("rm -rf '" + top.path() + "/" + step + "'").c_str()), 0);
}

// The progress text goes to a terminal; a standard output that is a pipe, a file or the null
// device gets it only with --progress, and then every row as the DOS program wrote it. A fatal
// error's report is written either way.
TEST(Progress, OnlyATerminalGetsTheProgressTextUnlessAsked) {
  TempDir dir;
  const auto shell = [&](const std::string& arguments, const std::string& to) {
    WriteFile(dir / "BOX.ML", kLate + kEarly);
    const std::string command = "cd '" + dir.path() + "' && '" MBXORDER_BINARY "' " + arguments + " > " + to +
                                " 2>/dev/null < /dev/null";
    return std::system(command.c_str());
  };
  WriteFile(dir / "BOX.ML", kLate + kEarly);
  const auto piped = RunProgram(dir.path());
  EXPECT_EQ(piped.status, 0);
  EXPECT_EQ(piped.output, "");
  EXPECT_EQ(ReadFile(dir / "BOX.ML"), kEarly + kLate);
  WriteFile(dir / "BOX.ML", kLate + kEarly);
  const auto asked = RunProgram(dir.path(), {"--progress"});
  EXPECT_EQ(asked.status, 0);
  EXPECT_NE(asked.output.find("BOX.ML 2 \r\n"), std::string::npos) << asked.output;
  EXPECT_TRUE(asked.output.ends_with("\r\n"));

  const std::string file = dir.path() + ".out";
  EXPECT_EQ(shell("", "'" + file + "'"), 0);
  EXPECT_EQ(ReadFile(file), "");
  EXPECT_EQ(shell("--progress", "'" + file + "'"), 0);
  EXPECT_EQ(ReadFile(file), asked.output);
  std::remove(file.c_str());
  for (const char* arguments : {"", "--progress"}) {
    EXPECT_EQ(shell(arguments, "/dev/null"), 0) << arguments;
    EXPECT_EQ(ReadFile(dir / "BOX.ML"), kEarly + kLate) << arguments;
  }

  // A fatal error: the report alone, as the end of the progress text has it.
  WriteFile(dir / "BOX.ML", kLate + Entry("E5/01/01", "00:00:00", "bad"));
  const auto failed = RunProgram(dir.path());
  EXPECT_EQ(failed.status, 6);
  EXPECT_TRUE(failed.output.starts_with("\r\n")) << failed.output;
  EXPECT_TRUE(failed.output.ends_with("(ERR=6)\r\nmodule=S_DATE   at address 6835:0017\r\n")) << failed.output;
  const auto failed_loud = RunProgram(dir.path(), {"--progress"});
  EXPECT_TRUE(failed_loud.output.size() > failed.output.size() && failed_loud.output.ends_with(failed.output));
}

// More entries than the index format counts: the line says so and what still reads the file.
TEST(Diagnostics, MoreEntriesThanTheIndexHoldsSayWhatStillReadsThem) {
  TempDir dir;
  std::string text;
  for (int i = 0; i < 32768; ++i) text += "MAIL          (\r\nSubject\r\n";
  WriteFile(dir / "BIG.ML", text);
  const auto run = RunProgram(dir.path(), {"-q"});
  EXPECT_EQ(run.status, 63);
  EXPECT_EQ(run.errors, "mbxorder: BIG.ML: more than 32,767 entries, the most the index format holds; --list and "
                        "--export still read the file (error 63)\n");
  EXPECT_EQ(ReadFile(dir / "BIG.ML"), text);
  const auto listed = RunProgram(dir.path(), {"--list"});
  EXPECT_EQ(listed.status, 0) << listed.errors;
  EXPECT_NE(listed.output.find("\n32768 "), std::string::npos);
}

// A refused command line says why in one line, points to --help, and touches nothing.
TEST(Options, ARefusalIsOneLineWithTheNameQuotedAndAPointerToHelp) {
  TempDir dir;
  WriteFile(dir / "BOX.ML", kLate + kEarly);
  WriteFile(dir / "notes.txt", "notes");
  ASSERT_EQ(mkdir((dir / "Old Mail").c_str(), 0755), 0);
  const struct {
    std::vector<std::string> arguments;
    std::string line;
  } cases[] = {
      {{"--bogus"}, "unknown option --bogus"},
      {{"-qx"}, "unknown option -x"},
      {{"--quiet=yes"}, "option '--quiet' takes no value"},
      {{"no such dir"}, "cannot access 'no such dir': No such file or directory"},
      {{"Old Mail", "gone"}, "cannot access gone: No such file or directory"},
      {{"-q", "-", "--bogus"}, "unknown option --bogus"},  // options first, then names
      {{"--bogus", "-x", "--quiet=1"}, "unknown option --bogus"},  // the first refusal is named
      {{"--wait=abc"}, "--wait takes a whole number of seconds, not abc"},
      {{"--wait="}, "--wait takes a whole number of seconds, not ''"},
      // The number only after "=": a number after a bare --wait that names nothing says so.
      {{"--wait", "10"}, "cannot access 10: No such file or directory; to wait 10 seconds, write --wait=10"},
      {{"--wait", "Old Mail", "10"}, "cannot access 10: No such file or directory"},
      {{"-kv", "--keep-going=1"}, "option '--keep-going' takes no value"},
      {{"notes.txt"}, "notes.txt: not a directory or a mail file (*.ml)"},
  };
  for (const auto& c : cases) {
    const auto result = RunProgram(dir.path(), c.arguments);
    EXPECT_EQ(result.status, 2) << c.line;
    EXPECT_EQ(result.output, "") << c.line;
    EXPECT_EQ(result.errors, "mbxorder: " + c.line + "\nTry 'mbxorder --help'.\n");
    EXPECT_EQ(ReadFile(dir / "BOX.ML"), kLate + kEarly) << c.line;
  }
}

TEST(Options, ArgumentsNeverStartARun) {
  TempDir dir;
  WriteFile(dir / "BOX.ML", Entry("99/01/01", "00:00:00", "x") + Entry("90/01/01", "00:00:00", "y"));
  WriteFile(dir / "notes.txt", "notes");
  const auto before = testing::DirectoryFiles(dir.path());
  const std::string help = RunProgram(dir.path(), {"--help"}).output;
  struct Case {
    std::vector<std::string> arguments;
    int status;
    std::string output;
  };
  const Case cases[] = {
      {{"--help"}, 0, help},
      {{"-h"}, 0, help},
      {{"--version"}, 0, "mbxorder " MBX_VERSION_TEXT "\n"},
      {{"-x"}, 2, ""},
      {{"notes.txt"}, 2, ""},           // neither a directory nor a mail file
      {{"BOX.ML", "notes.txt"}, 2, ""},  // refused before the first is touched
      {{"no-such-directory"}, 2, ""},
      {{".", "no-such-directory"}, 2, ""},  // refused before the first is touched
      {{"-q", "--bogus"}, 2, ""},
      {{"--HELP"}, 2, ""},
      {{"-help"}, 0, help},  // -h bundled with unknown letters: -h wins
      // --help and --version win over every other argument, the first of them over the other.
      {{"-h", "BOX.ML"}, 0, help},
      {{"--help", "--version"}, 0, help},
      {{"--version", "--help"}, 0, "mbxorder " MBX_VERSION_TEXT "\n"},
      {{"--quiet", "--help"}, 0, help},
      {{"--bogus", "no-such-directory", "--help"}, 0, help},
      {{"-qh"}, 0, help},
      {{"--", "--help"}, 2, ""},  // after "--" it is a name
  };
  for (const Case& c : cases) {
    const auto result = RunProgram(dir.path(), c.arguments);
    EXPECT_EQ(result.status, c.status) << c.arguments[0];
    EXPECT_EQ(result.output, c.output) << c.arguments[0];
    EXPECT_EQ(testing::DirectoryFiles(dir.path()), before) << c.arguments[0];
  }
}

// The help is the short form of the manual page: every option it names is described there.
TEST(Options, TheHelpFitsEightyColumns) {
  TempDir dir;
  std::istringstream help(RunProgram(dir.path(), {"--help"}).output);
  int lines = 0;
  for (std::string line; std::getline(help, line); ++lines) EXPECT_LE(line.size(), 80u) << line;
  EXPECT_GT(lines, 30);
}

// The bash completion, as bash runs it: options, the --export= forms, and mail files and
// directories for arguments.
TEST(Completion, BashCompletesOptionsExportFormsAndMailFiles) {
  if (std::system("bash --version > /dev/null 2>&1") != 0) GTEST_SKIP() << "bash is not installed";
  TempDir dir;
  WriteFile(dir / "INBOX.ML", kLate);
  WriteFile(dir / "Old Mail.ml", kLate);
  WriteFile(dir / "notes.txt", "x");
  ASSERT_EQ(mkdir((dir / "box").c_str(), 0755), 0);
  const auto complete = [&](const std::string& word) {
    const std::string script = dir.path() + ".complete.sh";
    WriteFile(script, "source '" MBX_SOURCE_DIR "/completions/mbxorder.bash'\ncd '" + dir.path() +
                          "'\nCOMP_WORDS=(mbxorder '" + word + "'); COMP_CWORD=1; _mbxorder\n"
                          "printf '%s\\n' \"${COMPREPLY[@]}\"\n");
    FILE* pipe = popen(("bash --norc --noprofile '" + script + "' 2>/dev/null").c_str(), "r");
    std::set<std::string> words;
    char line[256];
    while (pipe && std::fgets(line, sizeof line, pipe)) {
      std::string text = line;
      if (!text.empty() && text.back() == '\n') text.pop_back();
      if (!text.empty()) words.insert(text);
    }
    if (pipe) pclose(pipe);
    std::remove(script.c_str());
    return words;
  };
  EXPECT_EQ(complete("--exp"), (std::set<std::string>{"--export=mbox", "--export=maildir", "--export=html"}));
  EXPECT_EQ(complete("--export=ma"), (std::set<std::string>{"--export=maildir"}));
  EXPECT_EQ(complete("--export=h"), (std::set<std::string>{"--export=html"}));
  EXPECT_EQ(complete("--pro"), (std::set<std::string>{"--progress"}));
  EXPECT_EQ(complete(""), (std::set<std::string>{"INBOX.ML", "Old Mail.ml", "box"}));
  EXPECT_EQ(complete("I"), (std::set<std::string>{"INBOX.ML"}));
}

TEST(Options, EveryOptionTheHelpNamesIsInTheManualPage) {
  TempDir dir;
  const std::string help = RunProgram(dir.path(), {"--help"}).output;
  EXPECT_TRUE(help.starts_with("usage: mbxorder ")) << help;
  std::string manual = ReadFile(std::string(MBX_SOURCE_DIR) + "/docs/mbxorder.1");
  // The manual names the project's version, which --version prints.
  EXPECT_NE(manual.substr(0, manual.find('\n')).find("\"mbxorder " MBX_VERSION "\""), std::string::npos);
  for (std::size_t at; (at = manual.find("\\-")) != std::string::npos;) manual.replace(at, 2, "-");
  const std::regex option(R"((?:^|[\s,\[])(--?[a-z][a-z-]*))");
  std::set<std::string> named;
  for (auto it = std::sregex_iterator(help.begin(), help.end(), option); it != std::sregex_iterator(); ++it) {
    named.insert((*it)[1].str());
  }
  EXPECT_GE(named.size(), 8u) << help;
  for (const std::string& name : named) EXPECT_NE(manual.find(name), std::string::npos) << name << " in the help";
}

TEST(Options, HelpAndVersionThatCannotBeWrittenEndWithStatusTwo) {
  TempDir dir;
  for (const char* argument : {"--help", "-h", "--version"}) {
    for (const auto& [redirection, status] : {std::pair{"> /dev/null", 0}, std::pair{"> /dev/full", 2},
                                              std::pair{">&-", 2}}) {
      const std::string command = "cd '" + dir.path() + "' && '" + MBXORDER_BINARY + "' " + argument + " " +
                                  redirection + " 2> /dev/null";
      const int wait_status = std::system(command.c_str());
      ASSERT_TRUE(WIFEXITED(wait_status)) << command;
      EXPECT_EQ(WEXITSTATUS(wait_status), status) << command;
    }
  }
  EXPECT_TRUE(DirectoryNames(dir.path()).empty());
}

// Every name ending in .ml is a mail file, blanks and further dots included, with companions
// named after everything before its last dot.
TEST(Discovery, NamesWithBlanksAndDotsAreMailFilesWithCompanionsOfTheirOwn) {
  TempDir dir;
  const std::vector<std::string> names = {"Old Mail.ML", "inbox.2020.ml", "inbox.ML"};
  for (const std::string& name : names) WriteFile(dir / name, kLate + kEarly);
  const auto result = RunProgram(dir.path(), {"--progress"});
  EXPECT_EQ(result.status, 0) << result.errors;
  for (const std::string& name : names) EXPECT_EQ(ReadFile(dir / name), kEarly + kLate) << name;
  EXPECT_EQ(DirectoryNames(dir.path()),
            (std::vector<std::string>{"Old Mail.ML", "Old Mail.t$$", "Old Mail.v$$", "inbox.2020.ml", "inbox.2020.t$$",
                                      "inbox.2020.v$$", "inbox.ML", "inbox.t$$", "inbox.v$$"}));
  // The sort heading names the file as listed, blanks included.
  EXPECT_NE(result.output.find("Old Mail.ML 2 \r\n"), std::string::npos);
  EXPECT_EQ(RunProgram(dir.path(), {"--check"}).output.find("would change"), std::string::npos);
}

// Two mail files whose bases are spelled exactly alike would share every companion file: the run
// stops with 58 before it changes anything in that directory.
TEST(Discovery, TwoMailFilesWithOneBaseStopTheRunBeforeAnythingChanges) {
  TempDir dir;
  WriteFile(dir / "a.ml", kLate + kEarly);
  WriteFile(dir / "a.ML", kLate + kEarly);
  WriteFile(dir / "B.ML", kLate + kEarly);
  const auto before = Snapshot(dir.path());
  const auto result = RunProgram(dir.path());
  EXPECT_EQ(result.status, 58);
  EXPECT_TRUE(Snapshot(dir.path()) == before);
  // The line names the directory: the working directory, in full.
  const std::string where = "mbxorder: " + std::filesystem::canonical(dir.path()).string() + ": ";
  const bool listed_first = result.errors.starts_with(where + "a.ml and a.ML");
  EXPECT_EQ(result.errors, where + (listed_first ? "a.ml and a.ML" : "a.ML and a.ml") +
                               " have the same base name and would share their index, rewrite and redo files "
                               "(error 58)\n");
  // a.ml beside A.ML is no such pair: each has companions of its own.
  ASSERT_EQ(rename((dir / "a.ML").c_str(), (dir / "A.ML").c_str()), 0);
  EXPECT_EQ(RunProgram(dir.path()).status, 0);
  for (const char* name : {"a.v$$", "A.v$$", "B.v$$"}) EXPECT_EQ(ReadFile(dir / name).size(), 8u) << name;
}

// A directory without a mail file says so, named as it was given.
TEST(Discovery, ADirectoryWithoutAMailFileSaysSo) {
  TempDir top;
  ASSERT_EQ(mkdir((top / "empty dir").c_str(), 0755), 0);
  WriteFile(top / "empty dir/notes.txt", "x");
  WriteFile(top / "empty dir/.hidden.ml", kLate);
  const auto named = RunProgram(top.path(), {"empty dir"});
  EXPECT_EQ(named.status, 64);
  EXPECT_EQ(named.errors, "mbxorder: 'empty dir': no mail file (*.ml) here (error 64)\n");
  // Started in it, the line says which directory "here" is: the working directory, in full.
  const auto here = RunProgram(top / "empty dir");
  EXPECT_EQ(here.status, 64);
  EXPECT_EQ(here.errors, "mbxorder: " + QuotedName(std::filesystem::canonical(top / "empty dir").string()) +
                             ": no mail file (*.ml) here (error 64)\n");
  const auto listed = RunProgram(top / "empty dir", {"--list"});
  EXPECT_EQ(listed.status, 64);
  EXPECT_EQ(listed.errors, here.errors);
  EXPECT_EQ(ReadFile(top / "empty dir/.hidden.ml"), kLate);
}

// A mail file named is treated alone, named in messages as given; directories and files mix,
// handled in the order given.
TEST(NamedFiles, OnlyTheMailFileNamedIsTreated) {
  TempDir top;
  ASSERT_EQ(mkdir((top / "sub").c_str(), 0755), 0);
  for (const char* name : {"A.ML", "B.ML", ".hidden.ml", "sub/C.ML", "sub/D.ML", "a.ml", "a.ML"}) {
    WriteFile(top / name, kLate + kEarly);
  }
  const struct {
    std::vector<std::string> arguments;
    int status;
    std::vector<std::string> sorted;  // the mail files that were treated
    std::string errors;
  } cases[] = {
      {{"-v", "A.ML"}, 0, {"A.ML"}, "A.ML: 2 entries, 2 moved, rewritten, "},
      {{"-v", "sub/D.ML", "B.ML"}, 0, {"sub/D.ML", "B.ML"}, "sub/D.ML: 2 entries, 2 moved, rewritten, "},
      {{"-v", top / "sub/C.ML", "sub"}, 0, {"sub/C.ML", "sub/D.ML"}, top / "sub/C.ML: 2 entries, 2 moved, "},
      {{".hidden.ml"}, 0, {".hidden.ml"}, ""},  // not listed, but treated when named
      // Beside the pair a.ml and a.ML, A.ML is treated; either of the pair stops with 58.
      {{"a.ml"}, 58, {}, "mbxorder: "},
  };
  for (const auto& c : cases) {
    for (const char* name : {"A.ML", "B.ML", ".hidden.ml", "sub/C.ML", "sub/D.ML", "a.ml", "a.ML"}) {
      WriteFile(top / name, kLate + kEarly);
    }
    const auto result = RunProgram(top.path(), c.arguments);
    const std::string name = c.arguments.back();
    EXPECT_EQ(result.status, c.status) << name << ": " << result.errors;
    EXPECT_TRUE(result.errors.starts_with(c.errors)) << name << ": " << result.errors;
    for (const char* mail : {"A.ML", "B.ML", ".hidden.ml", "sub/C.ML", "sub/D.ML", "a.ml", "a.ML"}) {
      const bool treated = std::find(c.sorted.begin(), c.sorted.end(), mail) != c.sorted.end();
      EXPECT_EQ(ReadFile(top / mail), treated ? kEarly + kLate : kLate + kEarly) << name << ": " << mail;
    }
  }
  // The one named is a mail file only by its name.
  EXPECT_EQ(RunProgram(top.path(), {"sub/C.ML/"}).status, 2);
  WriteFile(top / "star*.ml", kLate);
  EXPECT_EQ(RunProgram(top.path(), {"star*.ml"}).status, 2);
}

// A mail file with a second name (a hard link) is never rewritten, through either name, sorted or
// not: 75, its text as it was, its indexes built as for a read-only mail file, and a line saying
// how to give it a name of its own, after which it is sorted.
TEST(HardLinks, AMailFileWithTwoNamesIsIndexedButNotRewritten) {
  TempDir top;
  for (const char* name : {"d1", "d2"}) ASSERT_EQ(mkdir((top / name).c_str(), 0755), 0);
  WriteFile(top / "d1/B.ml", kLate + kEarly);
  ASSERT_EQ(link((top / "d1/B.ml").c_str(), (top / "d2/B.ml").c_str()), 0);
  const std::string refusal =
      "the mail file has 2 names (hard links) and is not rewritten; give it a name of its own first: "
      "cp -p B.ml B.ml.tmp && mv B.ml.tmp B.ml (error 75)\n";
  for (const char* directory : {"d1", "d2"}) {
    const auto result = RunProgram(top / directory);
    EXPECT_EQ(result.status, 75) << directory;
    EXPECT_EQ(result.errors, "mbxorder: B.ml: " + refusal) << directory;
    EXPECT_EQ(ReadFile(top / "d1/B.ml"), kLate + kEarly) << directory;
    EXPECT_EQ(testing::StatOf(top / "d1/B.ml").st_nlink, 2u);
    EXPECT_EQ(ReadFile(top / (std::string(directory) + "/B.v$$")).size(), 8u) << directory;
    EXPECT_FALSE(testing::Exists(top / (std::string(directory) + "/B.ml_"))) << directory;
    EXPECT_FALSE(testing::Exists(top / (std::string(directory) + "/B.ml="))) << directory;
  }
  // Already in date order, it is refused alike, so that a script sees one outcome.
  WriteFile(top / "d1/B.ml", kEarly + kLate);
  EXPECT_EQ(RunProgram(top / "d2").status, 75);
  EXPECT_EQ(RunProgram(top.path(), {"--check", "d1"}).status, 75);
  WriteFile(top / "d1/B.ml", kLate + kEarly);
  // The recipe the line gives, then a run: sorted through d1, the other name keeps the old text.
  ASSERT_EQ(std::system(("cd '" + (top / "d1") + "' && cp -p B.ml B.ml.tmp && mv B.ml.tmp B.ml").c_str()), 0);
  EXPECT_EQ(RunProgram(top / "d1").status, 0);
  EXPECT_EQ(ReadFile(top / "d1/B.ml"), kEarly + kLate);
  EXPECT_EQ(ReadFile(top / "d2/B.ml"), kLate + kEarly);
}

// With -k a fatal error in one mail file or directory is reported and the run goes on; the exit
// status is the first fatal error's number.
TEST(KeepGoing, AFailingMailFileOrDirectoryDoesNotStopTheRest) {
  TempDir top;
  for (const char* name : {"one", "locked", "read-only", "empty", "pair", "two"}) {
    ASSERT_EQ(mkdir((top / name).c_str(), 0755), 0);
  }
  for (const char* name : {"one/A.ML", "locked/L.ML", "locked/M.ML", "read-only/R.ML", "read-only/S.ML", "pair/a.ml",
                           "pair/a.ML", "pair/P.ML", "two/B.ML"}) {
    WriteFile(top / name, kLate + kEarly);
  }
  chmod((top / "read-only/R.ML").c_str(), 0444);
  const int fd = open((top / "locked/L.ML").c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_EQ(flock(fd, LOCK_EX), 0);
  const std::vector<std::string> directories = {"one", "locked", "read-only", "empty", "pair", "two"};
  for (const std::string option : {"-k", "--keep-going", "-qk"}) {
    std::vector<std::string> arguments = {option};
    arguments.insert(arguments.end(), directories.begin(), directories.end());
    const auto result = RunProgram(top.path(), arguments);
    EXPECT_EQ(result.status, 70) << option;
    for (const char* name : {"one/A.ML", "locked/M.ML", "read-only/S.ML", "pair/P.ML", "two/B.ML"}) {
      EXPECT_EQ(ReadFile(top / name), kEarly + kLate) << option << ": " << name;
      WriteFile(top / name, kLate + kEarly);
    }
    for (const char* name : {"locked/L.ML", "read-only/R.ML", "pair/a.ml", "pair/a.ML"}) {
      EXPECT_EQ(ReadFile(top / name), kLate + kEarly) << option << ": " << name;
    }
    EXPECT_FALSE(testing::Exists(top / "pair/a.v$$"));
    // One line for each error, in the order met; each report on standard output (unless -q).
    std::vector<std::string> lines;
    std::istringstream in(result.errors);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    ASSERT_EQ(lines.size(), 4u) << result.errors;
    EXPECT_EQ(lines[0], "mbxorder: locked/L.ML: locked by another process; the next run tries again (error 70)");
    EXPECT_EQ(lines[1], "mbxorder: read-only/R.ML: the mail file has no write permission (error 75)");
    EXPECT_EQ(lines[2], "mbxorder: empty: no mail file (*.ml) here (error 64)");
    EXPECT_TRUE(lines[3].starts_with("mbxorder: pair: a.")) << lines[3];
    EXPECT_TRUE(lines[3].ends_with("(error 58)")) << lines[3];
    std::size_t reports = 0;
    for (std::size_t at = result.output.find("(ERR="); at != std::string::npos; at = result.output.find("(ERR=", at + 1)) {
      ++reports;
    }
    EXPECT_EQ(reports, option == "-qk" ? 0u : 4u) << option;
  }
  // With --check: the first fatal error's number, though other files would change.
  EXPECT_EQ(RunProgram(top.path(), {"--check", "-k", "one", "locked"}).status, 70);
  EXPECT_EQ(RunProgram(top.path(), {"--check", "-k", "one"}).status, 1);
  close(fd);
}

// --wait waits for a lock held by another process, up to the time given; -v says that it waits.
TEST(Wait, ALockIsWaitedForUpToTheTimeGiven) {
  TempDir dir;
  WriteFile(dir / "BOX.ML", kLate + kEarly);
  const struct {
    std::vector<std::string> arguments;
    int release_after_ms;  // -1: never
    int status;
    double at_least_s, below_s;
  } cases[] = {
      {{"--wait=10", "-v"}, 1000, 0, 0.9, 8.0},
      {{"--wait=1", "-v"}, -1, 70, 0.9, 5.0},
      {{"--wait=0"}, -1, 70, 0.0, 1.0},
      {{}, -1, 70, 0.0, 1.0},
  };
  for (const auto& c : cases) {
    const std::string name = c.arguments.empty() ? "no --wait" : c.arguments[0];
    WriteFile(dir / "BOX.ML", kLate + kEarly);
    // Not inherited by the program: only this process holds the lock.
    const int fd = open((dir / "BOX.ML").c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_EQ(flock(fd, LOCK_EX), 0);
    std::thread release;
    if (c.release_after_ms >= 0) {
      release = std::thread([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(c.release_after_ms));
        close(fd);
      });
    }
    const auto start = std::chrono::steady_clock::now();
    const auto result = RunProgram(dir.path(), c.arguments);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (release.joinable()) {
      release.join();
    } else {
      close(fd);
    }
    EXPECT_EQ(result.status, c.status) << name;
    EXPECT_GE(seconds, c.at_least_s) << name;
    EXPECT_LT(seconds, c.below_s) << name;
    EXPECT_EQ(ReadFile(dir / "BOX.ML"), c.status == 0 ? kEarly + kLate : kLate + kEarly) << name;
    const bool verbose = c.arguments.size() > 1;
    EXPECT_EQ(result.errors.starts_with("BOX.ML: waiting for the lock\n"), verbose) << name << ": " << result.errors;
    // The line says how long it waited, and what happens next.
    if (c.status == 70) {
      const std::string waited = name == "--wait=1" ? "; waited 1 s" : "";
      EXPECT_TRUE(result.errors.ends_with("mbxorder: BOX.ML: locked by another process" + waited +
                                          "; the next run tries again (error 70)\n"))
          << name << ": " << result.errors;
    }
  }
}

// -v writes one line per mail file on standard error and leaves standard output as it was; on the
// terminal the screen is drawn on, its lines come after the final screen.
TEST(Verbose, OneLinePerMailFileAfterTheScreen) {
  const std::regex line_form("([A-Z]+\\.ML): 2 entries, (0|2) moved, (rewritten|unchanged), [0-9]+\\.[0-9]{2} s");
  TempDir plain, verbose;
  for (const TempDir* dir : {&plain, &verbose}) {
    WriteFile(*dir / "ONE.ML", kLate + kEarly);
    WriteFile(*dir / "TWO.ML", kEarly + kLate);
  }
  const auto without = RunProgram(plain.path());
  const auto with = RunProgram(verbose.path(), {"-v"});
  EXPECT_EQ(with.status, 0);
  EXPECT_EQ(with.output, without.output);
  std::vector<std::string> lines;
  std::istringstream in(with.errors);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  ASSERT_EQ(lines.size(), 2u) << with.errors;
  for (const std::string& line : lines) {
    std::smatch parts;
    ASSERT_TRUE(std::regex_match(line, parts, line_form)) << line;
    const bool out_of_order = parts[1] == "ONE.ML";
    EXPECT_EQ(parts[2], out_of_order ? "2" : "0") << line;
    EXPECT_EQ(parts[3], out_of_order ? "rewritten" : "unchanged") << line;
  }
  // -qv: no screen, the lines all the same.
  WriteFile(verbose / "ONE.ML", kLate + kEarly);
  const auto quiet = RunProgram(verbose.path(), {"-qv"});
  EXPECT_EQ(quiet.output, "");
  EXPECT_EQ(std::count(quiet.errors.begin(), quiet.errors.end(), '\n'), 2);
  // On a terminal, after the final screen (its cursor shown again) and the key prompt's place.
  WriteFile(verbose / "ONE.ML", kLate + kEarly);
  const auto run = testing::RunOnTerminal(verbose.path(), {"-v"});
  ASSERT_TRUE(run.ended);
  EXPECT_EQ(run.status, 0);
  const auto finished = run.shown.rfind("\x1b[?25h");
  ASSERT_NE(finished, std::string::npos) << run.shown;
  std::string after = run.shown.substr(finished + 6);
  EXPECT_EQ(std::count(after.begin(), after.end(), '\n'), 2) << after;
  EXPECT_NE(after.find("ONE.ML: 2 entries, 2 moved, rewritten, "), std::string::npos) << after;
}

// A text the rewrite leaves byte for byte as it is (an LF alone inside a line is an ordinary
// byte) is not "rewritten": -v and --check -v agree, and the file keeps its bytes and its time.
TEST(Verbose, RewrittenOnlyWhenTheMailFilesBytesChange) {
  TempDir dir;
  const std::string text = Entry("90/01/01", "00:00:00", "early", {"a line\nwith an LF inside"}) + kLate;
  WriteFile(dir / "BOX.ML", text);
  ASSERT_EQ(RunProgram(dir.path(), {"-q"}).status, 0);  // the indexes made
  const auto before = Snapshot(dir.path());
  const auto check = RunProgram(dir.path(), {"--check", "-v"});
  const auto run = RunProgram(dir.path(), {"-v"});
  EXPECT_EQ(check.status, 0) << check.output;
  EXPECT_EQ(run.status, 0);
  EXPECT_NE(check.errors.find("BOX.ML: 2 entries, 0 moved, unchanged, "), std::string::npos) << check.errors;
  EXPECT_NE(run.errors.find("BOX.ML: 2 entries, 0 moved, unchanged, "), std::string::npos) << run.errors;
  EXPECT_EQ(ReadFile(dir / "BOX.ML"), text);
  EXPECT_EQ(std::get<1>(Snapshot(dir.path()).at("BOX.ML")), std::get<1>(before.at("BOX.ML")));
  EXPECT_EQ(std::get<2>(Snapshot(dir.path()).at("BOX.ML")), std::get<2>(before.at("BOX.ML")));
}

TEST(Check, SaysWhatARunWouldChangeWritesNothingAndAgreesWithTheRun) {
  const std::string sorted = kEarly + kLate;
  const std::string normalise = "BOX.ML: would change: text the rewrite would normalise (line ends, NUL bytes, a last "
                                "line ending in LF or a header line alone at the end)\n";
  const struct {
    const char* name;
    std::function<void(const TempDir&)> arrange;
    std::string verdict;
  } cases[] = {
      {"sorted and indexed", [&](const TempDir& d) {
         WriteFile(d / "BOX.ML", sorted);
         RunProgram(d.path(), {"-q"});
       }, "BOX.ML: unchanged\n"},
      {"out of order", [&](const TempDir& d) { WriteFile(d / "BOX.ML", kLate + kEarly); },
       "BOX.ML: would change: 2 entries out of date order; index missing\n"},
      {"unindexed", [&](const TempDir& d) { WriteFile(d / "BOX.ML", sorted); }, "BOX.ML: would change: index missing\n"},
      {"new mail appended", [&](const TempDir& d) {
         WriteFile(d / "BOX.ML", sorted);
         RunProgram(d.path(), {"-q"});
         WriteFile(d / "BOX.ML", sorted + Entry("99/12/31", "00:00:00", "new"));
       }, "BOX.ML: would change: index incomplete\n"},
      {"stale index", [&](const TempDir& d) {
         WriteFile(d / "BOX.ML", kEarly + kEarly + kLate);
         RunProgram(d.path(), {"-q"});
         WriteFile(d / "BOX.ML", sorted);
       }, "BOX.ML: would change: index stale\n"},
      {"line ends to normalise", [&](const TempDir& d) {
         std::string text = sorted;
         text.replace(text.find("\r\n"), 2, "\r");
         WriteFile(d / "BOX.ML", text);
         RunProgram(d.path(), {"-q"});
         WriteFile(d / "BOX.ML", text);  // the lone CR becomes CR LF again; the index comes out the same
       }, normalise},
      {"a cut-off mail without its empty subject line", [&](const TempDir& d) {
         // Indexed by a run that stopped before its rewrite: the mail file is read-only.
         WriteFile(d / "BOX.ML", sorted + testing::Header("99/12/31", "00:00:00") + "\r\n");
         chmod((d / "BOX.ML").c_str(), 0444);
         RunProgram(d.path(), {"-q"});
         chmod((d / "BOX.ML").c_str(), 0644);
       }, normalise},
  };
  for (const auto& c : cases) {
    TempDir dir;
    c.arrange(dir);
    const auto before = Snapshot(dir.path());
    const auto check = RunProgram(dir.path(), {"--check"});
    EXPECT_EQ(check.output, c.verdict) << c.name;
    EXPECT_EQ(check.status, c.verdict.ends_with("unchanged\n") ? 0 : 1) << c.name;
    EXPECT_TRUE(Snapshot(dir.path()) == before) << c.name << ": --check changed the directory";
    // A run changes something exactly when --check said so; then --check finds nothing left.
    ASSERT_EQ(RunProgram(dir.path(), {"-q"}).status, 0) << c.name;
    const auto after = Snapshot(dir.path());
    std::map<std::string, std::string> bytes_before, bytes_after;
    for (const auto& [name, file] : before) bytes_before[name] = std::get<0>(file);
    for (const auto& [name, file] : after) bytes_after[name] = std::get<0>(file);
    EXPECT_EQ(bytes_before != bytes_after, check.status == 1) << c.name;
    const auto again = RunProgram(dir.path(), {"--check"});
    EXPECT_EQ(again.status, 0) << c.name << ": " << again.output;
  }
  // A lock held by a run is fatal error 70, as for a run.
  TempDir locked;
  WriteFile(locked / "BOX.ML", sorted);
  const int fd = open((locked / "BOX.ML").c_str(), O_RDONLY);
  ASSERT_EQ(flock(fd, LOCK_EX), 0);
  EXPECT_EQ(RunProgram(locked.path(), {"--check"}).status, 70);
  close(fd);
}

}  // namespace
}  // namespace mbx
