#include "runtime/console.h"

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

Console::Console(const ConsoleSettings& settings, Kind kind, ByteSink& sink)
    : Console(settings.height, kind, sink, settings.charset) {
  charset_ = settings.name_charset;
}

}  // namespace mbx
