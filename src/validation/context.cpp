/*
 * Holds the small lookups and predicates that validation checks share: finding a schema by name,
 * telling which rules a property type takes part in, and judging names, retention periods and
 * lists. They keep no state of their own and answer from their arguments or from the collection
 * behind the context. Tests on characters are limited to ASCII and do not depend on the locale.
 */
#include "validation/context.h"

#include <algorithm>
#include <unordered_set>

#include <fmt/format.h>

#include "base/format.h"

namespace plivex::validation {
namespace {

bool IsAsciiLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
bool IsAsciiDigit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

// An error about the schema as a whole has no property and prints as "[Author] …"; one about a
// property prints as "[Author.book] …".
std::string ValidationError::String() const {
  if (property.empty()) return fmt::format("[{}] {}", schema, message);
  return fmt::format("[{}.{}] {}", schema, property, message);
}

// The schema standing in hides the stored one of the same name, so it has to be tried first. The
// result points at the schema itself, not at a copy, and is null for an unknown name.
const schema::LoadedSchema* SchemaSet::Find(std::string_view name) const {
  if (standing_in_ != nullptr && name == name_) return standing_in_;
  auto it = schemas_->find(std::string(name));
  return it == schemas_->end() ? nullptr : &it->second;
}

bool Context::IsCustomType(std::string_view type) const { return custom_types.contains(std::string(type)); }

bool Context::IsCompoundType(std::string_view type) const { return compound_types.contains(std::string(type)); }

bool Contains(NameTable table, std::string_view text) { return std::ranges::find(table, text) != table.end(); }

// Fields that a case does not name keep the defaults of TypeRules, so each case lists only what
// sets its type apart. The switch has no default label, which lets a compiler warn when a new
// property type is not handled.
TypeRules RulesOfType(schema::PropertyType type) {
  using schema::PropertyType;
  const TypeRules text{.default_form = DefaultForm::kText, .string_rules = true};
  const TypeRules integer{.default_form = DefaultForm::kInteger, .is_unsigned = true, .numeric_rules = true};
  const TypeRules long_text{
      .default_form = DefaultForm::kText, .translatable = true, .long_text = true, .string_rules = true};
  switch (type) {
    case PropertyType::kString:
    case PropertyType::kEmail:
      return {.default_form = DefaultForm::kText, .length = true, .translatable = true, .string_rules = true};
    case PropertyType::kPassword:
      // Differs from the string and email case only in not being translatable.
      return {.default_form = DefaultForm::kText, .length = true, .string_rules = true};
    case PropertyType::kUuid:
      return text;
    case PropertyType::kText:
    case PropertyType::kMediumText:
    case PropertyType::kLongText:
      return long_text;
    case PropertyType::kTinyInt:
    case PropertyType::kInt:
    case PropertyType::kBigInt:
      return integer;
    case PropertyType::kFloat:
    case PropertyType::kDecimal:
      return {.default_form = DefaultForm::kNumber, .numeric_rules = true};
    case PropertyType::kBoolean:
      return {.default_form = DefaultForm::kBoolean};
    case PropertyType::kDate:
    case PropertyType::kTime:
      return {.default_form = DefaultForm::kText};
    case PropertyType::kTimestamp:
    case PropertyType::kDateTime:
      return {.default_form = DefaultForm::kText, .use_current = true};
    case PropertyType::kJson:
      return {.default_form = DefaultForm::kJson, .translatable = true, .array_rules = true};
    case PropertyType::kBinary:
      // Takes a length but names no default form, so that field stays at its initial value.
      return {.length = true};
    case PropertyType::kEnum:
      return {.default_form = DefaultForm::kEnumMember};
    case PropertyType::kEnumRef:
      return {.default_form = DefaultForm::kEnumMember, .translatable = true};
    case PropertyType::kFile:
    case PropertyType::kPoint:
    case PropertyType::kCoordinates:
    case PropertyType::kAssociation:
    case PropertyType::kOther:
      break;
  }
  return {};
}

// The emptiness test must come first, as front() on an empty view is undefined. "Order_2" passes;
// "2Order" and "_Order" do not, because the first character has to be a letter.
bool IsValidSchemaName(std::string_view name) {
  if (name.empty() || !IsAsciiLetter(name.front())) return false;
  return std::ranges::all_of(name, [](char c) { return IsAsciiLetter(c) || IsAsciiDigit(c) || c == '_'; });
}

Status CheckSchemaName(std::string_view name) {
  if (IsValidSchemaName(name)) return {};
  return Fail(fmt::format("schema name {} is not a valid identifier (must start with a letter and contain only "
                          "letters, digits, and underscores). Generated PHP / TS class names would be syntactically "
                          "invalid.",
                          Quote(name)),
              ErrorKind::kInvalid);
}

// Digits followed by one unit letter out of d, w, m and y, in lower case: "30d" splits into "30"
// and 'd'. The minimum of two characters guarantees a digit, since all_of would accept an empty
// run.
bool IsValidRetention(std::string_view retention) {
  if (retention.size() < 2) return false;
  const std::string_view digits = retention.substr(0, retention.size() - 1);
  return std::ranges::all_of(digits, IsAsciiDigit) && std::string_view("dwmy").find(retention.back()) != std::string_view::npos;
}

std::string ToSnakeCase(std::string_view name) {
  std::string out;
  out.reserve(name.size() + 4);
  for (std::size_t i = 0; i < name.size(); ++i) {
    const char c = name[i];
    if (c >= 'A' && c <= 'Z') {
      // Each capital after the first character gets its own underscore, with no special treatment
      // for runs: "coverBook" gives "cover_book" and "UserID" gives "user_i_d".
      if (i > 0) out.push_back('_');
      out.push_back(static_cast<char>(c - 'A' + 'a'));
    } else {
      out.push_back(c);
    }
  }
  return out;
}

bool HasDuplicateStrings(std::span<const std::string> items) {
  // The views borrow from `items`, which outlives the set, so no string is copied. The search ends
  // at the first repeat.
  std::unordered_set<std::string_view> seen;
  for (const std::string& item : items) {
    if (!seen.insert(item).second) return true;
  }
  return false;
}

// Looks only at the properties of `schema` itself; a many-to-many declared on the target's side
// does not count.
bool SchemaHasM2MTo(const schema::SchemaDefinition& schema, std::string_view target) {
  return std::ranges::any_of(schema.properties, [&](const auto& entry) {
    const schema::PropertyDefinition& property = entry.second;
    return property.Type() == schema::PropertyType::kAssociation &&
           property.RelationKind() == schema::Relation::kManyToMany && property.target == target;
  });
}


}  // namespace plivex::validation
