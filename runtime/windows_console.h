// The console state that the Windows half of the platform layer changes for a run, and puts back:
// the output mode (ECMA-48 processing on while the screen is drawn) and the input mode (during the
// key wait). Internal to runtime/.
#pragma once

namespace mbx {

// Switches on ENABLE_VIRTUAL_TERMINAL_PROCESSING for the console on standard output; false when
// there is no console there or it cannot process the sequences. The old mode comes back at exit,
// and when the console is closed.
bool EnableConsoleDrawing();

// Installs the control handler: Ctrl-C and Ctrl-Break put the console back and end the process
// with status 130; a close, log-off or shutdown puts the console back before the process ends.
void HandleConsoleControl();

}  // namespace mbx
