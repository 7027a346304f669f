// Whether the indexes a mail file has can be kept: they must be the start of what a fresh build
// of its text writes. An index left in date order by an interrupted sort of an earlier version,
// written under another rule, torn, or one whose mail file changed under it would make the
// rewrite copy the wrong bytes.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "ordering/fresh_index.h"
#include "ordering/index_pair.h"

namespace mbx {

// Whether an index can be trusted for a text of which `fresh` was gathered: its n offset records
// are the first n header positions a fresh build finds, and the title index (its bytes) begins
// with the fresh build's first n title records.
bool IndexAgreesWithText(const FreshIndex& fresh, const std::vector<std::int32_t>& positions,
                         std::string_view titles);

// How many of the `indexed` records of `pair` stay: all of them when they agree with the text,
// the title index holding a record for each; otherwise none, and both indexes are emptied.
std::int16_t TrustedCount(IndexPair& pair, const FreshIndex& fresh, std::int16_t indexed);

}  // namespace mbx
