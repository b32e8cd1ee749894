/*
 * Finds the join tables that ManyToMany and MorphToMany associations stand for, in the schemas of
 * this run and in the snapshots of the previous one. The Extract functions describe the tables one
 * loaded schema gives, with key columns, key types and referential actions. The CollectPrev
 * functions give just table names and connections, gathered on several threads and merged in
 * snapshot order. JoinTablesTaken sets the two runs against each other and reports added schemas
 * whose table has the name of an earlier join table. Table names go through the same helpers for
 * both runs, so that they can be compared.
 */
#include "generator/tables/join_tables.h"

#include <algorithm>
#include <functional>
#include <string_view>
#include <utility>
#include <vector>

#include "base/parallel.h"

#include "generator/tables/model.h"
#include "generator/tables/names.h"
#include "naming/naming.h"

namespace plivex::generator::tables {
namespace {

using schema::LoadedSchema;
using schema::PropertyDefinition;
using schema::SchemaCollection;

// A ManyToMany that may need a pivot table: no `mappedBy`, a target other
// than the declaring schema. Works on properties and on their snapshots.
template <typename Property>
bool IsPivotCandidate(const Property& property, std::string_view self) {
  return property.RelationKind() == schema::Relation::kManyToMany && property.mapped_by.empty() &&
         !property.target.empty() && property.target != self;
}

// Most schemas have no association of the relation: a look at the
// properties as stored tells, before they are put in file order and the
// schema's table is named.
bool HasAssociation(const LoadedSchema& schema, schema::Relation relation) {
  return std::ranges::any_of(schema.properties, [&](const auto& entry) {
    return entry.second.Type() == schema::PropertyType::kAssociation && entry.second.RelationKind() == relation;
  });
}

// The table posts gives post_id.
std::string KeyColumn(std::string_view table) { return naming::Singularize(table) + "_id"; }

// The association's own override wins over the target's id type. A target that is not among the
// schemas cannot tell its type and counts as BigInt.
std::string TargetPkType(const PropertyDefinition& property, const LoadedSchema* target) {
  if (!property.id_type_override.empty()) return property.id_type_override;
  return target != nullptr ? schema::GetIdType(target->options) : "BigInt";
}

// The default only appends an "s" to the morph name, so taggable gives taggables; it does not go
// through the naming rules.
std::string MorphTableName(std::string_view join_table, std::string_view morph_name) {
  return join_table.empty() ? std::string(morph_name) + "s" : std::string(join_table);
}

}  // namespace

std::vector<PivotTableInfo> ExtractManyToManyRelations(const LoadedSchema& schema, const SchemaCollection& schemas) {
  std::vector<PivotTableInfo> infos;
  if (!HasAssociation(schema, schema::Relation::kManyToMany)) return infos;
  const std::string source_table = schema.TableName();
  for (auto [name, p] : PropertiesInOrder(schema)) {
    const PropertyDefinition& property = *p;
    if (property.Type() != schema::PropertyType::kAssociation || !IsPivotCandidate(property, schema.name)) continue;
    const LoadedSchema* target = FindSchema(schemas, property.target);
    // A target that is unknown and one without properties are treated alike: OwnsManyToMany gets
    // null for both.
    const bool target_has_properties = target != nullptr && !target->properties.empty();
    // When both sides declare the association, the one that does not own it stops here, so the
    // pair's table is described from the owning side.
    if (!OwnsManyToMany(property, schema.name, target_has_properties ? &target->properties : nullptr)) continue;
    const std::string target_table = TableNameFor(property.target, schemas);
    // For Post with `tags` to Tag and no joinTable, this gives post_tag_pivot between posts and
    // tags, with the columns post_id and tag_id. Cascade is the action handed to ActionOf as the
    // fallback.
    infos.push_back(PivotTableInfo{
        .table_name = GeneratePivotTableName(source_table, target_table, property.join_table),
        .source_table = source_table,
        .target_table = target_table,
        .source_column = KeyColumn(source_table),
        .target_column = KeyColumn(target_table),
        .source_pk_type = schema::GetIdType(schema.options),
        .target_pk_type = TargetPkType(property, target),
        .on_delete = ActionOf(property.on_delete, schema::ReferentialAction::kCascade),
        .on_update = ActionOf(property.on_update, schema::ReferentialAction::kCascade),
        .target_schema_name = property.target,
        .connection = schema.connection,
    });
  }
  return infos;
}

std::vector<MorphPivotTableInfo> ExtractMorphToManyRelations(const LoadedSchema& schema,
                                                             const SchemaCollection& schemas) {
  std::vector<MorphPivotTableInfo> infos;
  if (!HasAssociation(schema, schema::Relation::kMorphToMany)) return infos;
  for (auto [name, p] : PropertiesInOrder(schema)) {
    const PropertyDefinition& property = *p;
    // Without a target there is no key column to name, and without a morph name no owner to refer
    // to, so such a property gives no table.
    if (property.Type() != schema::PropertyType::kAssociation ||
        property.RelationKind() != schema::Relation::kMorphToMany || property.target.empty() ||
        property.morph_name.empty()) {
      continue;
    }
    const std::string target_table = TableNameFor(property.target, schemas);
    // Only the target side has a table and key column here; the other side is polymorphic and is
    // known by morph_name.
    infos.push_back(MorphPivotTableInfo{
        .table_name = MorphTableName(property.join_table, property.morph_name),
        .target_table = target_table,
        .target_column = KeyColumn(target_table),
        .target_pk_type = TargetPkType(property, FindSchema(schemas, property.target)),
        .morph_name = property.morph_name,
        .on_delete = ActionOf(property.on_delete, schema::ReferentialAction::kCascade),
        .on_update = ActionOf(property.on_update, schema::ReferentialAction::kCascade),
        .connection = schema.connection,
    });
  }
  return infos;
}

std::string SnapshotTableName(const lock::SchemaSnapshot& snapshot, std::string_view schema_name) {
  // The table name recorded in the snapshot goes first; an empty one counts as none, and the name
  // is then derived from the schema's.
  if (snapshot.options && !snapshot.options->table_name.empty()) return snapshot.options->table_name;
  return naming::ToTableName(schema_name);
}

namespace {

// The join tables that `tables_of` finds in each previous snapshot, taken in
// snapshot order (the first connection named for a table stands). Every
// previous property is looked at, so the snapshots are spread over a few
// threads.
using FoundTables = std::vector<std::pair<std::string, std::string>>;  // table, connection
JoinTables CollectInOrder(const lock::SnapshotMap& previous,
                          const std::function<void(const std::string&, const lock::SchemaSnapshot&, FoundTables&)>& tables_of) {
  // A map has no access by index, so the work is shared out over a list of its entries' addresses.
  // They point into `previous`, which must not change meanwhile.
  const std::vector<const lock::SnapshotMap::value_type*> entries = AddressesOf(previous);
  std::vector<FoundTables> found(entries.size());
  // Each index writes only to its own slot of `found`, so no lock is needed and the result does
  // not depend on which thread finishes first. `tables_of` runs on several threads at once and may
  // only read what it shares.
  ParallelFor(entries.size(), [&](std::size_t i) { tables_of(entries[i]->first, entries[i]->second, found[i]); });
  JoinTables tables;
  for (FoundTables& each : found) {
    // emplace leaves an entry that is already there alone, which is what makes the first
    // connection stand; assigning instead would let the last one win.
    for (auto& [table, connection] : each) tables.emplace(std::move(table), std::move(connection));
  }
  return tables;
}

}  // namespace

// Without the owning rule: the side that owns a pair decides which side's
// run builds the table, but a pivot schema for the pair (written by
// generate for every pair) builds it whichever side owns it, so either
// side's association names a table that may exist and must be dropped with
// it. A self-reference names no table any run creates.
JoinTables CollectPrevPivotTables(const lock::SnapshotMap* previous) {
  if (previous == nullptr) return {};
  return CollectInOrder(*previous, [&](const std::string& name, const lock::SchemaSnapshot& snapshot, FoundTables& found) {
    for (const auto& [property_name, property] : snapshot.properties) {
      if (!IsPivotCandidate(property, name)) continue;
      // The target's table name comes from its own snapshot, which may hold a tableName of its
      // own, so an association whose target the previous run did not have is passed over.
      auto target = previous->find(property.target);
      if (target == previous->end()) continue;
      found.emplace_back(GeneratePivotTableName(SnapshotTableName(snapshot, name),
                                                SnapshotTableName(target->second, property.target), property.join_table),
                         snapshot.connection);
    }
  });
}

JoinTables CollectPrevMorphPivotTables(const lock::SnapshotMap* previous) {
  if (previous == nullptr) return {};
  return CollectInOrder(*previous, [](const std::string&, const lock::SchemaSnapshot& snapshot, FoundTables& found) {
    for (const auto& [property_name, property] : snapshot.properties) {
      // The target has to be set but is not looked up: its name has no part in the table's name.
      if (property.RelationKind() != schema::Relation::kMorphToMany || property.target.empty() ||
          property.morph_name.empty()) {
        continue;
      }
      found.emplace_back(MorphTableName(property.join_table, property.morph_name), snapshot.connection);
    }
  });
}

std::vector<JoinTableTaken> JoinTablesTaken(const std::vector<std::string>& added, const lock::SnapshotMap* previous,
                                            const schema::SchemaCollection& schemas) {
  std::vector<JoinTableTaken> taken;
  if (previous == nullptr || added.empty()) return taken;
  // Earlier join tables by table name, so that each added schema needs one look-up.
  std::map<std::string, JoinTableTaken, std::less<>> join_tables;
  for (const auto& [name, snapshot] : *previous) {
    for (const auto& [property_name, property] : snapshot.properties) {
      if (!IsPivotCandidate(property, name)) continue;
      auto target = previous->find(property.target);
      if (target == previous->end()) continue;
      std::string table = GeneratePivotTableName(SnapshotTableName(snapshot, name),
                                                 SnapshotTableName(target->second, property.target), property.join_table);
      // If two associations name the same table, the first in snapshot order is kept and is the
      // one reported. `schema` stays empty until an added schema claims the table.
      join_tables.try_emplace(table, JoinTableTaken{.table = table,
                                                    .declaring = name,
                                                    .association = property_name,
                                                    .target = property.target.str()});
    }
  }
  for (const std::string& name : added) {
    const LoadedSchema* schema = FindSchema(schemas, name);
    // Only object schemas can claim a table here. A pivot schema is passed over, since it stands
    // for the join table itself and does not compete with it.
    if (schema == nullptr || schema::SchemaKindOf(schema->kind) != schema::SchemaKind::kObject) continue;
    auto found = join_tables.find(ModelTableName(*schema, schemas));
    if (found == join_tables.end()) continue;
    // Copied, not moved, so that the entry stays whole for another added schema with the same
    // table name. If Post's `tags` made post_tag_pivot and an added object schema has that table
    // name, the claim holds Post, tags and Tag along with the added schema's name.
    JoinTableTaken claim = found->second;
    claim.schema = name;
    taken.push_back(std::move(claim));
  }
  return taken;
}

}  // namespace plivex::generator::tables
