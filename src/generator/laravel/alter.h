#pragma once

// Alter migrations: the changes of a schema whose table exists already.
//
// up() applies the schema's recorded changes; down() undoes what can be
// undone. Every addition of up() (column, index, primary key, foreign key)
// is wrapped in an existence test, so a migration that stopped half-way on a
// database without transactional DDL can simply be run again. Removals,
// renames, modifications and index drops carry no test, and neither does an
// index that the same migration drops first: the tests of a table closure
// all run before its first statement, so the test would still find it.
// Pure text building, thread-safe.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "generator/laravel/blueprint.h"
#include "lock/diff.h"
#include "schema/definition.h"

namespace plivex::generator::laravel {

// The alter migration of a table from its schema's changes (in diff order)
// and its current table model; none when there is nothing to write. The
// schema and the registry may be null; the schema turns property names into
// column names, the registry tells which types are compound.
//
// up() drops keys first (of removed or renamed belongs-to associations),
// then indexes (removed ones, and unique flags switched off), then follows
// the changes in order, so that no index or key loses its column before it
// is dropped. down() likewise first drops the indexes that up() added.
std::optional<MigrationFile> RenderAlterMigration(const schema::LoadedSchema* schema, TableBlueprint blueprint,
                                                  const compound::Registry* registry,
                                                  const std::vector<lock::SchemaChange>& changes,
                                                  std::string_view timestamp);

// The statement formats of alter migrations. Each existence test spans
// three lines at 12 blanks with the statement at 16; none ends in a line
// break. `connection` picks the schema prefix (SchemaPrefix).

// The statement (lines that carry their own 12-blank indentation) inside a
// hasColumn test, every line indented by four more blanks.
std::string FormatRetryableAddedColumn(std::string_view connection, std::string_view table, std::string_view column,
                                       std::string_view statement);
// The index inside a hasIndex test that names it by its name, else by its
// columns, and asks for a unique index when it is one.
std::string FormatRetryableAddedIndex(std::string_view connection, std::string_view table,
                                      const IndexDefinition& index);
// `$table->primary('<column>');` inside a hasIndex test of the primary key.
std::string FormatRetryableAddedPrimaryKey(std::string_view connection, std::string_view table,
                                           std::string_view column);
// The foreign key inside a test of the table's foreign keys. The schema
// builder has no single-key test: the key's column is looked up in
// getForeignKeys(), which every driver answers with the key's columns
// (SQLite gives its keys no names, so the name cannot serve).
std::string FormatRetryableAddedForeignKey(std::string_view connection, std::string_view table,
                                           const ForeignKeyDefinition& key);
// `$table->dropIndex(...)` or `$table->dropUnique(...)`: by the name when it
// is set, else by the list of columns, whose default name Laravel derives.
std::string FormatDropIndex(const IndexDefinition& index);
// `$table->dropForeign(...)`: by the name when it is set (a shortened one),
// else by the column.
std::string FormatDropForeign(const ForeignKeyDefinition& key);

// The column without its "unique" and "primary" modifiers (its fallback
// likewise), and whether it or its fallback lost a "unique" and a "primary"
// one. An existing table gets such indexes as statements of their own.
struct StrippedColumn {
  ColumnMethod column = {};
  bool had_unique = false;
  bool had_primary = false;
};
StrippedColumn WithoutInlineIndexModifiers(const ColumnMethod& column);

}  // namespace plivex::generator::laravel
