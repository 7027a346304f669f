// The printed form of numbers: a sign character ("-" or a blank) followed by the digits. Single
// reals are rounded to at most 7 significant digits and written in fixed or exponent form.
#pragma once

#include <cstdint>
#include <string>

namespace mbx {

std::string NumberText(std::int16_t value);
std::string NumberText(std::int32_t value);
std::string NumberText(float value);

}  // namespace mbx
