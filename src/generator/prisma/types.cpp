/*
 * Turns a property's type and default value into pieces of Prisma schema text: the scalar type
 * name, the native-type attribute and the default attribute. FormatPrismaDefault picks its rule by
 * comparing the same type names that MapPrismaType returns, so a name changed in one must change
 * in the other. Attributes carry their own leading blank and are "" when there is nothing to
 * write, so a caller can append them unconditionally. The type switches have no default label,
 * which lets a compiler with switch warnings on point out an enumerator they miss.
 */
#include "generator/prisma/types.h"

#include <array>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>

#include <fmt/format.h>
#include <re2/re2.h>

#include "base/format.h"
#include "dialect/dialect.h"
#include "generator/prisma/names.h"
#include "schema/rules.h"

namespace plivex::generator::prisma {
namespace {

using schema::PropertyType;

// The types whose column takes a VarChar with a length. Uuid and the long texts stay out because
// MapDbAnnotation gives them annotations of their own.
bool IsShortTextType(std::string_view type) {
  switch (schema::PropertyTypeOf(type)) {
    case PropertyType::kString:
    case PropertyType::kEmail:
    case PropertyType::kPassword:
      return true;
    case PropertyType::kTinyInt:
    case PropertyType::kInt:
    case PropertyType::kBigInt:
    case PropertyType::kFloat:
    case PropertyType::kDecimal:
    case PropertyType::kBoolean:
    case PropertyType::kText:
    case PropertyType::kMediumText:
    case PropertyType::kLongText:
    case PropertyType::kDate:
    case PropertyType::kTime:
    case PropertyType::kTimestamp:
    case PropertyType::kDateTime:
    case PropertyType::kJson:
    case PropertyType::kBinary:
    case PropertyType::kFile:
    case PropertyType::kPoint:
    case PropertyType::kCoordinates:
    case PropertyType::kEnum:
    case PropertyType::kEnumRef:
    case PropertyType::kAssociation:
    case PropertyType::kUuid:
    case PropertyType::kOther:
      break;
  }
  return false;
}

// A double that holds a whole number a signed 64-bit integer can take.
std::optional<std::int64_t> WholeNumber(double value) {
  // Infinity equals its own truncation, so the comparison alone would let it through.
  if (!std::isfinite(value) || value != std::trunc(value)) return std::nullopt;
  // The bounds are -2^63, which fits, and 2^63, which is one too large, hence the differing
  // comparisons. Casting a double outside them is undefined behaviour.
  if (value < -9223372036854775808.0 || value >= 9223372036854775808.0) return std::nullopt;
  return static_cast<std::int64_t>(value);
}

// The schema language reads numbers only in plain decimal notation, so a
// fraction is written in the fewest digits that read back as the same value,
// without an exponent (0.00001, not 1e-05).
std::string PlainDecimal(double value) {
  std::array<char, 400> buffer;  // the longest finite double in fixed notation has 326 characters
  auto [end, error] = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value, std::chars_format::fixed);
  // to_chars writes no terminating zero, so the string is built from the two pointers.
  return error == std::errc() ? std::string(buffer.data(), end) : FormatFloat(value);
}

// The number as the schema language reads it, or none for a value that is
// not a number.
std::optional<std::string> NumberText(const yaml::Value& value, bool integer_only) {
  if (value.is_int()) return FormatInt(value.as_int());
  // Int and BigInt are signed in Prisma, so a value held as unsigned gives them no default; Float
  // and Decimal take its digits.
  if (value.is_uint()) return integer_only ? std::nullopt : std::optional<std::string>(FormatUint(value.as_uint()));
  if (!value.is_double()) return std::nullopt;
  // Whole doubles go first, so 2.0 becomes 2 even for Int. 1e20 is whole but does not fit, so it
  // falls through: none for an integer type, all its digits written out for Float or Decimal.
  if (std::optional<std::int64_t> whole = WholeNumber(value.as_double())) return FormatInt(*whole);
  if (integer_only || !std::isfinite(value.as_double())) return std::nullopt;
  return PlainDecimal(value.as_double());
}

// A number or flag default of a text column is the text the database keeps.
std::optional<std::string> TextOf(const yaml::Value& value) {
  if (value.is_string()) return value.as_string();
  if (value.is_bool()) return std::string(value.as_bool() ? "true" : "false");
  return NumberText(value, false);
}

std::string DateTimeDefault(const yaml::Value& value) {
  // Unlike the helpers above, this returns the finished attribute, not just the value's text.
  if (!value.is_string()) return "";
  const std::string& text = value.as_string();
  static const RE2 kNow(R"((?i)current_timestamp(\(\))?|now(\(\))?)");
  // A full match is required: "NOW()" passes, "now() + 1" does not and ends up with no default.
  if (RE2::FullMatch(text, kNow)) return " @default(now())";
  // The engine takes a default date-time only in the full RFC 3339 form.
  static const RE2 kRfc3339(R"(\d{4}-\d{2}-\d{2}T\d{2}:\d{2}:\d{2}(\.\d+)?(Z|[+-]\d{2}:\d{2}))");
  // "2024-01-31T10:00:00Z" is quoted as it stands; "2024-01-31 10:00:00", with a blank and no
  // offset, gives none.
  if (RE2::FullMatch(text, kRfc3339)) return fmt::format(" @default({})", StringLiteral(text));
  return "";
}

}  // namespace

std::string MapPrismaType(std::string_view type) {
  switch (schema::PropertyTypeOf(type)) {
    case PropertyType::kInt:
    case PropertyType::kTinyInt:
      return "Int";
    case PropertyType::kBigInt:
      return "BigInt";
    case PropertyType::kFloat:
      return "Float";
    case PropertyType::kDecimal:
      return "Decimal";
    case PropertyType::kBoolean:
      return "Boolean";
    case PropertyType::kDate:
    case PropertyType::kDateTime:
    case PropertyType::kTimestamp:
      return "DateTime";
    case PropertyType::kJson:
      return "Json";
    case PropertyType::kString:
    case PropertyType::kText:
    case PropertyType::kMediumText:
    case PropertyType::kLongText:
    case PropertyType::kTime:
    case PropertyType::kBinary:
    case PropertyType::kEmail:
    case PropertyType::kPassword:
    case PropertyType::kFile:
    case PropertyType::kPoint:
    case PropertyType::kCoordinates:
    case PropertyType::kEnum:
    case PropertyType::kEnumRef:
    case PropertyType::kAssociation:
    case PropertyType::kUuid:
    case PropertyType::kOther:
      break;
  }
  return "String";
}

std::string MapDbAnnotation(std::string_view type, const schema::PropertyDefinition& property,
                            schema::Engine provider) {
  const dialect::EngineRules& rules = dialect::RulesOf(provider);
  // This has to precede the short text check, which would otherwise write VarChar for a provider
  // without native types.
  if (!rules.native_type_attributes) return "";
  // Short texts return here, so their labels in the switch below are never reached. A length of
  // 100 gives " @db.VarChar(100)".
  if (IsShortTextType(type)) return fmt::format(" @db.VarChar({})", property.length.value_or(255));
  // MySQL's text types of three sizes; one TEXT elsewhere.
  const bool mysql = rules.types == dialect::TypeSpelling::kMySQL;
  switch (schema::PropertyTypeOf(type)) {
    case PropertyType::kText:
      return " @db.Text";
    case PropertyType::kMediumText:
      return mysql ? " @db.MediumText" : " @db.Text";
    case PropertyType::kLongText:
      return mysql ? " @db.LongText" : " @db.Text";
    case PropertyType::kUuid:
      // A UUID in text form has 32 hexadecimal digits and 4 hyphens.
      return CharAnnotation(36, provider);
    case PropertyType::kString:
    case PropertyType::kTinyInt:
    case PropertyType::kInt:
    case PropertyType::kBigInt:
    case PropertyType::kFloat:
    case PropertyType::kDecimal:
    case PropertyType::kBoolean:
    case PropertyType::kDate:
    case PropertyType::kTime:
    case PropertyType::kTimestamp:
    case PropertyType::kDateTime:
    case PropertyType::kJson:
    case PropertyType::kBinary:
    case PropertyType::kEmail:
    case PropertyType::kPassword:
    case PropertyType::kFile:
    case PropertyType::kPoint:
    case PropertyType::kCoordinates:
    case PropertyType::kEnum:
    case PropertyType::kEnumRef:
    case PropertyType::kAssociation:
    case PropertyType::kOther:
      break;
  }
  return "";
}

std::string CharAnnotation(int length, schema::Engine provider) {
  if (!dialect::RulesOf(provider).native_type_attributes) return "";
  return fmt::format(" @db.Char({})", length);
}

std::string FormatPrismaDefault(const yaml::Value& value, std::string_view prisma_type, const NativeEnum* native_enum) {
  // The enum is tested before the type name: an enum default is a bare identifier, and the final
  // text branch would quote it.
  if (native_enum != nullptr) {
    if (!value.is_string()) return "";
    auto found = native_enum->values.find(value.as_string());
    return found == native_enum->values.end() ? "" : fmt::format(" @default({})", found->second);
  }
  std::optional<std::string> text;
  if (prisma_type == "Int" || prisma_type == "BigInt") {
    // A fraction such as 2.5 leaves the text unset, so the field gets no default.
    text = NumberText(value, true);
  } else if (prisma_type == "Float" || prisma_type == "Decimal") {
    text = NumberText(value, false);
  } else if (prisma_type == "Boolean") {
    if (std::optional<bool> flag = schema::FlagOf(value)) text = *flag ? "true" : "false";
  } else if (prisma_type == "DateTime") {
    // Returned directly, since the wrapping at the end would nest one @default inside another.
    return DateTimeDefault(value);
  } else if (prisma_type == "Json") {
    // Prisma takes a Json default as a quoted string, so only a string value is written; a YAML
    // number, flag or map gives none.
    if (value.is_string()) text = StringLiteral(value.as_string());
  } else if (std::optional<std::string> plain = TextOf(value)) {
    // Reached for "String" and any name not tested above. A default of 5 becomes a quoted "5", and
    // true a quoted "true".
    text = StringLiteral(*plain);
  }
  return text ? fmt::format(" @default({})", *text) : "";
}

}  // namespace plivex::generator::prisma
