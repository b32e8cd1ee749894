#pragma once

#include <string_view>

#include "base/error.h"
#include "json/value.h"

namespace plivex::json {

// What Decode does with text after the first value.
enum class Trailing {
  kReject,  // anything but white space after the value is an error (a NUL byte too)
  kIgnore,  // only the first value is read; what follows is not looked at
};

// Reads one JSON text (RFC 8259) into a Value.
// - Objects come back as maps (ObjectKind::kMap) with their keys in the order
//   written; a key written twice keeps its first position and the last value.
// - Numbers without "." or exponent are integers (kInt, or kUint above the
//   int64 range); other numbers, and integers beyond the uint64 range, are
//   doubles. A number beyond the double range is an error.
// - Texts must be valid UTF-8, and nesting deeper than 1000 levels is refused,
//   so hostile input cannot exhaust the stack of the code that walks the tree.
// Errors have kind kInvalid and a message such as "parse error at line 1,
// column 5: syntax error while parsing object - unexpected end of input;
// expected string literal".
Result<Value> Decode(std::string_view text, Trailing trailing = Trailing::kReject);

}  // namespace plivex::json
