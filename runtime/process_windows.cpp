// The Windows half of the process setup: Ctrl-C and Ctrl-Break never interrupt a run, no system
// dialog box stops it (a drive without a disk fails as an error instead), and standard output
// writes bytes as they are.
#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <cstdio>

#include "runtime/process.h"
#include "runtime/terminal.h"
#include "runtime/windows_console.h"

namespace mbx {

void IgnoreRunSignals() {
  SetErrorMode(SEM_FAILCRITICALERRORS);
  HandleConsoleControl(true);
  _setmode(_fileno(stdout), _O_BINARY);
}

void PauseAndWaitForKey() {
  Sleep(200);
  WaitForKey(kStandardInput);
}

}  // namespace mbx
