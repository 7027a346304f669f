// mbxorder: puts every mail file (*.ml) of the working directory into date order.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "mailorder/order_mail_files.h"
#include "runtime/console.h"
#include "runtime/process.h"
#include "runtime/quoted_name.h"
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
    "  -q, --quiet  write nothing to standard output and ask for no key; a fatal\n"
    "               error still writes its line on standard error\n"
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

// A refused command line: one line saying why, and where to read more.
int Refuse(const std::string& message) {
  std::fprintf(stderr, "mbxorder: %s\nTry 'mbxorder --help'.\n", message.c_str());
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  // The arguments as the file system seam spells names (UTF-8 on Windows, whatever the code page).
  const std::vector<std::string> arguments = mbx::CommandLineArguments(argc, argv);
  bool quiet = false;
  mbx::RunOptions options;
  // --help and --version win over everything else on the line, the first of them over the other;
  // otherwise the first refused argument is named.
  const char* shown_text = nullptr;
  std::string refusal;
  bool only_names = false;  // after "--", every argument is a name
  for (std::size_t i = 1; i < arguments.size(); ++i) {
    const std::string& argument = arguments[i];
    if (only_names || argument.size() < 2 || argument[0] != '-') {
      options.shown_directories.push_back(argument);
    } else if (argument == "--") {
      only_names = true;
    } else if (argument.starts_with("--")) {
      const std::string name = argument.substr(0, argument.find('='));
      const bool has_value = name.size() != argument.size();
      if (name == "--help" || name == "--version") {
        if (!shown_text) shown_text = name == "--help" ? "help" : "version";
      } else if (has_value && (name == "--quiet" || name == "--check")) {
        if (refusal.empty()) refusal = "option '" + name + "' takes no value";
      } else if (name == "--quiet") {
        quiet = true;
      } else if (name == "--check") {
        options.check = true;
      } else if (refusal.empty()) {
        refusal = "unknown option " + mbx::QuotedName(argument);
      }
    } else {
      // Short options, alone or bundled (-qh).
      for (std::size_t k = 1; k < argument.size(); ++k) {
        const char letter = argument[k];
        if (letter == 'h') {
          if (!shown_text) shown_text = "help";
        } else if (letter == 'q') {
          quiet = true;
        } else if (refusal.empty()) {
          refusal = "unknown option " + mbx::QuotedName(std::string("-") + letter);
        }
      }
    }
  }
  if (shown_text) {
    return shown_text[0] == 'h' ? PrintAndExit(kUsageLine, kHelp) : PrintAndExit("mbxorder 1.0.0\n");
  }
  if (!refusal.empty()) return Refuse(refusal);
  // Every directory is checked before anything is touched.
  for (const std::string& directory : options.shown_directories) {
    std::string reason;
    switch (mbx::KindOfPath(directory, &reason)) {
      case mbx::PathKind::kDirectory: break;
      case mbx::PathKind::kOther: return Refuse(mbx::QuotedName(directory) + ": not a directory");
      case mbx::PathKind::kUnreachable: return Refuse("cannot access " + mbx::QuotedName(directory) + ": " + reason);
    }
    options.directories.push_back(mbx::AbsolutePath(directory));
  }

  mbx::IgnoreOutputSignals();
  const mbx::ConsoleSettings settings = mbx::DetectConsoleSettings();
  // A quiet run, a check and output to the null device build no progress text at all.
  const bool silent = quiet || options.check || settings.null_device;
  const auto kind = silent ? mbx::Console::Kind::kQuiet
                           : settings.terminal ? mbx::Console::Kind::kTerminal : mbx::Console::Kind::kStream;
  mbx::RestoreTerminalOnTermination(kind == mbx::Console::Kind::kTerminal ? mbx::kStandardOutput : -1);
  mbx::FdSink sink(mbx::kStandardOutput);
  // The --check lines and the diagnostic name files as the system spells them (UTF-8 on Windows).
  mbx::FdSink report(mbx::kStandardOutput, mbx::FdSink::Text::kUtf8);
  mbx::FdSink errors(mbx::kStandardError, mbx::FdSink::Text::kUtf8);
  mbx::Console console(settings, kind, sink);
  mbx::KeyPrompt prompt;
  if (!quiet && mbx::IsTerminal(mbx::kStandardInput) && mbx::IsTerminal(mbx::kStandardOutput)) {
    prompt = mbx::PauseAndWaitForKey;
  }
  options.quiet = quiet;
  options.report = &report;
  options.diagnostics = &errors;
#if defined(MBX_REBUILD_BY_READING)
  options.rebuild_by_reading = true;  // the tests' second build, which reads the new text again
#endif
  return mbx::RunOrder(mbx::RealFileSystem(), console, prompt, nullptr, options);
}
