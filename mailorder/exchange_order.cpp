#include "mailorder/exchange_order.h"

#include <algorithm>
#include <numeric>

namespace mbx {
namespace {

// Counts over positions 1..n.
class Fenwick {
 public:
  explicit Fenwick(int n, int initial) : n_(n), tree_(static_cast<std::size_t>(n) + 1, 0) {
    for (int i = 1; i <= n; ++i) {
      tree_[i] += initial;
      const int parent = i + (i & -i);
      if (parent <= n) tree_[parent] += tree_[i];
    }
  }
  void Add(int i, int delta) {
    for (; i <= n_; i += i & -i) tree_[i] += delta;
  }
  int Prefix(int i) const {
    int sum = 0;
    for (; i > 0; i -= i & -i) sum += tree_[i];
    return sum;
  }
  // The smallest i whose prefix count is k (k >= 1).
  int Find(int k) const {
    int i = 0;
    int step = 1;
    while (step * 2 <= n_) step *= 2;
    for (; step > 0; step /= 2) {
      if (i + step <= n_ && tree_[i + step] < k) {
        i += step;
        k -= tree_[i];
      }
    }
    return i + 1;
  }

 private:
  int n_;
  std::vector<int> tree_;
};

struct Insert {
  int record;
  int index;  // where in the cyclic list, counted from 0
};

// The list that a series of "insert at index" operations builds.
std::vector<int> Replay(const std::vector<Insert>& inserts) {
  const int count = static_cast<int>(inserts.size());
  std::vector<int> list;
  if (count <= 64) {
    list.reserve(inserts.size());
    for (const Insert& insert : inserts) list.insert(list.begin() + insert.index, insert.record);
    return list;
  }
  // Backwards, each insert takes the (index+1)-th slot still free: later inserts have already
  // claimed theirs.
  list.assign(inserts.size(), 0);
  Fenwick free_slots(count, 1);
  for (int j = count - 1; j >= 0; --j) {
    const int slot = free_slots.Find(inserts[static_cast<std::size_t>(j)].index + 1);
    list[static_cast<std::size_t>(slot - 1)] = inserts[static_cast<std::size_t>(j)].record;
    free_slots.Add(slot, -1);
  }
  return list;
}

struct Event {
  int slot;
  bool from_a;
  int record;
};

}  // namespace

std::vector<std::int32_t> ExchangeOrder(std::span<const SortKey> keys) {
  const int n = static_cast<int>(keys.size());
  if (n == 0) return {};

  // Rank-compress the keys; within a value, positions ascend.
  std::vector<int> by_key(static_cast<std::size_t>(n));
  std::iota(by_key.begin(), by_key.end(), 1);
  std::stable_sort(by_key.begin(), by_key.end(),
                   [&](int a, int b) { return keys[a - 1] < keys[b - 1]; });
  std::vector<int> rank(static_cast<std::size_t>(n) + 1);
  int value = 0;
  for (int i = 0; i < n; ++i) {
    if (i > 0 && keys[by_key[i - 1] - 1] < keys[by_key[i] - 1]) ++value;
    rank[by_key[i]] = value;
  }

  std::vector<int> result(static_cast<std::size_t>(n) + 1, 0);
  Fenwick at_least(n, 1);  // positions whose key is >= the current value
  std::vector<int> b_low, b_high;
  std::vector<bool> taken;
  std::vector<Event> a_events, c_events, events;
  std::vector<Insert> inserts;

  int z = 0;  // keys below the current value
  for (int group = 0; group < n;) {
    int group_end = group;
    while (group_end < n && rank[by_key[group_end]] == rank[by_key[group]]) ++group_end;
    const int v = rank[by_key[group]];
    const int o = group_end - group;
    const auto positions = std::span<const int>(by_key).subspan(static_cast<std::size_t>(group),
                                                                static_cast<std::size_t>(o));
    if (o == 1) {
      result[z + 1] = positions[0];
    } else {
      // A = [1..z], B = [z+1..z+o] (where the v-records end), C = [z+o+1..n].
      const int c1 = (n - z - o) - ((n - z) - at_least.Prefix(z + o));  // keys < v in C
      b_low.clear();
      b_high.clear();
      for (int p = z + o; p > z; --p) {
        if (rank[p] < v) b_low.push_back(p);  // fill slots c1+1, c1+2, ... right to left
      }
      for (int p = z + 1; p <= z + o; ++p) {
        if (rank[p] > v) b_high.push_back(p);
      }
      taken.assign(b_low.size(), false);

      a_events.clear();
      c_events.clear();
      for (const int t : positions) {
        if (t <= z) {
          const int i = at_least.Prefix(t);
          if (i <= c1) {
            a_events.push_back({i, true, t});
          } else {
            result[b_low[static_cast<std::size_t>(i - c1 - 1)]] = t;
            taken[static_cast<std::size_t>(i - c1 - 1)] = true;
          }
        } else if (t <= z + o) {
          result[t] = t;
        }
      }
      for (auto it = positions.rbegin(); it != positions.rend() && *it > z + o; ++it) {
        const int c = *it;
        const int below_right = (n - c) - ((n - z) - at_least.Prefix(c));
        c_events.push_back({std::min(c1 + 1, below_right + 1), false, c});
      }
      events.clear();
      std::merge(c_events.begin(), c_events.end(), a_events.begin(), a_events.end(),
                 std::back_inserter(events), [](const Event& x, const Event& y) {
                   return x.slot < y.slot || (x.slot == y.slot && !x.from_a && y.from_a);
                 });

      // The 1s of C right of the fill point form a queue; 2-passes in A rotate it.
      inserts.clear();
      long s = 0, f = 0, last_r = 0, n_a = 0;
      for (const Event& event : events) {
        const long r = (event.slot - 1) - n_a;
        if (s > 0) f = (((f + r - last_r) % s) + s) % s;
        last_r = r;
        inserts.push_back({event.record, static_cast<int>(f)});
        ++s;
        ++f;
        if (event.from_a) ++n_a;
      }
      if (s > 0) f = (((f + (c1 - n_a) - last_r) % s) + s) % s;
      const std::vector<int> list = Replay(inserts);

      std::size_t next = 0;
      auto pop = [&]() { return list[(static_cast<std::size_t>(f) + next++) % list.size()]; };
      for (std::size_t slot = 0; slot < b_low.size(); ++slot) {
        if (!taken[slot]) result[b_low[slot]] = pop();
      }
      for (const int p : b_high) result[p] = pop();
    }
    for (const int p : positions) at_least.Add(p, -1);
    z += o;
    group = group_end;
  }

  std::vector<std::int32_t> order(static_cast<std::size_t>(n));
  for (int p = 1; p <= n; ++p) order[static_cast<std::size_t>(p - 1)] = result[p] - 1;
  return order;
}

}  // namespace mbx
