#pragma once

#include <deque>
#include <string>
#include <string_view>
#include <vector>

#include "generator/golang/format/source.h"
#include "generator/golang/format/token.h"

namespace plivex::generator::golang::format {

struct Token {
  Tok tok;
  Pos pos;
  // The literal text: the spelling of identifiers, literals and comments
  // (carriage returns removed from raw strings and comments), ";" or "\n"
  // for semicolons (written or inserted at a line end), empty otherwise.
  std::string_view lit;
};

// The whole token stream of one source text, comments included, ending with
// kEof. Literal views point into the source or into owned_, so a ScanResult
// must not outlive the source it was made from.
struct ScanResult {
  std::vector<Token> tokens;
  LineTable lines{0};
  std::vector<SourceError> errors;
  std::deque<std::string> owned;
};

// Splits Go source into tokens the way the Go language defines them:
// semicolons are inserted at line ends after the tokens that allow it,
// identifiers take Unicode letters and decimal digits, and every literal
// form (interpreted and raw strings, runes, all number forms) is checked.
ScanResult Scan(std::string_view source);

}  // namespace plivex::generator::golang::format
