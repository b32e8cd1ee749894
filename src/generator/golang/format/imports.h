#pragma once

#include "generator/golang/format/ast.h"
#include "generator/golang/format/source.h"

namespace plivex::generator::golang::format {

// Sorts the imports of each parenthesized import block by path (then name),
// run by run: a run is a stretch of entries on consecutive lines, so blank
// lines and comment lines keep their groups apart. Duplicates (same path and
// name, the first without a line comment) are dropped and their lines
// merged away. Entries take over the positions of the slots they move into,
// and their line comments move with them.
void SortImports(File& file, LineTable& lines);

}  // namespace plivex::generator::golang::format
