// The version --version prints: the CMake project's, with the commit when built from a git
// checkout (cmake/version_text.cmake makes it at every build).
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <regex>
#include <string>

#include "test_support.h"
#include "tmux.h"  // Capture
#include "version_text.h"

namespace mbx {
namespace {

using testing::Capture;
using testing::ReadFile;
using testing::TempDir;
using testing::WriteFile;

bool HaveGit() { return std::system("git --version > /dev/null 2>&1") == 0; }

// Runs shell commands in `dir`, git committing as a fixed person whatever the machine's
// configuration; their standard output and error.
std::string Shell(const std::string& dir, const std::string& commands) {
  return Capture("cd '" + dir + "' && export GIT_AUTHOR_NAME=t GIT_AUTHOR_EMAIL=t@example.org GIT_COMMITTER_NAME=t "
                 "GIT_COMMITTER_EMAIL=t@example.org && { " + commands + "; } 2>&1");
}

// A git checkout in `dir` with one commit of main.cpp; the commit's short name.
std::string MakeCheckout(const std::string& dir) {
  WriteFile(dir + "/main.cpp", "int main() {}\n");
  Shell(dir, "git init -q . && git add main.cpp && git commit -qm source");
  const std::string commit = Shell(dir, "git rev-parse --short=7 HEAD");
  EXPECT_TRUE(std::regex_match(commit, std::regex("[0-9a-f]{7}\n"))) << commit;
  return commit.substr(0, 7);
}

// What the build's script makes of the source tree `dir`, the text of MBX_VERSION_TEXT.
std::string VersionTextOf(const std::string& dir, const std::string& header) {
  const std::string command = "'" MBX_CMAKE_COMMAND "' -DSOURCE_DIR='" + dir + "' -DVERSION=1.2.3 -DOUTPUT='" + header +
                              "' -P '" MBX_SOURCE_DIR "/cmake/version_text.cmake'";
  EXPECT_EQ(std::system(command.c_str()), 0) << command;
  const std::string text = ReadFile(header);
  const std::smatch match = [&] {
    std::smatch m;
    std::regex_search(text, m, std::regex("#define MBX_VERSION_TEXT \"([^\"]*)\"\n"));
    return m;
  }();
  return match.empty() ? "(no definition in " + text + ")" : match[1].str();
}

TEST(Version, TheTextNamesTheCommitOfTheCheckoutItIsBuiltFrom) {
  if (!HaveGit()) GTEST_SKIP() << "git is not installed";
  struct Case {
    const char* what;
    const char* prepare;  // shell commands run in the source tree, committed as "source" first
    bool commit;          // whether the text names the commit
    bool dirty;
  };
  const Case cases[] = {
      {"a source tree without .git, as a tarball unpacks", "rm -rf .git", false, false},
      {"a clean checkout", "true", true, false},
      {"a tracked file changed", "echo more >> main.cpp", true, true},
      {"a change staged", "echo more >> main.cpp && git add main.cpp", true, true},
      {"a tracked file removed", "rm main.cpp", true, true},
      {"a file touched but unchanged", "touch -d '2030-01-01' main.cpp", true, false},
      {"an untracked file", "echo new > notes.txt", true, false},
      {"a tarball unpacked inside another checkout",
       "rm -rf .git && mkdir inner && mv main.cpp inner/ && git init -q . && git add -A && git commit -qm outer && "
       "cd inner",
       false, false},
  };
  for (const Case& c : cases) {
    TempDir dir;
    const std::string commit = MakeCheckout(dir.path());
    // The source tree is where the preparation ends (the inner folder of the last case).
    const std::string source = Shell(dir.path(), "{ " + std::string(c.prepare) + "; } > /dev/null && pwd");
    ASSERT_TRUE(source.starts_with(dir.path()) && source.ends_with("\n")) << c.what << ": " << source;
    const std::string expected = c.commit ? "1.2.3 (git " + commit + (c.dirty ? "-dirty" : "") + ")" : "1.2.3";
    EXPECT_EQ(VersionTextOf(source.substr(0, source.size() - 1), dir / "version_text.h"), expected) << c.what;
  }
}

// The build writes the header only when its text changes, so that a build of the same commit
// recompiles nothing; a new commit changes it.
TEST(Version, TheHeaderIsRewrittenOnlyWhenItsTextChanges) {
  if (!HaveGit()) GTEST_SKIP() << "git is not installed";
  TempDir dir;
  const std::string source = dir / "source", header = dir / "version_text.h";
  std::filesystem::create_directory(source);
  MakeCheckout(source);
  const std::string first = VersionTextOf(source, header);
  ASSERT_EQ(std::system(("touch -d '2001-01-01' '" + header + "'").c_str()), 0);
  struct stat before {};
  ASSERT_EQ(stat(header.c_str(), &before), 0);
  EXPECT_EQ(VersionTextOf(source, header), first);
  struct stat after {};
  ASSERT_EQ(stat(header.c_str(), &after), 0);
  EXPECT_EQ(after.st_mtime, before.st_mtime) << "the same text was written again";
  Shell(source, "git commit -q --allow-empty -m two");
  EXPECT_NE(VersionTextOf(source, header), first);
}

// The program prints the text its build made: the project's version, and for a build from a
// checkout a commit of that checkout.
TEST(Version, TheProgramPrintsTheProjectsVersionWithItsCommit) {
  TempDir dir;
  const auto result = testing::RunProgram(dir.path(), {"--version"});
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.output, "mbxorder " MBX_VERSION_TEXT "\n");
  const std::string text = MBX_VERSION_TEXT;
  std::smatch match;
  ASSERT_TRUE(std::regex_match(text, match, std::regex(R"(([0-9]+\.[0-9]+\.[0-9]+)(?: \(git ([0-9a-f]{7})(-dirty)?\))?)")))
      << text;
  EXPECT_EQ(match[1].str(), MBX_VERSION);
  const bool checkout = std::filesystem::exists(MBX_SOURCE_DIR "/.git") && HaveGit();
  EXPECT_EQ(match[2].matched, checkout) << text;
  if (match[2].matched) {
    // The commit is one of the checkout's (HEAD may have moved on since the build).
    EXPECT_EQ(Shell(MBX_SOURCE_DIR, "git cat-file -t " + match[2].str()), "commit\n") << text;
  }
}

}  // namespace
}  // namespace mbx
