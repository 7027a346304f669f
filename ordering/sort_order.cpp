#include "ordering/sort_order.h"

#include "keys/day_number.h"
#include "keys/time_key.h"
#include "ordering/exchange_order.h"
#include "ordering/sort_progress.h"
#include "runtime/errors/fatal_error.h"

namespace mbx {
namespace {

// The keys of entries, computed one after the other. Neighbouring entries often share a date (and
// sometimes a time): the last key computed from the same text is used again, since a key is a
// function of its text alone (a text that stops the run does so the first time it is met).
class KeyMaker {
 public:
  explicit KeyMaker(const LineOf& line_of) : line_of_(line_of) {}
  SortKey KeyOf(const KeyText& text, std::size_t record, std::int32_t position);

 private:
  const LineOf& line_of_;
  KeyText last_{};
  SortKey last_key_{};
  bool have_last_ = false;
};

// A key that stops the run says which entry and which field.
SortKey KeyMaker::KeyOf(const KeyText& text, std::size_t record, std::int32_t position) {
  const auto where = [&](const char* field, std::string_view value) {
    const std::string at = line_of_ ? " (line " + std::to_string(line_of_(position)) + ", position " : " at position ";
    return "entry " + std::to_string(record + 1) + at + std::to_string(position) + (line_of_ ? ")" : "") + ": " +
           field + " \"" + std::string(value) + "\"";
  };
  SortKey key{};
  try {
    key.day = have_last_ && text.date() == last_.date() ? last_key_.day : DayNumber(text.date());
  } catch (FatalErrorException& error) {
    error.set_detail(where("date", text.date()) + (error.number() == 13 ? ": not a number" : ": out of range"));
    throw;
  }
  try {
    key.time = have_last_ && text.time() == last_.time() ? last_key_.time : TimeKey(text.time());
  } catch (FatalErrorException& error) {
    error.set_detail(where("time", text.time()) + (error.number() == 13 ? ": not a number" : ": out of range"));
    throw;
  }
  last_ = text;
  last_key_ = key;
  have_last_ = true;
  return key;
}

// Record 1's key first, then n, n-1, ..., 2: the order of the exchange sort's first pass. Keys
// computed ahead are taken as they are, after the same screen.
std::vector<SortKey> ComputeKeys(const std::vector<KeyText>& texts, const std::vector<std::int32_t>& positions,
                                 SortProgress& progress, const LineOf& line_of, const std::vector<SortKey>* known) {
  const int n = static_cast<int>(texts.size());
  if (known) {
    for (int k = n; k >= 2; --k) progress.Show(1, k);
    return *known;
  }
  std::vector<SortKey> keys(texts.size());
  KeyMaker maker(line_of);
  for (int k = n; k >= 2; --k) {
    progress.Show(1, k);
    if (k == n) keys[0] = maker.KeyOf(texts[0], 0, positions[0]);
    const auto r = static_cast<std::size_t>(k - 1);
    keys[r] = maker.KeyOf(texts[r], r, positions[r]);
  }
  return keys;
}

// Keys that never decrease leave no pair for the exchange sort to swap.
bool Ascending(const std::vector<SortKey>& keys) {
  for (std::size_t i = 1; i < keys.size(); ++i) {
    if (keys[i] < keys[i - 1]) return false;
  }
  return true;
}

}  // namespace

void ShowSortHeading(Console& console, const std::string& current_name, std::int16_t count) {
  ScreenModel& screen = console.screen();
  screen.ClearScreen();
  screen.PrintItem(console.ScreenName(current_name));
  screen.PrintItem(count, true);
  console.EndStatement();
}

std::vector<std::int32_t> SortOrder(RunContext& context, const IndexedEntries& entries, const LineOf& line_of,
                                    const std::vector<SortKey>* known_keys) {
  const std::int16_t count = entries.count();
  std::vector<std::int32_t> order(static_cast<std::size_t>(count));
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = static_cast<std::int32_t>(i);
  if (count < 2) return order;
  context.Begin(Phase::kSort);
  SortProgress progress(context.console, count);
  const std::vector<SortKey> sort_keys =
      ComputeKeys(entries.key_texts, entries.positions, progress, line_of, known_keys);
  // Then the order stays the file order, as a file sorted by an earlier run has it.
  if (!Ascending(sort_keys)) order = ExchangeOrder(sort_keys);
  progress.ShowPasses(2);
  progress.Finish();
  return order;
}

bool KeysAhead(const IndexedEntries& entries, std::vector<SortKey>* keys) {
  keys->clear();
  if (entries.key_texts.size() < 2) return true;
  bool computed = true;
  const LineOf no_lines;
  HandleFatalErrors(
      [&] {
        KeyMaker maker(no_lines);
        keys->resize(entries.key_texts.size());
        for (std::size_t r = 0; r < keys->size(); ++r) (*keys)[r] = maker.KeyOf(entries.key_texts[r], r, 0);
      },
      [&](const FatalErrorException&) { computed = false; });
  if (!computed) keys->clear();
  return computed;
}

bool WillBeRewritten(const IndexedEntries& entries, const std::vector<SortKey>& keys) {
  return !entries.fresh.plain() || !Ascending(keys);
}

}  // namespace mbx
