// The exchange sort that the entries' order must equal, run exchange by exchange: for each j and
// k from the last record down to j+1, records j and k change places when key k is smaller than
// key j, by SortKey's own operator<, the one ExchangeOrder ranks keys with. The plain quadratic
// loop, for tests to compare ExchangeOrder and whole runs with.
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

#include "ordering/exchange_order.h"

namespace mbx::testing {

// The record (0-based) that stands at each place after the sort.
inline std::vector<std::int32_t> LiteralExchangeSort(std::vector<SortKey> keys) {
  const std::size_t n = keys.size();
  std::vector<std::int32_t> record(n);
  for (std::size_t i = 0; i < n; ++i) record[i] = static_cast<std::int32_t>(i);
  for (std::size_t j = 0; j + 1 < n; ++j) {
    for (std::size_t k = n - 1; k > j; --k) {
      if (keys[k] < keys[j]) {
        std::swap(keys[j], keys[k]);
        std::swap(record[j], record[k]);
      }
    }
  }
  return record;
}

}  // namespace mbx::testing
