#include "mailorder/entry_keys.h"


namespace mbx {

EntryKeys ReadEntryKeys(RunContext& context, const MailFileNames&, const IndexedEntries& entries) {
  EntryKeys keys;
  if (entries.positions.size() < 2) return keys;  // nothing to order
  context.Begin("key reading");
  // The index update took them as it went.
  keys.texts = entries.key_texts;
  return keys;
}

}  // namespace mbx
