/*
 * Looks up columns and modifiers in the table model and maps schema type names to Laravel column
 * methods. Each type table first turns the name into an enumerator through the schema vocabulary,
 * then switches on it; an enumerator without a method leaves the switch and gives "". The results
 * are views of string literals, so they stay valid for the whole run.
 */
#include "generator/laravel/blueprint.h"

#include <algorithm>

namespace plivex::generator::laravel {

using schema::IdType;
using schema::PropertyType;

bool ColumnMethod::HasModifier(std::string_view modifier) const {
  // Looks at this column's own chain only; modifiers of its fallback form are not seen.
  return std::any_of(modifiers.begin(), modifiers.end(), [&](const ColumnModifier& m) { return m.method == modifier; });
}

const ColumnMethod* TableBlueprint::FindColumn(std::string_view name) const {
  // The first match wins if a name occurs twice. The pointer refers into `columns`, so adding or
  // removing columns can leave it dangling.
  auto it = std::find_if(columns.begin(), columns.end(), [&](const ColumnMethod& c) { return c.name == name; });
  return it == columns.end() ? nullptr : &*it;
}

std::string_view TypeMethod(std::string_view property_type) {
  switch (schema::PropertyTypeOf(property_type)) {
    case PropertyType::kString:
    case PropertyType::kEmail:
    case PropertyType::kPassword:
    case PropertyType::kEnumRef:
      return "string";
    case PropertyType::kTinyInt:
      return "tinyInteger";
    case PropertyType::kInt:
      return "integer";
    case PropertyType::kBigInt:
      return "bigInteger";
    case PropertyType::kUuid:
      return "uuid";
    case PropertyType::kFloat:
      return "double";
    case PropertyType::kDecimal:
      return "decimal";
    case PropertyType::kBoolean:
      return "boolean";
    case PropertyType::kText:
      return "text";
    case PropertyType::kMediumText:
      return "mediumText";
    case PropertyType::kLongText:
      return "longText";
    case PropertyType::kDate:
      return "date";
    case PropertyType::kTime:
      return "time";
    case PropertyType::kTimestamp:
      return "timestamp";
    case PropertyType::kDateTime:
      return "dateTime";
    case PropertyType::kJson:
      return "json";
    case PropertyType::kEnum:
      return "enum";
    case PropertyType::kBinary:
    case PropertyType::kPoint:
    case PropertyType::kCoordinates:
    case PropertyType::kFile:
    case PropertyType::kAssociation:
    case PropertyType::kOther:
      break;
  }
  return "";
}

std::string_view PkMethod(std::string_view id_type) {
  switch (schema::IdTypeOf(id_type)) {
    case IdType::kInt:
      return "increments";
    // Laravel's id() makes an unsigned big integer, so FkMethod must pair BigInt with
    // "unsignedBigInteger"; likewise increments() pairs with "unsignedInteger".
    case IdType::kBigInt:
      return "id";
    case IdType::kUuid:
      return "uuid";
    case IdType::kUlid:
      return "ulid";
    case IdType::kString:
      return "string";
    case IdType::kOther:
      break;
  }
  return "";
}

std::string_view FkMethod(std::string_view id_type) {
  switch (schema::IdTypeOf(id_type)) {
    case IdType::kInt:
      return "unsignedInteger";
    case IdType::kBigInt:
      return "unsignedBigInteger";
    case IdType::kUuid:
      return "uuid";
    case IdType::kUlid:
      return "ulid";
    case IdType::kString:
      return "string";
    case IdType::kOther:
      break;
  }
  return "";
}

std::string FkMethodOrDefault(std::string_view id_type) {
  std::string_view method = FkMethod(id_type);
  // An id type that maps to kOther gets "" from FkMethod and so becomes "unsignedBigInteger", the
  // type that id() creates.
  return std::string(method.empty() ? "unsignedBigInteger" : method);
}

}  // namespace plivex::generator::laravel
