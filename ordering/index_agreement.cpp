/*
 * Compares stored offsets and title records with the first ones freshly gathered, and empties both
 * indexes on any mismatch, so records are kept all or none.
 */
#include "ordering/index_agreement.h"

#include "mail_file/offset_index.h"
#include "mail_file/title_record.h"

namespace mbx {

bool IndexAgreesWithText(const FreshIndex& fresh, const std::vector<std::int32_t>& positions,
                         std::string_view titles) {
  const std::size_t n = positions.size();
  // Bounded by titled(), not count(), so a header without a title record never agrees; surplus
  // title bytes are allowed.
  if (n > fresh.titled() || titles.size() < n * kTitleRecordSize) return false;
  for (std::size_t i = 0; i < n; ++i) {
    if (positions[i] != fresh.position(i)) return false;
  }
  return titles.substr(0, n * kTitleRecordSize) == fresh.titles(n);
}

std::int16_t TrustedCount(IndexPair& pair, const FreshIndex& fresh, std::int16_t indexed) {
  if (indexed == 0) return 0;
  const std::vector<std::int32_t> positions = ReadPositions(pair.offsets(), indexed);
  const auto title_bytes = static_cast<std::int64_t>(indexed) * static_cast<std::int64_t>(kTitleRecordSize);
  // The length is tested first, so ReadRecords is asked only for records the file holds.
  if (pair.titles().Length() >= title_bytes &&
      IndexAgreesWithText(fresh, positions, pair.titles().ReadRecords(1, indexed))) {
    return indexed;
  }
  pair.Clear();
  return 0;
}

}  // namespace mbx
