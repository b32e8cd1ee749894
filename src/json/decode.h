#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "base/error.h"
#include "json/value.h"

namespace plivex::json {

// What Decode does with text after the first value.
enum class Trailing {
  kReject,  // anything but white space after the value is an error (a NUL byte too)
  kIgnore,  // only the first value is read; what follows is not looked at
};

// How much one text may hold. Reading stops where a limit is passed, so a
// text far over it costs no more than one at it.
struct Limits {
  std::size_t max_depth = 1000;  // arrays and objects inside one another
  std::size_t max_values = SIZE_MAX;  // every value, members and elements included
};

// Reads one JSON text (RFC 8259) into a Value.
// - Objects come back as maps (ObjectKind::kMap) with their keys in the order
//   written; a key written twice keeps its first position and the last value.
// - Numbers without "." or exponent are integers (kInt, or kUint above the
//   int64 range); other numbers, and integers beyond the uint64 range, are
//   doubles. A number beyond the double range is an error.
// - Texts must be valid UTF-8, and nesting deeper than `limits.max_depth`
//   levels is refused ("nesting deeper than %d levels"), so hostile input
//   cannot exhaust the stack of the code that walks the tree; so is a text of
//   more than `limits.max_values` values ("more than %d values").
// Errors have kind kInvalid and a message such as "parse error at line 1,
// column 5: syntax error while parsing object - unexpected end of input;
// expected string literal".
Result<Value> Decode(std::string_view text, Trailing trailing = Trailing::kReject, const Limits& limits = {});

}  // namespace plivex::json
