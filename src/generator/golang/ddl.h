#pragma once

// The CREATE TABLE statements of a Go target's MySQL, MariaDB and
// PostgreSQL migrations: one builder that writes MySQL text and adjusts a
// fixed set of points for "postgres". It reads the schema model alone (no
// compound-type expansion, no lock, no earlier migrations).
//
// Every identifier is quoted (backticks, double quotes under "postgres")
// with the quote doubled inside, and every string literal has its single
// quotes doubled (and its backslashes, which MySQL reads as escapes), so no
// name or default can end a statement early.

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "generator/golang/translation.h"
#include "schema/definition.h"
#include "yaml/value.h"

namespace plivex::generator::golang {

// `name` as one identifier of the dialect: backticks for "mysql" and
// "mariadb", double quotes otherwise ("postgres", "sqlite").
std::string QuoteIdentifier(std::string_view name, std::string_view dialect);

// `text` as one string literal of the dialect.
std::string QuoteLiteral(std::string_view text, std::string_view dialect);

// The whole CREATE TABLE IF NOT EXISTS statement of an object or pivot
// schema's table, ending with ";" and no line break; under "postgres" the
// statements of its foreign-key indexes follow, one a line.
std::string BuildCreateTableMySQL(const schema::LoadedSchema& schema, const schema::SchemaCollection& schemas,
                                  std::string_view table, std::string_view dialect, bool emit_translations);

// A foreign key that cannot be part of its table's CREATE TABLE because the
// table it references is created later (the tables reference each other);
// it is added once that table exists.
struct DeferredForeignKey {
  std::string table;
  std::string column;
  std::string ref_table;
  std::string on_delete;

  friend bool operator==(const DeferredForeignKey&, const DeferredForeignKey&) = default;
};

// As above, but a key to a table for which `defer` is true is left out of
// the statement and appended to `deferred`.
std::string BuildCreateTableMySQL(const schema::LoadedSchema& schema, const schema::SchemaCollection& schemas,
                                  std::string_view table, std::string_view dialect, bool emit_translations,
                                  const std::function<bool(std::string_view ref_table)>& defer,
                                  std::vector<DeferredForeignKey>& deferred);

// "ALTER TABLE ... ADD CONSTRAINT ...;" of a deferred key, and the statement
// that drops it again.
std::string AddForeignKeyStatement(const DeferredForeignKey& key, std::string_view dialect);
std::string DropForeignKeyStatement(const DeferredForeignKey& key, std::string_view dialect);

// One column line, indented by four spaces: type, nullability, default.
std::string RenderColumnDDL(std::string_view column, const schema::PropertyDefinition& property,
                            std::string_view dialect);

// The PostgreSQL form of a MySQL column type.
std::string PostgresAdaptType(std::string_view type);

// The text after " DEFAULT " for a decoded default on a column of the type.
std::string FormatDefault(const yaml::Value& value, std::string_view column_type, std::string_view dialect);

// "    CONSTRAINT fk_<table>_<column> FOREIGN KEY ... ON DELETE <action>".
std::string RenderFKLine(std::string_view table, std::string_view column, std::string_view ref_table,
                         std::string_view ref_column, std::string_view on_delete, std::string_view dialect);

// The translation table's statement; under "postgres" its two index
// statements follow.
std::string BuildTranslationCreateMySQL(const TranslationInfo& info, std::string_view dialect);

// The referential action of an `onDelete` text: one of CASCADE, SET NULL,
// SET DEFAULT, RESTRICT, NO ACTION (letter case and surrounding blanks
// ignored); anything else gives `fallback`, so the text never reaches SQL.
std::string ReferentialAction(std::string_view on_delete, std::string_view fallback);

// The text of a default that is a list or a map: its JSON form; "" when it
// has none.
std::string JsonDefaultText(const yaml::Value& value);

// A generated index or key name, shortened when it is too long for the
// engines (see tables::ShortNameIfTooLong).
std::string KeyName(std::string_view table, std::string_view full_name, std::string_view suffix);

}  // namespace plivex::generator::golang
