#pragma once

#include <expected>
#include <string>

#include "generator/golang/format/ast.h"
#include "generator/golang/format/source.h"

namespace plivex::generator::golang::format {

// Prints a parsed file in the canonical Go layout: tab indentation, columns
// aligned with elastic tabstops, the source's line breaks kept where the
// layout allows (at most one blank line in a row), comments where they
// were, doc comments in canonical form. Fails only for a doc comment whose
// canonical form is not supported. The tree is not changed.
std::expected<std::string, SourceError> PrintFile(const File& file, const LineTable& lines);

}  // namespace plivex::generator::golang::format
