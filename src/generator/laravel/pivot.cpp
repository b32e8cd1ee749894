#include "generator/laravel/pivot.h"

#include <optional>
#include <set>
#include <string_view>
#include <utility>

#include "generator/laravel/drop.h"
#include "generator/laravel/render.h"
#include "generator/laravel/run.h"
#include "generator/laravel/table_model.h"
#include "naming/naming.h"

namespace plivex::generator::laravel {
namespace {

using schema::LoadedSchema;
using schema::PropertyDefinition;
using schema::SchemaCollection;

constexpr std::string_view kCascade = "cascade";

const LoadedSchema* Find(const SchemaCollection& schemas, std::string_view name) {
  auto it = schemas.find(std::string(name));
  return it == schemas.end() ? nullptr : &it->second;
}

// A ManyToMany that may need a pivot table: no `mappedBy`, a target other
// than the declaring schema. Works on properties and on their snapshots.
template <typename Property>
bool IsPivotCandidate(const Property& property, std::string_view self) {
  return property.relation == "ManyToMany" && property.mapped_by.empty() && !property.target.empty() &&
         property.target != self;
}

// Whether the target declares the inverse of an association from `self`.
template <typename Properties>
bool HasMappedInverse(const Properties& target_properties, std::string_view self) {
  for (const auto& [name, property] : target_properties) {
    if (property.type == "Association" && property.relation == "ManyToMany" && property.target == self &&
        !property.mapped_by.empty()) {
      return true;
    }
  }
  return false;
}

// The owning rule: a written `owning` decides; else the side whose target
// declares the inverse owns, else the side whose name sorts first.
template <typename Property, typename Properties>
bool OwnsAssociation(const Property& property, std::string_view self, const Properties* target_properties) {
  if (property.owning) return *property.owning;
  if (target_properties != nullptr && HasMappedInverse(*target_properties, self)) return true;
  return self < std::string_view(property.target);
}

std::string KeyColumn(std::string_view table) { return naming::Singularize(table) + "_id"; }

std::string TargetPkType(const PropertyDefinition& property, const LoadedSchema* target) {
  if (!property.id_type_override.empty()) return property.id_type_override;
  return target != nullptr ? schema::GetIdType(target->options) : "BigInt";
}

std::string OrCascade(const std::string& action) { return action.empty() ? std::string(kCascade) : action; }

ColumnMethod KeyColumnMethod(const std::string& name, std::string_view id_type) {
  return ColumnMethod{.name = name, .method = FkMethodOrDefault(id_type), .args = {Arg(name)}};
}

ColumnMethod NullableTimestamp(const std::string& name) {
  return ColumnMethod{.name = name, .method = "timestamp", .args = {Arg(name)}, .modifiers = {{"nullable"}}};
}

std::string SnapshotTable(const lock::SchemaSnapshot& snapshot, std::string_view name) {
  if (snapshot.options && !snapshot.options->table_name.empty()) return snapshot.options->table_name;
  return naming::ToTableName(name);
}

std::string MorphTableName(std::string_view join_table, std::string_view morph_name) {
  return join_table.empty() ? std::string(morph_name) + "s" : std::string(join_table);
}

// The names of the join tables that this run's schemas declare.
struct CurrentJoinTables {
  std::set<std::string, std::less<>> pivots;
  std::set<std::string, std::less<>> morph_pivots;
};

CurrentJoinTables CollectCurrentJoinTables(MigrationRun& run) {
  CurrentJoinTables current;
  for (const LoadedSchema* schema : run.sorted()) {
    if (!MigrationRun::IsEligible(*schema)) continue;
    for (PivotTableInfo& info : ExtractManyToManyRelations(*schema, run.schemas())) {
      current.pivots.insert(std::move(info.table_name));
    }
    for (MorphPivotTableInfo& info : ExtractMorphToManyRelations(*schema, run.schemas())) {
      current.morph_pivots.insert(std::move(info.table_name));
    }
  }
  return current;
}

void AddDrops(MigrationRun& run, const JoinTables& previous, const std::set<std::string, std::less<>>& current) {
  for (const auto& [table, connection] : previous) {
    if (current.contains(table) || run.IsSchemaTable(table)) continue;
    run.Add(RenderDropMigration(table, run.NextAlterTimestamp(), connection), "");
  }
}

std::string PairKey(std::string a, std::string b) {
  if (b < a) std::swap(a, b);
  return a + ":" + b;
}

}  // namespace

std::vector<PivotTableInfo> ExtractManyToManyRelations(const LoadedSchema& schema, const SchemaCollection& schemas) {
  std::vector<PivotTableInfo> infos;
  if (schema.properties.empty()) return infos;
  const std::string source_table = schema.TableName();
  for (auto [name, p] : PropertiesInOrder(schema)) {
    const PropertyDefinition& property = *p;
    if (property.type != "Association" || !IsPivotCandidate(property, schema.name)) continue;
    const LoadedSchema* target = Find(schemas, property.target);
    const bool target_has_properties = target != nullptr && !target->properties.empty();
    if (!OwnsAssociation(property, schema.name, target_has_properties ? &target->properties : nullptr)) continue;
    const std::string target_table = TableNameFor(property.target, schemas);
    infos.push_back(PivotTableInfo{
        .table_name = GeneratePivotTableName(source_table, target_table, property.join_table),
        .source_table = source_table,
        .target_table = target_table,
        .source_column = KeyColumn(source_table),
        .target_column = KeyColumn(target_table),
        .source_pk_type = schema::GetIdType(schema.options),
        .target_pk_type = TargetPkType(property, target),
        .on_delete = property.on_delete,
        .on_update = property.on_update,
        .target_schema_name = property.target,
        .connection = schema.connection,
    });
  }
  return infos;
}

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
                                                          .on_delete = OrCascade(info.on_delete),
                                                          .on_update = OrCascade(info.on_update)});
  }
  blueprint.indexes.push_back(IndexDefinition{.columns = {info.target_column}});
  blueprint.primary_key = {info.source_column, info.target_column};
  return blueprint;
}

std::vector<MorphPivotTableInfo> ExtractMorphToManyRelations(const LoadedSchema& schema,
                                                             const SchemaCollection& schemas) {
  std::vector<MorphPivotTableInfo> infos;
  for (auto [name, p] : PropertiesInOrder(schema)) {
    const PropertyDefinition& property = *p;
    if (property.type != "Association" || property.relation != "MorphToMany" || property.target.empty() ||
        property.morph_name.empty()) {
      continue;
    }
    const std::string target_table = TableNameFor(property.target, schemas);
    infos.push_back(MorphPivotTableInfo{
        .table_name = MorphTableName(property.join_table, property.morph_name),
        .target_table = target_table,
        .target_column = KeyColumn(target_table),
        .target_pk_type = TargetPkType(property, Find(schemas, property.target)),
        .morph_name = property.morph_name,
        .on_delete = property.on_delete,
        .on_update = property.on_update,
        .connection = schema.connection,
    });
  }
  return infos;
}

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
                                                        .on_delete = OrCascade(info.on_delete),
                                                        .on_update = OrCascade(info.on_update)});
  blueprint.indexes.push_back(IndexDefinition{.columns = {type_column, id_column}});
  blueprint.indexes.push_back(IndexDefinition{.columns = {info.target_column}});
  return blueprint;
}

// The owning rule and the self check apply here as they do to the current
// schemas: a table that no run created must not be dropped, nor taken for
// existing when an association starts to own it.
JoinTables CollectPrevPivotTables(const lock::SnapshotMap* previous) {
  JoinTables tables;
  if (previous == nullptr) return tables;
  for (const auto& [name, snapshot] : *previous) {
    for (const auto& [property_name, property] : snapshot.properties) {
      if (!IsPivotCandidate(property, name)) continue;
      auto target = previous->find(property.target);
      if (target == previous->end()) continue;
      const auto* target_properties = target->second.properties.empty() ? nullptr : &target->second.properties;
      if (!OwnsAssociation(property, name, target_properties)) continue;
      tables.emplace(GeneratePivotTableName(SnapshotTable(snapshot, name),
                                            SnapshotTable(target->second, property.target), property.join_table),
                     snapshot.connection);
    }
  }
  return tables;
}

JoinTables CollectPrevMorphPivotTables(const lock::SnapshotMap* previous) {
  JoinTables tables;
  if (previous == nullptr) return tables;
  for (const auto& [name, snapshot] : *previous) {
    for (const auto& [property_name, property] : snapshot.properties) {
      if (property.relation != "MorphToMany" || property.target.empty() || property.morph_name.empty()) continue;
      tables.emplace(MorphTableName(property.join_table, property.morph_name), snapshot.connection);
    }
  }
  return tables;
}

namespace {

// The join-table steps of a run, which share the set of join tables handled so
// far: a name is created once, whether pivot or morph pivot.
class JoinTableStep {
 public:
  explicit JoinTableStep(MigrationRun& run) : run_(run) {}

  void CreatePivots() {
    const JoinTables previous = CollectPrevPivotTables(run_.options().prev_snapshots);
    for (const LoadedSchema* schema : run_.sorted()) {
      if (!MigrationRun::IsEligible(*schema)) continue;
      for (const PivotTableInfo& info : ExtractManyToManyRelations(*schema, run_.schemas())) {
        // A pivot-kind schema for the pair builds the table as its own.
        if (run_.IsPivotPair(PairKey(schema->name, info.target_schema_name))) {
          handled_.insert(info.table_name);
          continue;
        }
        if (!NeedsCreate(info.table_name, previous)) continue;
        const std::vector<std::string> refers_to = {info.source_table, info.target_table};
        std::string timestamp = run_.CreateTimestampFor(info.table_name, refers_to);
        run_.Add(RenderCreateMigration(GeneratePivotTableBlueprint(info), timestamp), schema->name);
      }
    }
  }

  void CreateMorphPivots() {
    const JoinTables previous = CollectPrevMorphPivotTables(run_.options().prev_snapshots);
    for (const LoadedSchema* schema : run_.sorted()) {
      if (!MigrationRun::IsEligible(*schema)) continue;
      for (const MorphPivotTableInfo& info : ExtractMorphToManyRelations(*schema, run_.schemas())) {
        if (!NeedsCreate(info.table_name, previous)) continue;
        const std::vector<std::string> refers_to = {info.target_table};
        std::string timestamp = run_.CreateTimestampFor(info.table_name, refers_to);
        run_.Add(RenderCreateMigration(GenerateMorphPivotTableBlueprint(info), timestamp), schema->name);
      }
    }
  }

  void DropPivots() { AddDrops(run_, CollectPrevPivotTables(run_.options().prev_snapshots), Current().pivots); }

  void DropMorphPivots() {
    AddDrops(run_, CollectPrevMorphPivotTables(run_.options().prev_snapshots), Current().morph_pivots);
  }

 private:
  bool NeedsCreate(const std::string& table, const JoinTables& previous) {
    if (!handled_.insert(table).second || run_.IsSchemaTable(table)) return false;
    return run_.options().force || !previous.contains(table);
  }

  const CurrentJoinTables& Current() {
    if (!current_) current_ = CollectCurrentJoinTables(run_);
    return *current_;
  }

  MigrationRun& run_;
  std::set<std::string, std::less<>> handled_;
  std::optional<CurrentJoinTables> current_;
};

}  // namespace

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
