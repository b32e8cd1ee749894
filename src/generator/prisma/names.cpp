/*
 * Turns arbitrary text into names and string literals for a Prisma schema. ToTypeName builds on
 * ToIdentifier, which returns early when IsIdentifier accepts the input. Different inputs can end
 * in one name ("a b" and "a-b" both give a_b), so distinctness comes only from Unique and the set
 * its caller keeps between calls.
 */
#include "generator/prisma/names.h"

#include <algorithm>
#include <array>

#include <fmt/format.h>

#include "naming/naming.h"

namespace plivex::generator::prisma {
namespace {

// Plain range checks don't depend on the locale and reject bytes of 0x80 and up, even where char
// is signed.
bool IsAsciiLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool IsAsciiDigit(char c) { return c >= '0' && c <= '9'; }
bool IsNameChar(char c) { return IsAsciiLetter(c) || IsAsciiDigit(c) || c == '_'; }

char AsciiLower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }
char AsciiUpper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

// Type names the schema language keeps for itself.
constexpr std::array<std::string_view, 11> kReservedTypeNames = {
    "BigInt", "Boolean", "Bytes",        "DateTime", "Decimal",     "Float",
    "Int",    "Json",    "PrismaClient", "String",   "Unsupported",
};

}  // namespace

std::string ToCamelCase(std::string_view name) {
  const std::string snake = naming::ToSnakeCase(name);
  std::string out;
  bool first = true;
  std::size_t start = 0;
  // "<=" lets an empty last part through: "name_" ends with start == size and adds nothing. An
  // empty input makes one pass and gives "".
  while (start <= snake.size()) {
    std::size_t end = snake.find('_', start);
    if (end == std::string::npos) end = snake.size();
    std::string_view part(snake.data() + start, end - start);
    if (first) {
      // ToSnakeCase lower-cases every upper-case letter it meets, so the
      // first part is lower case already.
      out.append(part);
      // Cleared even after an empty first part, which is why _id gives Id and not id.
      first = false;
    } else if (!part.empty()) {
      out.push_back(AsciiUpper(part.front()));
      out.append(part.substr(1));
    }
    start = end + 1;
  }
  return out;
}

std::string LowerFirst(std::string_view text) {
  std::string out(text);
  if (!out.empty()) out.front() = AsciiLower(out.front());
  return out;
}

std::string UpperFirst(std::string_view text) {
  std::string out(text);
  if (!out.empty()) out.front() = AsciiUpper(out.front());
  return out;
}

std::string PivotSchemaNameFor(std::string_view a, std::string_view b) {
  // Equal names are simply doubled: Post with Post gives PostPost.
  return a <= b ? fmt::format("{}{}", a, b) : fmt::format("{}{}", b, a);
}

bool IsIdentifier(std::string_view name) {
  return !name.empty() && IsAsciiLetter(name.front()) && std::ranges::all_of(name, IsNameChar);
}

std::string ToIdentifier(std::string_view name, std::string_view prefix) {
  if (IsIdentifier(name)) return std::string(name);
  std::string out;
  for (char c : name) {
    const auto byte = static_cast<unsigned char>(c);
    // UTF-8 continuation bytes are skipped, so only the lead byte leaves a "_": "über" becomes
    // "_ber", then the prefix goes in front.
    if (byte >= 0x80 && byte < 0xC0) continue;  // one "_" per multi-byte character
    out.push_back(IsNameChar(c) ? c : '_');
  }
  // The result is a valid name only if the prefix itself starts with a letter and holds only name
  // characters.
  if (out.empty() || !IsAsciiLetter(out.front())) out.insert(0, prefix);
  return out;
}

std::string ToTypeName(std::string_view name) {
  std::string out = ToIdentifier(name, "M");
  // The match is exact in case and runs on the converted name: String gains a "_", string does
  // not.
  if (std::ranges::find(kReservedTypeNames, out) != kReservedTypeNames.end()) out.push_back('_');
  return out;
}

std::string Unique(std::string wanted, std::set<std::string, std::less<>>& taken) {
  // insert copies `wanted`, so it is still intact for the return and for building candidates.
  if (taken.insert(wanted).second) return wanted;
  // With Post and Post_2 taken, the next Post becomes Post_3.
  for (int n = 2;; ++n) {
    std::string candidate = fmt::format("{}_{}", wanted, n);
    if (taken.insert(candidate).second) return candidate;
  }
}

std::string StringLiteral(std::string_view text) {
  std::string out = "\"";
  for (char c : text) {
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      default:
        // Without the cast, UTF-8 bytes would be negative where char is signed and would be
        // escaped as control characters.
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) {
          out += fmt::format("\\u{:04x}", static_cast<unsigned char>(c));
        } else {
          out.push_back(c);
        }
    }
  }
  out.push_back('"');
  return out;
}

}  // namespace plivex::generator::prisma
