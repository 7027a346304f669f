#include "ordering/build_indexes.h"

#include "mail_file/offset_index.h"
#include "ordering/header_display.h"
#include "ordering/index_agreement.h"
#include "ordering/index_pair.h"

namespace mbx {
namespace {

// The whole text as a fresh build reads it: what it would write, and the date and time columns
// of each entry for the sort.
IndexedEntries GatherEntries(MailReader& mail) {
  IndexedEntries entries;
  GatherFreshIndex(mail, entries.fresh, &entries.key_texts);
  return entries;
}

std::vector<std::int32_t> PositionsOf(const FreshIndex& fresh) {
  std::vector<std::int32_t> positions;
  positions.reserve(fresh.count());
  for (std::size_t i = 0; i < fresh.count(); ++i) positions.push_back(static_cast<std::int32_t>(fresh.position(i)));
  return positions;
}

// An empty text has no entries: nothing to index, and nothing an index could point at.
void EmptyIndexesOfEmptyText(IndexPair& pair, std::int16_t indexed) {
  if (indexed != 0 || pair.titles().Length() != 0) pair.Clear();
  pair.Close();
}

}  // namespace

void GatherFreshIndex(MailReader& mail, FreshIndex& fresh, std::vector<KeyText>* key_texts) {
  mail.SetPosition(1);
  std::string scratch;
  // The first line is always read: the fresh index learns from it that the text is not empty.
  for (bool first = true; !mail.AtEnd(); first = false) {
    // A line passed over is plain and cannot be a header line.
    if (!first && !fresh.WantsNextLine()) {
      mail.SkipPlainLines();
      if (mail.AtEnd()) break;
    }
    const std::int64_t start = mail.CurrentPosition();
    const std::size_t headers = fresh.count();
    const std::string_view line = mail.ReadLine(scratch);
    fresh.Line(line, start, mail.LastLinePlain());
    if (key_texts && fresh.count() != headers) key_texts->push_back(KeyTextOf(line));
  }
  fresh.Finish();
}

IndexedEntries BuildIndexes(RunContext& context, const MailFileNames& names) {
  IndexPair pair(context.file_system, names);
  context.console.screen().SetTextColour(7);
  const std::int16_t indexed = MailCountFor(pair.offsets().Length());
  if (pair.mail().AtEnd()) {
    EmptyIndexesOfEmptyText(pair, indexed);
    return {};
  }
  IndexedEntries entries = GatherEntries(pair.mail());
  const std::int16_t trusted = TrustedCount(pair, entries.fresh, indexed);
  HeaderDisplay display(context.console, ToPosition(pair.mail().Length()));
  // The records after the trusted ones are the fresh build's.
  pair.WriteFreshRecords(entries.fresh, trusted, display);
  pair.Close();
  entries.positions = PositionsOf(entries.fresh);
  return entries;
}

}  // namespace mbx
