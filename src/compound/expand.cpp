/*
 * Turns one compound-typed property into the plain columns that hold its parts. Expand looks the
 * type up in the registry and walks its fields in order: a field with an enum reference becomes an
 * enum column, one with a column shape gets its type from a table of SQL names, and one with
 * neither keeps an empty type. The override stored under a field's suffix can change nullability
 * and, for character shapes, length. The helpers fill a fresh column that Expand then moves into
 * the result, so nothing is shared between calls.
 */
#include "compound/expand.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>

#include <fmt/format.h>

#include "base/unicode.h"
#include "naming/naming.h"

namespace plivex::compound {
namespace {

using schema::CompoundFieldOverride;
using schema::PropertyDefinition;

// How a column shape's SQL type, upper-cased, maps to a property type.
// Anything not listed is a String.
struct SqlTypeRow {
  std::string_view sql_type;
  std::string_view property_type;
};

constexpr std::array<SqlTypeRow, 14> kSqlTypes = {{
    {"INT", "Int"},
    {"INTEGER", "Int"},
    {"BIGINT", "BigInt"},
    {"TINYINT", "TinyInt"},
    {"BOOL", "Boolean"},
    {"BOOLEAN", "Boolean"},
    {"DATE", "Date"},
    {"TEXT", "Text"},
    {"DATETIME", "Timestamp"},
    {"TIMESTAMP", "Timestamp"},
    {"DECIMAL", "Decimal"},
    {"VARCHAR", "String"},
    {"CHAR", "String"},
    {"STRING", "String"},
}};

// The comparison is exact, so the caller upper-cases first; "bigint" passed as it stands would
// come out as String.
std::string_view PropertyTypeOf(std::string_view upper_sql_type) {
  for (const SqlTypeRow& row : kSqlTypes) {
    if (row.sql_type == upper_sql_type) {
      return row.property_type;
    }
  }
  return "String";
}

// Zero and negative numbers count as not set: 20 stays 20, while 0 gives no value.
std::optional<std::int64_t> Positive(std::int64_t value) {
  return value > 0 ? std::optional(value) : std::nullopt;
}

// An enum column: the registry's values inline when it has them, else a
// reference to the enum by name.
void FillEnumColumn(const Registry& registry, std::string_view enum_ref,
                    PropertyDefinition& column) {
  const std::vector<std::string>& values = registry.GetEnumValues(enum_ref);
  schema::EnumField field;
  // An enum registered with an empty list takes this branch too.
  if (values.empty()) {
    column.type = "EnumRef";
    field.string_ref = std::string(enum_ref);
    field.is_ref = true;
  } else {
    column.type = "Enum";
    for (const std::string& value : values) {
      schema::EnumValue item;
      item.string_val = value;
      field.values.push_back(std::move(item));
    }
  }
  column.enum_field = std::move(field);
}

void FillShapedColumn(const FieldSQL& sql, const CompoundFieldOverride* override,
                      PropertyDefinition& column) {
  std::string upper = ToUpper(sql.sql_type);
  column.type = std::string(PropertyTypeOf(upper));
  // Must follow the assignment of column.type, from which Type() gets its answer.
  if (column.Type() == schema::PropertyType::kDecimal) {
    column.precision = Positive(sql.precision);
    column.scale = Positive(sql.scale);
  } else if (upper == "VARCHAR" || upper == "CHAR" || upper == "STRING") {
    // An override replaces the shape's length before Positive runs, so an override of 0 on a
    // length of 255 leaves no length instead of falling back to 255.
    bool overridden = override != nullptr && override->length.has_value();
    column.length = Positive(overridden ? *override->length : sql.length);
  }
  if (sql.is_unsigned) {
    column.is_unsigned = true;
  }
  column.default_value = sql.default_value;
}

std::optional<bool> NullableOf(const CompoundFieldOverride* override, bool shape_nullable,
                               const PropertyDefinition& property) {
  if (override != nullptr && override->nullable.has_value()) {
    return override->nullable;
  }
  // A property marked not nullable cannot undo a nullable shape; only an override can.
  if (shape_nullable) {
    return true;
  }
  return property.nullable;
}

std::string ColumnName(std::string_view base, std::string_view suffix) {
  // Without a suffix the column takes the bare property name, with no trailing underscore.
  if (suffix.empty()) {
    return std::string(base);
  }
  return fmt::format("{}_{}", base, naming::ToSnakeCase(suffix));
}

}  // namespace

std::vector<ExpandedProperty> Expand(const Registry& registry, std::string_view property_name,
                                     const PropertyDefinition& property) {
  const CompoundTypeDef* type = registry.Get(property.type);
  if (type == nullptr) {
    return {};
  }
  std::string display = schema::Resolve(property.display_name, "en", "en");
  std::string base = naming::ToSnakeCase(property_name);

  std::vector<ExpandedProperty> columns;
  columns.reserve(type->expand.size());
  for (const ExpandedField& field : type->expand) {
    auto found = property.fields.find(field.suffix);
    // Points into the property's own map, which stays unchanged while the columns are built.
    const CompoundFieldOverride* override =
        found == property.fields.end() ? nullptr : &found->second;

    PropertyDefinition column;
    if (!display.empty() && !field.suffix.empty()) {
      column.display_name.emplace().value = fmt::format("{} ({})", display, field.suffix);
    }
    // The enum reference wins when a field also has a shape; that shape is then not read, not even
    // for nullability, hence the false below.
    if (!field.enum_ref.empty()) {
      FillEnumColumn(registry, field.enum_ref, column);
      column.nullable = NullableOf(override, false, property);
    } else if (field.sql.has_value()) {
      FillShapedColumn(*field.sql, override, column);
      column.nullable = NullableOf(override, field.sql->nullable, property);
    }
    columns.push_back(
        ExpandedProperty{.name = ColumnName(base, field.suffix), .property = std::move(column)});
  }
  return columns;
}

}  // namespace plivex::compound
