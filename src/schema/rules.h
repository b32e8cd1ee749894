#pragma once

// Questions about a schema that every output and tool answers alike. Each is
// decided here once, so that the migrations, the generators, the lists and
// the assistants never disagree about it.

#include <optional>
#include <string>
#include <string_view>

#include "naming/naming.h"
#include "schema/definition.h"
#include "schema/property.h"
#include "schema/vocabulary.h"
#include "yaml/value.h"

namespace plivex::schema {

// A property that links to another schema rather than holding a value. Some
// outputs also need the target to be named; they say so beside the call, so
// that this question keeps one meaning.
constexpr bool IsAssociation(PropertyType type) { return type == PropertyType::kAssociation; }
inline bool IsAssociation(const PropertyDefinition& property) { return IsAssociation(property.Type()); }

// The side of a many-to-one or one-to-one association that holds the key:
// the one without `mappedBy`. The key column lives in its table.
inline bool IsOwningToOne(const PropertyDefinition& property) {
  return IsAssociation(property) &&
         (property.RelationKind() == Relation::kManyToOne || property.RelationKind() == Relation::kOneToOne) &&
         property.mapped_by.empty();
}

// The key column an owning to-one association puts into its table: the
// `column` written on it, else the property's column with "_id". Every
// output (migrations, SQL, Go, Prisma, the workbook) and validation name
// the column by this, so that a service reads the column the migrations made.
inline std::string ForeignKeyColumn(std::string_view property_name, const PropertyDefinition& property) {
  if (!property.foreign_column.empty()) return property.foreign_column.str();
  return naming::ToColumnName(property_name) + "_id";
}

// The table that holds a schema's translated values, one row per row and
// locale: the schema's name in snake case and "_translations", whatever
// its own table is called (Person with the table people still gets
// person_translations). Every output that makes the table names it by
// this, and validation checks that no other table takes the name.
inline std::string TranslationTable(std::string_view schema_name) {
  return naming::ToSnakeCase(schema_name) + "_translations";
}

// Object and pivot schemas become tables; an enum is a column's set of
// values and a partial is merged into the schema it extends. A kind no value
// has gets no table either (validation reports it). Whether the migrations
// create the table is another question: an externally managed one is only
// referred to.
constexpr bool HasTable(SchemaKind kind) { return kind == SchemaKind::kObject || kind == SchemaKind::kPivot; }
inline bool HasTable(const SchemaDefinition& schema) { return HasTable(schema.Kind()); }

// A schema (or the record a lock keeps of one) that names no connection
// belongs to the project's default connection. The view is of one of the two
// arguments.
constexpr std::string_view EffectiveConnection(std::string_view written, std::string_view default_connection) {
  return written.empty() ? default_connection : written;
}
inline std::string_view EffectiveConnection(const SchemaDefinition& schema, std::string_view default_connection) {
  return EffectiveConnection(schema.connection, default_connection);
}

// The truth value a Boolean's default holds in any of the forms validation
// takes (a flag, 0 or 1, the texts "true", "false", "0", "1"); none for
// any other value.
inline std::optional<bool> FlagOf(const yaml::Value& value) {
  if (value.is_bool()) return value.as_bool();
  if (value.is_int() && (value.as_int() == 0 || value.as_int() == 1)) return value.as_int() == 1;
  if (value.is_double() && (value.as_double() == 0.0 || value.as_double() == 1.0)) return value.as_double() == 1.0;
  if (value.is_string()) {
    const std::string& text = value.as_string();
    if (text == "true" || text == "1") return true;
    if (text == "false" || text == "0") return false;
  }
  return std::nullopt;
}

// The default a property's column is given: as written, but a Boolean's
// as a flag, so that each engine writes its own truth value (MariaDB
// refuses DEFAULT 'false', SQLite would keep the text, PostgreSQL takes no
// number for a boolean).
inline yaml::Value ColumnDefault(const PropertyDefinition& property) {
  if (property.Type() == PropertyType::kBoolean) {
    if (std::optional<bool> flag = FlagOf(property.default_value)) return yaml::Value(*flag);
  }
  return property.default_value;
}

}  // namespace plivex::schema
