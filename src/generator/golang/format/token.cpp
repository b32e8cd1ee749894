/*
 * Holds the spelling of each token kind in one table indexed by the enum value, which serves both
 * printing a token and recognising keywords, and ranks the binary operators.
 */
#include "generator/golang/format/token.h"

#include <array>
#include <utility>

namespace plivex::generator::golang::format {
namespace {

// Entries must stand in the exact order of Tok. The size comes from kVar, so a surplus entry fails
// to compile, but a forgotten one compiles, shifts the later spellings and leaves the last one
// empty.
constexpr std::array<std::string_view, static_cast<int>(Tok::kVar) + 1> kTokStrings = {
    "ILLEGAL",   "EOF",         "COMMENT", "IDENT", "INT",    "FLOAT",    "IMAG",    "CHAR",
    "STRING",    "+",           "-",       "*",     "/",      "%",        "&",       "|",
    "^",         "<<",          ">>",      "&^",    "+=",     "-=",       "*=",      "/=",
    "%=",        "&=",          "|=",      "^=",    "<<=",    ">>=",      "&^=",     "&&",
    "||",        "<-",          "++",      "--",    "==",     "<",        ">",       "=",
    "!",         "!=",          "<=",      ">=",    ":=",     "...",      "(",       "[",
    "{",         ",",           ".",       ")",     "]",      "}",        ";",       ":",
    "~",         "break",       "case",    "chan",  "const",  "continue", "default", "defer",
    "else",      "fallthrough", "for",     "func",  "go",     "goto",     "if",      "import",
    "interface", "map",         "package", "range", "return", "select",   "struct",  "switch",
    "type",      "var",
};

}  // namespace

std::string_view TokString(Tok tok) { return kTokStrings[static_cast<int>(tok)]; }

// Higher binds tighter: in a + b * c, 5 for * beats 4 for +. Tokens that can also be unary, such
// as - or &, get their binary rank, so the caller must tell the two uses apart.
int Precedence(Tok tok) {
  switch (tok) {
    case Tok::kLor:
      return 1;
    case Tok::kLand:
      return 2;
    case Tok::kEql:
    case Tok::kNeq:
    case Tok::kLss:
    case Tok::kLeq:
    case Tok::kGtr:
    case Tok::kGeq:
      return 3;
    case Tok::kAdd:
    case Tok::kSub:
    case Tok::kOr:
    case Tok::kXor:
      return 4;
    case Tok::kMul:
    case Tok::kQuo:
    case Tok::kRem:
    case Tok::kShl:
    case Tok::kShr:
    case Tok::kAnd:
    case Tok::kAndNot:
      return 5;
    default:
      return 0;
  }
}

Tok LookupKeyword(std::string_view text) {
  // Keywords run from 2 bytes ("go") to 11 ("fallthrough") and start with 'b' to 'v', which spares
  // most other names the scan. The size test comes first so that text[0] is not read from an empty
  // view.
  if (text.size() < 2 || text.size() > 11 || text[0] < 'b' || text[0] > 'v') return Tok::kIdent;
  for (int i = static_cast<int>(Tok::kBreak); i <= static_cast<int>(Tok::kVar); ++i) {
    if (kTokStrings[i] == text) return static_cast<Tok>(i);
  }
  return Tok::kIdent;
}

}  // namespace plivex::generator::golang::format
