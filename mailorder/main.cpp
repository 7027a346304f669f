// mbxorder: puts every mail file (*.ml) of the working directory into date order.
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "mailorder/order_mail_files.h"
#include "runtime/console.h"
#include "runtime/process.h"
#include "runtime/terminal.h"

namespace {

constexpr char kUsageLine[] = "usage: mbxorder [-h | --help | --version]\n";

constexpr char kHelp[] =
    "Sorts the mail files (*.ml) of the working directory; run it where they are.\n"
    "Each is rewritten in place with its entries in the date and time order of their\n"
    "header lines, under its lock; no backup is kept. Its index files beside it,\n"
    "NAME.v$$ (offsets) and NAME.t$$ (titles), are built afresh.\n"
    "\n"
    "  -h, --help   show this text and exit\n"
    "  --version    show the version and exit\n"
    "No other arguments are taken.\n"
    "\n"
    "Exit status: 0 success, 2 bad argument, N fatal error N (the report says which),\n"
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

}  // namespace

int main(int argc, char** argv) {
  if (argc > 1) {
    if (argc == 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)) {
      return PrintAndExit(kUsageLine, kHelp);
    }
    if (argc == 2 && std::strcmp(argv[1], "--version") == 0) return PrintAndExit("mbxorder 1.0.0\n");
    std::fprintf(stderr, "mbxorder: unexpected argument '%s'\n%sTry 'mbxorder --help' for more.\n", argv[1],
                 kUsageLine);
    return 2;
  }

  mbx::IgnoreRunSignals();
  const mbx::ConsoleSettings settings = mbx::DetectConsoleSettings();
  mbx::RestoreTerminalOnTermination(settings.terminal ? mbx::kStandardOutput : -1);
  mbx::FdSink sink(mbx::kStandardOutput);
  mbx::Console console(settings, sink);
  mbx::KeyPrompt prompt;
  if (mbx::IsTerminal(mbx::kStandardInput) && mbx::IsTerminal(mbx::kStandardOutput)) {
    prompt = mbx::PauseAndWaitForKey;
  }
  return mbx::RunOrder(mbx::RealFileSystem(), console, prompt);
}
