#include "runtime/console.h"

#include <langinfo.h>
#include <unistd.h>

#include <clocale>
#include <cstdlib>
#include <cstring>

namespace mbx {

Console::Console(int height, Kind kind, ByteSink& sink, const std::string& charset, TerminalOutput::Clock clock)
    : screen_(height), charset_(charset) {
  if (kind == Kind::kTerminal) {
    output_ = std::make_unique<TerminalOutput>(screen_, sink, charset, std::move(clock));
  } else if (kind == Kind::kQuiet) {
    output_ = std::make_unique<StreamOutput>(sink, charset, true);
  } else {
    auto stream = std::make_unique<StreamOutput>(sink, charset);
    stream_ = stream.get();
    output_ = std::move(stream);
  }
  screen_.set_observer(output_.get());
}

ConsoleSettings DetectConsoleSettings() {
  ConsoleSettings settings;
  std::setlocale(LC_ALL, "");
  settings.charset = TargetCharsetFor(nl_langinfo(CODESET));
  const char* term = std::getenv("TERM");
  settings.terminal = IsTerminal(STDOUT_FILENO) && term != nullptr && term[0] != '\0' &&
                      std::strcmp(term, "dumb") != 0;
  if (settings.terminal) settings.height = TerminalRows(STDOUT_FILENO) >= 25 ? 25 : 20;
  settings.null_device = IsNullDevice(STDOUT_FILENO);
  return settings;
}

}  // namespace mbx
