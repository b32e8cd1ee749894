#include "generator/laravel/generate.h"

#include <algorithm>
#include <charconv>
#include <map>
#include <set>
#include <string_view>
#include <optional>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "base/format.h"
#include "base/parallel.h"
#include "generator/laravel/alter.h"
#include "generator/laravel/drop.h"
#include "generator/laravel/file_name.h"
#include "generator/laravel/pivot.h"
#include "generator/laravel/rename.h"
#include "generator/laravel/render.h"
#include "generator/laravel/run.h"
#include "generator/laravel/table_model.h"
#include "generator/laravel/timestamp.h"
#include "generator/laravel/translation.h"
#include "generator/tables/alter_plan.h"
#include "generator/tables/drops.h"
#include "generator/tables/model.h"
#include "generator/tables/order.h"
#include "naming/naming.h"

namespace plivex::generator::laravel {
namespace {

using schema::LoadedSchema;

constexpr std::int64_t kSecondsPerDay = 86'400;

// The first character of an alter's stand-in timestamp: after every digit,
// so a stand-in never counts as dated before a file already there.
constexpr char kAlterStandIn = '~';

// A file name that is one path component, so that writing it into the
// migrations directory stays there.
Status CheckFileName(const MigrationFile& file) {
  const std::string& name = file.file_name;
  if (name.find_first_of(std::string_view("/\\\0", 3)) == std::string::npos && name.find("..") == std::string::npos) {
    return {};
  }
  return Fail(fmt::format("migration file {} for table {} must be one path component: a table name must not "
                          "contain \"/\", \"\\\", NUL or \"..\"",
                          Quote(name), Quote(file.tables.empty() ? "" : file.tables.front())),
              ErrorKind::kInvalid);
}

}  // namespace

MigrationRun::MigrationRun(const schema::SchemaCollection& schemas, const GenerateMigrationsOptions& options)
    : schemas_(schemas), options_(options) {
  if (options.diff != nullptr) {
    added_.insert(options.diff->added_schemas.begin(), options.diff->added_schemas.end());
    modified_.insert(options.diff->modified_schemas.begin(), options.diff->modified_schemas.end());
    // A property whose columns changed in kind is altered as removed and
    // added.
    const std::optional<lock::DiffResult> split =
        tables::WithReshapedPropertiesSplit(*options.diff, options.prev_snapshots, schemas);
    for (const lock::SchemaChange& change : (split ? *split : *options.diff).changes) {
      if (!change.schema.empty()) changes_by_schema_[change.schema].push_back(change);
    }
  }
  const tables::TableGraph graph(schemas);
  circular_fks_ = graph.CircularKeys();
  sorted_ = graph.Sorted();
  base_ = options.timestamp.empty() ? GenerateTimestamp() : options.timestamp;
}

bool MigrationRun::InPlay(const LoadedSchema& schema) const {
  return options_.diff == nullptr || options_.force || IsAdded(schema.name) || IsModified(schema.name);
}

bool MigrationRun::IsEligible(const LoadedSchema& schema) { return !schema::SkipMigrations(schema.options); }

const std::vector<lock::SchemaChange>& MigrationRun::ChangesOf(std::string_view schema_name) const {
  static const std::vector<lock::SchemaChange> kNone;
  auto it = changes_by_schema_.find(schema_name);
  return it == changes_by_schema_.end() ? kNone : it->second;
}

const std::string& MigrationRun::ModelTable(const LoadedSchema& schema) {
  auto it = model_tables_.find(schema.name);
  if (it == model_tables_.end()) it = model_tables_.emplace(schema.name, tables::ModelTableName(schema, schemas_)).first;
  return it->second;
}

const std::vector<MigrationRun::JoinRelations>& MigrationRun::SortedJoinRelations() {
  if (join_relations_) return *join_relations_;
  std::vector<JoinRelations>& relations = join_relations_.emplace(sorted_.size());
  ParallelFor(sorted_.size(), [&](std::size_t i) {
    if (!IsEligible(*sorted_[i])) return;
    relations[i].pivots = tables::ExtractManyToManyRelations(*sorted_[i], schemas_);
    relations[i].morph_pivots = tables::ExtractMorphToManyRelations(*sorted_[i], schemas_);
  });
  return relations;
}

const tables::JoinTables& MigrationRun::PreviousPivots() {
  if (!previous_pivots_) previous_pivots_ = tables::CollectPrevPivotTables(options_.prev_snapshots);
  return *previous_pivots_;
}

const tables::JoinTables& MigrationRun::PreviousMorphPivots() {
  if (!previous_morph_pivots_) previous_morph_pivots_ = tables::CollectPrevMorphPivotTables(options_.prev_snapshots);
  return *previous_morph_pivots_;
}

const schema::SchemaCollection& MigrationRun::FormerSchemas() {
  if (!former_schemas_) {
    former_schemas_ = options_.prev_snapshots != nullptr ? tables::FormerSchemasWithPivotSides(*options_.prev_snapshots)
                                                        : schema::SchemaCollection();
  }
  return *former_schemas_;
}

const std::vector<tables::TableRename>& MigrationRun::TableRenames() {
  if (table_renames_) return *table_renames_;
  if (options_.diff == nullptr || options_.force) return table_renames_.emplace();
  return table_renames_.emplace(tables::TableRenames(options_.prev_snapshots, sorted_, schemas_));
}

std::string MigrationRun::NextCreateTimestamp() {
  EnsureDated();
  return IncrementTimestamp(base_, create_counter_++);
}

std::string MigrationRun::NextAlterTimestamp() {
  if (options_.alters_after_creates) return fmt::format("{}{:0{}}", kAlterStandIn, alter_counter_++, kTimestampSize - 1);
  const __int128 seconds = (__int128{options_.lock_version} + 1) * kSecondsPerDay + alter_counter_++;
  // A lock version so large that the offset leaves 64 bits cannot move the
  // base; it is used as it is, like a base that cannot be read.
  if (seconds < INT64_MIN || seconds > INT64_MAX) return base_;
  return IncrementTimestamp(base_, static_cast<std::int64_t>(seconds));
}

std::string MigrationRun::KeptTimestamp(std::string_view key) const {
  if (options_.existing_timestamps == nullptr) return "";
  auto it = options_.existing_timestamps->find(std::string(key));
  return it == options_.existing_timestamps->end() ? "" : it->second;
}

std::string MigrationRun::CreateTimestampFor(std::string_view table, std::span<const std::string> after) {
  EnsureDated();
  std::string timestamp;
  if (auto it = table_timestamps_.find(table); it != table_timestamps_.end()) {
    timestamp = it->second;
  } else {
    timestamp = KeptTimestamp(table);
    if (timestamp.empty()) timestamp = NextCreateTimestamp();
  }
  return LiftPast(std::move(timestamp), after);
}

std::string MigrationRun::LiftPast(std::string timestamp, std::span<const std::string> tables) {
  EnsureDated();
  std::string latest;
  for (const std::string& table : tables) {
    for (const auto* dates : {&created_, &table_timestamps_}) {
      auto it = dates->find(table);
      if (it != dates->end() && it->second > latest) latest = it->second;
    }
  }
  if (!latest.empty() && !(timestamp > latest)) return IncrementTimestamp(latest, 1);
  return timestamp;
}

BlueprintContext MigrationRun::ModelContext(const LoadedSchema& schema) const {
  return BlueprintContext{.registry = options_.registry,
                          .circular_fks = circular_fks_,
                          .enum_strategy = options_.enum_strategy,
                          .user_pk_type = options_.user_pk_type,
                          .engine = options_.engine};
}

BlueprintContext MigrationRun::TranslationContext(const LoadedSchema& schema) const {
  return BlueprintContext{.registry = options_.registry,
                          .enum_strategy = options_.enum_strategy,
                          .enforce_language_fk = options_.enforce_language_fk};
}

void MigrationRun::Redate(std::string base) {
  base_ = std::move(base);
  create_counter_ = 0;
  alter_counter_ = 0;
  dated_ = false;
  table_timestamps_.clear();
  created_.clear();
  files_.clear();
}

void MigrationRun::Add(MigrationFile file, std::string schema_name) {
  if (file.type == schema::MigrationKind::kCreate) {
    for (const std::string& table : file.tables) created_[table] = std::string(TimestampOf(file.file_name));
  }
  file.schema_name = std::move(schema_name);
  files_.push_back(std::move(file));
}

// Found on a few threads, for the steps that go over every sorted schema.
void MigrationRun::NameModelTables() {
  if (named_) return;
  named_ = true;
  model_tables_.reserve(sorted_.size());
  std::vector<std::string> model_tables(sorted_.size());
  ParallelFor(sorted_.size(), [&](std::size_t i) {
    if (!model_tables_.contains(sorted_[i]->name)) model_tables[i] = tables::ModelTableName(*sorted_[i], schemas_);
  });
  for (std::size_t i = 0; i < sorted_.size(); ++i) {
    if (!model_tables_.contains(sorted_[i]->name)) model_tables_.emplace(sorted_[i]->name, std::move(model_tables[i]));
  }
}

// The dates come first of all that reads them or takes a create timestamp,
// wherever in the run that is, so they are the same as when dated at the
// start; a run that creates nothing (the usual alter) never dates them.
void MigrationRun::EnsureDated() {
  if (dated_) return;
  dated_ = true;
  DateSchemaTables();
}

// Every sorted schema gets a create timestamp, in play or not, so that a
// table's date does not depend on which schemas changed; a schema created
// before one of its dependencies is moved to a second after it.
void MigrationRun::DateSchemaTables() {
  NameModelTables();
  // The dependencies of each schema, found on a few threads.
  std::vector<std::vector<std::string>> dependencies(sorted_.size());
  ParallelFor(sorted_.size(), [&](std::size_t i) { dependencies[i] = tables::ExtractDependencies(*sorted_[i]); });
  for (std::size_t i = 0; i < sorted_.size(); ++i) {
    const LoadedSchema* schema = sorted_[i];
    std::string timestamp = KeptTimestamp(ModelTable(*schema));
    if (timestamp.empty()) timestamp = NextCreateTimestamp();
    // A table whose migrations are switched off is made elsewhere (Laravel's
    // own users), so no create here waits for it: a date of the clock would
    // otherwise lift a kept create past it, and a forced run would rename
    // a create the database has run.
    if (!IsEligible(*schema)) continue;
    std::string latest;
    for (const std::string& dependency : dependencies[i]) {
      auto it = schemas_.find(dependency);
      if (it == schemas_.end()) continue;
      auto dated = table_timestamps_.find(ModelTable(it->second));
      if (dated != table_timestamps_.end() && dated->second > latest) latest = dated->second;
    }
    if (!latest.empty() && !(timestamp > latest)) timestamp = IncrementTimestamp(latest, 1);
    table_timestamps_[ModelTable(*schema)] = std::move(timestamp);
  }
}

// Each table is modelled and rendered on its own, so the tables are spread
// over a few threads; the timestamps are handed out before, in order, and the
// files added after, in order, so the output does not depend on the threads.
void MigrationRun::AddSchemaTableMigrations() {
  struct Table {
    const LoadedSchema* schema;
    bool alter;
    std::string timestamp;  // an alter's; a create's comes from its table
    std::optional<MigrationFile> file = {};
    std::optional<TableBlueprint> undated = {};  // a create whose table has no date
  };
  std::vector<Table> tables;
  for (const LoadedSchema* schema : sorted_) {
    if (!InPlay(*schema) || !IsEligible(*schema)) continue;
    const bool alter = options_.diff != nullptr && IsModified(schema->name) && !options_.force;
    tables.push_back({.schema = schema, .alter = alter, .timestamp = alter ? NextAlterTimestamp() : std::string()});
  }
  // The creates read their dates on the threads.
  if (std::ranges::any_of(tables, [](const Table& table) { return !table.alter; })) EnsureDated();
  ParallelFor(tables.size(), [&](std::size_t i) {
    Table& table = tables[i];
    TableBlueprint blueprint = SchemaToBlueprint(*table.schema, schemas_, ModelContext(*table.schema));
    if (table.alter) {
      const lock::SchemaSnapshot* previous = tables::PreviousSnapshotOf(options_.prev_snapshots, table.schema->name);
      const std::optional<TableBlueprint> former =
          FormerDroppedTable(*table.schema, previous, schemas_, ModelContext(*table.schema));
      table.file = RenderAlterMigration(table.schema, std::move(blueprint), options_.registry,
                                        ChangesOf(table.schema->name), table.timestamp,
                                        {.snapshot = previous, .blueprint = former ? &*former : nullptr, .schemas = &schemas_});
      return;
    }
    auto dated = table_timestamps_.find(blueprint.table_name);
    if (dated == table_timestamps_.end()) {
      table.undated = std::move(blueprint);
      return;
    }
    table.file = RenderCreateMigration(std::move(blueprint), dated->second);
  });
  for (Table& table : tables) {
    if (table.undated) {
      std::string timestamp = table_timestamps_.at(table.undated->table_name);
      table.file = RenderCreateMigration(std::move(*table.undated), timestamp);
    }
    if (table.file) Add(std::move(*table.file), table.schema->name);
  }
}

void MigrationRun::AddSchemaDrops() {
  if (options_.diff == nullptr) return;
  // The keys of a cycle among the dropped tables come back after every
  // table (AddRemovedCycleKeyDrops), not with the table that holds them.
  std::set<std::pair<std::string, std::string>> cycle_keys;
  for (const tables::DeferredForeignKey& key : tables::CycleKeysOfRemovals(*options_.diff)) {
    cycle_keys.emplace(key.table_name, key.column_name);
  }
  std::optional<tables::PreviousPivots> pivots;  // made at the first removed pivot schema
  for (const tables::Removal& removal : tables::RemovalsInDropOrder(*options_.diff, options_.prev_snapshots)) {
    const std::string& name = removal.change->schema;
    const std::optional<lock::SchemaSnapshot>& snapshot = removal.snapshot;
    // An enum never had a table.
    if (snapshot && schema::SchemaKindOf(snapshot->kind) == schema::SchemaKind::kEnum) continue;
    const bool pivot = snapshot && schema::SchemaKindOf(snapshot->kind) == schema::SchemaKind::kPivot &&
                       options_.prev_snapshots != nullptr;
    if (pivot && !pivots) pivots.emplace(*options_.prev_snapshots);
    // A pivot schema's table is a join table, which the join-table step
    // keeps or drops with the association it serves.
    if (pivot && pivots->Find(name).owner != nullptr) continue;
    std::string table = snapshot ? tables::SnapshotTableName(*snapshot, name) : naming::ToTableName(name);
    // Without a `tableName`, a pivot schema's table is named after its sides.
    if (pivot && (!snapshot->options || snapshot->options->table_name.empty())) {
      if (std::optional<std::string> join_table = pivots->JoinTable(name)) table = std::move(*join_table);
    }
    const std::string connection = snapshot ? snapshot->connection : "";
    // A pivot schema whose sides no record or association names is not
    // known well enough to be made again.
    std::optional<schema::LoadedSchema> before;
    if (snapshot && schema::SchemaKindOf(snapshot->kind) == schema::SchemaKind::kObject) {
      before = tables::FormerSchema(name, *snapshot);
    } else if (pivot) {
      auto found = FormerSchemas().find(name);
      if (found != FormerSchemas().end() && tables::IsTwoSidedPivot(found->second)) before = found->second;
    }
    std::optional<TableBlueprint> former;
    if (before) {
      former = SchemaToBlueprint(*before, FormerSchemas(), ModelContext(*before));
      former->table_name = table;
      std::erase_if(former->foreign_keys, [&](const ForeignKeyDefinition& key) {
        return key.columns.size() == 1 && cycle_keys.contains({table, key.columns.front()});
      });
    }
    Add(RenderDropMigration(table, NextAlterTimestamp(), connection, former ? &*former : nullptr), name);
  }
}

bool MigrationRun::IsSchemaTable(std::string_view table) {
  if (!schema_tables_) {
    NameModelTables();
    schema_tables_.emplace();
    schema_tables_->reserve(sorted_.size());
    for (const LoadedSchema* schema : sorted_) schema_tables_->insert(ModelTable(*schema));
  }
  return schema_tables_->contains(table);
}

bool MigrationRun::IsPivotPair(std::string_view pair) {
  if (!pivot_pairs_) {
    pivot_pairs_.emplace();
    for (const LoadedSchema* schema : sorted_) {
      if (!tables::IsTwoSidedPivot(*schema)) continue;
      std::string a = schema->pivot_for[0];
      std::string b = schema->pivot_for[1];
      if (b < a) std::swap(a, b);
      pivot_pairs_->insert(a + ":" + b);
    }
  }
  return pivot_pairs_->contains(pair);
}

// Keys of tables created in this run can be added right after the creates.
// A key kept because its property was added to a table that exists already
// needs its column first, which that table's alter migration adds: the file
// then takes the next alter timestamp, after every alter of the run.
void MigrationRun::AddCircularForeignKeys() {
  if (circular_fks_.empty()) return;
  std::vector<tables::DeferredForeignKey> keys = tables::ExtractDeferredFKs(schemas_, circular_fks_);
  bool after_alters = false;
  if (options_.diff != nullptr && !options_.force) {
    std::set<std::string, std::less<>> added_tables;
    for (const std::string& name : added_) {
      if (auto it = schemas_.find(name); it != schemas_.end()) added_tables.insert(it->second.TableName());
    }
    std::set<std::pair<std::string_view, std::string_view>> added_properties;
    for (const lock::SchemaChange& change : options_.diff->changes) {
      if (change.action == lock::kPropertyAdded) added_properties.emplace(change.schema, change.property);
    }
    std::vector<tables::DeferredForeignKey> kept;
    for (tables::DeferredForeignKey& key : keys) {
      if (added_tables.contains(key.table_name)) {
        kept.push_back(std::move(key));
      } else if (added_properties.contains({key.schema_name, key.property_name})) {
        after_alters = true;
        kept.push_back(std::move(key));
      }
    }
    keys = std::move(kept);
  }
  if (keys.empty()) return;
  // The keys must come after the tables on both of their ends, which kept
  // create timestamps may place after the counter.
  std::vector<std::string> tables;
  for (const tables::DeferredForeignKey& key : keys) {
    tables.push_back(key.table_name);
    tables.push_back(key.target_table);
  }
  std::string timestamp = after_alters ? NextAlterTimestamp() : KeptTimestamp(kCircularForeignKeysKey);
  if (timestamp.empty()) timestamp = NextCreateTimestamp();
  timestamp = LiftPast(std::move(timestamp), tables);
  if (auto file = RenderDeferredFKMigration(keys, timestamp)) Add(std::move(*file), "");
}

namespace {

Status CheckFileNames(const std::vector<MigrationFile>& files) {
  for (const MigrationFile& file : files) {
    if (Status status = CheckFileName(file); !status) return status;
  }
  return {};
}

// Gives each alter stand-in (NextAlterTimestamp) its date: from a second
// after the latest create of the run and the latest file already there, or
// the base when that is later, one second apart in run order.
void DateAltersAfterCreates(std::vector<MigrationFile>& files, std::string_view base,
                            const std::optional<std::string>& latest_existing) {
  std::string first(base);
  std::string latest = latest_existing.value_or("");
  for (const MigrationFile& file : files) {
    const std::string_view timestamp = TimestampOf(file.file_name);
    if (!timestamp.starts_with(kAlterStandIn) && timestamp > latest) latest = std::string(timestamp);
  }
  if (!latest.empty() && !(first > latest)) first = IncrementTimestamp(latest, 1);
  for (MigrationFile& file : files) {
    const std::string_view timestamp = TimestampOf(file.file_name);
    if (!timestamp.starts_with(kAlterStandIn)) continue;
    std::int64_t counter = 0;
    std::from_chars(timestamp.data() + 1, timestamp.data() + timestamp.size(), counter);
    file.file_name.replace(0, kTimestampSize, IncrementTimestamp(first, counter));
  }
}

// The latest timestamp the run gave a file, leaving out the timestamps it
// kept (those are the dates of earlier runs' files).
std::optional<std::string> LatestNewTimestamp(const std::vector<MigrationFile>& files,
                                              const std::map<std::string, std::string>* kept) {
  std::set<std::string_view> old;
  if (kept != nullptr) {
    for (const auto& [table, timestamp] : *kept) old.insert(timestamp);
  }
  std::optional<std::string> latest;
  for (const MigrationFile& file : files) {
    const std::string_view timestamp = TimestampOf(file.file_name);
    if (old.contains(timestamp)) continue;
    if (!latest || timestamp > *latest) latest = std::string(timestamp);
  }
  return latest;
}

std::vector<MigrationFile> RunSteps(MigrationRun& run) {
  AddTableRenames(run);
  run.AddSchemaTableMigrations();
  // Tables that refer to a removed schema's table go before it, or its drop
  // fails on the foreign keys that still point at it; keys that close a
  // cycle among them go first of all.
  AddRemovedCycleKeyDrops(run);
  AddJoinTableDrops(run);
  AddTranslationDrops(run);
  run.AddSchemaDrops();
  AddTranslationTables(run);
  AddJoinTables(run);
  run.AddCircularForeignKeys();
  AddSystemTableMigrations(run);
  std::vector<MigrationFile> files = run.TakeFiles();
  if (run.options().alters_after_creates) DateAltersAfterCreates(files, run.base(), run.options().latest_existing);
  return files;
}

}  // namespace

Result<std::vector<MigrationFile>> GenerateMigrations(const schema::SchemaCollection& schemas,
                                                      const GenerateMigrationsOptions& options) {
  MigrationRun run(schemas, options);
  std::vector<MigrationFile> files = RunSteps(run);
  if (Status status = CheckFileNames(files); !status) return std::unexpected(status.error());
  // Names from the clock end at the clock: dated forward from it, a large
  // run would name files minutes ahead, and a migration the developer
  // writes right after (dated now) would run before some of its creates.
  // The run is dated again so that its latest new file takes the clock's
  // second (the base, which is the clock's reading with such names).
  if (options.alters_after_creates) {
    const std::string clock = run.base();
    const std::optional<std::string> last = LatestNewTimestamp(files, options.existing_timestamps);
    const std::optional<std::int64_t> ahead = last ? SecondsBetween(clock, *last) : std::nullopt;
    if (ahead && *ahead > 0 && (options.existing_timestamps == nullptr || options.existing_timestamps->empty())) {
      // Every date is then the base's plus a distance, and no text holds
      // one: the names move back as they are.
      for (MigrationFile& file : files) {
        file.file_name.replace(0, kTimestampSize, IncrementTimestamp(TimestampOf(file.file_name), -*ahead));
      }
    } else if (ahead && *ahead > 0) {
      run.Redate(IncrementTimestamp(clock, -*ahead));
      files = RunSteps(run);
    }
  }
  // Laravel runs pending files in name order, so a new file dated at or
  // before a file already there (a second run within the seconds the first
  // one's creates took, or after its alters dated a day ahead) could run
  // before tables it refers to. The run is then dated again from just
  // after the latest file.
  const std::optional<std::string>& latest = options.latest_existing;
  if (latest && std::ranges::any_of(files, [&](const MigrationFile& file) {
        return file.file_name.substr(0, kTimestampSize) <= *latest;
      })) {
    run.Redate(IncrementTimestamp(*latest, 1));
    files = RunSteps(run);
    if (Status status = CheckFileNames(files); !status) return std::unexpected(status.error());
  }
  return files;
}

}  // namespace plivex::generator::laravel
