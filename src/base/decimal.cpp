/*
 * Splits a finite double into sign, digits and exponent by letting std::to_chars print it and
 * taking that text apart.
 */
#include "base/decimal.h"

#include <charconv>
#include <cmath>
#include <string_view>

namespace plivex {

ShortestDecimal ToShortestDecimal(double value) {
  ShortestDecimal result;
  // The sign bit, not a comparison with zero, so that -0 keeps its sign.
  result.negative = std::signbit(value);
  if (value == 0) {
    result.digits = "0";
    result.point = 1;
    return result;
  }
  // Shortest round-trip scientific form, "d.ddde±XX", parsed into its parts.
  char buffer[64];
  auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, std::fabs(value), std::chars_format::scientific);
  std::string_view text(buffer, end - buffer);
  std::size_t e = text.find('e');
  for (char c : text.substr(0, e)) {
    if (c != '.') result.digits += c;
  }
  while (result.digits.size() > 1 && result.digits.back() == '0') result.digits.pop_back();
  int exponent = 0;
  std::string_view exp_text = text.substr(e + 1);
  // std::from_chars accepts a minus sign but no plus, so the plus of "1e+06" has to go first.
  if (!exp_text.empty() && exp_text.front() == '+') exp_text.remove_prefix(1);
  std::from_chars(exp_text.data(), exp_text.data() + exp_text.size(), exponent);
  // Scientific form has one digit before the point, this layout none: 1.5 prints as "1.5e+00", so
  // exponent 0 becomes point 1.
  result.point = exponent + 1;
  return result;
}

}  // namespace plivex
