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

}  // namespace plivex::generator::golang::format
