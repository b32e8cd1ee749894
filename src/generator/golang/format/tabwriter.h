#pragma once

#include <string>
#include <string_view>

namespace plivex::generator::golang::format {

// The escape byte that brackets text the aligner must pass through as one
// opaque run (literals and comments). It never occurs in valid UTF-8.
inline constexpr char kEscape = '\xff';

// Aligns text into columns with elastic tabstops, the layout Go source uses:
// '\t' and '\v' end a cell ('\t' marks it as hard), '\n' ends a line and
// '\f' ends a line and every column block. A column block is a run of
// consecutive lines that have a cell in that column; its width is the widest
// cell plus one blank of padding, measured in code points. Columns whose
// cells are all empty and soft are dropped; leading empty cells are written
// as tabs (tab width 8), all other padding as blanks. Escaped runs keep
// their bytes, escape bytes included, and count their code points.
std::string AlignColumns(std::string_view text);

}  // namespace plivex::generator::golang::format
