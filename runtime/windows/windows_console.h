// The console state that the Windows half of the platform layer changes for a run, and puts back:
// the output mode (ECMA-48 processing on while the screen is drawn) and the input mode (during the
// key wait); and the console drawn through its API where it processes no sequences. Internal to
// runtime/.
#pragma once

#include <memory>

namespace mbx {

class CellConsole;

// Switches on ENABLE_VIRTUAL_TERMINAL_PROCESSING for the console on standard output; false when
// there is no console there or it cannot process the sequences. The old mode comes back at exit,
// and when the console is closed.
bool EnableConsoleDrawing();

// The console on standard output drawn through the console API, for one that cannot process the
// sequences; and the same for any console screen buffer (a HANDLE).
CellConsole& StandardOutputCells();
std::unique_ptr<CellConsole> ConsoleCells(void* screen_buffer);

// Installs the control handler: Ctrl-C and Ctrl-Break put the console back and end the process
// with status 130; a close, log-off or shutdown puts the console back before the process ends.
void HandleConsoleControl();

}  // namespace mbx
