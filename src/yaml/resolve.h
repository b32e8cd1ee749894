#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "base/error.h"

namespace plivex::yaml {

// A scalar's value after resolution. Timestamps are recognised only to give
// them their tag; their value stays the text as written.
struct Resolved {
  struct Null {
    friend bool operator==(Null, Null) { return true; }
  };
  std::string tag;  // short form: "!!null", "!!bool", "!!int", ...
  std::variant<Null, bool, std::int64_t, std::uint64_t, double, std::string> value;
};

// Resolves a plain scalar's text under a tag (empty or "!" for none) as the
// YAML 1.2 core schema with the usual extensions does:
// - null: "", "~", null, Null, NULL; flags: true/True/TRUE, false/False/FALSE;
// - integers: decimal, with "_" anywhere, 0x, 0o, 0b, old octal 0777, signed;
//   int64 first, then uint64 above its range;
// - floats: 1.5, .5, 1., 1e3, with "_", and .inf, -.inf, +.inf, .nan in
//   three letter cases; other numbers (08, 1e400 out of range) read as what
//   they can (float, text);
// - timestamps (2001-12-14, 2001-12-14t21:59:43.10-05:00, 2001-12-14
//   21:59:43.10) get "!!timestamp" and keep their text;
// - everything else is text, as is any scalar under "!!str". "yes", "no",
//   "on" and "off" are text here (flag fields accept them, see decode.h).
// Under an explicit tag that the text does not fit, fails with
// "yaml: cannot decode !!str `abc` as a !!int". Tags other than the core
// scalar ones are not resolved: the text comes back under that tag.
Result<Resolved> Resolve(std::string_view tag, std::string_view text);

// Only the tag that Resolve gives to a plain scalar without tag; never fails.
std::string_view ResolveTag(std::string_view text);

// The texts YAML 1.1 read as flags, which a careful emitter therefore quotes:
// y, Y, yes, Yes, YES, on, On, ON, n, N, no, No, NO, off, Off, OFF. A flag
// field takes them: the returned value, or nothing for other texts.
std::optional<bool> OldBool(std::string_view text);

// A sexagesimal number of YAML 1.1 (190:20:30.15); not read as a number, but
// quoted on output so that old readers do not take it for one.
bool IsBase60Float(std::string_view text);

}  // namespace plivex::yaml
