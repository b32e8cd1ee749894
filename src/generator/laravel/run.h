#pragma once

// The working state of one GenerateMigrations call, handed from step to
// step. Made at the start of the call and dropped at its end; nothing
// survives between calls. What does not depend on the dates (the order of
// the tables, their names, the join tables) is worked out once and kept
// when the run is dated again. Used on the caller's thread only (which may
// spread a step's pure work over a few threads of its own).

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "generator/laravel/blueprint.h"
#include "generator/laravel/generate.h"
#include "generator/tables/join_tables.h"
#include "generator/tables/renames.h"
#include "lock/diff.h"
#include "schema/definition.h"

namespace plivex::generator::laravel {

class MigrationRun {
 public:
  MigrationRun(const schema::SchemaCollection& schemas, const GenerateMigrationsOptions& options);

  const schema::SchemaCollection& schemas() const { return schemas_; }
  const GenerateMigrationsOptions& options() const { return options_; }
  // Schemas with a table, dependencies first (TopologicalSort).
  const std::vector<const schema::LoadedSchema*>& sorted() const { return sorted_; }
  const tables::CycleKeys& circular_fks() const { return circular_fks_; }

  // Full or forced runs handle every schema; incremental runs the added and
  // modified ones.
  bool InPlay(const schema::LoadedSchema& schema) const;
  bool IsAdded(std::string_view schema_name) const { return added_.contains(schema_name); }
  bool IsModified(std::string_view schema_name) const { return modified_.contains(schema_name); }
  // A sorted schema whose migrations are not switched off.
  static bool IsEligible(const schema::LoadedSchema& schema);
  // The diff's changes of one schema, in diff order; empty without a diff.
  const std::vector<lock::SchemaChange>& ChangesOf(std::string_view schema_name) const;

  // The table name the schema's model gets (ModelTableName), computed once.
  const std::string& ModelTable(const schema::LoadedSchema& schema);
  // The join tables that a sorted schema declares.
  struct JoinRelations {
    std::vector<tables::PivotTableInfo> pivots;
    std::vector<tables::MorphPivotTableInfo> morph_pivots;
  };
  // Those of every sorted schema, in the order of sorted(); extracted once,
  // on a few threads, for the join-table steps that each go over them all.
  const std::vector<JoinRelations>& SortedJoinRelations();
  // The join tables of the previous snapshots (CollectPrevPivotTables and
  // CollectPrevMorphPivotTables), each collected once.
  const tables::JoinTables& PreviousPivots();
  // The previous run's schemas as its snapshots record them
  // (tables::FormerSchemas): a table the run drops is made again from them
  // on rollback.
  const schema::SchemaCollection& FormerSchemas();
  const tables::JoinTables& PreviousMorphPivots();

  // The sorted schemas' tables that the previous run left under another
  // name (tables::TableRenames), found once for the rename step and the
  // join-table drops; none without a diff or in a forced run.
  const std::vector<tables::TableRename>& TableRenames();

  // Whether the table is the model table of a sorted schema; the model
  // tables are named on the first call.
  bool IsSchemaTable(std::string_view table);
  // Whether a pivot-kind schema joins the two names ("A:B" in byte order).
  bool IsPivotPair(std::string_view pair);

  // Base + the create counter, which then moves on.
  std::string NextCreateTimestamp();
  // Base + (lock_version + 1) days + the alter counter, which then moves on.
  // With `alters_after_creates` a stand-in that sorts after every timestamp
  // and holds the counter; DateAltersAfterCreates gives it its date once
  // the run's creates are known.
  std::string NextAlterTimestamp();
  // The create timestamp of a table: the one dated for a sorted schema's
  // model table, else the one ExistingTimestamps keeps, else the next
  // create timestamp. Kept timestamps thus hold for every create file, so a
  // forced run never renames the create migration of a table that exists.
  // The result is moved to a second after the latest create of the tables
  // in `after` (the tables it refers to) when it would not sort after it,
  // which kept and lifted timestamps can otherwise cause.
  std::string CreateTimestampFor(std::string_view table, std::span<const std::string> after = {});
  // The timestamp, or a second after the latest create of the tables when
  // it would not sort after it.
  std::string LiftPast(std::string timestamp, std::span<const std::string> tables);
  // A timestamp ExistingTimestamps keeps for the key, or "".
  std::string KeptTimestamp(std::string_view key) const;

  // The contexts of the table-model steps and of the translation tables.
  BlueprintContext ModelContext(const schema::LoadedSchema& schema) const;
  BlueprintContext TranslationContext(const schema::LoadedSchema& schema) const;

  // Appends a file to the run's output with its schema name; a create file
  // also records the date of its tables for LiftPast.
  void Add(MigrationFile file, std::string schema_name);

  // The steps of the run that live in this file, in their order.
  void AddSchemaTableMigrations();
  void AddSchemaDrops();
  void AddCircularForeignKeys();

  std::vector<MigrationFile> TakeFiles() { return std::move(files_); }
  const std::string& base() const { return base_; }
  // Starts the steps over from another base, keeping what does not depend
  // on the dates.
  void Redate(std::string base);

 private:
  // Dates the model tables of the sorted schemas (DateSchemaTables) unless
  // done already; every read of their dates and of the create counter comes
  // after it.
  void EnsureDated();
  void DateSchemaTables();
  // The model table of every sorted schema, for the steps that read them
  // all; a run that only alters reads those of its own schemas.
  void NameModelTables();

  const schema::SchemaCollection& schemas_;
  const GenerateMigrationsOptions& options_;
  std::string base_;
  std::int64_t create_counter_ = 0;
  std::int64_t alter_counter_ = 0;
  bool dated_ = false;
  std::set<std::string, std::less<>> added_;
  std::set<std::string, std::less<>> modified_;
  std::map<std::string, std::vector<lock::SchemaChange>, std::less<>> changes_by_schema_;
  tables::CycleKeys circular_fks_;
  std::vector<const schema::LoadedSchema*> sorted_;
  std::optional<std::vector<JoinRelations>> join_relations_;
  std::optional<tables::JoinTables> previous_pivots_;
  std::optional<schema::SchemaCollection> former_schemas_;
  std::optional<tables::JoinTables> previous_morph_pivots_;
  std::optional<std::vector<tables::TableRename>> table_renames_;
  // Looked up by name for every sorted schema: hashed, as a tree's walk
  // through thousands of names is slower than naming the tables.
  struct NameHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view name) const noexcept { return std::hash<std::string_view>{}(name); }
  };
  std::unordered_map<std::string, std::string, NameHash, std::equal_to<>> model_tables_;  // schema name → model table
  std::map<std::string, std::string, std::less<>> table_timestamps_;  // model table → create timestamp
  std::map<std::string, std::string, std::less<>> created_;           // table → its create file's timestamp
  bool named_ = false;                                                // NameModelTables has run
  std::optional<std::unordered_set<std::string, NameHash, std::equal_to<>>> schema_tables_;
  std::optional<std::set<std::string, std::less<>>> pivot_pairs_;
  std::vector<MigrationFile> files_;
};

// The step that the files and audits tables add to a run; the translation
// and join-table steps are in translation.h and pivot.h.
void AddSystemTableMigrations(MigrationRun& run);

}  // namespace plivex::generator::laravel
