#include "naming/naming.h"

#include <algorithm>
#include <initializer_list>

#include "base/unicode.h"
#include "base/utf8.h"

namespace plivex::naming {
namespace {

struct IrregularWord {
  std::string_view singular;
  std::string_view plural;
};

// Looked up in both directions: all plurals are distinct, so the reverse
// lookup is as unambiguous as the forward one.
constexpr IrregularWord kIrregularWords[] = {
    {"child", "children"}, {"person", "people"}, {"man", "men"},     {"woman", "women"}, {"mouse", "mice"},
    {"goose", "geese"},    {"tooth", "teeth"},   {"foot", "feet"},   {"ox", "oxen"},     {"leaf", "leaves"},
    {"life", "lives"},     {"knife", "knives"},  {"wife", "wives"},  {"half", "halves"}, {"self", "selves"},
    {"shelf", "shelves"},  {"wolf", "wolves"},
};

constexpr std::string_view kUncountableWords[] = {
    "equipment", "information", "rice",     "money",  "species",  "series", "fish",
    "sheep",     "deer",        "aircraft", "status", "feedback", "data",   "metadata",
};

bool IsUncountable(std::string_view lower) {
  return std::ranges::find(kUncountableWords, lower) != std::end(kUncountableWords);
}

bool IsVowel(char c) { return std::string_view("aeiou").find(c) != std::string_view::npos; }

bool EndsWithAny(std::string_view text, std::initializer_list<std::string_view> suffixes) {
  return std::ranges::any_of(suffixes, [&](std::string_view s) { return text.ends_with(s); });
}

// The word without its last `count` runes. The suffix tests run on the
// lower-cased word, which has as many runes as the word itself, so cutting by
// runes (not bytes) always cuts exactly the runes that were tested.
std::string_view DropRunes(std::string_view word, std::size_t count) {
  std::size_t keep = RuneCount(word) - count;
  std::size_t pos = 0;
  for (std::size_t i = 0; i < keep; ++i) pos += DecodeRune(word, pos).size;
  return word.substr(0, pos);
}

// A table word, capitalised when the word it replaces starts with an
// upper-case letter (Person → People, PERSON → People).
std::string InCaseOf(std::string_view word, std::string_view table_word) {
  std::string out(table_word);
  if (IsUpper(DecodeRune(word, 0).rune)) out[0] = static_cast<char>(out[0] - 'a' + 'A');
  return out;
}

std::string Concat(std::string_view head, std::string_view tail) {
  std::string out(head);
  out += tail;
  return out;
}

}  // namespace

std::string ToPascalCase(std::string_view text) {
  std::string out;
  bool capitalise = true;
  for (std::size_t pos = 0; pos < text.size();) {
    DecodedRune r = DecodeRune(text, pos);
    pos += r.size;
    if (r.rune == U' ' || r.rune == U'-' || r.rune == U'_') {
      capitalise = true;
      continue;
    }
    AppendRune(out, capitalise ? ToUpper(r.rune) : r.rune);
    capitalise = false;
  }
  return out;
}

std::string ToSnakeCase(std::string_view text) {
  std::string out;
  out.reserve(text.size() + 4);
  for (std::size_t pos = 0; pos < text.size();) {
    // ASCII, nearly every name, without asking the character tables.
    if (const char c = text[pos]; static_cast<unsigned char>(c) < 0x80) {
      if (c >= 'A' && c <= 'Z') {
        if (pos > 0) out += '_';
        out += static_cast<char>(c - 'A' + 'a');
      } else {
        out += c;
      }
      ++pos;
      continue;
    }
    DecodedRune r = DecodeRune(text, pos);
    if (IsUpper(r.rune)) {
      if (pos > 0) out += '_';
      AppendRune(out, ToLower(r.rune));
    } else {
      AppendRune(out, r.rune);
    }
    pos += r.size;
  }
  return out;
}

std::string ToColumnName(std::string_view property_name) { return ToSnakeCase(property_name); }

std::string ToTableName(std::string_view schema_name) { return Pluralize(ToSnakeCase(schema_name)); }

std::string FileNameToSchemaName(std::string_view file_name) {
  return ToPascalCase(file_name.substr(0, file_name.rfind('.')));
}

std::string Pluralize(std::string_view word) {
  if (word.empty()) return "";
  const std::string lower = ToLower(word);
  if (IsUncountable(lower)) return std::string(word);
  for (const IrregularWord& w : kIrregularWords) {
    if (lower == w.singular) return InCaseOf(word, w.plural);
  }
  if (lower.ends_with('y')) {
    // The rune before the y is a vowel only if it is one ASCII byte.
    if (lower.size() >= 2 && !IsVowel(lower[lower.size() - 2])) return Concat(DropRunes(word, 1), "ies");
    return Concat(word, "s");
  }
  if (EndsWithAny(lower, {"s", "x", "z", "ch", "sh"})) return Concat(word, "es");
  if (lower.ends_with("fe")) return Concat(DropRunes(word, 2), "ves");
  if (lower.ends_with('f') && !lower.ends_with("ff")) return Concat(DropRunes(word, 1), "ves");
  return Concat(word, "s");
}

std::string Singularize(std::string_view word) {
  if (word.empty()) return "";
  const std::string lower = ToLower(word);
  if (IsUncountable(lower)) return std::string(word);
  for (const IrregularWord& w : kIrregularWords) {
    if (lower == w.plural) return InCaseOf(word, w.singular);
  }
  if (lower.ends_with("ies")) return Concat(DropRunes(word, 3), "y");
  if (lower.ends_with("ves")) return Concat(DropRunes(word, 3), "f");
  if (EndsWithAny(lower, {"ses", "xes", "zes", "ches", "shes"})) return std::string(DropRunes(word, 2));
  if (lower.ends_with('s') && !lower.ends_with("ss")) return std::string(DropRunes(word, 1));
  return std::string(word);
}

std::string PascalToDisplay(std::string_view name) {
  std::string out;
  for (std::size_t i = 0; i < name.size(); ++i) {
    // Bytes of a multi-byte character are never ASCII capitals.
    if (i > 0 && name[i] >= 'A' && name[i] <= 'Z') out += ' ';
    out += name[i];
  }
  return out;
}

}  // namespace plivex::naming
