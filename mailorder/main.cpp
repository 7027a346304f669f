// mbxorder: puts every mail file (*.ml) of the working directory into date order.
#include <unistd.h>

#include <cstdio>
#include <cstring>

#include "mailorder/order_mail_files.h"
#include "runtime/console.h"
#include "runtime/process.h"
#include "runtime/terminal.h"

namespace {

constexpr char kUsage[] =
    "usage: mbxorder [--help | --version]\n"
    "Sorts every mail file (*.ml) of the working directory by the date and time of its entries,\n"
    "rewrites it in that order and builds its index files (.v$$, .t$$) afresh.\n"
    "It takes no arguments; run it in the directory that holds the mail files.\n";

}  // namespace

int main(int argc, char** argv) {
  if (argc > 1) {
    if (argc == 2 && std::strcmp(argv[1], "--help") == 0) {
      std::fputs(kUsage, stdout);
      return 0;
    }
    if (argc == 2 && std::strcmp(argv[1], "--version") == 0) {
      std::puts("mbxorder 1.0.0");
      return 0;
    }
    std::fprintf(stderr, "mbxorder: unexpected argument '%s'\n%s", argv[1], kUsage);
    return 2;
  }

  mbx::IgnoreRunSignals();
  const mbx::ConsoleSettings settings = mbx::DetectConsoleSettings();
  mbx::RestoreTerminalOnTermination(settings.terminal ? STDOUT_FILENO : -1);
  mbx::FdSink sink(STDOUT_FILENO);
  mbx::Console console(settings.height, settings.terminal, sink, settings.charset);
  mbx::KeyPrompt prompt;
  if (mbx::IsTerminal(STDIN_FILENO) && mbx::IsTerminal(STDOUT_FILENO)) prompt = mbx::PauseAndWaitForKey;
  return mbx::RunOrder(mbx::RealFileSystem(), console, prompt);
}
