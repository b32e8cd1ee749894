#pragma once

#include <string_view>

#include "base/error.h"
#include "yaml/node.h"

namespace plivex::yaml {

// The deepest nesting of collections a document may have. Deeper documents
// are refused before they are read further, so hostile input cannot exhaust
// the stack of the code that walks a tree.
inline constexpr int kMaxDepth = 1000;

// Parses the first document of a UTF-8 (or BOM-marked UTF-16) text into its
// root node; later documents are not read, so their errors go unnoticed.
// Errors, all of kind kInvalid:
// - a text without any document (empty, only blanks or comments): "EOF";
// - a syntax error, in the parser's own words: "yaml: line 2: mapping values
//   are not allowed in this context";
// - nesting deeper than kMaxDepth: "yaml: line 1001: exceeded max depth of
//   1000";
// - "yaml: unknown anchor 'x' referenced"; an alias inside the node of its
//   own anchor: "yaml: anchor 'x' value contains itself".
// Aliases are kept as alias nodes and cost no copy, however often they
// repeat; decoding bounds their expansion (decode.h).
Result<Node> Parse(std::string_view text);

}  // namespace plivex::yaml
