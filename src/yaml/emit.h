#pragma once

#include <string>
#include <string_view>

#include "base/error.h"
#include "yaml/node.h"

namespace plivex::yaml {

struct EmitOptions {
  int indent = 2;  // blanks per nesting level, 2 to 9
};

// Writes a node tree as one YAML document in block style, ending with a line
// break: keys in the order given, a nested sequence at the indentation of its
// key, [] and {} for empty collections, anchors and aliases as written (no
// alias is expanded). Scalars keep their style; a plain scalar that holds a
// line break becomes a literal block, one tagged "!!str" that would read back
// as another type is double-quoted, and where plain or block style cannot
// hold a text the emitter quotes it. Explicit tags are written only where
// needed to read the same tag back. Fails on text that is not valid UTF-8
// ("yaml: cannot marshal invalid UTF-8 data as !!str").
Result<std::string> Emit(const Node& node, EmitOptions options = {});

// A text as a one-line YAML scalar, for files written line by line: plain
// when YAML reads it back as the same text ("title", "Order Status"),
// otherwise quoted ("yes" → "\"yes\"", "1e3", ": x", "*a", text with a line
// break). Also right for mapping keys.
std::string InlineText(std::string_view text);

// A text as a one-line double-quoted YAML scalar.
std::string DoubleQuotedText(std::string_view text);

}  // namespace plivex::yaml
