// The order: the sort's screen (its heading, then every comparison of the exchange sort) and the
// order in which the entries are written.
#pragma once

#include <cstdint>
#include <string>
#include <functional>
#include <vector>

#include "ordering/build_indexes.h"
#include "ordering/exchange_order.h"
#include "ordering/run_context.h"

namespace mbx {

// Clears the screen and shows the mail file's name directly followed by its number of entries on
// row 1; the cursor goes to row 2.
void ShowSortHeading(Console& console, const std::string& current_name, std::int16_t count);

// The entries' order: order[p] is the file-order index of the entry written at place p. The keys
// are computed from the date and time columns the index update took, in the order in which the
// exchange sort first needs them, each after the comparison that needs it is shown, so a key that
// stops the run does so after the same screen; its diagnostic names the entry, its line (by
// `line_of`, given the header's position, when there is one) and position, and the field's text.
// `known_keys`, when given, are the keys computed ahead (KeysAhead): the screen is the same.
using LineOf = std::function<std::int64_t(std::int32_t position)>;
std::vector<std::int32_t> SortOrder(RunContext& context, const IndexedEntries& entries, const LineOf& line_of = {},
                                    const std::vector<SortKey>* known_keys = nullptr);

// The keys of the entries the index update gathered, computed before the sort's screen, with
// nothing shown; false (and no keys) when one of them would stop the run: the sort then stops it
// in its turn.
bool KeysAhead(const IndexedEntries& entries, std::vector<SortKey>* keys);

// Whether the text will be rewritten: it is not plain lines already, or the keys are not in
// order (the sort then moves an entry).
bool WillBeRewritten(const IndexedEntries& entries, const std::vector<SortKey>& keys);

}  // namespace mbx
