// TextValue, DayNumber and TimeKey on arbitrary bytes: no crash, no undefined behaviour; a fatal
// error is an expected outcome, but only the ones these operations can raise.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "keys/day_number.h"
#include "keys/text_value.h"
#include "keys/time_key.h"
#include "runtime/errors/fatal_error.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  auto check = [](auto&& action) {
    try {
      action();
    } catch (const mbx::FatalErrorException& error) {
      if (error.number() != 6 && error.number() != 13) std::abort();
    }
  };
  check([&] { mbx::TextValue(text); });
  check([&] { mbx::DayNumber(text.substr(0, 10)); });
  check([&] { mbx::DayNumber(text.substr(0, 8)); });
  check([&] { mbx::TimeKey(text.substr(0, 8)); });
  check([&] { mbx::TimeKey(text.substr(text.size() / 2)); });
  return 0;
}
