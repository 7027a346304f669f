#include "ordering/exchange_order.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <iterator>
#include <numeric>

// Why the records can be placed one key value at a time, and what the head, home, tail, slots and
// queue below are: docs/exchange-order.md. Positions are 1-based here, as in that note.

namespace mbx {
namespace {

// A 1-based record position, or a count of positions.
using Pos = std::uint32_t;

// A count per position 1..n, with prefix sums and their inverse in O(log n) (a Fenwick tree).
class PositionCounts {
 public:
  // Every position starts with a count of 1.
  explicit PositionCounts(Pos n) : n_(n), tree_(std::size_t{n} + 1, 0) {
    for (Pos i = 1; i <= n; ++i) {
      tree_[i] += 1;
      const Pos parent = i + (i & -i);
      if (parent <= n) tree_[parent] += tree_[i];
    }
  }
  // Takes one off the count at `position` (which must be positive).
  void Remove(Pos position) {
    for (; position <= n_; position += position & -position) --tree_[position];
  }
  // The sum of the counts at positions 1..position.
  Pos CountUpTo(Pos position) const {
    Pos sum = 0;
    for (; position > 0; position -= position & -position) sum += tree_[position];
    return sum;
  }
  // The smallest position whose CountUpTo is k (1 <= k <= the total).
  Pos FindKth(Pos k) const {
    Pos position = 0;
    Pos step = 1;
    while (step * 2 <= n_) step *= 2;
    for (; step > 0; step /= 2) {
      if (position + step <= n_ && tree_[position + step] < k) {
        position += step;
        k -= tree_[position];
      }
    }
    return position + 1;
  }

 private:
  Pos n_;
  std::vector<Pos> tree_;
};

// The keys reduced to ranks: 0 for the smallest key value, one more for each larger value.
struct RankedKeys {
  std::vector<Pos> by_key;   // positions 1..n by key, equal keys by position
  std::vector<Pos> rank_at;  // rank_at[p] is the rank of the key at position p (index 0 unused)
};

// A key as one 64-bit number that orders as the key does: the day, made unsigned, above the
// time's order-preserving bits (0 and -0 alike, so that they stay equal).
std::uint64_t TimeBits(double time) {
  if (time == 0) time = 0;
  std::uint64_t bits;
  std::memcpy(&bits, &time, sizeof bits);
  return (bits >> 63) != 0 ? ~bits : bits | (std::uint64_t{1} << 63);
}

RankedKeys RankKeys(std::span<const SortKey> keys) {
  RankedKeys ranked{std::vector<Pos>(keys.size()), std::vector<Pos>(keys.size() + 1)};
  // Sorted by day, time and position: equal keys stay in position order, as a stable sort keeps
  // them, with each key's fields side by side in memory.
  struct Entry {
    std::uint32_t day;
    Pos position;
    std::uint64_t time;
  };
  std::vector<Entry> entries(keys.size());
  for (std::size_t i = 0; i < keys.size(); ++i) {
    entries[i] = {static_cast<std::uint32_t>(keys[i].day) ^ 0x80000000u, static_cast<Pos>(i + 1), TimeBits(keys[i].time)};
  }
  std::sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) {
    if (a.day != b.day) return a.day < b.day;
    if (a.time != b.time) return a.time < b.time;
    return a.position < b.position;
  });
  Pos rank = 0;
  for (std::size_t i = 0; i < entries.size(); ++i) {
    if (i > 0 && (entries[i - 1].day != entries[i].day || entries[i - 1].time != entries[i].time)) ++rank;
    ranked.by_key[i] = entries[i].position;
    ranked.rank_at[entries[i].position] = rank;
  }
  return ranked;
}

struct ListInsert {
  Pos record;
  std::size_t index;  // where the record goes in the list as it is at that moment
};

// The list that a series of "insert at index" operations builds, starting from an empty list.
std::vector<Pos> BuildList(const std::vector<ListInsert>& inserts) {
  std::vector<Pos> list;
  if (inserts.size() <= 64) {
    list.reserve(inserts.size());
    for (const ListInsert& insert : inserts) {
      list.insert(list.begin() + static_cast<std::ptrdiff_t>(insert.index), insert.record);
    }
    return list;
  }
  // Going backwards, each record takes the (index+1)-th place that no later insert has taken.
  list.assign(inserts.size(), 0);
  PositionCounts free_places(static_cast<Pos>(inserts.size()));
  for (auto insert = inserts.rbegin(); insert != inserts.rend(); ++insert) {
    const Pos place = free_places.FindKth(static_cast<Pos>(insert->index + 1));
    list[place - 1] = insert->record;
    free_places.Remove(place);
  }
  return list;
}

// A record of the current value that enters the queue, and when.
struct Join {
  Pos slot;        // a tail record joins just before this slot is filled, a head record fills it
  bool from_head;
  Pos record;
};

// Places the records of each key value in turn, smallest value first, into record_at (the record
// that ends at each position). While value v is placed, `below` keys are smaller than v; its
// records end in the home [below+1, below+count], the head is [1, below] and the tail the rest.
class ValuePlacer {
 public:
  ValuePlacer(const std::vector<Pos>& rank_at, std::vector<Pos>& record_at)
      : n_(static_cast<Pos>(rank_at.size() - 1)),
        rank_at_(rank_at),
        record_at_(record_at),
        not_smaller_(n_) {}

  // positions: where the records with rank `value` stand before the sort, ascending. The values
  // must come in increasing order, each exactly once.
  void Place(Pos value, std::span<const Pos> positions, Pos below) {
    const Pos home_end = below + static_cast<Pos>(positions.size());
    if (positions.size() == 1) {
      record_at_[home_end] = positions[0];
    } else {
      // Smaller keys in the tail: its length minus its keys that are not smaller.
      const Pos tail_slots =
          (n_ - home_end) - ((n_ - below) - not_smaller_.CountUpTo(home_end));
      FindHomeSlotsAndLarger(value, below, home_end);
      CollectJoins(positions, below, home_end, tail_slots);
      RunQueueAndFillHome(tail_slots);
    }
    for (const Pos p : positions) not_smaller_.Remove(p);
  }

 private:
  // The home positions holding smaller keys, right to left (they are slots tail_slots+1, ...),
  // and those holding larger keys, left to right (the order of their passes).
  void FindHomeSlotsAndLarger(Pos value, Pos below, Pos home_end) {
    home_slots_.clear();
    home_larger_.clear();
    for (Pos p = home_end; p > below; --p) {
      if (rank_at_[p] < value) home_slots_.push_back(p);
    }
    for (Pos p = below + 1; p <= home_end; ++p) {
      if (rank_at_[p] > value) home_larger_.push_back(p);
    }
    home_slot_taken_.assign(home_slots_.size(), false);
  }

  // Sorts the records of the value into those that join the queue (in joins_, in the order they
  // join) and those that go straight to their end position.
  void CollectJoins(std::span<const Pos> positions, Pos below, Pos home_end, Pos tail_slots) {
    head_joins_.clear();
    tail_joins_.clear();
    for (const Pos p : positions) {
      if (p <= below) {
        // Head passes with a key not smaller than the value fill the slots in turn.
        const Pos slot = not_smaller_.CountUpTo(p);
        if (slot <= tail_slots) {
          head_joins_.push_back({slot, true, p});
        } else {
          const std::size_t home_slot = slot - tail_slots - 1;
          record_at_[home_slots_[home_slot]] = p;
          home_slot_taken_[home_slot] = true;
        }
      } else if (p <= home_end) {
        record_at_[p] = p;  // nothing moves a record of the value already at home
      }
    }
    // Tail records, right to left, join once every slot right of them is filled. There are at
    // most tail_slots of those, so the slot is never past tail_slots + 1.
    for (auto p = positions.rbegin(); p != positions.rend() && *p > home_end; ++p) {
      const Pos smaller_right = (n_ - *p) - ((n_ - below) - not_smaller_.CountUpTo(*p));
      tail_joins_.push_back({smaller_right + 1, false, *p});
    }
    // Both lists are in slot order. At the same slot the tail record joins first, as it happens:
    // it joins before the fill, the head record with the fill. The queue comes out the same in
    // either order (with the head record first, the tail record's rotation count is one lower,
    // which steps the front back by one, and it still lands just before the head record); what
    // this order gives is a rotation count in RunQueueAndFillHome that never goes down, so the
    // front only ever steps forward there.
    joins_.clear();
    std::merge(tail_joins_.begin(), tail_joins_.end(), head_joins_.begin(), head_joins_.end(),
               std::back_inserter(joins_), [](const Join& x, const Join& y) {
                 return x.slot < y.slot || (x.slot == y.slot && !x.from_head && y.from_head);
               });
  }

  // The queue is a cyclic list with its front at index `front`: a head pass with a larger key that
  // fills a tail slot rotates it by one, a join inserts just before the front (at the back). Once
  // the tail slots are all filled, the queue empties, front first, into the home slots that no
  // head record took and then into the home's larger positions.
  void RunQueueAndFillHome(Pos tail_slots) {
    inserts_.clear();
    std::size_t size = 0;
    std::size_t front = 0;
    std::size_t rotations_applied = 0;  // rotations already added to `front`
    std::size_t head_joined = 0;
    for (const Join& join : joins_) {
      // Of the slots filled before this join, those not filled by a head record were rotations.
      // In join order this count never goes down.
      const std::size_t rotations_before = (join.slot - 1) - head_joined;
      if (size > 0) front = (front + (rotations_before - rotations_applied)) % size;
      rotations_applied = rotations_before;
      inserts_.push_back({join.record, front});
      ++size;
      ++front;
      if (join.from_head) ++head_joined;
    }
    // The tail slots after the last join are filled by rotations too.
    if (size > 0) front = (front + ((tail_slots - head_joined) - rotations_applied)) % size;

    const std::vector<Pos> queue = BuildList(inserts_);
    std::size_t popped = 0;
    auto pop_front = [&] { return queue[(front + popped++) % queue.size()]; };
    for (std::size_t slot = 0; slot < home_slots_.size(); ++slot) {
      if (!home_slot_taken_[slot]) record_at_[home_slots_[slot]] = pop_front();
    }
    for (const Pos p : home_larger_) record_at_[p] = pop_front();
  }

  const Pos n_;
  const std::vector<Pos>& rank_at_;
  std::vector<Pos>& record_at_;
  PositionCounts not_smaller_;  // 1 where the key is not smaller than the value being placed

  // Reused from value to value.
  std::vector<Pos> home_slots_;
  std::vector<Pos> home_larger_;
  std::vector<bool> home_slot_taken_;
  std::vector<Join> head_joins_;
  std::vector<Join> tail_joins_;
  std::vector<Join> joins_;
  std::vector<ListInsert> inserts_;
};

}  // namespace

std::vector<std::int32_t> ExchangeOrder(std::span<const SortKey> keys) {
  if (keys.empty()) return {};
  const RankedKeys ranked = RankKeys(keys);
  std::vector<Pos> record_at(keys.size() + 1, 0);
  ValuePlacer placer(ranked.rank_at, record_at);
  const std::span<const Pos> by_key(ranked.by_key);
  for (std::size_t first = 0; first < by_key.size();) {
    const Pos value = ranked.rank_at[by_key[first]];
    std::size_t end = first + 1;
    while (end < by_key.size() && ranked.rank_at[by_key[end]] == value) ++end;
    // The keys before this value's run in key order are exactly the smaller ones.
    placer.Place(value, by_key.subspan(first, end - first), static_cast<Pos>(first));
    first = end;
  }

  std::vector<std::int32_t> order(keys.size());
  for (std::size_t p = 0; p < order.size(); ++p) {
    order[p] = static_cast<std::int32_t>(record_at[p + 1] - 1);
  }
  return order;
}

}  // namespace mbx
