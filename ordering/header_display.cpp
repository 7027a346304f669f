/*
 * Holds back the latest position and count and prints them only when the console is due to draw or
 * the display is destroyed. A newer value replaces one still pending, and the pending flags keep a
 * value from being printed twice.
 */
#include "ordering/header_display.h"

#include "runtime/errors/fatal_error.h"
#include "runtime/text/counter.h"

namespace mbx {

void HeaderDisplay::ShowPosition(std::int32_t position) {
  position_ = position;
  position_pending_ = true;
  count_last_ = false;
  if (console_.DrawDue()) Apply();
}

void HeaderDisplay::ShowCount(std::int16_t count) {
  count_ = count;
  count_pending_ = true;
  count_last_ = true;
  if (console_.DrawDue()) Apply();
}

void HeaderDisplay::Apply() {
  // The value given last is printed last: a count still pending when a new position arrives goes
  // out before it.
  if (count_last_) {
    PrintPosition();
    PrintCount();
  } else {
    PrintCount();
    PrintPosition();
  }
}

void HeaderDisplay::PrintPosition() {
  if (!position_pending_) return;
  position_pending_ = false;
  ScreenModel& screen = console_.screen();
  screen.Locate(3, 5);
  screen.PrintItem(position_);
  screen.PrintItem("/");
  screen.PrintItem(length_, true);
  console_.EndStatement();
}

void HeaderDisplay::PrintCount() {
  if (!count_pending_) return;
  count_pending_ = false;
  console_.screen().PrintItem(count_, true);
  console_.EndStatement();
}

std::int16_t CountHeader(HeaderDisplay& display, std::int32_t position, std::int16_t count) {
  const std::int16_t next = IncrementCounter(count);
  display.ShowPosition(position);
  // The position is already with the display, so it still appears when 32767 wraps; the wrapped
  // count is never shown.
  if (next < 1) FatalError(63, "more than 32767 entries", CallSite{0xA1F1, 0x0035});  // the count has wrapped
  display.ShowCount(next);
  return next;
}

}  // namespace mbx
