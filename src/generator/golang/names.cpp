/*
 * Turns names from a schema into Go identifiers, decoding UTF-8 one rune at a time. Field names
 * and enum value suffixes are put together from split words, while type names are repaired in one
 * pass that keeps underscores. Field and type names then get an export check that leaves an empty
 * result empty, so a caller must deal with that case itself, for instance by claiming the name in
 * an IdentifierScope. That scope is the only state kept between calls.
 */
#include "generator/golang/names.h"

#include <algorithm>
#include <iterator>
#include <vector>

#include "base/unicode.h"
#include "base/utf8.h"
#include "naming/naming.h"

namespace plivex::generator::golang {
namespace {

bool IsIdentifierRune(char32_t rune) { return rune == U'_' || IsLetter(rune) || IsDigit(rune); }

// The words of a text, split at "_" and at every rune that cannot stand in
// an identifier; empty words are dropped.
std::vector<std::string> Words(std::string_view text) {
  // The last element is the word being built. A break opens a new one only if that word is
  // non-empty, so a run such as "__-" adds nothing and at most one empty word is left to drop at
  // the end.
  std::vector<std::string> words(1);
  for (std::size_t pos = 0; pos < text.size();) {
    DecodedRune r = DecodeRune(text, pos);
    pos += r.size;
    if (!r.valid || r.rune == U'_' || !IsIdentifierRune(r.rune)) {
      if (!words.back().empty()) words.emplace_back();
      continue;
    }
    AppendRune(words.back(), r.rune);
  }
  if (words.back().empty()) words.pop_back();
  return words;
}

std::string UpperFirst(std::string_view word) {
  if (word.empty()) return "";
  DecodedRune first = DecodeRune(word, 0);
  std::string out;
  AppendRune(out, ToUpper(first.rune));
  out += word.substr(first.size);
  return out;
}

// "X" in front of a name that would not be exported.
std::string Exported(std::string name) {
  // An empty name stays empty instead of becoming "X", which lets callers tell that nothing usable
  // remained.
  if (name.empty()) return name;
  if (IsUpper(DecodeRune(name, 0).rune)) return name;
  return "X" + name;
}

// Compares whole lower-case words, so the caller passes the parts of a snake_case name. An empty
// view means the word is no initialism.
std::string_view Initialism(std::string_view word) {
  if (word == "id") return "ID";
  if (word == "url") return "URL";
  if (word == "uuid") return "UUID";
  if (word == "json") return "JSON";
  if (word == "ip") return "IP";
  return {};
}

bool IsExportedIdentifier(std::string_view name) {
  if (name.empty()) return false;
  for (std::size_t pos = 0; pos < name.size();) {
    DecodedRune r = DecodeRune(name, pos);
    if (!r.valid || (pos == 0 ? !IsUpper(r.rune) : !IsIdentifierRune(r.rune))) return false;
    pos += r.size;
  }
  return true;
}

}  // namespace

std::string ToGoFieldName(std::string_view name) {
  std::string out;
  for (const std::string& word : Words(naming::ToSnakeCase(name))) {
    std::string_view initialism = Initialism(word);
    out += initialism.empty() ? UpperFirst(word) : std::string(initialism);
  }
  return Exported(std::move(out));
}

std::string GoTypeName(std::string_view schema_name) {
  if (IsExportedIdentifier(schema_name)) return std::string(schema_name);
  // Keep "_" inside the name; only runs of foreign runes break words.
  std::string out;
  // In "User.v2" the "." is dropped and sets this flag, "v" comes out as "V" and clears it, and
  // "2" follows unchanged, which gives "UserV2".
  bool capitalize = false;
  for (std::size_t pos = 0; pos < schema_name.size();) {
    DecodedRune r = DecodeRune(schema_name, pos);
    pos += r.size;
    if (!r.valid || !IsIdentifierRune(r.rune)) {
      capitalize = true;
      continue;
    }
    AppendRune(out, capitalize ? ToUpper(r.rune) : r.rune);
    capitalize = false;
  }
  return Exported(std::move(out));
}

std::string EnumValueWord(std::string_view value) {
  std::string out;
  for (const std::string& word : Words(value)) {
    DecodedRune first = DecodeRune(word, 0);
    AppendRune(out, ToUpper(first.rune));
    out += ToLower(std::string_view(word).substr(first.size));
  }
  // No "X" is put in front here: the result is a suffix, so a leading digit as in "2fa" may stay.
  return out;
}

std::string ToLowerFirst(std::string_view text) {
  if (text.empty()) return "";
  DecodedRune first = DecodeRune(text, 0);
  std::string out;
  AppendRune(out, ToLower(first.rune));
  out += text.substr(first.size);
  return out;
}

std::string DeriveAlias(std::string_view name) {
  std::string out;
  for (char c : name) {
    if (c >= 'A' && c <= 'Z') out += static_cast<char>(c - 'A' + 'a');
  }
  return out.empty() ? ToLower(name) : out;
}

bool IsGoPackageName(std::string_view name) {
  static constexpr std::string_view kKeywords[] = {
      "break",    "case",   "chan",   "const", "continue", "default", "defer",  "else",
      "fallthrough", "for", "func",   "go",    "goto",     "if",      "import", "interface",
      "map",      "package", "range", "return", "select",  "struct",  "switch", "type",
      "var",
  };
  if (name.empty() || name == "_" || std::ranges::find(kKeywords, name) != std::end(kKeywords)) return false;
  for (std::size_t pos = 0; pos < name.size();) {
    DecodedRune r = DecodeRune(name, pos);
    if (!r.valid || !IsIdentifierRune(r.rune) || (pos == 0 && IsDigit(r.rune))) return false;
    pos += r.size;
  }
  return true;
}

std::string IdentifierScope::Claim(std::string name) {
  if (name.empty()) name = "X";
  std::string chosen = name;
  // The number is appended to the requested name, not to the last one tried: with "ID" and "ID2"
  // taken, "ID" becomes "ID3" but "ID2" becomes "ID22".
  for (int suffix = 2; taken_.contains(chosen); ++suffix) chosen = name + std::to_string(suffix);
  taken_.insert(chosen);
  return chosen;
}

}  // namespace plivex::generator::golang
