/*
 * Turns many-to-many and polymorphic associations into Laravel migrations that create and drop
 * their join tables. AddJoinTables and AddJoinTableDrops each make a fresh JoinTableStep, which
 * adds files to the run. Creation compares the declared tables with those of the previous run;
 * dropping does the reverse and rebuilds the old blueprint for the drop migration. Pivots go
 * before morph pivots in both steps, so on creation a name claimed by both becomes a pivot.
 */
#include "generator/laravel/pivot.h"

#include <map>
#include <optional>
#include <set>
#include <string_view>
#include <utility>

#include "generator/laravel/drop.h"
#include "generator/laravel/render.h"
#include "generator/laravel/run.h"
#include "generator/laravel/table_model.h"
#include "generator/tables/model.h"
#include "generator/tables/renames.h"

namespace plivex::generator::laravel {
namespace {

using schema::LoadedSchema;
using schema::SchemaCollection;
using tables::JoinTables;
using tables::MorphPivotTableInfo;
using tables::PivotTableInfo;

ColumnMethod KeyColumnMethod(const std::string& name, std::string_view id_type) {
  return ColumnMethod{.name = name, .method = FkMethodOrDefault(id_type), .args = {Arg(name)}};
}

ColumnMethod NullableTimestamp(const std::string& name) {
  return ColumnMethod{.name = name, .method = "timestamp", .args = {Arg(name)}, .modifiers = {{"nullable"}}};
}

// The names of the join tables that this run's schemas declare.
struct CurrentJoinTables {
  std::set<std::string, std::less<>> pivots;
  std::set<std::string, std::less<>> morph_pivots;
};

// Matches sorted()[i] with relations[i], so both lists must keep the same order. A table declared
// only by ineligible schemas is left out and counts as gone when drops are chosen.
CurrentJoinTables CollectCurrentJoinTables(MigrationRun& run) {
  CurrentJoinTables current;
  const std::vector<MigrationRun::JoinRelations>& relations = run.SortedJoinRelations();
  for (std::size_t i = 0; i < run.sorted().size(); ++i) {
    if (!MigrationRun::IsEligible(*run.sorted()[i])) continue;
    for (const PivotTableInfo& info : relations[i].pivots) current.pivots.insert(info.table_name);
    for (const MorphPivotTableInfo& info : relations[i].morph_pivots) current.morph_pivots.insert(info.table_name);
  }
  return current;
}

// The tables the run renames (AddTableRenames) live on under their new
// names.
std::set<std::string, std::less<>> RenamedTables(MigrationRun& run) {
  std::set<std::string, std::less<>> renamed;
  for (const tables::TableRename& rename : run.TableRenames()) renamed.insert(rename.from);
  return renamed;
}

// Orders the names so that a pair has one key from either side: (User, Role) and (Role, User) both
// give "Role:User".
std::string PairKey(std::string a, std::string b) {
  if (b < a) std::swap(a, b);
  return a + ":" + b;
}

// The join tables of the previous run by name, as that run made them: from
// its pivot schemas (which build a pair's table as their own), else from
// its many-to-many and polymorphic associations. Made once, at a run's
// first join-table drop.
using FormerJoinTables = std::map<std::string, TableBlueprint, std::less<>>;

// Pivot schemas are read first: their pairs must all be known before the associations are looked
// at, and try_emplace keeps the first blueprint found for a name.
FormerJoinTables FindFormerJoinTables(MigrationRun& run) {
  FormerJoinTables found;
  const SchemaCollection& former = run.FormerSchemas();
  std::set<std::string, std::less<>> pairs;  // those a pivot schema covered
  for (const auto& [name, schema] : former) {
    if (!tables::IsTwoSidedPivot(schema)) continue;
    pairs.insert(PairKey(schema.pivot_for[0], schema.pivot_for[1]));
    TableBlueprint blueprint = SchemaToBlueprint(schema, former, run.ModelContext(schema));
    found.try_emplace(blueprint.table_name, std::move(blueprint));
  }
  for (const auto& [name, schema] : former) {
    if (schema.Kind() != schema::SchemaKind::kObject) continue;
    for (const PivotTableInfo& info : tables::ExtractManyToManyRelations(schema, former)) {
      // The test is on the pair, not the table name, so the association is passed over even when
      // its join table is named differently from the pivot schema's.
      if (!pairs.contains(PairKey(name, info.target_schema_name))) {
        found.try_emplace(info.table_name, GeneratePivotTableBlueprint(info));
      }
    }
    for (const MorphPivotTableInfo& info : tables::ExtractMorphToManyRelations(schema, former)) {
      found.try_emplace(info.table_name, GenerateMorphPivotTableBlueprint(info));
    }
  }
  return found;
}

// `former` belongs to the caller and is filled at the first real drop, so the pivot and morph
// pivot passes share one reconstruction and a run without drops does none.
void AddDrops(MigrationRun& run, const JoinTables& previous, const std::set<std::string, std::less<>>& current,
              const std::set<std::string, std::less<>>& renamed, std::optional<FormerJoinTables>& former) {
  for (const auto& [table, connection] : previous) {
    // A table stays if it is still declared, if a schema now has it as its own table, or if a
    // rename moves it; a drop would lose its rows.
    if (current.contains(table) || run.IsSchemaTable(table) || renamed.contains(table)) continue;
    if (!former) former = FindFormerJoinTables(run);
    auto made = former->find(table);
    // A table with no former blueprint gets a null pointer in place of a model. The empty schema
    // name marks the file as belonging to no schema.
    run.Add(RenderDropMigration(table, run.NextAlterTimestamp(), connection,
                                made == former->end() ? nullptr : &made->second),
            "");
  }
}

}  // namespace

// Source comes before target throughout: for users and roles the columns start with user_id,
// role_id, and both foreign keys take the same delete and update actions.
TableBlueprint GeneratePivotTableBlueprint(const PivotTableInfo& info) {
  TableBlueprint blueprint{.table_name = info.table_name, .connection = info.connection};
  blueprint.columns = {
      KeyColumnMethod(info.source_column, info.source_pk_type),
      KeyColumnMethod(info.target_column, info.target_pk_type),
      NullableTimestamp("created_at"),
      NullableTimestamp("updated_at"),
  };
  for (const auto& [column, table] :
       {std::pair{&info.source_column, &info.source_table}, std::pair{&info.target_column, &info.target_table}}) {
    blueprint.foreign_keys.push_back(ForeignKeyDefinition{.columns = {*column},
                                                          .references = "id",
                                                          .on = {*table},
                                                          .on_delete = MigrationAction(info.on_delete),
                                                          .on_update = MigrationAction(info.on_update)});
  }
  // The primary key starts with the source column, so it can't serve a look-up by target alone;
  // this index does.
  blueprint.indexes.push_back(IndexDefinition{.columns = {info.target_column}});
  blueprint.primary_key = {info.source_column, info.target_column};
  return blueprint;
}

// The type column decides which table the id belongs to, so no foreign key can cover the morph
// pair. The id is a string, which lets owners with numeric and textual keys share the table.
TableBlueprint GenerateMorphPivotTableBlueprint(const MorphPivotTableInfo& info) {
  const std::string type_column = info.morph_name + "_type";
  const std::string id_column = info.morph_name + "_id";
  TableBlueprint blueprint{.table_name = info.table_name, .connection = info.connection};
  blueprint.columns = {
      KeyColumnMethod(info.target_column, info.target_pk_type),
      ColumnMethod{.name = type_column, .method = "string", .args = {Arg(type_column)}},
      ColumnMethod{.name = id_column, .method = "string", .args = {Arg(id_column), Arg(36)}},
      NullableTimestamp("created_at"),
      NullableTimestamp("updated_at"),
  };
  blueprint.foreign_keys.push_back(ForeignKeyDefinition{.columns = {info.target_column},
                                                        .references = "id",
                                                        .on = {info.target_table},
                                                        .on_delete = MigrationAction(info.on_delete),
                                                        .on_update = MigrationAction(info.on_update)});
  blueprint.indexes.push_back(IndexDefinition{.columns = {type_column, id_column}});
  blueprint.indexes.push_back(IndexDefinition{.columns = {info.target_column}});
  return blueprint;
}

namespace {

// The join-table steps of a run, which share the set of join tables handled so
// far: a name is created once, whether pivot or morph pivot.
class JoinTableStep {
 public:
  explicit JoinTableStep(MigrationRun& run) : run_(run) {}

  void CreatePivots() {
    const JoinTables& previous = run_.PreviousPivots();
    const std::vector<MigrationRun::JoinRelations>& relations = run_.SortedJoinRelations();
    for (std::size_t i = 0; i < run_.sorted().size(); ++i) {
      const LoadedSchema* schema = run_.sorted()[i];
      if (!MigrationRun::IsEligible(*schema)) continue;
      for (const PivotTableInfo& info : relations[i].pivots) {
        // A pivot-kind schema for the pair builds the table as its own.
        if (run_.IsPivotPair(PairKey(schema->name, info.target_schema_name))) {
          // Marking the name keeps a later association or morph pivot with the same table name
          // from creating it again.
          handled_.insert(info.table_name);
          continue;
        }
        if (!NeedsCreate(info.table_name, previous)) continue;
        // The foreign keys need these tables to exist first, so they are handed over for the
        // choice of date: role_user_pivot gets 000003 after users with 000002.
        const std::vector<std::string> refers_to = {info.source_table, info.target_table};
        std::string timestamp = run_.CreateTimestampFor(info.table_name, refers_to);
        run_.Add(RenderCreateMigration(GeneratePivotTableBlueprint(info), timestamp), schema->name);
      }
    }
  }

  // Several schemas can share a morph table; the first in sorted order creates it. With tags in
  // both Post and User, taggables is added once, under Post.
  void CreateMorphPivots() {
    const JoinTables& previous = run_.PreviousMorphPivots();
    const std::vector<MigrationRun::JoinRelations>& relations = run_.SortedJoinRelations();
    for (std::size_t i = 0; i < run_.sorted().size(); ++i) {
      const LoadedSchema* schema = run_.sorted()[i];
      if (!MigrationRun::IsEligible(*schema)) continue;
      for (const MorphPivotTableInfo& info : relations[i].morph_pivots) {
        if (!NeedsCreate(info.table_name, previous)) continue;
        const std::vector<std::string> refers_to = {info.target_table};
        std::string timestamp = run_.CreateTimestampFor(info.table_name, refers_to);
        run_.Add(RenderCreateMigration(GenerateMorphPivotTableBlueprint(info), timestamp), schema->name);
      }
    }
  }

  void DropPivots() { AddDrops(run_, run_.PreviousPivots(), Current().pivots, Renamed(), former_); }

  void DropMorphPivots() { AddDrops(run_, run_.PreviousMorphPivots(), Current().morph_pivots, Renamed(), former_); }

 private:
  // The name is marked before the other checks, so it is settled at its first appearance, created
  // or not. A schema's own table is left to that schema even under force; otherwise force creates
  // a table that the previous run already had.
  bool NeedsCreate(const std::string& table, const JoinTables& previous) {
    if (!handled_.insert(table).second || run_.IsSchemaTable(table)) return false;
    return run_.options().force || !previous.contains(table);
  }

  const CurrentJoinTables& Current() {
    if (!current_) current_ = CollectCurrentJoinTables(run_);
    return *current_;
  }

  const std::set<std::string, std::less<>>& Renamed() {
    if (!renamed_) renamed_ = RenamedTables(run_);
    return *renamed_;
  }

  MigrationRun& run_;
  std::set<std::string, std::less<>> handled_;
  // These three are caches for the drop passes, empty until first asked for.
  std::optional<CurrentJoinTables> current_;
  std::optional<std::set<std::string, std::less<>>> renamed_;
  std::optional<FormerJoinTables> former_;
};

}  // namespace

// One object serves both calls, because handled_ has to carry over from the first to the second.
void AddJoinTables(MigrationRun& run) {
  JoinTableStep step(run);
  step.CreatePivots();
  step.CreateMorphPivots();
}

void AddJoinTableDrops(MigrationRun& run) {
  JoinTableStep step(run);
  step.DropPivots();
  step.DropMorphPivots();
}

}  // namespace plivex::generator::laravel
