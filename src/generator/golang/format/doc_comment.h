#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace plivex::generator::golang::format {

// The canonical form of a doc comment: the "//" lines of a comment group
// that sits at the start of a line directly above a top-level declaration.
// Canonical lines are "// text" (one blank after the slashes), "//" for a
// paragraph break (runs collapsed, none at the ends), trailing blanks
// dropped, and tool directives ("//go:generate ...") moved to the end after
// a "//" line.
//
// Returns nullopt when the comment holds a structure whose canonical form
// this formatter does not build (indented code blocks or lists, headings,
// link definitions, doubled quotes that become typographic quotes); the
// caller reports those as unsupported.
std::optional<std::vector<std::string>> CanonicalDocComment(
    const std::vector<std::string_view>& lines);

}  // namespace plivex::generator::golang::format
