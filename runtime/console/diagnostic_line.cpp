/*
 * Joins the parts in order; the error's own detail, when it has one, takes the place of the
 * general English message.
 */
#include "runtime/console/diagnostic_line.h"

#include "runtime/text/quoted_name.h"

namespace mbx {

std::string DiagnosticLine(const FatalErrorException& error, const std::string& mail) {
  std::string line = "mbxorder: ";
  if (!mail.empty()) line += QuotedName(mail) + ": ";
  line += error.detail().empty() ? EnglishMessage(error) : error.detail();
  if (error.number() != 0) line += " (error " + std::to_string(error.number()) + ")";
  return line + "\n";
}

}  // namespace mbx
