// The process around a run: signals a run does not want, and the key wait after a fatal error.
#pragma once

namespace mbx {

// A break request never interrupts a run, a closed standard output only loses the progress text,
// and an oversized write fails (as a full disk) instead of killing the run.
void IgnoreRunSignals();

// The key prompt's wait, when both standard input and standard output are terminals: a short
// pause, type-ahead discarded, one key read without echo.
void PauseAndWaitForKey();

}  // namespace mbx
