#include "generator/tables/drops.h"

#include <algorithm>
#include <map>
#include <set>
#include <utility>
#include <vector>
#include <variant>

#include "base/parallel.h"
#include "generator/tables/alter_plan.h"
#include "generator/tables/join_tables.h"
#include "generator/tables/model.h"
#include "generator/tables/order.h"
#include "naming/naming.h"
#include "schema/definition.h"
#include "yaml/json_form.h"

namespace plivex::generator::tables {
namespace {

// A belongs-to key of a snapshot: the property and the schema it points at.
struct SnapshotKey {
  const std::string* property_name;
  const lock::PropertySnapshot* property;
};

// The belongs-to keys of the snapshot that name a target, by property name
// (a snapshot keeps no file order).
std::vector<SnapshotKey> BelongsToKeys(const lock::SchemaSnapshot& snapshot) {
  std::vector<SnapshotKey> keys;
  for (const auto& [name, property] : snapshot.properties) {
    if (property.Type() != schema::PropertyType::kAssociation || property.target.empty() ||
        !property.mapped_by.empty()) {
      continue;
    }
    if (property.RelationKind() == schema::Relation::kManyToOne ||
        property.RelationKind() == schema::Relation::kOneToOne) {
      keys.push_back({.property_name = &name, .property = &property});
    }
  }
  return keys;
}

std::optional<lock::SchemaSnapshot> RemovedSnapshot(const lock::SchemaChange& change) {
  if (const auto* snapshot = std::get_if<lock::SchemaSnapshot>(&change.from)) return *snapshot;
  if (const auto* value = std::get_if<json::Value>(&change.from)) {
    lock::SchemaSnapshot snapshot;
    if (yaml::DecodeJson(*value, snapshot)) return snapshot;
  }
  return std::nullopt;
}

std::string PreviousTableName(const lock::SnapshotMap& previous, const std::string& schema_name) {
  auto it = previous.find(schema_name);
  return it != previous.end() ? SnapshotTableName(it->second, schema_name) : naming::ToTableName(schema_name);
}

}  // namespace

PreviousPivots::PreviousPivots(const lock::SnapshotMap& previous) : previous_(previous) {
  // Every previous property is looked at, on a few threads in a large
  // project; the associations are then taken in snapshot order.
  std::vector<const lock::SnapshotMap::value_type*> entries;
  entries.reserve(previous.size());
  for (const auto& entry : previous) entries.push_back(&entry);
  std::vector<std::vector<const lock::PropertySnapshot*>> many_to_many(entries.size());
  ParallelFor(entries.size(), [&](std::size_t i) {
    for (const auto& [property_name, property] : entries[i]->second.properties) {
      if (property.Type() == schema::PropertyType::kAssociation &&
          property.RelationKind() == schema::Relation::kManyToMany && !property.target.empty()) {
        many_to_many[i].push_back(&property);
      }
    }
  });
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const std::string& owner = entries[i]->first;
    for (const lock::PropertySnapshot* property : many_to_many[i]) {
      const auto [first, second] = std::minmax(owner, property->target.str());
      // Two associations can make one name; the first in snapshot order
      // stands for it.
      by_pivot_.emplace(first + second, PivotAssociation{.owner = &owner, .property = property});
    }
  }
}

namespace {

// The two sides a pivot's record names, in byte order; none when it names
// other than two.
std::optional<std::pair<std::string, std::string>> RecordedSides(const lock::SnapshotMap& previous,
                                                                 std::string_view pivot_name) {
  auto it = previous.find(std::string(pivot_name));
  if (it == previous.end() || it->second.pivot_for.size() != 2) return std::nullopt;
  const auto [first, second] = std::minmax(it->second.pivot_for[0], it->second.pivot_for[1]);
  return std::pair{first, second};
}

}  // namespace

PivotAssociation PreviousPivots::Find(std::string_view pivot_name) const {
  const std::optional<std::pair<std::string, std::string>> recorded = RecordedSides(previous_, pivot_name);
  auto it = recorded ? by_pivot_.find(recorded->first + recorded->second) : by_pivot_.find(pivot_name);
  return it == by_pivot_.end() ? PivotAssociation() : it->second;
}

std::optional<std::pair<std::string, std::string>> PreviousPivots::Sides(std::string_view pivot_name) const {
  if (std::optional<std::pair<std::string, std::string>> recorded = RecordedSides(previous_, pivot_name)) {
    return recorded;
  }
  const PivotAssociation found = Find(pivot_name);
  if (found.owner == nullptr) return std::nullopt;
  const auto [first, second] = std::minmax(*found.owner, found.property->target.str());
  return std::pair{first, second};
}

std::optional<std::string> PreviousPivots::JoinTable(std::string_view pivot_name) const {
  const PivotAssociation found = Find(pivot_name);
  if (found.owner != nullptr) {
    return GeneratePivotTableName(PreviousTableName(previous_, *found.owner),
                                  PreviousTableName(previous_, found.property->target.str()),
                                  found.property->join_table);
  }
  const std::optional<std::pair<std::string, std::string>> sides = RecordedSides(previous_, pivot_name);
  if (!sides) return std::nullopt;
  return GeneratePivotTableName(PreviousTableName(previous_, sides->first),
                                PreviousTableName(previous_, sides->second), "");
}

std::optional<std::string> PreviousJoinTable(const lock::SnapshotMap& previous, std::string_view pivot_name) {
  return PreviousPivots(previous).JoinTable(pivot_name);
}

schema::SchemaCollection FormerSchemasWithPivotSides(const lock::SnapshotMap& previous) {
  schema::SchemaCollection schemas = FormerSchemas(previous);
  std::optional<PreviousPivots> pivots;  // made at the first pivot schema without recorded sides
  for (auto& [name, former] : schemas) {
    if (former.Kind() != schema::SchemaKind::kPivot || !former.pivot_for.empty()) continue;
    if (!pivots) pivots.emplace(previous);
    if (const auto sides = pivots->Sides(name)) former.pivot_for = {sides->first, sides->second};
  }
  return schemas;
}

namespace {

// The removals of a diff, in its order, with the keys between their tables.
struct RemovedTables {
  std::vector<Removal> removed;
  std::map<std::string_view, std::size_t> position;  // schema name → index in `removed`
  // Per removal, its keys to other removals: the targets' indexes, and in
  // `key_properties` the properties, side by side.
  std::vector<std::vector<std::size_t>> keys;
  std::vector<std::vector<const std::string*>> key_properties;
  std::vector<std::pair<std::size_t, std::size_t>> closing;  // CycleClosingEdges of `keys`
};

RemovedTables FindRemovedTables(const lock::DiffResult& diff) {
  RemovedTables found;
  for (const lock::SchemaChange& change : diff.changes) {
    if (change.action != lock::kSchemaRemoved) continue;
    if (found.position.emplace(change.schema, found.removed.size()).second) {
      found.removed.push_back({.change = &change, .snapshot = RemovedSnapshot(change)});
    }
  }
  found.keys.resize(found.removed.size());
  found.key_properties.resize(found.removed.size());
  for (std::size_t i = 0; i < found.removed.size(); ++i) {
    if (!found.removed[i].snapshot) continue;
    for (const SnapshotKey& key : BelongsToKeys(*found.removed[i].snapshot)) {
      auto it = found.position.find(key.property->target.str());
      if (it == found.position.end() || it->second == i) continue;
      found.keys[i].push_back(it->second);
      found.key_properties[i].push_back(key.property_name);
    }
  }
  found.closing = CycleClosingEdges(found.keys);
  return found;
}

}  // namespace

std::vector<DeferredForeignKey> CycleKeysOfRemovals(const lock::DiffResult& diff) {
  const RemovedTables found = FindRemovedTables(diff);
  std::vector<DeferredForeignKey> keys;
  for (const auto& [node, edge] : found.closing) {
    const Removal& from = found.removed[node];
    const Removal& to = found.removed[found.keys[node][edge]];
    const std::string& property_name = *found.key_properties[node][edge];
    const lock::PropertySnapshot& property = from.snapshot->properties.at(property_name);
    keys.push_back(DeferredForeignKey{
        .schema_name = from.change->schema,
        .property_name = property_name,
        .table_name = SnapshotTableName(*from.snapshot, from.change->schema),
        .column_name = naming::ToSnakeCase(property_name) + "_id",
        .target_table = to.snapshot ? SnapshotTableName(*to.snapshot, to.change->schema)
                                    : naming::ToTableName(to.change->schema),
        .on_delete = ActionOf(property.on_delete, std::nullopt),
        .on_update = ActionOf(property.on_update, std::nullopt),
        .connection = from.snapshot->connection,
    });
  }
  return keys;
}

std::vector<Removal> RemovalsInDropOrder(const lock::DiffResult& diff, const lock::SnapshotMap* previous) {
  RemovedTables found = FindRemovedTables(diff);
  std::vector<Removal>& removed = found.removed;
  // For each removal, the removals whose tables refer to it; a key that
  // closes a cycle is dropped before any table goes, and orders nothing.
  std::set<std::pair<std::size_t, std::size_t>> closing(found.closing.begin(), found.closing.end());
  std::vector<std::set<std::size_t>> referrers(removed.size());
  std::optional<PreviousPivots> pivots;  // made at the first removed pivot
  for (std::size_t i = 0; i < removed.size(); ++i) {
    for (std::size_t edge = 0; edge < found.keys[i].size(); ++edge) {
      if (!closing.contains({i, edge})) referrers[found.keys[i][edge]].insert(i);
    }
    const std::optional<lock::SchemaSnapshot>& snapshot = removed[i].snapshot;
    if (previous == nullptr || !snapshot || schema::SchemaKindOf(snapshot->kind) != schema::SchemaKind::kPivot) {
      continue;
    }
    if (!pivots) pivots.emplace(*previous);
    const auto sides = pivots->Sides(removed[i].change->schema);
    if (!sides) continue;
    for (const std::string& side : {sides->first, sides->second}) {
      auto it = found.position.find(side);
      if (it != found.position.end() && it->second != i) referrers[it->second].insert(i);
    }
  }

  // Depth first over the referrers, on an explicit stack so that a long
  // chain cannot exhaust the call stack: a table goes once every table
  // referring to it has gone.
  struct Frame {
    std::size_t removal;
    std::set<std::size_t>::const_iterator next;
  };
  std::vector<Removal> order;
  order.reserve(removed.size());
  std::vector<bool> done(removed.size(), false);
  std::vector<bool> on_path(removed.size(), false);
  std::vector<Frame> stack;
  auto enter = [&](std::size_t removal) {
    on_path[removal] = true;
    stack.push_back(Frame{.removal = removal, .next = referrers[removal].begin()});
  };
  for (std::size_t start = 0; start < removed.size(); ++start) {
    if (done[start]) continue;
    enter(start);
    while (!stack.empty()) {
      Frame& frame = stack.back();
      if (frame.next != referrers[frame.removal].end()) {
        const std::size_t referrer = *frame.next++;
        if (!done[referrer] && !on_path[referrer]) enter(referrer);
        continue;
      }
      on_path[frame.removal] = false;
      done[frame.removal] = true;
      order.push_back(std::move(removed[frame.removal]));
      stack.pop_back();
    }
  }
  return order;
}

}  // namespace plivex::generator::tables
