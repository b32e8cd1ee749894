#pragma once

// Alter migrations: the changes of a schema whose table exists already,
// planned by alter_plan.h and written here as PHP.
//
// A guarded addition of the plan is wrapped in an existence test, so a
// migration that stopped half-way on a database without transactional DDL
// can simply be run again. Pure text building, thread-safe.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "generator/laravel/blueprint.h"
#include "generator/tables/alter_plan.h"
#include "generator/tables/emitter.h"
#include "lock/diff.h"
#include "lock/snapshot.h"
#include "schema/definition.h"

namespace plivex::generator::laravel {

// The table as the previous run left it, as far as an alter needs it.
struct FormerTable {
  const lock::SchemaSnapshot* snapshot = nullptr;  // the schema's previous snapshot
  // The table model of the schema with the columns this run drops as the
  // snapshot recorded them (FormerDroppedTable): down() makes them again
  // from it, with their keys and indexes.
  const TableBlueprint* blueprint = nullptr;
  // The model's schemas, which name the table a key pointed at before its
  // association's target changed (may be null).
  const schema::SchemaCollection* schemas = nullptr;
};

// The table model of `schema` with what `previous` recorded of the columns
// a run drops (option switches undone, removed properties back); none when
// nothing is dropped (also without `previous`).
std::optional<TableBlueprint> FormerDroppedTable(const schema::LoadedSchema& schema,
                                                 const lock::SchemaSnapshot* previous,
                                                 const schema::SchemaCollection& schemas,
                                                 const BlueprintContext& context);

// The alter migration of a table from its schema's changes (in diff order)
// and its current table model (PlanAlterMigration, then RenderAlterPlan);
// none when there is nothing to write. The schema and the registry may be
// null.
std::optional<MigrationFile> RenderAlterMigration(const schema::LoadedSchema* schema, TableBlueprint blueprint,
                                                  const compound::Registry* registry,
                                                  const std::vector<lock::SchemaChange>& changes,
                                                  std::string_view timestamp, const FormerTable& former = {});

// The PHP of a plan on the table: up() and down() each hold one
// Schema::table closure; none when up() has nothing to do. Added columns
// and changed ones are written as the blueprint defines them (its names
// shortened already), without their index modifiers; a column the
// blueprint lacks, as `former` (may be null) defines it.
std::optional<MigrationFile> RenderAlterPlan(const tables::AlterPlan& plan, const TableBlueprint& blueprint,
                                             std::string_view timestamp, const TableBlueprint* former = nullptr);

// The statement formats of alter migrations. Each existence test spans
// three lines with the statement one level in, printed at the emitter's
// indentation, each line ended by a line break. `connection` picks the
// schema prefix (SchemaPrefix).

// The column's statement (PrintColumn) inside a hasColumn test.
void PrintRetryableAddedColumn(tables::Emitter& out, std::string_view connection, std::string_view table,
                               std::string_view column_name, const ColumnMethod& column);
// The index inside a hasIndex test that names it by its name, else by its
// columns, and asks for a unique index when it is one.
void PrintRetryableAddedIndex(tables::Emitter& out, std::string_view connection, std::string_view table,
                              const IndexDefinition& index);
// `$table->primary('<column>');` inside a hasIndex test of the primary key.
void PrintRetryableAddedPrimaryKey(tables::Emitter& out, std::string_view connection, std::string_view table,
                                   std::string_view column);
// The foreign key inside a test of the table's foreign keys. The schema
// builder has no single-key test: the key's column is looked up in
// getForeignKeys(), which every driver answers with the key's columns
// (SQLite gives its keys no names, so the name cannot serve).
void PrintRetryableAddedForeignKey(tables::Emitter& out, std::string_view connection, std::string_view table,
                                   const ForeignKeyDefinition& key);
// `$table->dropIndex(...)` or `$table->dropUnique(...)`: by the name when it
// is set, else by the list of columns, whose default name Laravel derives.
std::string FormatDropIndex(const IndexDefinition& index);
// `$table-><column>(...)->change();`: the column changed in place to this
// definition, without its index modifiers (the index exists already).
std::string FormatChangeColumn(const ColumnMethod& column);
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
