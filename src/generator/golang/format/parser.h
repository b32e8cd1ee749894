#pragma once

#include <memory>
#include <string_view>
#include <vector>

#include "generator/golang/format/ast.h"
#include "generator/golang/format/scanner.h"

namespace plivex::generator::golang::format {

// A parsed Go file: its tokens, its line table and its tree. Views inside
// refer to the source text, which must outlive this object.
struct ParsedFile {
  ScanResult scan;
  Arena arena;
  File file;
};

// The outcome of parsing: the file, and the problems found (scanner errors
// anywhere in the text and the first syntax error, in no order). The tree
// is usable only when errors is empty; the line table always is.
struct ParseOutcome {
  std::unique_ptr<ParsedFile> parsed;
  std::vector<SourceError> errors;
};

// Parses one Go source file. Constructs outside the supported subset
// (generics, multi-line block comments, build
// constraints, line directives) are reported as errors, never guessed at.
ParseOutcome Parse(std::string_view source);

}  // namespace plivex::generator::golang::format
