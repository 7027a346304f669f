// Rows 3 and 4 while the indexes are written: each header line's position, "/", the mail file
// length on row 3 from column 5, then the mail count on row 4.
#pragma once

#include <cstdint>

#include "runtime/console/console.h"

namespace mbx {

// A stream gets every print. A terminal only ever shows the latest: each print covers the one
// before (the numbers only grow), so the model gets the last position and count, in their order,
// whenever the terminal is about to draw and when the display ends, also when a fatal error ends
// it.
class HeaderDisplay {
 public:
  HeaderDisplay(Console& console, std::int32_t length) : console_(console), length_(length) {}
  ~HeaderDisplay() { Apply(); }
  HeaderDisplay(const HeaderDisplay&) = delete;
  HeaderDisplay& operator=(const HeaderDisplay&) = delete;

  void ShowPosition(std::int32_t position);
  void ShowCount(std::int16_t count);

 private:
  void Apply();
  void PrintPosition();
  void PrintCount();

  Console& console_;
  std::int32_t length_;
  std::int32_t position_ = 0;
  std::int16_t count_ = 0;
  bool position_pending_ = false;
  bool count_pending_ = false;
  bool count_last_ = false;
};

// The first steps for each header line, the same whether the text is read or was gathered while
// it was written, so that both stop alike: the position and the next count shown, the count
// checked (one past 32767 is fatal error 63). Returns the next count.
std::int16_t CountHeader(HeaderDisplay& display, std::int32_t position, std::int16_t count);

}  // namespace mbx
