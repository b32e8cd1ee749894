/*
 * Writes reversible Laravel migrations that rename a table together with the index and foreign key
 * names derived from its name. AddTableRenames builds a blueprint of the table as the previous run
 * left it, and RenderRenameMigration turns it into an up and a down step. Up renames the table
 * first and its names second, down does the reverse, so in both the names change while the table
 * has its new name.
 */
#include "generator/laravel/rename.h"

#include <string>
#include <utility>
#include <vector>

#include "generator/laravel/alter.h"
#include "generator/laravel/file_name.h"
#include "generator/laravel/render.h"
#include "generator/laravel/run.h"
#include "generator/laravel/table_model.h"
#include "generator/tables/alter_plan.h"
#include "generator/tables/emitter.h"
#include "generator/tables/index_names.h"
#include "generator/tables/renames.h"

namespace plivex::generator::laravel {
namespace {

// Kept in the direction of up; PrintNameChanges swaps the two for down.
struct NameChange {
  std::string from;
  std::string to;
};

// The indexes whose names Laravel derived from the table's name: those of
// the blueprint, the one-column unique and plain indexes of column
// modifiers, and PostgreSQL's primary key ("<table>_pkey").
std::vector<NameChange> IndexRenames(std::string_view from, const TableBlueprint& blueprint) {
  std::vector<NameChange> changes;
  // A name that doesn't depend on the table comes out the same on both sides and is left out.
  auto add = [&](std::string old_name, std::string new_name) {
    if (old_name != new_name) changes.push_back({std::move(old_name), std::move(new_name)});
  };
  // For users renamed to members this gives users_pkey to members_pkey. It is listed for any
  // database, as the hasIndex test in the written PHP skips it where no such index exists.
  add(std::string(from) + "_pkey", blueprint.table_name + "_pkey");
  for (const IndexDefinition& index : CreatedIndexes(blueprint)) {
    add(tables::LaravelIndexName(from, index), tables::LaravelIndexName(blueprint.table_name, index));
  }
  return changes;
}

// A key under the given name, or Laravel's default when that is the name.
ForeignKeyDefinition KeyNamed(ForeignKeyDefinition key, std::string_view table, std::string name) {
  // The default is worked out from the columns alone, without a name already set on the key. On
  // the way up a derived new name equals the default and is cleared; on the way down the table
  // still has its new name, so the old key name must be written out.
  key.name = name == tables::LaravelForeignKeyName(table, ForeignKeyDefinition{.columns = key.columns}) ? "" : std::move(name);
  return key;
}

// Each index and key found under one name goes to the other; `to_new`
// tells the direction.
void PrintNameChanges(tables::Emitter& out, std::string_view from, const TableBlueprint& blueprint, bool to_new) {
  const std::string prefix = SchemaPrefix(blueprint.connection);
  const std::string table = PhpString(blueprint.table_name);
  // These two serve just to derive key names and trade places for down; the PHP itself addresses
  // blueprint.table_name in both directions.
  const std::string old_table(to_new ? from : std::string_view(blueprint.table_name));
  const std::string new_table(to_new ? std::string_view(blueprint.table_name) : from);
  for (const NameChange& change : IndexRenames(from, blueprint)) {
    const std::string& old_name = to_new ? change.from : change.to;
    const std::string& new_name = to_new ? change.to : change.from;
    PrintBlock(out, "if (@{prefix}hasIndex(@{table}, @{old})) {\n",
               {{"prefix", prefix}, {"table", table}, {"old", PhpString(old_name)}}, [&] {
                 out.Print("$table->renameIndex(@{old}, @{new});\n",
                           {{"old", PhpString(old_name)}, {"new", PhpString(new_name)}});
               });
  }
  // A key is dropped and added again under the other name, as Laravel's Blueprint can rename
  // indexes but not foreign keys.
  for (const ForeignKeyDefinition& key : blueprint.foreign_keys) {
    const std::string old_name = tables::LaravelForeignKeyName(old_table, key);
    const std::string new_name = tables::LaravelForeignKeyName(new_table, key);
    if (old_name == new_name) continue;
    // SQLite keeps no key names, and its keys follow the renamed table.
    PrintBlock(out, "if (in_array(@{old}, array_column(@{prefix}getForeignKeys(@{table}), 'name'), true)) {\n",
               {{"old", PhpString(old_name)}, {"prefix", prefix}, {"table", table}}, [&] {
                 out.Print("$table->dropForeign(@{old});\n@{add}\n",
                           {{"old", PhpString(old_name)},
                            {"add", FormatForeignKey(KeyNamed(key, blueprint.table_name, new_name))}});
               });
  }
}

}  // namespace

MigrationFile RenderRenameMigration(std::string_view from, TableBlueprint blueprint, std::string_view timestamp) {
  const std::string prefix = SchemaPrefix(blueprint.connection);
  const std::string old_table = PhpString(from);
  const std::string new_table = PhpString(blueprint.table_name);
  // The written test renames only when the source exists and the target name is free, so a
  // repeated run skips the rename.
  auto rename = [&](tables::Emitter& out, const std::string& a, const std::string& b) {
    PrintBlock(out, "if (@{prefix}hasTable(@{a}) && ! @{prefix}hasTable(@{b})) {\n",
               {{"prefix", prefix}, {"a", a}, {"b", b}}, [&] {
                 out.Print("@{prefix}rename(@{a}, @{b});\n", {{"prefix", prefix}, {"a", a}, {"b", b}});
               });
  };
  auto names = [&](tables::Emitter& out, bool to_new) {
    PrintTableClosure(out, blueprint.connection, blueprint.table_name,
                      [&](tables::Emitter& body) { PrintNameChanges(body, from, blueprint, to_new); });
  };
  std::string content = MigrationClassText({
      .header = GeneratedFileHeader(),
      .up =
          [&](tables::Emitter& out) {
            rename(out, old_table, new_table);
            names(out, true);
          },
      .down =
          [&](tables::Emitter& out) {
            names(out, false);
            rename(out, new_table, old_table);
          },
  });
  return MigrationFile{
      .file_name = MigrationFileName(schema::MigrationKind::kAlter, timestamp, blueprint.table_name),
      .content = std::move(content),
      .tables = {std::string(from), blueprint.table_name},
      .type = schema::MigrationKind::kAlter,
  };
}

void AddTableRenames(MigrationRun& run) {
  const std::vector<tables::TableRename>& renames = run.TableRenames();
  // A rename onto a name that another one frees goes through a stand-in:
  // onto it with the others, from it after them (rolled back the other way).
  struct Second {
    // Points into the list behind `renames`, which must stay unchanged until the second loop is
    // done.
    const tables::TableRename* rename;
    std::string stand_in;
    TableBlueprint blueprint;
  };
  std::vector<Second> seconds;
  for (const tables::TableRename& rename : renames) {
    // The rename runs before the alter of the table: it renames what the
    // table holds then.
    const schema::LoadedSchema before = tables::AsPreviouslyMade(
        *rename.schema, tables::PreviousSnapshotOf(run.options().prev_snapshots, rename.schema->name));
    TableBlueprint blueprint = SchemaToBlueprint(before, run.schemas(), run.ModelContext(*rename.schema));
    std::string stand_in = tables::RenameStandIn(rename, renames);
    if (stand_in.empty()) {
      run.Add(RenderRenameMigration(rename.from, std::move(blueprint), run.NextAlterTimestamp()), rename.schema->name);
      continue;
    }
    TableBlueprint aside = blueprint;
    aside.table_name = stand_in;
    run.Add(RenderRenameMigration(rename.from, std::move(aside), run.NextAlterTimestamp()), rename.schema->name);
    seconds.push_back({&rename, std::move(stand_in), std::move(blueprint)});
  }
  // Timestamps are taken here, after those of all first steps, so the awaited name is free by
  // then.
  for (Second& second : seconds) {
    run.Add(RenderRenameMigration(second.stand_in, std::move(second.blueprint), run.NextAlterTimestamp()),
            second.rename->schema->name);
  }
}

}  // namespace plivex::generator::laravel
