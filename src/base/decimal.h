#pragma once

#include <string>

namespace plivex {

// The shortest decimal digits that read back as exactly the given finite
// double: value = 0.digits × 10^point, with a sign. Every number layout of the
// program (the %v form, JSON, YAML) is built from this one source.
struct ShortestDecimal {
  bool negative = false;
  std::string digits;  // no leading or trailing zeros; "0" for zero
  int point = 0;       // decimal exponent: 1.5 is digits "15", point 1
};

// REQUIRES: std::isfinite(value).
ShortestDecimal ToShortestDecimal(double value);

}  // namespace plivex
