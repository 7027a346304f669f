// The order in which the mail entries end up. It is defined by an exchange sort over records
// 1..n: for j = 1..n-1 and k = n down to j+1, records j and k change places when key j is
// strictly greater than key k. Equal keys never change places directly, but exchanges with other
// records can reverse them (B1, B2, A with B1 = B2 > A ends as A, B2, B1). ExchangeOrder gives
// exactly that permutation in O(n log n), solving each key value on its own. Pure. How and why:
// docs/exchange-order.md.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace mbx {

struct SortKey {
  std::int32_t day;
  double time;
};

inline bool operator<(const SortKey& a, const SortKey& b) {
  return a.day < b.day || (a.day == b.day && a.time < b.time);
}

// order[p] is the index of the record that stands at position p after the sort (all 0-based).
std::vector<std::int32_t> ExchangeOrder(std::span<const SortKey> keys);

}  // namespace mbx
