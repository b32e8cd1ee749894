#include "generator/golang/format/format.h"

#include <fmt/format.h>

#include <algorithm>
#include <tuple>
#include <vector>

#include "generator/golang/format/imports.h"
#include "generator/golang/format/parser.h"
#include "generator/golang/format/printer.h"

namespace plivex::generator::golang::format {
namespace {

struct Located {
  Position pos;
  std::string message;
};

// "line:column: message", the first error of each line only, in source
// order, with the count of the others.
std::string DescribeErrors(const std::vector<SourceError>& errors, const LineTable& lines) {
  std::vector<Located> located;
  for (const SourceError& e : errors) located.push_back({lines.PositionFor(e.pos), e.message});
  std::stable_sort(located.begin(), located.end(), [](const Located& a, const Located& b) {
    return std::tie(a.pos.line, a.pos.column, a.message) <
           std::tie(b.pos.line, b.pos.column, b.message);
  });
  std::vector<Located> kept;
  for (Located& e : located) {
    if (kept.empty() || kept.back().pos.line != e.pos.line) kept.push_back(std::move(e));
  }
  std::string text = fmt::format("{}:{}: {}", kept.front().pos.line, kept.front().pos.column,
                                 kept.front().message);
  if (kept.size() > 1) text += fmt::format(" (and {} more errors)", kept.size() - 1);
  return text;
}

}  // namespace

Result<std::string> Format(std::string_view source) {
  ParseOutcome outcome = Parse(source);
  ParsedFile& parsed = *outcome.parsed;
  if (!outcome.errors.empty()) {
    return Fail(DescribeErrors(outcome.errors, parsed.scan.lines), ErrorKind::kInvalid);
  }
  SortImports(parsed.file, parsed.scan.lines);
  auto printed = PrintFile(parsed.file, parsed.scan.lines);
  if (!printed)
    return Fail(DescribeErrors({printed.error()}, parsed.scan.lines), ErrorKind::kInvalid);
  return std::move(*printed);
}

}  // namespace plivex::generator::golang::format
