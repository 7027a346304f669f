// The POSIX half of the console settings: the locale, standard output and TERM.
#include <langinfo.h>
#include <unistd.h>

#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "runtime/console/console.h"

namespace mbx {

ConsoleSettings DetectConsoleSettings() {
  ConsoleSettings settings;
  std::setlocale(LC_ALL, "");
  settings.charset = TargetCharsetFor(nl_langinfo(CODESET));
  settings.name_charset = settings.charset;
  if (!CanConvertShiftJis(settings.charset)) {
    // Without it every Japanese character would reach the screen as raw Shift-JIS bytes.
    std::fprintf(stderr,
                 "mbxorder: this system's iconv has no CP932 (Shift-JIS) converter, needed to show "
                 "text in %s; install the iconv character set modules, or run in a Shift-JIS locale\n",
                 settings.charset.c_str());
    std::exit(73);
  }
  const char* term = std::getenv("TERM");
  settings.terminal = IsTerminal(STDOUT_FILENO) && term != nullptr && term[0] != '\0' &&
                      std::strcmp(term, "dumb") != 0;
  if (settings.terminal) settings.height = TerminalRows(STDOUT_FILENO) >= 25 ? 25 : 20;
  settings.null_device = IsNullDevice(STDOUT_FILENO);
  return settings;
}

}  // namespace mbx
