// Conversion of a floating value to a 16-bit integer: to the nearest whole number, a tie
// going to the even neighbour (2.5 gives 2, 3.5 gives 4); a result out of range is fatal error 6.
#pragma once

#include <cstdint>
#include "runtime/call_site.h"

namespace mbx {

std::int16_t RoundToInt16(double value, CallSite where = CallSite::current());

// The counter increment of the string helpers: adds 1 without any overflow check (32767 + 1
// gives -32768).
constexpr std::int16_t IncrementCounter(std::int16_t value) {
  return static_cast<std::int16_t>(static_cast<std::uint16_t>(value) + 1u);
}

}  // namespace mbx
