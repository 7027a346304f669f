#include "runtime/console.h"

namespace mbx {

Console::Console(int height, bool terminal, ByteSink& sink, const std::string& charset,
                 TerminalOutput::Clock clock)
    : screen_(height), charset_(charset) {
  if (terminal) {
    output_ = std::make_unique<TerminalOutput>(screen_, sink, charset, std::move(clock));
  } else {
    auto stream = std::make_unique<StreamOutput>(sink, charset);
    stream_ = stream.get();
    output_ = std::move(stream);
  }
  screen_.set_observer(output_.get());
}

Console::Console(const ConsoleSettings& settings, ByteSink& sink)
    : Console(settings.height, settings.terminal, sink, settings.charset) {
  charset_ = settings.name_charset;
}

}  // namespace mbx
