// The one line on standard error that says what stopped a run or a reading: the program, the mail
// file (quoted when its name holds a blank, a quote or a control character, so that no name can
// write to the terminal), what went wrong and the error number. Pure.
#pragma once

#include <string>

#include "runtime/errors/fatal_error.h"

namespace mbx {

// "mbxorder: MAIL: what went wrong (error N)\n"; without "MAIL: " when `mail` is empty, and
// without the number for a fatal error that has none.
std::string DiagnosticLine(const FatalErrorException& error, const std::string& mail);

}  // namespace mbx
