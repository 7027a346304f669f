#include "runtime/console/console.h"

namespace mbx {

Console::Console(int height, Kind kind, ByteSink& sink, const std::string& charset, TerminalOutput::Clock clock)
    : screen_(height), charset_(charset) {
  Open(kind, sink, charset, std::move(clock));
}

Console::Console(int height, CellConsole& cells, TerminalOutput::Clock clock) : screen_(height) {
  output_ = std::make_unique<TerminalOutput>(screen_, cells, std::move(clock));
  screen_.set_observer(output_.get());
}

Console::Console(const ConsoleSettings& settings, Kind kind, ByteSink& sink)
    : screen_(settings.height), charset_(settings.name_charset) {
  if (kind == Kind::kTerminal && settings.cells) {
    output_ = std::make_unique<TerminalOutput>(screen_, *settings.cells);
    screen_.set_observer(output_.get());
  } else {
    Open(kind, sink, settings.charset, TerminalOutput::CoarseNow);
  }
}

void Console::Open(Kind kind, ByteSink& sink, const std::string& charset, TerminalOutput::Clock clock) {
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

}  // namespace mbx
