// Conversion of a floating value to a 16-bit integer: to the nearest whole number, a tie
// going to the even neighbour (2.5 gives 2, 3.5 gives 4); a result out of range is fatal error 6,
// reported against `caller`.
#pragma once

#include <cstdint>

#include "runtime/errors/call_site.h"

namespace mbx {

std::int16_t RoundToInt16(double value, Module caller = Module::kMbxorder);

}  // namespace mbx
