// mbxorder: puts every mail file (*.ml) of the working directory into date order.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "mailorder/order_mail_files.h"
#include "runtime/console.h"
#include "runtime/process.h"
#include "runtime/terminal.h"

namespace {

constexpr char kUsageLine[] =
    "usage: mbxorder [-q | --quiet] [--check] [DIRECTORY...]\n"
    "       mbxorder -h | --help | --version\n";

constexpr char kHelp[] =
    "Sorts the mail files (*.ml) of each DIRECTORY (by default the working directory).\n"
    "Each is rewritten in place with its entries in the date and time order of their\n"
    "header lines, under its lock; no backup is kept. Its index files beside it,\n"
    "NAME.v$$ (offsets) and NAME.t$$ (titles), are built afresh.\n"
    "\n"
    "  -q, --quiet  show no progress (a fatal error is still reported)\n"
    "  --check      change nothing; say for each mail file whether a run would change\n"
    "               it, and how\n"
    "  -h, --help   show this text and exit\n"
    "  --version    show the version and exit\n"
    "\n"
    "Exit status: 0 success (--check: nothing to change), 1 (--check) a run would\n"
    "change something, 2 bad argument, N fatal error N (the report says which),\n"
    "255 unnumbered fatal error, 128+n ended by signal n.\n"
    "\n"
    "Manual page: man mbxorder\n";

// Writes the --help or --version text to standard output: status 0 when it all got out, 2 when
// it could not be written (a full disk, a closed output), so that a caller never takes it as shown.
int PrintAndExit(const char* first, const char* second = "") {
  std::fputs(first, stdout);
  std::fputs(second, stdout);
  if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
    std::fprintf(stderr, "mbxorder: cannot write to standard output: %s\n", std::strerror(errno));
    return 2;
  }
  return 0;
}

int Refuse(const std::string& message) {
  std::fprintf(stderr, "mbxorder: %s\n%sTry 'mbxorder --help' for more.\n", message.c_str(), kUsageLine);
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  // The arguments as the file system seam spells names (UTF-8 on Windows, whatever the code page).
  const std::vector<std::string> arguments = mbx::CommandLineArguments(argc, argv);
  const std::size_t count = arguments.size();
  bool quiet = false;
  mbx::RunOptions options;
  bool only_names = false;  // after "--", every argument is a directory
  for (std::size_t i = 1; i < count; ++i) {
    const std::string& argument = arguments[i];
    if (!only_names && (argument == "--help" || argument == "-h")) {
      if (count != 2) return Refuse("--help takes no other arguments");
      return PrintAndExit(kUsageLine, kHelp);
    }
    if (!only_names && argument == "--version") {
      if (count != 2) return Refuse("--version takes no other arguments");
      return PrintAndExit("mbxorder 1.0.0\n");
    }
    if (!only_names && (argument == "-q" || argument == "--quiet")) {
      quiet = true;
    } else if (!only_names && argument == "--check") {
      options.check = true;
    } else if (!only_names && argument == "--") {
      only_names = true;
    } else if (!only_names && argument.size() > 1 && argument[0] == '-') {
      return Refuse("unexpected argument '" + argument + "'");
    } else {
      options.shown_directories.push_back(argument);
    }
  }
  // Every directory is checked before anything is touched.
  for (const std::string& directory : options.shown_directories) {
    std::string reason;
    if (!mbx::IsDirectory(directory, &reason)) return Refuse(directory + ": " + reason);
    options.directories.push_back(mbx::AbsolutePath(directory));
  }

  mbx::IgnoreRunSignals();
  const mbx::ConsoleSettings settings = mbx::DetectConsoleSettings();
  // A quiet run, a check and output to the null device build no progress text at all.
  const bool silent = quiet || options.check || settings.null_device;
  const auto kind = silent ? mbx::Console::Kind::kQuiet
                           : settings.terminal ? mbx::Console::Kind::kTerminal : mbx::Console::Kind::kStream;
  mbx::RestoreTerminalOnTermination(kind == mbx::Console::Kind::kTerminal ? mbx::kStandardOutput : -1);
  mbx::FdSink sink(mbx::kStandardOutput);
  // The --check lines and the diagnostic name files as the system spells them (UTF-8 on Windows).
  mbx::FdSink report(mbx::kStandardOutput, mbx::FdSink::Text::kLines);
  mbx::FdSink errors(mbx::kStandardError, mbx::FdSink::Text::kLines);
  mbx::Console console(settings, kind, sink);
  mbx::KeyPrompt prompt;
  if (mbx::IsTerminal(mbx::kStandardInput) && mbx::IsTerminal(mbx::kStandardOutput)) {
    prompt = mbx::PauseAndWaitForKey;
  }
  options.report = &report;
  options.diagnostics = &errors;
#if defined(MBX_REBUILD_BY_READING)
  options.rebuild_by_reading = true;  // the tests' second build, which reads the new text again
#endif
  return mbx::RunOrder(mbx::RealFileSystem(), console, prompt, nullptr, options);
}
