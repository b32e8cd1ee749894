#include "generator/sql/table.h"

#include <algorithm>
#include <optional>

#include <fmt/format.h>

#include "base/unicode.h"
#include "generator/sql/types.h"
#include "dialect/dialect.h"
#include "generator/tables/model.h"
#include "generator/tables/created_indexes.h"
#include "generator/tables/resolved.h"
#include "generator/tables/shorten.h"
#include "naming/naming.h"
#include "schema/options.h"
#include "schema/rules.h"

namespace plivex::generator::sql {
namespace {

using schema::IdType;
using schema::LoadedSchema;
using schema::PropertyDefinition;
using schema::SchemaCollection;

using tables::ColumnKind;
using tables::ResolvedColumn;

SqlColumn IdColumn(IdType id_type, const dialect::Dialect& dialect) {
  SqlColumn column{.name = "id", .primary_key = true};
  // A text key: the engine's UUID type, else MySQL's texts; where keys are
  // row ids (SQLite) any text key is TEXT.
  std::string_view text_key;
  switch (id_type) {
    case IdType::kUlid:
      text_key = "CHAR(26)";
      break;
    case IdType::kUuid:
      text_key = dialect::SqlFileType(schema::PropertyType::kUuid, dialect);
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
  const bool is_int = id_type == IdType::kInt;
  switch (dialect.rules().serial_key) {
    case dialect::SerialKey::kSerialType:
      column.type = numeric ? (is_int ? "SERIAL" : "BIGSERIAL") : std::string(text_key);
      return column;
    case dialect::SerialKey::kRowId:
      column.type = numeric ? "INTEGER" : "TEXT";
      column.auto_increment = numeric;
      return column;
    case dialect::SerialKey::kAutoIncrement:
    case dialect::SerialKey::kUnmarked:
      break;
  }
  if (!numeric) {
    column.type = text_key;
  } else {
    column.type = is_int ? "INT" : "BIGINT";
    column.auto_increment = true;
    // MySQL carries UNSIGNED in the type itself; other texts keep the flag.
    if (dialect.rules().unsigned_integers) {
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

// A property's value column; the SQL files give an alias type the length
// of its SQL shape when the property names none.
std::optional<SqlColumn> ValueColumn(const ResolvedColumn& column, const dialect::Dialect& dialect,
                                     const compound::Registry* registry, const SchemaCollection& schemas) {
  if (column.alias_length > 0 && !column.Property().length) {
    PropertyDefinition sized = column.Property();
    sized.length = column.alias_length;
    return PropertyToSqlColumn(column.source_name, sized, dialect, registry, &schemas);
  }
  return PropertyToSqlColumn(column.source_name, column.Property(), dialect, registry, &schemas);
}

// The key of a MorphTo target: the targets' one key type (a UUID or ULID
// key as text), else a big integer.
std::string MorphIdType(const ResolvedColumn& column, const dialect::Dialect& dialect, bool& is_unsigned) {
  // Targets of different key types share a text column that holds any of
  // their ids, as the Laravel migrations make it.
  if (column.mixed_id_types) return "VARCHAR(36)";
  for (IdType id_type : column.target_id_types) {
    if (id_type == IdType::kUlid) return "CHAR(26)";
    if (id_type == IdType::kUuid) return std::string(dialect::SqlFileType(schema::PropertyType::kUuid, dialect));
  }
  is_unsigned = dialect.rules().unsigned_integers;
  return is_unsigned ? "BIGINT UNSIGNED" : std::string(dialect::SqlFileType(schema::PropertyType::kBigInt, dialect));
}

// The key of the owner of a system table's row: the owners' one key type
// (tables::FileOwnersIdType), or text of 36 that holds any of them, as the
// Laravel migrations make it.
SqlColumn OwnerKeyColumn(std::string name, std::string_view owners_id_type, const dialect::Dialect& dialect) {
  if (owners_id_type.empty()) return SqlColumn{.name = std::move(name), .type = "VARCHAR(36)", .nullable = true};
  const IdType id_type = schema::IdTypeOf(owners_id_type);
  return SqlColumn{
      .name = std::move(name),
      .type = ForeignKeyColumnType(id_type, dialect),
      .nullable = true,
      .is_unsigned = dialect.rules().unsigned_integers && (id_type == IdType::kInt || id_type == IdType::kBigInt),
  };
}

// A column that holds another table's key.
SqlColumn KeyColumn(const std::string& name, IdType id_type, bool nullable, const dialect::Dialect& dialect) {
  return SqlColumn{
      .name = name,
      .type = ForeignKeyColumnType(id_type, dialect),
      .nullable = nullable,
      .is_unsigned = dialect.rules().unsigned_integers && (id_type == IdType::kInt || id_type == IdType::kBigInt),
  };
}

std::optional<SqlColumn> ToSqlColumn(const ResolvedColumn& column, const SchemaCollection& schemas,
                                     const dialect::Dialect& dialect, const compound::Registry* registry,
                                     std::string_view audit_user_id_type) {
  const std::string timestamp(dialect::SqlFileType(schema::PropertyType::kTimestamp, dialect));
  // PostgreSQL has no UNSIGNED modifier.
  const bool signed_only = !dialect.rules().accepts_unsigned;
  switch (column.kind) {
    case ColumnKind::kId:
      return IdColumn(column.id_type, dialect);
    case ColumnKind::kValue:
      // A File property's files are rows of the files table, as in the
      // Laravel migrations: it has no column of its own.
      if (column.Property().Type() == schema::PropertyType::kFile) return std::nullopt;
      return ValueColumn(column, dialect, registry, schemas);
    case ColumnKind::kPivotKey:
      return SqlColumn{.name = column.name, .type = ForeignKeyColumnType(column.id_type, dialect)};
    case ColumnKind::kBelongsToKey:
      return KeyColumn(column.name, column.id_type, column.nullable, dialect);
    case ColumnKind::kMorphType: {
      SqlColumn type_column{.name = column.name, .type = "VARCHAR(255)", .nullable = column.nullable};
      if (dialect.rules().inline_enums) type_column.enum_values = column.morph_targets;
      return type_column;
    }
    case ColumnKind::kMorphId: {
      SqlColumn id_column{.name = column.name, .nullable = column.nullable};
      id_column.type = MorphIdType(column, dialect, id_column.is_unsigned);
      return id_column;
    }
    case ColumnKind::kCreatedAt:
    case ColumnKind::kUpdatedAt:
    case ColumnKind::kDeletedAt:
      return SqlColumn{.name = column.name, .type = timestamp, .nullable = true};
    case ColumnKind::kAuditUser: {
      // A user's key, as the Laravel migrations write it: of the audit
      // model's key type where the run knows it, with no constraint.
      const IdType id_type = audit_user_id_type.empty() ? column.id_type : schema::IdTypeOf(audit_user_id_type);
      return KeyColumn(column.name, id_type, true, dialect);
    }
    case ColumnKind::kNestedLeft:
    case ColumnKind::kNestedRight:
      return SqlColumn{.name = column.name, .type = signed_only ? "INTEGER" : "INT UNSIGNED", .default_value = "0"};
    case ColumnKind::kNestedParent:
      return SqlColumn{
          .name = column.name,
          .type = signed_only ? "BIGINT"
                              : std::string(dialect::SqlFileType(schema::PropertyType::kBigInt, dialect)) + " UNSIGNED",
          .nullable = true};
  }
  return std::nullopt;
}

// A key of several columns, or one whose column does not carry PRIMARY KEY
// itself, is declared by the table: several inline PRIMARY KEY clauses
// would be refused, and a keyless join table would take duplicate rows.
void SettlePrimaryKey(const LoadedSchema& schema, std::vector<std::string> key, SqlTable& table) {
  if (schema::HasAutoID(schema.options)) {
    table.primary_key = {"id"};
    return;
  }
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
  return tables::SqlIndexName(table, columns, given, unique_suffix);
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
  column.type = std::string(dialect::SqlFileType(property.Type(), dialect));
  // A type the map does not hold is kept as a text of the String type's.
  if (column.type.empty()) column.type = std::string(dialect::SqlFileType(schema::PropertyType::kString, dialect));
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
  column.default_value = schema::ColumnDefault(property);
  // As the Laravel migrations write it: only an integer column takes the
  // flag (MySQL refuses no other, but the outputs must agree).
  const bool integer = type == schema::PropertyType::kTinyInt || type == schema::PropertyType::kInt ||
                       type == schema::PropertyType::kBigInt;
  column.is_unsigned = integer && property.IsUnsigned();
  if (type == schema::PropertyType::kEnum) {
    column.enum_values = property.GetEnumStringValues();
    if (property.enum_field && property.enum_field->is_ref) {
      std::vector<std::string> values = ReferencedEnumValues(property.enum_field->string_ref, registry, schemas);
      if (!values.empty()) column.enum_values = std::move(values);
    }
  }
  return column;
}

SqlTable FilesTable(const dialect::Dialect& dialect, std::string_view owners_id_type) {
  const std::string uuid(dialect::SqlFileType(schema::PropertyType::kUuid, dialect));
  const std::string timestamp(dialect::SqlFileType(schema::PropertyType::kTimestamp, dialect));
  const auto text = [](std::string name, int length, bool nullable = false, std::string default_text = {}) {
    SqlColumn column{.name = std::move(name), .type = fmt::format("VARCHAR({})", length), .nullable = nullable};
    if (!default_text.empty()) column.default_value = yaml::Value(std::move(default_text));
    return column;
  };
  SqlTable table{.name = "files", .primary_key = {"id"}};
  table.columns = {
      SqlColumn{.name = "id", .type = uuid, .primary_key = true},
      SqlColumn{.name = "organization_id", .type = uuid, .nullable = true},
      text("fileable_type", 255, true),
      OwnerKeyColumn("fileable_id", owners_id_type, dialect),
      text("collection", 100, false, "default"),
      text("disk", 50, false, "public"),
      text("path", 500),
      text("original_name", 255),
      text("mime_type", 100),
      SqlColumn{.name = "size",
                .type = std::string(dialect::SqlFileType(schema::PropertyType::kBigInt, dialect)),
                .is_unsigned = true},
      text("status", 50, false, "temporary"),
      SqlColumn{.name = "expires_at", .type = timestamp, .nullable = true},
      SqlColumn{.name = "sort_order",
                .type = std::string(dialect::SqlFileType(schema::PropertyType::kInt, dialect)),
                .default_value = yaml::Value(std::int64_t{0}),
                .is_unsigned = true},
      SqlColumn{.name = "created_at", .type = timestamp, .nullable = true},
      SqlColumn{.name = "updated_at", .type = timestamp, .nullable = true},
      SqlColumn{.name = "deleted_at", .type = timestamp, .nullable = true},
  };
  for (std::vector<std::string> columns : std::vector<std::vector<std::string>>{
           {"fileable_type", "fileable_id"}, {"organization_id"}, {"collection"}, {"status"}, {"expires_at"}}) {
    std::string name = IndexName(table.name, columns, "", false);
    table.indexes.push_back(SqlIndex{.name = std::move(name), .columns = std::move(columns)});
  }
  return table;
}

SqlTable BuildSqlTable(const LoadedSchema& schema, const SchemaCollection& schemas, const dialect::Dialect& dialect,
                       const compound::Registry* registry, const tables::CycleKeys& circular,
                       std::string_view audit_user_id_type) {
  const tables::ResolvedTable resolved =
      tables::ResolveTable(schema, schemas, {.registry = registry, .circular = &circular});
  SqlTable table{.name = resolved.name, .comment = resolved.comment};
  for (const ResolvedColumn& column : resolved.columns) {
    if (std::optional<SqlColumn> sql = ToSqlColumn(column, schemas, dialect, registry, audit_user_id_type)) {
      table.columns.push_back(std::move(*sql));
    }
  }
  for (const tables::ResolvedForeignKey& key : resolved.foreign_keys) {
    table.foreign_keys.push_back(SqlForeignKey{.name = ForeignKeyName(table.name, key.column),
                                               .column = key.column,
                                               .ref_table = key.ref_table,
                                               .ref_column = key.ref_column,
                                               .on_delete = key.on_delete.action,
                                               .on_update = key.on_update.action,
                                               .closes_cycle = key.closes_cycle});
  }
  for (tables::IndexDefinition& index : tables::SqlCreatedIndexes(resolved)) {
    // A File property's unique flag has no column to index.
    if (std::ranges::any_of(index.columns, [&](const std::string& column) { return table.FindColumn(column) == nullptr; })) {
      continue;
    }
    table.indexes.push_back(SqlIndex{.name = std::move(index.name),
                                     .columns = std::move(index.columns),
                                     .unique = index.unique,
                                     .fulltext = index.fulltext});
  }
  SettlePrimaryKey(schema, resolved.primary_key, table);
  return table;
}

}  // namespace plivex::generator::sql
