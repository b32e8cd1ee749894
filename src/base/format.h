#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <span>
#include <string>
#include <string_view>

// The pieces that message texts are made of. Each returns the text that goes
// where a %q, %v or padded %s stands, to be placed by fmt::format:
//
//   fmt::format("unknown type {} in {}", Quote(type), schema)
//
// All functions are pure and thread-safe.

namespace plivex {

// %q: the text between double quotes. `"` and `\` get a backslash; \a \b \f
// \n \r \t \v have their short escapes; other control characters and bytes
// that are not valid UTF-8 are written \xNN; runes that are not printable
// (IsPrint) \uNNNN or \UNNNNNNNN; printable runes, non-ASCII ones too, as
// themselves. Hex digits are lower-case.
std::string Quote(std::string_view text);

// %v of integers: plain decimal.
std::string FormatInt(std::int64_t value);
std::string FormatUint(std::uint64_t value);

// %v of a double: the fewest digits that read back as the same value, plain
// when the decimal exponent is from -4 to 5 (0.0001, 123456), otherwise in
// exponent form with a sign and at least two exponent digits (1e+06,
// 2.5e-05, 1.2345678e+20). Also "-0", "NaN", "+Inf" and "-Inf".
std::string FormatFloat(double value);

// %v of a list: the items, already in their text form, separated by single
// blanks between square brackets ("[a b]", "[]").
std::string FormatList(std::span<const std::string> items);

// %v of a text-keyed map: "map[k1:v1 k2:v2]" in ascending byte order of the
// keys, the values already in their text form.
std::string FormatMap(const std::map<std::string, std::string>& entries);

// %-Ns and %Ns: the text padded with blanks to at least `width` runes (an
// invalid byte counting as one); a longer text is returned unchanged.
std::string PadRight(std::string_view text, std::size_t width);
std::string PadLeft(std::string_view text, std::size_t width);

}  // namespace plivex
