#include "generator/golang/ddl.h"

#include <fmt/format.h>

#include <algorithm>
#include <map>
#include <set>
#include <optional>
#include <array>
#include <tuple>
#include <vector>

#include "base/parallel.h"
#include "base/unicode.h"
#include "generator/golang/domain.h"
#include "dialect/dialect.h"
#include "generator/tables/model.h"
#include "generator/tables/resolved.h"
#include "generator/tables/shorten.h"
#include "json/encode.h"
#include "naming/naming.h"
#include "schema/options.h"
#include "schema/rules.h"

namespace plivex::generator::golang {
namespace {

using schema::LoadedSchema;
using schema::PropertyDefinition;

// The indentation of the definitions inside CREATE TABLE.
constexpr std::string_view kDefinitionIndent = "    ";

using tables::ColumnKind;
using tables::ResolvedColumn;
using tables::ResolvedTable;

// The column type of a key that references a table with this id type.
// The column type of a key that references a table with this id type.
std::string ReferenceType(schema::IdType id_type, const dialect::Dialect& dialect) {
  return std::string(dialect.rules().go_key_types.Of(id_type));
}

std::string IdLine(schema::IdType id_type, const dialect::Dialect& dialect) {
  const std::string id = QuoteIdentifier("id", dialect);
  if (schema::IsTextId(id_type)) return id + " " + ReferenceType(id_type, dialect) + " NOT NULL PRIMARY KEY";
  switch (dialect.rules().serial_key) {
    case dialect::SerialKey::kSerialType:
      return id + " BIGSERIAL PRIMARY KEY";
    case dialect::SerialKey::kRowId:
      return id + " INTEGER PRIMARY KEY AUTOINCREMENT";
    case dialect::SerialKey::kAutoIncrement:
    case dialect::SerialKey::kUnmarked:
      break;
  }
  return id + " BIGINT AUTO_INCREMENT PRIMARY KEY";
}

// Whether a Go migration creates the column. What it leaves out is out of
// the Go output's reach: its structs carry none of these fields.
bool GoWrites(const ResolvedColumn& column, const LoadedSchema& schema, bool emit_translations) {
  switch (column.kind) {
    case ColumnKind::kId:
    case ColumnKind::kPivotKey:
    case ColumnKind::kCreatedAt:
    case ColumnKind::kUpdatedAt:
    case ColumnKind::kDeletedAt:
      return true;
    case ColumnKind::kValue:
      // The translation table holds the values of a translatable property;
      // a File property has no Go field.
      if (column.translatable && emit_translations) return false;
      return column.Property().Type() != schema::PropertyType::kFile;
    case ColumnKind::kBelongsToKey:
      // In a pivot, an association to one of the two joined schemas is the
      // pivot's own key, which takes the association's column.
      return !(schema.Kind() == schema::SchemaKind::kPivot && PivotForContains(schema, column.declared->target));
    case ColumnKind::kMorphType:
    case ColumnKind::kMorphId:
      // Polymorphic associations have no Go field.
    case ColumnKind::kAuditUser:
    case ColumnKind::kNestedLeft:
    case ColumnKind::kNestedRight:
    case ColumnKind::kNestedParent:
      // Auditing and nested sets are kept by the Laravel side alone.
      return false;
  }
  return false;
}

// A pivot's key columns as the Go structs name them: the column an
// association to that side gives, else the resolved one (PivotKeyColumns).
class PivotKeyNames {
 public:
  explicit PivotKeyNames(const LoadedSchema& schema) {
    for (const auto& [target, column] : PivotKeyColumns(schema)) names_.emplace(tables::PivotKeyColumn(target), column);
  }
  const std::string& Of(const std::string& column) const {
    auto it = names_.find(column);
    return it == names_.end() ? column : it->second;
  }

 private:
  std::map<std::string, std::string, std::less<>> names_;
};

// A foreign key the Go table keeps, under the column name it gets there.
struct GoKey {
  const tables::ResolvedForeignKey* key;
  std::string column;
};

using ColumnNames = std::set<std::string, std::less<>>;

// Whether a Go migration writes the index. It writes a belongs-to key's
// index (unique when the key is marked so) and a unique column's key; declared indexes, unique constraints and
// filter indexes are left to the Laravel migrations, and a pivot's keys are
// covered by its primary key.
bool GoWrites(const tables::ResolvedIndex& index, const ColumnNames& written, const std::vector<GoKey>& keys) {
  const std::string& column = index.columns.front();
  switch (index.source) {
    case tables::IndexSource::kKey:
      return std::ranges::any_of(keys, [&](const GoKey& key) {
        return key.column == column && key.key->kind == ColumnKind::kBelongsToKey;
      });
    case tables::IndexSource::kUniqueColumn:
      return written.contains(column);
    case tables::IndexSource::kMorph:
    case tables::IndexSource::kDeclared:
    case tables::IndexSource::kUniqueConstraint:
    case tables::IndexSource::kFilter:
      return false;
  }
  return false;
}

bool IsBooleanType(std::string_view type) { return type.starts_with("BOOL") || type == "TINYINT(1)"; }

std::string Quoted(std::string_view name, const dialect::Dialect& dialect) { return QuoteIdentifier(name, dialect); }


// A generated name, shortened only for an engine that limits names.
std::string LimitedName(std::string_view table, std::string_view full_name, std::string_view suffix,
                        const dialect::Dialect& dialect) {
  if (schema::MaxIdentifierLength(dialect.engine) == 0) return std::string(full_name);
  return KeyName(table, full_name, suffix);
}

// A foreign key definition, named where a key can later be dropped by its
// name; an engine that alters no key (SQLite) keeps it unnamed.
std::string KeyDefinition(std::string_view name, std::string_view column, std::string_view ref_table,
                          std::string_view ref_column, std::string_view action, const dialect::Dialect& dialect) {
  const std::string constraint =
      dialect.rules().alters_foreign_keys ? "CONSTRAINT " + Quoted(name, dialect) + " " : std::string();
  return fmt::format("{}FOREIGN KEY ({}) REFERENCES {}({}) ON DELETE {}", constraint, Quoted(column, dialect),
                     Quoted(ref_table, dialect), Quoted(ref_column, dialect), action);
}

// A property's column type: the server type map's (lengths choosing the
// text and binary widths, PostgreSQL adapting MySQL's words), or SQLite's.
std::string ColumnType(const PropertyDefinition& property, const dialect::Dialect& dialect) {
  switch (dialect.rules().types) {
    case dialect::TypeSpelling::kSQLite:
      return std::string(dialect::GoSqliteType(property.Type()));
    case dialect::TypeSpelling::kMySQL:
    case dialect::TypeSpelling::kPostgreSQL:
      break;
  }
  std::string type(dialect::GoServerType(property.Type()));
  if (type.empty()) type = "VARCHAR(255)";
  const std::int64_t length = property.length.value_or(0);
  if (property.Type() == schema::PropertyType::kString && length > 0) {
    if (length <= 255) {
      type = fmt::format("VARCHAR({})", length);
    } else if (length <= 16383) {
      type = "TEXT";
    } else if (length <= 65535) {
      type = "MEDIUMTEXT";
    } else {
      type = "LONGTEXT";
    }
  }
  if (property.Type() == schema::PropertyType::kBinary && length > 0) {
    type = length <= 65535 ? fmt::format("VARBINARY({})", length) : "LONGBLOB";
  }
  if (dialect.rules().types == dialect::TypeSpelling::kPostgreSQL) type = dialect::PostgresColumnType(type);
  return type;
}

// The type of the timestamp columns.
std::string TimeType(const dialect::Dialect& dialect) {
  return ColumnType(PropertyDefinition{.type = "DateTime"}, dialect);
}

// The CREATE TABLE statement of the definitions, ending with ";".
std::string CreateTable(std::string_view table, const std::vector<std::string>& lines,
                        const dialect::Dialect& dialect) {
  tables::Emitter out;
  PrintCreateTable(out, Quoted(table, dialect), lines);
  out.Print("@{options};", {{"options", dialect.rules().table_options}});
  return out.Take();
}

// One index of one or more columns: a KEY line inside CREATE TABLE where
// the engine has them, else a statement of its own.
struct IndexEntry {
  bool unique;
  std::string name;
  std::vector<std::string> columns;
};

std::string QuotedColumns(const std::vector<std::string>& columns, const dialect::Dialect& dialect) {
  std::string list;
  for (const std::string& column : columns) list += (list.empty() ? "" : ", ") + Quoted(column, dialect);
  return list;
}

std::string KeyLine(const IndexEntry& entry, const dialect::Dialect& dialect) {
  return fmt::format("{}KEY {} ({})", entry.unique ? "UNIQUE " : "", Quoted(entry.name, dialect),
                     QuotedColumns(entry.columns, dialect));
}

std::string IndexStatement(std::string_view table, const IndexEntry& entry, const dialect::Dialect& dialect) {
  return fmt::format("CREATE {}INDEX IF NOT EXISTS {} ON {}({});", entry.unique ? "UNIQUE " : "",
                     Quoted(entry.name, dialect), Quoted(table, dialect), QuotedColumns(entry.columns, dialect));
}

}  // namespace

void PrintCreateTable(tables::Emitter& out, std::string_view quoted_table, const std::vector<std::string>& definitions) {
  out.Print("CREATE TABLE IF NOT EXISTS @{table} (\n", {{"table", quoted_table}});
  {
    auto body = out.Indent(kDefinitionIndent);
    for (const std::string& definition : definitions) {
      out.Print(&definition == &definitions.front() ? "@{definition}" : ",\n@{definition}",
                {{"definition", definition}});
    }
  }
  out.Print("\n)");
}

std::string KeyName(std::string_view table, std::string_view full_name, std::string_view suffix) {
  std::string shorter = tables::ShortNameIfTooLong(table, full_name, suffix);
  return shorter.empty() ? std::string(full_name) : shorter;
}

schema::ReferentialAction DeleteAction(const tables::KeyAction& on_delete) {
  return on_delete.action.value_or(schema::ReferentialAction::kRestrict);
}

std::string JsonDefaultText(const yaml::Value& value) {
  Result<json::Value> json = yaml::ToJson(value);
  if (!json) return "";
  Result<std::string> text = json::Encode(*json);
  return text ? *text : "";
}

std::string FormatDefault(const yaml::Value& value, std::string_view column_type, const dialect::Dialect& dialect) {
  const bool bool_words = ToUpper(column_type).starts_with("BOOL");
  auto flag = [bool_words](bool on) -> std::string {
    if (bool_words) return on ? "TRUE" : "FALSE";
    return on ? "1" : "0";
  };
  if (value.is_bool()) return flag(value.as_bool());
  // The other spellings of a flag that validation admits would not be taken
  // by every engine for a boolean column (1 by PostgreSQL, 'true' by MySQL).
  if (IsBooleanType(column_type)) {
    if ((value.is_int() && (value.as_int() == 0 || value.as_int() == 1))) return flag(value.as_int() == 1);
    if (value.is_string()) {
      const std::string word = ToLower(TrimSpace(value.as_string()));
      if (word == "true" || word == "1") return flag(true);
      if (word == "false" || word == "0") return flag(false);
    }
  }
  if (value.is_string()) {
    const std::string word = ToUpper(TrimSpace(value.as_string()));
    if (dialect.rules().default_keywords && (word == "CURRENT_TIMESTAMP" || word == "NULL")) return word;
    return QuoteLiteral(value.as_string(), dialect);
  }
  if (value.is_list() || value.is_map() || value.is_general_map()) {
    return QuoteLiteral(JsonDefaultText(value), dialect);
  }
  return yaml::Format(value);
}

std::string RenderColumnDDL(std::string_view column, const PropertyDefinition& property,
                            const dialect::Dialect& dialect) {
  const dialect::EngineRules& rules = dialect.rules();
  const std::string type = ColumnType(property, dialect);
  const bool time_type =
      property.Type() == schema::PropertyType::kTimestamp || property.Type() == schema::PropertyType::kDateTime;
  // useCurrent takes precedence over a default: a column gets one DEFAULT.
  const bool use_current = (time_type || rules.use_current_any_type) && property.use_current.value_or(false);
  const bool has_default = !property.default_value.is_null() && !use_current;
  std::string_view null = " NOT NULL";
  if (property.IsNullable()) null = rules.explicit_null ? " NULL" : "";
  tables::Emitter out;
  out.Print("@{column} @{type}@{null}", {{"column", Quoted(column, dialect)}, {"type", type}, {"null", null}});
  if (has_default) out.Print(" DEFAULT @{value}", {{"value", FormatDefault(schema::ColumnDefault(property), type, dialect)}});
  out.PrintIf(use_current, " DEFAULT CURRENT_TIMESTAMP");
  out.PrintIf(time_type && rules.on_update_current_time && property.use_current_on_update.value_or(false),
              " ON UPDATE CURRENT_TIMESTAMP");
  return out.Take();
}

std::string RenderFKLine(std::string_view table, std::string_view column, std::string_view ref_table,
                         std::string_view ref_column, schema::ReferentialAction on_delete,
                         const dialect::Dialect& dialect) {
  const std::string name = KeyName(table, fmt::format("fk_{}_{}", table, column), "foreign");
  return KeyDefinition(name, column, ref_table, ref_column, schema::ReferentialActionName(on_delete), dialect);
}

bool MigratesTable(const LoadedSchema& schema) {
  return schema::HasTable(schema) && !schema::IsExternallyManaged(schema.options) &&
         !schema::SkipMigrations(schema.options);
}

std::string BuildCreateTable(const LoadedSchema& schema, const schema::SchemaCollection& schemas,
                             std::string_view table, const dialect::Dialect& dialect, bool emit_translations) {
  std::vector<DeferredForeignKey> deferred;
  return BuildCreateTable(schema, schemas, table, dialect, emit_translations, nullptr, deferred);
}

std::string AddForeignKeyStatement(const DeferredForeignKey& key, const dialect::Dialect& dialect) {
  std::string constraint = RenderFKLine(key.table, key.column, key.ref_table, "id", key.on_delete, dialect);
  return "ALTER TABLE " + Quoted(key.table, dialect) + " ADD " + constraint + ";";
}

std::string DropForeignKeyStatement(const DeferredForeignKey& key, const dialect::Dialect& dialect) {
  const dialect::EngineRules& rules = dialect.rules();
  const std::string name = Quoted(KeyName(key.table, fmt::format("fk_{}_{}", key.table, key.column), "foreign"), dialect);
  return fmt::format("ALTER TABLE {} DROP {}{} {};", Quoted(key.table, dialect), rules.drop_key,
                     rules.drops_constraint_if_exists ? " IF EXISTS" : "", name);
}

std::vector<std::string> CreateTableStatements(const LoadedSchema& schema, const schema::SchemaCollection& schemas,
                                               std::string_view table, const dialect::Dialect& dialect,
                                               bool emit_translations,
                                               const std::function<bool(std::string_view ref_table)>& defer,
                                               std::vector<DeferredForeignKey>& deferred) {
  return CreateTableStatements(schema, tables::ResolveTable(schema, schemas), table, dialect, emit_translations, defer,
                               deferred);
}

ResolvedTables ResolveMigratedTables(const std::vector<const LoadedSchema*>& ordered,
                                     const schema::SchemaCollection& schemas) {
  ResolvedTables resolved(ordered.size());
  ParallelFor(ordered.size(), [&](std::size_t i) {
    if (MigratesTable(*ordered[i])) resolved[i] = tables::ResolveTable(*ordered[i], schemas);
  });
  return resolved;
}

std::vector<std::string> CreateTableStatements(const LoadedSchema& schema, const ResolvedTable& resolved,
                                               std::string_view table, const dialect::Dialect& dialect,
                                               bool emit_translations,
                                               const std::function<bool(std::string_view ref_table)>& defer,
                                               std::vector<DeferredForeignKey>& deferred) {
  const dialect::EngineRules& rules = dialect.rules();
  const PivotKeyNames pivot_keys(schema);
  ColumnNames written;       // the columns the Go table has
  ColumnNames dropped_keys;  // the belongs-to key columns it leaves out
  std::vector<std::string> lines;
  for (const ResolvedColumn& column : resolved.columns) {
    if (!GoWrites(column, schema, emit_translations)) {
      if (column.kind == ColumnKind::kBelongsToKey) dropped_keys.insert(column.name);
      continue;
    }
    const std::string& column_name = column.kind == ColumnKind::kPivotKey ? pivot_keys.Of(column.name) : column.name;
    written.insert(column_name);
    const std::string name = Quoted(column_name, dialect);
    switch (column.kind) {
      case ColumnKind::kId:
        lines.push_back(IdLine(column.id_type, dialect));
        break;
      case ColumnKind::kValue:
        // A unique column's key: a named key below where the table holds its
        // keys, else on the column itself.
        lines.push_back(RenderColumnDDL(column.name, column.Property(), dialect) +
                        (!rules.inline_indexes && column.Property().IsUnique() ? " UNIQUE" : ""));
        break;
      case ColumnKind::kPivotKey:
        lines.push_back(name + " " + ReferenceType(column.id_type, dialect) + " NOT NULL");
        break;
      case ColumnKind::kBelongsToKey:
        lines.push_back(name + " " + ReferenceType(column.id_type, dialect) + (column.nullable ? "" : " NOT NULL"));
        break;
      case ColumnKind::kCreatedAt:
        lines.push_back(fmt::format("{} {} NOT NULL DEFAULT {}", name, TimeType(dialect), rules.current_time_default));
        break;
      case ColumnKind::kUpdatedAt:
        lines.push_back(fmt::format("{} {} NOT NULL DEFAULT {}{}", name, TimeType(dialect), rules.current_time_default,
                                    rules.on_update_current_time ? " ON UPDATE CURRENT_TIMESTAMP" : ""));
        break;
      case ColumnKind::kDeletedAt:
        lines.push_back(fmt::format("{} {}{}", name, TimeType(dialect), rules.explicit_null ? " NULL" : ""));
        break;
      case ColumnKind::kMorphType:
      case ColumnKind::kMorphId:
      case ColumnKind::kAuditUser:
      case ColumnKind::kNestedLeft:
      case ColumnKind::kNestedRight:
      case ColumnKind::kNestedParent:
        break;  // GoWrites leaves these out
    }
  }
  if (!schema::HasAutoID(schema.options)) {
    std::vector<std::string> primary_key;
    for (const std::string& column : resolved.primary_key) {
      if (written.contains(pivot_keys.Of(column))) primary_key.push_back(pivot_keys.Of(column));
    }
    if (!primary_key.empty()) lines.push_back("PRIMARY KEY (" + QuotedColumns(primary_key, dialect) + ")");
  }
  // A key goes with its column; a pivot's key to one of its sides stands
  // under the name its association gives.
  std::vector<GoKey> keys;
  for (const tables::ResolvedForeignKey& key : resolved.foreign_keys) {
    const std::string& column = key.kind == ColumnKind::kPivotKey ? pivot_keys.Of(key.column) : key.column;
    if (!written.contains(column) || (key.kind == ColumnKind::kBelongsToKey && dropped_keys.contains(column))) continue;
    keys.push_back({&key, column});
  }
  std::vector<IndexEntry> indexes;
  for (const tables::ResolvedIndex& index : resolved.indexes) {
    if (!GoWrites(index, written, keys)) continue;
    const std::string& column = index.columns.front();
    if (index.source == tables::IndexSource::kUniqueColumn) {
      if (rules.inline_indexes) {
        const std::string name = LimitedName(table, fmt::format("uniq_{}_{}", table, column), "unique", dialect);
        indexes.push_back({true, name, {column}});
      }
    } else if (index.unique) {
      // A to-one key marked unique: one unique index in place of the plain
      // one, named as the SQL migrations name it.
      const std::string name = LimitedName(table, fmt::format("idx_{}_{}_unique", table, column), "unique", dialect);
      indexes.push_back({true, name, {column}});
    } else {
      const std::string name = LimitedName(table, fmt::format("idx_{}_{}", table, column), "index", dialect);
      indexes.push_back({false, name, {column}});
    }
  }
  // Plain keys before unique keys, each group by name.
  if (rules.indexes_by_name) {
    std::ranges::sort(indexes, {}, [](const IndexEntry& entry) { return std::tie(entry.unique, entry.name); });
  }
  if (rules.inline_indexes) {
    for (const IndexEntry& entry : indexes) lines.push_back(KeyLine(entry, dialect));
  }
  for (const auto& [key, column] : keys) {
    const schema::ReferentialAction action = DeleteAction(key->on_delete);
    if (defer && defer(key->ref_table)) {
      deferred.push_back({std::string(table), column, key->ref_table, action});
    } else {
      lines.push_back(RenderFKLine(table, column, key->ref_table, key->ref_column, action, dialect));
    }
  }
  std::vector<std::string> statements = {CreateTable(table, lines, dialect)};
  if (!rules.inline_indexes) {
    for (const IndexEntry& entry : indexes) statements.push_back(IndexStatement(table, entry, dialect));
  }
  return statements;
}

std::string BuildCreateTable(const LoadedSchema& schema, const schema::SchemaCollection& schemas,
                             std::string_view table, const dialect::Dialect& dialect, bool emit_translations,
                             const std::function<bool(std::string_view ref_table)>& defer,
                             std::vector<DeferredForeignKey>& deferred) {
  return fmt::format("{}", fmt::join(CreateTableStatements(schema, schemas, table, dialect, emit_translations, defer,
                                                           deferred),
                                     "\n"));
}

std::vector<std::string> TranslationStatements(const TranslationInfo& info, const dialect::Dialect& dialect) {
  const dialect::EngineRules& rules = dialect.rules();
  const std::string& child = info.child_table;
  const IndexEntry unique{true, LimitedName(child, "uniq_" + child + "_locale", "unique", dialect),
                          {info.fk_column, "locale"}};
  const IndexEntry index{false, LimitedName(child, "idx_" + child + "_locale", "index", dialect), {"locale"}};
  std::vector<std::string> lines;
  lines.push_back(IdLine(schema::IdType::kBigInt, dialect));
  const std::string key_type = ReferenceType(schema::IdTypeOf(info.parent_id_type), dialect);
  const std::string locale_type = ColumnType(PropertyDefinition{.type = "String", .length = 10}, dialect);
  lines.push_back(Quoted(info.fk_column, dialect) + " " + key_type + " NOT NULL");
  lines.push_back(Quoted("locale", dialect) + " " + locale_type + " NOT NULL");
  for (const TranslationField& field : info.fields) {
    PropertyDefinition property = field.property;
    if (!rules.translation_defaults) {
      property.default_value = {};
      property.use_current.reset();
    }
    lines.push_back(RenderColumnDDL(field.col_name, property, dialect));
  }
  if (rules.inline_indexes) {
    lines.push_back(KeyLine(unique, dialect));
    lines.push_back(KeyLine(index, dialect));
  }
  lines.push_back(KeyDefinition(KeyName(child, "fk_" + child + "_parent", "foreign"), info.fk_column,
                                info.parent_table, "id", "CASCADE", dialect));
  std::vector<std::string> statements = {CreateTable(child, lines, dialect)};
  if (!rules.inline_indexes) {
    statements.push_back(IndexStatement(child, unique, dialect));
    statements.push_back(IndexStatement(child, index, dialect));
  }
  return statements;
}

std::string BuildTranslationCreate(const TranslationInfo& info, const dialect::Dialect& dialect) {
  return fmt::format("{}", fmt::join(TranslationStatements(info, dialect), "\n"));
}

}  // namespace plivex::generator::golang
