// The Windows half of the console settings. A console on standard output is a terminal: it draws
// the ECMA-48 sequences once their processing is switched on, or, where it cannot process them,
// is drawn through the console API; it takes the Shift-JIS text as UTF-16 (FdSink converts), so
// the code page is never changed. Redirected output is written in
// the console's output code page when that is Shift-JIS (932) or UTF-8 (65001), otherwise in
// UTF-8. File names come from the wide API as UTF-8.
#include <windows.h>

#include <cstdio>
#include <cstdlib>

#include "runtime/charsets/charset.h"
#include "runtime/console/console.h"
#include "runtime/windows/windows_console.h"

namespace mbx {

ConsoleSettings DetectConsoleSettings() {
  ConsoleSettings settings;
  settings.name_charset = "UTF-8";
  if (!CanConvertShiftJis("UTF-8")) {
    std::fprintf(stderr, "mbxorder: this system has no Shift-JIS code page (932)\n");
    std::exit(73);
  }
  if (IsTerminal(kStandardOutput)) {
    settings.charset = "";  // FdSink converts to UTF-16
    settings.terminal = true;
    // A console that cannot process the sequences is drawn through its API, at the same rate.
    if (!EnableConsoleDrawing()) settings.cells = &StandardOutputCells();
    settings.height = TerminalRows(kStandardOutput) >= 25 ? 25 : 20;
    return settings;
  }
  settings.charset = TargetCharsetForCodePage(GetConsoleOutputCP());
  settings.null_device = IsNullDevice(kStandardOutput);
  return settings;
}

}  // namespace mbx
