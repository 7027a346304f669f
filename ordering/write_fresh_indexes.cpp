#include "ordering/write_fresh_indexes.h"

#include "ordering/build_indexes.h"
#include "ordering/header_display.h"
#include "ordering/index_pair.h"

namespace mbx {
namespace {

// Shows every header line of `fresh` as writing its records would.
void ShowHeaders(HeaderDisplay& display, const FreshIndex& fresh) {
  std::int16_t count = 0;
  for (std::size_t i = 0; i < fresh.count(); ++i) count = CountHeader(display, ToPosition(fresh.position(i)), count);
}

}  // namespace

void WriteFreshIndexes(RunContext& context, const MailFileNames& names, const FreshIndex& fresh, bool current) {
  IndexPair pair(context.file_system, names);  // the mail file opened and checked as for reading, never read
  if (!current && !pair.empty()) {
    // Not the empty indexes the replacement left: only reading the text can say what they need.
    pair.Close();
    BuildIndexes(context, names);
    return;
  }
  context.console.screen().SetTextColour(7);
  if (fresh.text_empty()) {
    pair.Close();
    return;
  }
  HeaderDisplay display(context.console, ToPosition(pair.mail().Length()));
  if (current) {
    ShowHeaders(display, fresh);
  } else {
    pair.WriteFreshRecords(fresh, 0, display);
  }
  pair.Close();
}

}  // namespace mbx
