#pragma once

#include <string>
#include <string_view>

#include "base/error.h"

namespace plivex::generator::golang::format {

// Brings Go source into the canonical Go layout, byte for byte what the Go
// toolchain's formatter writes for the language subset that generated code
// uses: package, imports, const/var/type/func declarations, the usual types,
// and blocks of if/for/range/switch/return/assignment/expression statements.
//
// Fails with ErrorKind::kInvalid when the text cannot be parsed or uses a
// construct outside that subset; the message is "line:column: message",
// followed by " (and N more errors)" when there are more. Thread-safe.
Result<std::string> Format(std::string_view source);

// Whether Format gives `source` back unchanged, told without formatting it
// whole, for the shape where formatting costs most: a file that ends in a
// long list of strings. The last declaration opens it on a line of its own,
// "var <name> = []string{"; one or more elements follow, each on lines of
// its own: a tab, string literals joined by " + " (raw ones without carriage
// returns or control characters other than tab and line break), a comma and
// a line break; "}" and a line break end the file. The part before the
// elements is formatted, with one element of that shape, to tell. False
// also when it cannot tell: Format then does. Thread-safe.
bool KeepsLayout(std::string_view source);

}  // namespace plivex::generator::golang::format
