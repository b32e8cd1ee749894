#include "generator/golang/format/format.h"

#include <fmt/format.h>

#include <algorithm>
#include <tuple>
#include <vector>

#include "base/utf8.h"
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

// The operands of one element stay far below the parser's bound on chained
// links (a longer element is left to Format, which may refuse it).
constexpr int kMaxOperands = 1000;

bool IsHex(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

// A rune the Go scanner takes inside a literal as it stands: valid UTF-8,
// neither NUL nor a byte order mark. Returns its size, 0 when refused.
std::size_t PlainRune(std::string_view text, std::size_t at) {
  const DecodedRune r = DecodeRune(text, at);
  if (!r.valid || r.rune == 0 || r.rune == 0xFEFF) return 0;
  return r.size;
}

// The escape at text[at] ("\\" included) and its size, 0 when the Go
// scanner would refuse it.
std::size_t EscapeSize(std::string_view text, std::size_t at) {
  if (at + 1 >= text.size()) return 0;
  const auto hex_value = [&](std::size_t digits) -> long {
    if (at + 2 + digits > text.size()) return -1;
    long value = 0;
    for (std::size_t i = 0; i < digits; ++i) {
      const char c = text[at + 2 + i];
      if (!IsHex(c)) return -1;
      value = value * 16 + (c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10);
    }
    return value;
  };
  const auto rune_ok = [](long value) { return value >= 0 && value <= 0x10FFFF && !(value >= 0xD800 && value <= 0xDFFF); };
  switch (text[at + 1]) {
    case 'a': case 'b': case 'f': case 'n': case 'r': case 't': case 'v': case '\\': case '"':
      return 2;
    case 'x':
      return hex_value(2) >= 0 ? 4 : 0;
    case 'u':
      return rune_ok(hex_value(4)) ? 6 : 0;
    case 'U':
      return rune_ok(hex_value(8)) ? 10 : 0;
    default:
      break;
  }
  if (at + 4 > text.size()) return 0;
  for (std::size_t i = 1; i <= 3; ++i) {
    if (text[at + i] < '0' || text[at + i] > '7') return 0;
  }
  return text[at + 1] <= '3' ? 4 : 0;  // at most \377
}

// The size of the string literal at text[at] as Format leaves it, 0 when it
// is none or Format might change or refuse it.
std::size_t StringLiteralSize(std::string_view text, std::size_t at) {
  if (at >= text.size()) return 0;
  const char quote = text[at];
  if (quote != '`' && quote != '"') return 0;
  for (std::size_t i = at + 1; i < text.size();) {
    const char c = text[i];
    if (c == quote) return i + 1 - at;
    // Printable ASCII stands as it is in either kind of literal; only the
    // rest needs a closer look (a list of statements is mostly the former).
    if (c >= 0x20 && c < 0x7f && c != '\\') {
      ++i;
      continue;
    }
    std::size_t size = 0;
    if (quote == '"' && c == '\\') {
      size = EscapeSize(text, i);
    } else if (static_cast<unsigned char>(c) < 0x20) {
      // A raw string keeps tabs and line breaks as they stand; a carriage
      // return would be dropped, other control characters are left to Format.
      if (quote == '`' && (c == '\t' || c == '\n')) size = 1;
    } else if (c != 0x7f) {
      size = PlainRune(text, i);
    }
    if (size == 0) return 0;
    i += size;
  }
  return 0;
}

// Whether `elements` is a run of elements as KeepsLayout describes them,
// followed by the closing "}\n" and nothing else. At least one: Format
// puts the braces of an empty list together.
bool ElementsKeepLayout(std::string_view elements) {
  if (!elements.starts_with('\t')) return false;
  std::size_t at = 0;
  while (at < elements.size() && elements[at] == '\t') {
    ++at;
    for (int operands = 0;; ++operands) {
      if (operands == kMaxOperands) return false;
      const std::size_t size = StringLiteralSize(elements, at);
      if (size == 0) return false;
      at += size;
      if (elements.substr(at, 3) != " + ") break;
      at += 3;
    }
    if (elements.substr(at, 2) != ",\n") return false;
    at += 2;
  }
  return elements.substr(at) == "}\n";
}

}  // namespace

bool KeepsLayout(std::string_view source) {
  // The list opens on the line of the last "[]string{" that ends one.
  constexpr std::string_view kOpen = " = []string{\n";
  const std::size_t open = source.rfind(kOpen);
  if (open == std::string_view::npos) return false;
  const std::size_t line = source.rfind('\n', open);
  const std::size_t line_start = line == std::string_view::npos ? 0 : line + 1;
  const std::string_view name = source.substr(line_start, open - line_start);
  if (!name.starts_with("var ") || name.size() == 4) return false;
  for (char c : name.substr(4)) {
    if (!(c == '_' || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'))) return false;
  }
  const std::size_t body = open + kOpen.size();
  if (!ElementsKeepLayout(source.substr(body))) return false;
  // The part before the elements in its layout, told with one element of
  // the same shape (an empty list would close on its own line).
  std::string head(source.substr(0, body));
  head += "\t\"\",\n}\n";
  Result<std::string> formatted = Format(head);
  return formatted && *formatted == head;
}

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
