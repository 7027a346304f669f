// The 16-bit counter of the string helpers (the mail count of an index build among them).
#pragma once

#include <cstdint>

namespace mbx {

// Adds 1 without any overflow check: 32767 + 1 gives -32768, as the 16-bit counter wraps.
constexpr std::int16_t IncrementCounter(std::int16_t value) {
  return static_cast<std::int16_t>(static_cast<std::uint16_t>(value) + 1u);
}

}  // namespace mbx
