#include "runtime/text/rounding.h"

#include <cmath>

#include "runtime/errors/fatal_error.h"

namespace mbx {
namespace {

// Ties to even, independent of the current floating-point rounding mode.
double RoundHalfEven(double value) {
  const double floor = std::floor(value);
  const double diff = value - floor;
  if (diff < 0.5) return floor;
  if (diff > 0.5) return floor + 1.0;
  return std::fmod(floor, 2.0) == 0.0 ? floor : floor + 1.0;
}

}  // namespace

std::int16_t RoundToInt16(double value, Module caller) {
  const double rounded = RoundHalfEven(value);
  if (!(rounded >= -32768.0 && rounded <= 32767.0)) FatalError(place::kRoundedOutOfRange, caller);
  return static_cast<std::int16_t>(rounded);
}

}  // namespace mbx
