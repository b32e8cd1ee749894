#include "generator/sql/table.h"

#include <algorithm>
#include <optional>

#include <fmt/format.h>

#include "compound/expand.h"
#include "generator/sql/types.h"
#include "dialect/dialect.h"
#include "generator/tables/model.h"
#include "generator/tables/shorten.h"
#include "naming/naming.h"
#include "schema/options.h"

namespace plivex::generator::sql {
namespace {

using schema::IdType;
using schema::LoadedSchema;
using schema::PropertyDefinition;
using schema::SchemaCollection;

SqlColumn IdColumn(std::string_view id_type, const dialect::Dialect& dialect) {
  SqlColumn column{.name = "id", .primary_key = true};
  // A text key: the engine's type for it on PostgreSQL, else MySQL's; SQLite
  // keeps any text as TEXT.
  std::string_view text_key;
  switch (schema::IdTypeOf(id_type)) {
    case IdType::kUlid:
      text_key = "CHAR(26)";
      break;
    case IdType::kUuid:
      text_key = dialect.postgres() ? "UUID" : "CHAR(36)";
      break;
    case IdType::kString:
      text_key = "VARCHAR(255)";
      break;
    case IdType::kInt:
    case IdType::kBigInt:
    case IdType::kOther:
      break;
  }
  const bool numeric = text_key.empty();
  const bool is_int = schema::IdTypeOf(id_type) == IdType::kInt;
  if (dialect.postgres()) {
    column.type = numeric ? (is_int ? "SERIAL" : "BIGSERIAL") : std::string(text_key);
    return column;
  }
  if (dialect.sqlite()) {
    column.type = numeric ? "INTEGER" : "TEXT";
    column.auto_increment = numeric;
    return column;
  }
  if (!numeric) {
    column.type = text_key;
  } else {
    column.type = is_int ? "INT" : "BIGINT";
    column.auto_increment = true;
    // MySQL carries UNSIGNED in the type itself; other texts keep the flag.
    if (dialect.mysql_family()) {
      column.type += " UNSIGNED";
    } else {
      column.is_unsigned = true;
    }
  }
  return column;
}

std::string EnumValueText(const schema::EnumValue& value) {
  return value.is_object && value.object_val ? value.object_val->value : value.string_val;
}

// The values of an enum a property refers to by name: the registry's enum
// of that name, else the enum schema of that name; none when neither knows it.
std::vector<std::string> ReferencedEnumValues(std::string_view name, const compound::Registry* registry,
                                              const SchemaCollection* schemas) {
  if (registry != nullptr && !registry->GetEnumValues(name).empty()) return registry->GetEnumValues(name);
  if (schemas == nullptr) return {};
  const LoadedSchema* target = tables::FindSchema(*schemas, name);
  if (target == nullptr || target->Kind() != schema::SchemaKind::kEnum) return {};
  std::vector<std::string> values;
  for (const schema::EnumValue& value : target->values) values.push_back(EnumValueText(value));
  return values;
}

std::string Shortened(std::string_view table, std::string full, std::string_view suffix) {
  std::string short_name = tables::ShortNameIfTooLong(table, full, suffix);
  return short_name.empty() ? full : short_name;
}

void AddPivotKeys(const LoadedSchema& schema, const SchemaCollection& schemas, const dialect::Dialect& dialect,
                  SqlTable& table) {
  for (const std::string& side : schema.pivot_for) {
    const LoadedSchema* target = tables::FindSchema(schemas, side);
    if (target == nullptr) continue;
    std::string column = tables::PivotKeyColumn(side);
    const bool declared = std::ranges::any_of(schema.properties, [&](const auto& entry) {
      return tables::PropToColumnName(entry.first, schema) == column;
    });
    if (declared || table.FindColumn(column) != nullptr) continue;
    table.columns.push_back(
        SqlColumn{.name = column, .type = ForeignKeyColumnType(schema::GetIdType(target->options), dialect)});
    table.foreign_keys.push_back(SqlForeignKey{.name = ForeignKeyName(table.name, column),
                                               .column = column,
                                               .ref_table = tables::TableNameFor(side, schemas),
                                               .ref_column = "id",
                                               .on_delete = "CASCADE",
                                               .on_update = "CASCADE"});
    table.indexes.push_back(SqlIndex{.name = IndexName(table.name, {column}, "", false), .columns = {column}});
  }
}

void AddBelongsTo(const LoadedSchema& schema, std::string_view name, const PropertyDefinition& property,
                  const SchemaCollection& schemas, const dialect::Dialect& dialect,
                  const std::set<std::string, std::less<>>& circular, SqlTable& table) {
  std::optional<tables::BelongsToKey> key = tables::OwningBelongsToKey(name, property, schemas);
  if (!key) return;
  const std::string& id_type = key->target_id_type;
  table.columns.push_back(SqlColumn{
      .name = key->column,
      .type = ForeignKeyColumnType(id_type, dialect),
      .nullable = property.IsNullable(),
      .is_unsigned = dialect.mysql_family() &&
                     (schema::IdTypeOf(id_type) == IdType::kInt || schema::IdTypeOf(id_type) == IdType::kBigInt),
  });
  table.foreign_keys.push_back(SqlForeignKey{
      .name = ForeignKeyName(table.name, key->column),
      .column = key->column,
      .ref_table = key->target_table,
      .ref_column = "id",
      .on_delete = property.on_delete.empty() ? "CASCADE" : property.on_delete,
      .on_update = property.on_update.empty() ? "CASCADE" : property.on_update,
      .closes_cycle = circular.contains(fmt::format("{}.{}", schema.name, name)),
  });
  table.indexes.push_back(
      SqlIndex{.name = IndexName(table.name, {key->column}, "", false), .columns = {key->column}});
}

void AddMorphTo(std::string_view name, const PropertyDefinition& property, const SchemaCollection& schemas,
                const dialect::Dialect& dialect, SqlTable& table) {
  if (property.Type() != schema::PropertyType::kAssociation || property.RelationKind() != schema::Relation::kMorphTo ||
      property.targets.empty()) {
    return;
  }
  const std::string base = naming::ToColumnName(name);
  const bool nullable = property.nullable.value_or(true);
  SqlColumn type_column{.name = base + "_type", .type = "VARCHAR(255)", .nullable = nullable};
  if (dialect.mysql_family()) type_column.enum_values = property.targets;

  SqlColumn id_column{
      .name = base + "_id", .type = std::string(dialect::SqlFileType("BigInt", dialect)), .nullable = nullable};
  bool decided = false;
  for (const std::string& target_name : property.targets) {
    const LoadedSchema* target = tables::FindSchema(schemas, target_name);
    if (target == nullptr) continue;
    const IdType id_type = schema::IdKind(target->options);
    if (id_type == IdType::kUlid || id_type == IdType::kUuid) {
      id_column.type = id_type == IdType::kUlid ? "CHAR(26)" : std::string(dialect::SqlFileType("Uuid", dialect));
      decided = true;
      break;
    }
  }
  if (!decided && dialect.mysql_family()) {
    id_column.type = "BIGINT UNSIGNED";
    id_column.is_unsigned = true;
  }
  std::vector<std::string> columns = {type_column.name, id_column.name};
  table.columns.push_back(std::move(type_column));
  table.columns.push_back(std::move(id_column));
  // The table name is part of the name: PostgreSQL and SQLite keep index
  // names unique per schema, so two tables with a morph of the same name
  // would otherwise collide.
  table.indexes.push_back(SqlIndex{
      .name = Shortened(table.name, fmt::format("idx_{}_{}_type_id", table.name, base), "index"),
      .columns = std::move(columns)});
}

void AddPropertyColumns(const LoadedSchema& schema, const SchemaCollection& schemas, const dialect::Dialect& dialect,
                        const compound::Registry* registry, const std::set<std::string, std::less<>>& circular,
                        SqlTable& table) {
  for (auto [p_name, p] : tables::PropertiesInOrder(schema)) {
    const std::string& name = *p_name;
    // Copied only when an alias type changes it: most properties are read
    // as they stand.
    std::optional<PropertyDefinition> aliased;
    const PropertyDefinition* property = p;
    if (registry != nullptr) {
      std::vector<compound::ExpandedProperty> expanded = compound::Expand(*registry, name, *p);
      if (!expanded.empty()) {
        for (const compound::ExpandedProperty& part : expanded) {
          if (auto column = PropertyToSqlColumn(part.name, part.property, dialect, registry, &schemas)) {
            table.columns.push_back(std::move(*column));
          }
        }
        continue;
      }
      if (const compound::SimpleTypeDef* alias = registry->GetSimpleType(p->type)) {
        aliased = *p;
        aliased->type = alias->maps_to;
        if (!aliased->length && alias->sql && alias->sql->length > 0) aliased->length = alias->sql->length;
        property = &*aliased;
      }
    }
    if (auto column = PropertyToSqlColumn(name, *property, dialect, registry, &schemas)) {
      if (column->unique) {
        table.indexes.push_back(
            SqlIndex{.name = IndexName(table.name, {column->name}, "", true), .columns = {column->name}, .unique = true});
      }
      table.columns.push_back(std::move(*column));
    }
    AddBelongsTo(schema, name, *property, schemas, dialect, circular, table);
    AddMorphTo(name, *property, schemas, dialect, table);
  }
}

void AddOptionColumns(const LoadedSchema& schema, const dialect::Dialect& dialect, SqlTable& table) {
  const std::string timestamp(dialect::SqlFileType("Timestamp", dialect));
  if (schema::HasTimestamps(schema.options)) {
    table.columns.push_back(SqlColumn{.name = "created_at", .type = timestamp, .nullable = true});
    table.columns.push_back(SqlColumn{.name = "updated_at", .type = timestamp, .nullable = true});
  }
  if (schema::HasSoftDelete(schema.options)) {
    table.columns.push_back(SqlColumn{.name = "deleted_at", .type = timestamp, .nullable = true});
  }
  if (schema::HasNestedSet(schema.options)) {
    // PostgreSQL has no UNSIGNED modifier.
    const bool postgres = dialect.postgres();
    const std::string bound = postgres ? "INTEGER" : "INT UNSIGNED";
    const std::string parent = postgres ? "BIGINT" : std::string(dialect::SqlFileType("BigInt", dialect)) + " UNSIGNED";
    table.columns.push_back(SqlColumn{.name = "_lft", .type = bound, .default_value = "0"});
    table.columns.push_back(SqlColumn{.name = "_rgt", .type = bound, .default_value = "0"});
    table.columns.push_back(SqlColumn{.name = "parent_id", .type = parent, .nullable = true});
  }
}

void AddDeclaredIndexes(const LoadedSchema& schema, SqlTable& table) {
  if (schema.options) {
    for (const schema::IndexDefinition& index : schema.options->indexes) {
      std::vector<std::string> columns = IndexColumns(index.columns, schema);
      table.indexes.push_back(SqlIndex{.name = IndexName(table.name, columns, index.name, false),
                                       .columns = std::move(columns),
                                       .unique = index.IsUniqueIndex(),
                                       .fulltext = index.type == "fulltext"});
    }
  }
  for (const std::vector<std::string>& constraint : schema::GetUniqueConstraints(schema.options)) {
    std::vector<std::string> columns = IndexColumns(constraint, schema);
    table.indexes.push_back(
        SqlIndex{.name = IndexName(table.name, columns, "", true), .columns = std::move(columns), .unique = true});
  }
}

// A key of several columns, or one whose column does not carry PRIMARY KEY
// itself, is declared by the table: several inline PRIMARY KEY clauses
// would be refused, and a keyless join table would take duplicate rows.
void SettlePrimaryKey(const LoadedSchema& schema, SqlTable& table) {
  if (schema::HasAutoID(schema.options)) {
    table.primary_key = {"id"};
    return;
  }
  std::vector<std::string> key = schema::GetPrimaryKeyColumns(schema.options);
  if (key.empty()) key = tables::DeterminePrimaryKey(schema);
  for (std::string& column : key) column = tables::PropToColumnName(column, schema);
  std::erase_if(key, [&](const std::string& column) { return table.FindColumn(column) == nullptr; });
  table.primary_key = key;
  if (key.size() > 1) {
    for (SqlColumn& column : table.columns) column.primary_key = false;
  }
}

}  // namespace

const SqlColumn* SqlTable::FindColumn(std::string_view column) const {
  auto it = std::ranges::find(columns, column, &SqlColumn::name);
  return it == columns.end() ? nullptr : &*it;
}

std::string IndexName(std::string_view table, const std::vector<std::string>& columns, std::string_view given,
                      bool unique_suffix) {
  if (!given.empty()) return std::string(given);
  std::string full = fmt::format("idx_{}_{}{}", table, fmt::join(columns, "_"), unique_suffix ? "_unique" : "");
  return Shortened(table, std::move(full), unique_suffix ? "unique" : "index");
}

std::string PostgresConstraintName(std::string_view table, std::string_view column, std::string_view label) {
  constexpr std::size_t kLongest = 63;
  const std::size_t room = kLongest - 2 - label.size();
  std::size_t table_bytes = table.size();
  std::size_t column_bytes = column.size();
  while (table_bytes + column_bytes > room) {
    if (table_bytes > column_bytes) {
      --table_bytes;
    } else {
      --column_bytes;
    }
  }
  return fmt::format("{}_{}_{}", table.substr(0, table_bytes), column.substr(0, column_bytes), label);
}

std::string ForeignKeyName(std::string_view table, std::string_view column) {
  return Shortened(table, fmt::format("fk_{}_{}", table, column), "foreign");
}

std::vector<std::string> IndexColumns(const std::vector<std::string>& written, const schema::SchemaDefinition& schema) {
  std::vector<std::string> columns;
  columns.reserve(written.size());
  for (const std::string& name : written) columns.push_back(tables::PropToColumnName(name, schema));
  return columns;
}

std::optional<SqlColumn> PropertyToSqlColumn(std::string_view property_name, const PropertyDefinition& property,
                                             const dialect::Dialect& dialect, const compound::Registry* registry,
                                             const SchemaCollection* schemas) {
  if (property.Type() == schema::PropertyType::kAssociation) return std::nullopt;
  SqlColumn column{.name = naming::ToColumnName(property_name)};
  column.type = std::string(dialect::SqlFileType(property.type, dialect));
  if (column.type.empty()) column.type = dialect.sqlite() ? "TEXT" : "VARCHAR(255)";
  const schema::PropertyType type = property.Type();
  const bool varchar = type == schema::PropertyType::kString || type == schema::PropertyType::kEmail ||
                       type == schema::PropertyType::kPassword;
  if (varchar && property.length.value_or(0) > 0) column.type = fmt::format("VARCHAR({})", *property.length);
  if (type == schema::PropertyType::kDecimal) {
    column.type = fmt::format("DECIMAL({}, {})", property.precision.value_or(8), property.scale.value_or(2));
  }
  column.comment = schema::Resolve(property.display_name, "en", "en");
  column.nullable = property.IsNullable();
  column.unique = property.IsUnique();
  column.primary_key = property.IsPrimary();
  column.default_value = property.default_value;
  if (type == schema::PropertyType::kEnum) {
    column.enum_values = property.GetEnumStringValues();
    if (property.enum_field && property.enum_field->is_ref) {
      std::vector<std::string> values = ReferencedEnumValues(property.enum_field->string_ref, registry, schemas);
      if (!values.empty()) column.enum_values = std::move(values);
    }
  }
  return column;
}

SqlTable BuildSqlTable(const LoadedSchema& schema, const SchemaCollection& schemas, const dialect::Dialect& dialect,
                       const compound::Registry* registry, const std::set<std::string, std::less<>>& circular) {
  SqlTable table{.name = tables::ModelTableName(schema, schemas),
                 .comment = schema::Resolve(schema.display_name, "en", "en")};
  if (schema::HasAutoID(schema.options)) table.columns.push_back(IdColumn(schema::GetIdType(schema.options), dialect));
  if (tables::IsTwoSidedPivot(schema)) AddPivotKeys(schema, schemas, dialect, table);
  AddPropertyColumns(schema, schemas, dialect, registry, circular, table);
  AddOptionColumns(schema, dialect, table);
  AddDeclaredIndexes(schema, table);
  SettlePrimaryKey(schema, table);
  return table;
}

}  // namespace plivex::generator::sql
