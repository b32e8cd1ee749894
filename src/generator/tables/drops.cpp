#include "generator/tables/drops.h"

#include <algorithm>
#include <map>
#include <set>
#include <utility>
#include <vector>
#include <variant>

#include "generator/tables/join_tables.h"
#include "generator/tables/model.h"
#include "naming/naming.h"
#include "schema/definition.h"
#include "yaml/json_form.h"

namespace plivex::generator::tables {
namespace {

// The schema names a belongs-to key of the snapshot points at.
std::vector<std::string> KeyTargets(const lock::SchemaSnapshot& snapshot) {
  std::vector<std::string> targets;
  for (const auto& [name, property] : snapshot.properties) {
    if (property.Type() != schema::PropertyType::kAssociation || property.target.empty() ||
        !property.mapped_by.empty()) {
      continue;
    }
    if (property.RelationKind() == schema::Relation::kManyToOne ||
        property.RelationKind() == schema::Relation::kOneToOne) {
      targets.push_back(property.target.str());
    }
  }
  return targets;
}

// The previous ManyToMany association a pivot stood for: its declaring
// schema and the property.
struct PivotAssociation {
  const std::string* owner = nullptr;
  const lock::PropertySnapshot* property = nullptr;
};

PivotAssociation FindPivotAssociation(const lock::SnapshotMap& previous, std::string_view pivot_name) {
  for (const auto& [owner, snapshot] : previous) {
    for (const auto& [property_name, property] : snapshot.properties) {
      if (property.Type() != schema::PropertyType::kAssociation ||
          property.RelationKind() != schema::Relation::kManyToMany || property.target.empty()) {
        continue;
      }
      const auto [first, second] = std::minmax(owner, property.target.str());
      if (first + second == pivot_name) return {.owner = &owner, .property = &property};
    }
  }
  return {};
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

std::optional<std::string> PreviousJoinTable(const lock::SnapshotMap& previous, std::string_view pivot_name) {
  const PivotAssociation found = FindPivotAssociation(previous, pivot_name);
  if (found.owner == nullptr) return std::nullopt;
  return GeneratePivotTableName(PreviousTableName(previous, *found.owner),
                                PreviousTableName(previous, found.property->target.str()), found.property->join_table);
}

std::vector<Removal> RemovalsInDropOrder(const lock::DiffResult& diff, const lock::SnapshotMap* previous) {
  std::vector<Removal> removed;  // in the diff's order
  std::map<std::string_view, std::size_t> position;
  for (const lock::SchemaChange& change : diff.changes) {
    if (change.action != lock::kSchemaRemoved) continue;
    if (position.emplace(change.schema, removed.size()).second) {
      removed.push_back({.change = &change, .snapshot = RemovedSnapshot(change)});
    }
  }
  // For each removal, the removals whose tables refer to its table.
  std::vector<std::set<std::size_t>> referrers(removed.size());
  for (std::size_t i = 0; i < removed.size(); ++i) {
    const std::optional<lock::SchemaSnapshot>& snapshot = removed[i].snapshot;
    if (!snapshot) continue;
    std::vector<std::string> targets = KeyTargets(*snapshot);
    if (previous != nullptr && schema::SchemaKindOf(snapshot->kind) == schema::SchemaKind::kPivot) {
      const PivotAssociation found = FindPivotAssociation(*previous, removed[i].change->schema);
      if (found.owner != nullptr) {
        targets.push_back(*found.owner);
        targets.push_back(found.property->target.str());
      }
    }
    for (const std::string& target : targets) {
      auto it = position.find(target);
      if (it != position.end() && it->second != i) referrers[it->second].insert(i);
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
