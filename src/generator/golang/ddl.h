#pragma once

// The CREATE TABLE statements of a Go target's migrations, for every engine
// (MySQL, MariaDB, PostgreSQL and SQLite): one builder whose engine
// differences all come from the engine's description (dialect::RulesOf).
// It reads the schema model alone (no compound-type expansion, no lock, no
// earlier migrations).
//
// Every identifier is quoted (backticks, double quotes elsewhere)
// with the quote doubled inside, and every string literal has its single
// quotes doubled (and its backslashes, which MySQL reads as escapes), so no
// name or default can end a statement early.

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "generator/golang/translation.h"
#include "dialect/dialect.h"
#include "generator/tables/emitter.h"
#include "generator/tables/keys.h"
#include "generator/tables/resolved.h"
#include "schema/definition.h"
#include "schema/vocabulary.h"
#include "yaml/value.h"

namespace plivex::generator::golang {

// Names and values are quoted by the dialect's rules.
using dialect::QuoteIdentifier;
using dialect::QuoteLiteral;

// The whole CREATE TABLE IF NOT EXISTS statement of an object or pivot
// schema's table, ending with ";" and no line break; where indexes are not
// part of the table (PostgreSQL) the statements of its foreign-key indexes
// follow, one a line.
// Whether the target's migrations create the schema's table: an object or
// pivot schema, not managed elsewhere, whose `migrations` option is not
// false (no migration output makes that table).
bool MigratesTable(const schema::LoadedSchema& schema);

std::string BuildCreateTable(const schema::LoadedSchema& schema, const schema::SchemaCollection& schemas,
                                  std::string_view table, const dialect::Dialect& dialect, bool emit_translations);

// A foreign key that cannot be part of its table's CREATE TABLE because the
// table it references is created later (the tables reference each other);
// it is added once that table exists.
struct DeferredForeignKey {
  std::string table;
  std::string column;
  std::string ref_table;
  schema::ReferentialAction on_delete = schema::ReferentialAction::kRestrict;

  friend bool operator==(const DeferredForeignKey&, const DeferredForeignKey&) = default;
};

// As above, but a key to a table for which `defer` is true is left out of
// the statement and appended to `deferred`.
std::string BuildCreateTable(const schema::LoadedSchema& schema, const schema::SchemaCollection& schemas,
                             std::string_view table, const dialect::Dialect& dialect, bool emit_translations,
                             const std::function<bool(std::string_view ref_table)>& defer,
                             std::vector<DeferredForeignKey>& deferred);

// The statements of BuildCreateTable one by one: CREATE TABLE, then any
// index statements.
std::vector<std::string> CreateTableStatements(const schema::LoadedSchema& schema,
                                               const schema::SchemaCollection& schemas, std::string_view table,
                                               const dialect::Dialect& dialect, bool emit_translations,
                                               const std::function<bool(std::string_view ref_table)>& defer,
                                               std::vector<DeferredForeignKey>& deferred);

// As above, from the schema's table as tables::ResolveTable resolves it.
std::vector<std::string> CreateTableStatements(const schema::LoadedSchema& schema,
                                               const tables::ResolvedTable& resolved, std::string_view table,
                                               const dialect::Dialect& dialect, bool emit_translations,
                                               const std::function<bool(std::string_view ref_table)>& defer,
                                               std::vector<DeferredForeignKey>& deferred);

// The table of each ordered schema whose table a migration creates
// (MigratesTable), by its position, as tables::ResolveTable resolves it;
// an empty table in every other place. No engine changes what a table
// resolves to, so the targets of a run that get the same schemas resolve
// them once between them (RunGoTargets). Worked out side by side.
using ResolvedTables = std::vector<tables::ResolvedTable>;
ResolvedTables ResolveMigratedTables(const std::vector<const schema::LoadedSchema*>& ordered,
                                     const schema::SchemaCollection& schemas);

// "ALTER TABLE ... ADD CONSTRAINT ...;" of a deferred key, and the statement
// that drops it again.
std::string AddForeignKeyStatement(const DeferredForeignKey& key, const dialect::Dialect& dialect);
std::string DropForeignKeyStatement(const DeferredForeignKey& key, const dialect::Dialect& dialect);

// One column definition: name, type, nullability, default.
std::string RenderColumnDDL(std::string_view column, const schema::PropertyDefinition& property,
                            const dialect::Dialect& dialect);

// The text after " DEFAULT " for a decoded default on a column of the type.
std::string FormatDefault(const yaml::Value& value, std::string_view column_type, const dialect::Dialect& dialect);

// "CONSTRAINT fk_<table>_<column> FOREIGN KEY ... ON DELETE <action>"; the
// key goes unnamed where the engine alters no key (SQLite).
std::string RenderFKLine(std::string_view table, std::string_view column, std::string_view ref_table,
                         std::string_view ref_column, schema::ReferentialAction on_delete,
                         const dialect::Dialect& dialect);

// The translation table's statement; where indexes are not part of the
// table its two index statements follow, one a line.
std::string BuildTranslationCreate(const TranslationInfo& info, const dialect::Dialect& dialect);

// Its statements one by one.
std::vector<std::string> TranslationStatements(const TranslationInfo& info, const dialect::Dialect& dialect);

// A key's delete action as the Go migrations write it: the table model's,
// else RESTRICT (a written text that names no action, which validation
// refuses, or none at all).
schema::ReferentialAction DeleteAction(const tables::KeyAction& on_delete);

// The text of a default that is a list or a map: its JSON form; "" when it
// has none.
std::string JsonDefaultText(const yaml::Value& value);

// "CREATE TABLE IF NOT EXISTS <table> (", the definitions one per line, four
// blanks in and separated by commas, and ")" (no line break after it).
void PrintCreateTable(tables::Emitter& out, std::string_view quoted_table, const std::vector<std::string>& definitions);

// A generated index or key name, shortened when it is too long for the
// engines (see tables::ShortNameIfTooLong).
std::string KeyName(std::string_view table, std::string_view full_name, std::string_view suffix);

}  // namespace plivex::generator::golang
