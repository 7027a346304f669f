#include "mailorder/sort_order.h"

#include <algorithm>

#include "keys/day_number.h"
#include "keys/time_key.h"
#include "mailorder/exchange_order.h"
#include "mailorder/sort_progress.h"

namespace mbx {
namespace {

SortKey KeyOf(const KeyText& text) { return {DayNumber(text.date()), TimeKey(text.time())}; }

// Record 1's key first, then n, n-1, ..., 2: the order of the exchange sort's first pass.
std::vector<SortKey> ComputeKeys(const std::vector<KeyText>& texts, SortProgress& progress) {
  const int n = static_cast<int>(texts.size());
  std::vector<SortKey> keys(texts.size());
  for (int k = n; k >= 2; --k) {
    progress.Show(1, k);
    if (k == n) keys[0] = KeyOf(texts[0]);
    keys[static_cast<std::size_t>(k - 1)] = KeyOf(texts[static_cast<std::size_t>(k - 1)]);
  }
  return keys;
}

}  // namespace

void ShowSortHeading(Console& console, const std::string& current_name, std::int16_t count) {
  ScreenModel& screen = console.screen();
  screen.ClearScreen();
  screen.PrintItem(console.ScreenName(current_name));
  screen.PrintItem(count, true);
  console.EndStatement();
}

std::vector<std::int32_t> SortOrder(RunContext& context, const EntryKeys& keys, std::int16_t count) {
  std::vector<std::int32_t> order(static_cast<std::size_t>(count));
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = static_cast<std::int32_t>(i);
  if (count < 2) return order;
  context.Begin("sort");
  SortProgress progress(context.console, count);
  const std::vector<SortKey> sort_keys = ComputeKeys(keys.texts, progress);
  order = ExchangeOrder(sort_keys);
  progress.ShowPasses(2);
  progress.Finish();
  if (keys.last_is_lone) PutLoneLastEntryLast(order);
  return order;
}

void PutLoneLastEntryLast(std::vector<std::int32_t>& order) {
  const auto last = static_cast<std::int32_t>(order.size()) - 1;
  const auto at = std::find(order.begin(), order.end(), last);
  if (at == order.end()) return;
  order.erase(at);
  order.push_back(last);
}

}  // namespace mbx
