#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "generator/golang/format/ast.h"
#include "generator/golang/format/token.h"

// The small layout rules of the canonical Go form that depend on the tree
// alone, not on the printer's state.
namespace plivex::generator::golang::format {

// Whether a token starting with next, printed right after prev, would fuse
// with it into another token ("-" "-x" into "--x", "1" "." into "1.").
bool MayCombine(Tok prev, char next);

// A number literal with its base prefix and exponent letter in lower case
// ("0X1F" gives "0x1F", "1E5" gives "1e5") and the leading zeros of an
// integer imaginary literal dropped ("007i" gives "7i"); hex digits stay.
std::string NormalizedNumber(std::string_view literal);

// Printer output as it is written: escape bytes removed, blanks and tabs at
// line ends dropped (escaped text keeps its own), '\v' as '\t' and '\f' as
// '\n'.
std::string TrimOutput(std::string_view text);

// text without trailing white space.
std::string_view TrimRight(std::string_view text);

// x without any enclosing parentheses.
const Node* StripParensAlways(const Node* x);

// x without the parentheses around it, unless they protect a composite
// literal that starts with a type name ("if (T{}) == v {" needs them).
const Node* StripParens(const Node* x);

// The precedence from which a binary expression's operators are written
// without blanks around them: by default blanks go around every operator at
// depth 1, and around the lower of two precedence levels when both 4 and 5
// are used; nested deeper, 4 and 5 go without. Operand forms that would fuse
// with the operator ("a / *b", "a & ^b", "a - -b") force blanks.
int BinaryCutoff(const BinaryExpr* e, int depth);

// 0 when x is a binary expression of precedence prec, else 1: the depth
// increment for an operand.
int DiffPrec(const Node* x, int prec);

// The depth inside parentheses, which undo one level (never below 1).
int ReduceDepth(int depth);

// For each entry of a const or var block, whether it keeps a type column: a
// run of entries with values keeps it when any entry of the run has a type;
// otherwise the values move left into the type column.
std::vector<bool> KeepTypeColumn(const std::vector<Entry*>& entries);

}  // namespace plivex::generator::golang::format
