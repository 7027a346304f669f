#include "runtime/text/number_text.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace mbx {
namespace {

std::string IntegerText(std::int64_t value) {
  std::string text = value < 0 ? "-" : " ";
  const std::uint64_t magnitude =
      value < 0 ? static_cast<std::uint64_t>(-(value + 1)) + 1u : static_cast<std::uint64_t>(value);
  text += std::to_string(magnitude);
  return text;
}

}  // namespace

std::string NumberText(std::int16_t value) { return IntegerText(value); }
std::string NumberText(std::int32_t value) { return IntegerText(value); }

std::string NumberText(float value) {
  std::string text = std::signbit(value) && value != 0.0f ? "-" : " ";
  const double magnitude = std::fabs(static_cast<double>(value));
  if (magnitude == 0.0 || !std::isfinite(magnitude)) return text + "0";
  // Whole numbers of up to 7 digits print as their digits: no rounding, no exponent.
  if (magnitude < 1e7 && magnitude == std::floor(magnitude)) {
    return text + std::to_string(static_cast<std::int64_t>(magnitude));
  }

  // The exact decimal expansion of the value (a float converted to double is exact, and glibc
  // prints exact digits), so the first dropped digit can decide the rounding.
  char exact[192];
  std::snprintf(exact, sizeof exact, "%.150e", magnitude);
  std::string digits;
  const char* p = exact;
  for (; *p != 'e'; ++p) {
    if (*p >= '0' && *p <= '9') digits += *p;
  }
  int exponent = std::atoi(p + 1);  // power of ten of the first digit

  std::string kept = digits.substr(0, 7);
  if (digits.size() > 7 && digits[7] >= '5') {
    std::size_t i = kept.size();  // one past the digit the carry reaches
    while (i > 0 && kept[i - 1] == '9') kept[--i] = '0';
    if (i > 0) {
      ++kept[i - 1];
    } else {
      kept = "1000000";
      ++exponent;
    }
  }
  while (kept.size() > 1 && kept.back() == '0') kept.pop_back();
  const int n = static_cast<int>(kept.size());
  const int e = exponent - (n - 1);  // power of ten of the last digit

  if (std::abs(e) <= 7 && n + e <= 7) {
    if (e >= 0) {
      text += kept;
      text.append(static_cast<std::size_t>(e), '0');
    } else if (n + e >= 1) {
      text += kept.substr(0, static_cast<std::size_t>(n + e));
      text += '.';
      text += kept.substr(static_cast<std::size_t>(n + e));
    } else {
      text += '.';
      text.append(static_cast<std::size_t>(-(n + e)), '0');
      text += kept;
    }
    return text;
  }
  text += kept[0];
  if (n > 1) {
    text += '.';
    text += kept.substr(1);
  }
  char exp_text[16];
  std::snprintf(exp_text, sizeof exp_text, "E%c%02d", exponent < 0 ? '-' : '+', std::abs(exponent));
  text += exp_text;
  return text;
}

}  // namespace mbx
