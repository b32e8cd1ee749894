#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "base/error.h"
#include "json/value.h"

namespace plivex::json {

enum class Indent {
  kNone,       // compact: no blank or line break anywhere
  kTwoSpaces,  // one member or element a line, two blanks a level
};

// The project's JSON writer; every JSON text the program writes comes from
// here, so the byte form below holds everywhere (the lock file depends on it
// byte for byte):
// - Indented output puts a blank after each colon, writes empty arrays and
//   objects as [] and {}, and ends with the closing bracket, no line break.
// - Records keep their member order; maps are written with keys sorted by
//   bytes.
// - Texts escape \" \\ \b \f \n \r \t, other controls as \u00xx, "<" ">" "&"
//   as \u003c \u003e \u0026, U+2028 and U+2029 as \u2028 \u2029, and each
//   byte that is not valid UTF-8 as \ufffd.
// - Integers are written plainly. Doubles take the shortest form that reads
//   back exactly, without ".0" when whole, in exponent form (1e-7, 1e+21,
//   1.5e-7) only when the magnitude is below 1e-6 or at least 1e21.
// Fails on NaN and infinities ("json: unsupported value: NaN").
Result<std::string> Encode(const Value& value, Indent indent = Indent::kNone);

// The form of HTTP and line-protocol bodies: compact, then a line break.
Result<std::string> EncodeLine(const Value& value);

// For a document written in pieces (the pieces may be encoded apart and
// joined): appends the value as Encode writes it when it sits `depth`
// levels deep in an indented document, so that its inner lines carry that
// indentation. On failure `out` holds the part written before the problem.
Status EncodeAt(std::string& out, const Value& value, Indent indent, std::size_t depth);

// Appends a text in quotes, escaped as Encode writes texts and keys.
void AppendQuoted(std::string& out, std::string_view text);

}  // namespace plivex::json
