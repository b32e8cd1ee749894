#include "generator/tables/order.h"

#include <algorithm>
#include <optional>
#include <string_view>
#include <utility>

#include "base/parallel.h"
#include "generator/tables/model.h"

namespace plivex::generator::tables {
namespace {

using schema::LoadedSchema;
using schema::PropertyDefinition;
using schema::SchemaCollection;

// A belongs-to association that names a target.
bool IsDependency(const PropertyDefinition& property) {
  return IsOwningBelongsTo(property) && !property.target.empty();
}

// The schema's belongs-to associations with a target, in file order (as
// PropertiesInOrder gives them). Found among the properties as stored and
// then put in order by name, which is cheaper than ordering every property
// when most are plain columns.
std::vector<NamedProperty> DependenciesInOrder(const LoadedSchema& schema) {
  std::vector<NamedProperty> found;
  for (const auto& [name, property] : schema.properties) {
    if (IsDependency(property)) found.push_back({&name, &property});
  }
  if (found.empty() || schema.property_order.empty()) return found;
  std::vector<NamedProperty> ordered;
  ordered.reserve(found.size());
  for (const std::string& name : schema.property_order) {
    for (const NamedProperty& entry : found) {
      if (*entry.name == name) ordered.push_back(entry);
    }
  }
  return ordered;
}

// Depth first from every node in turn (the nodes' byte order), on an
// explicit stack so that a long chain cannot exhaust the call stack. An
// edge to a node on the current path (a cycle) is shown to `back_edge` and
// not followed; `leave` sees each node once all it leads to is done.
template <typename EdgeCount, typename Target, typename BackEdge, typename Leave>
void DepthFirst(std::size_t count, EdgeCount edge_count, Target target, BackEdge back_edge, Leave leave) {
  std::vector<bool> done(count, false);
  std::vector<bool> on_path(count, false);
  struct Frame {
    std::size_t node;
    std::size_t next = 0;
  };
  std::vector<Frame> stack;
  for (std::size_t start = 0; start < count; ++start) {
    if (done[start]) continue;
    on_path[start] = true;
    stack.push_back(Frame{.node = start});
    while (!stack.empty()) {
      Frame& frame = stack.back();
      if (frame.next < edge_count(frame.node)) {
        const std::size_t edge = frame.next++;
        const std::size_t next = target(frame.node, edge);
        if (done[next]) continue;
        if (on_path[next]) {
          back_edge(frame.node, edge);
          continue;
        }
        on_path[next] = true;
        stack.push_back(Frame{.node = next});
        continue;
      }
      on_path[frame.node] = false;
      done[frame.node] = true;
      leave(frame.node);
      stack.pop_back();
    }
  }
}

}  // namespace

bool TakesPart(const LoadedSchema& schema) {
  const schema::SchemaKind kind = schema.Kind();
  return kind != schema::SchemaKind::kEnum && kind != schema::SchemaKind::kPartial &&
         !schema::IsExternallyManaged(schema.options);
}

std::vector<std::string> ExtractDependencies(const LoadedSchema& schema) {
  std::vector<std::string> names;
  if (schema.Kind() == schema::SchemaKind::kPivot) names = schema.pivot_for;
  for (auto [name, property] : DependenciesInOrder(schema)) names.push_back(property->target);
  return names;
}

// Names resolve to positions in the byte order of the nodes. Only schemas
// that take part are nodes: a dependency on anything else is skipped by the
// sort, and a key to it can close no cycle (it leads nowhere further).
TableGraph::TableGraph(const SchemaCollection& schemas) {
  for (const auto& [name, schema] : schemas) {
    if (TakesPart(schema)) nodes_.push_back(Node{.name = &name, .schema = &schema});
  }
  auto find = [&](std::string_view name) -> std::optional<std::size_t> {
    auto it = std::ranges::lower_bound(nodes_, name, std::less<>(),
                                       [](const Node& node) -> std::string_view { return *node.name; });
    if (it == nodes_.end() || *it->name != name) return std::nullopt;
    return static_cast<std::size_t>(it - nodes_.begin());
  };
  // Each schema's properties are read on their own, so the nodes are spread
  // over a few threads.
  ParallelFor(nodes_.size(), [&](std::size_t i) {
    Node& node = nodes_[i];
    const LoadedSchema& schema = *node.schema;
    if (schema.Kind() == schema::SchemaKind::kPivot) {
      for (const std::string& name : schema.pivot_for) {
        if (auto target = find(name)) node.dependencies.push_back(*target);
      }
    }
    for (auto [property_name, property] : DependenciesInOrder(schema)) {
      auto target = find(property->target);
      if (!target) continue;
      node.dependencies.push_back(*target);
      if (*target != i) node.keys.push_back(Key{.target = *target, .property = property_name});
    }
  });
}

std::vector<const LoadedSchema*> TableGraph::Sorted() const {
  std::vector<const LoadedSchema*> result;
  result.reserve(nodes_.size());
  DepthFirst(
      nodes_.size(), [&](std::size_t node) { return nodes_[node].dependencies.size(); },
      [&](std::size_t node, std::size_t i) { return nodes_[node].dependencies[i]; }, [](std::size_t, std::size_t) {},
      [&](std::size_t node) { result.push_back(nodes_[node].schema); });
  return result;
}

CycleKeys TableGraph::CircularKeys() const {
  CycleKeys result;
  DepthFirst(
      nodes_.size(), [&](std::size_t node) { return nodes_[node].keys.size(); },
      [&](std::size_t node, std::size_t i) { return nodes_[node].keys[i].target; },
      [&](std::size_t node, std::size_t i) {
        result.insert(CycleKey{.schema = *nodes_[node].name, .property = *nodes_[node].keys[i].property});
      },
      [](std::size_t) {});
  return result;
}

std::vector<std::pair<std::size_t, std::size_t>> CycleClosingEdges(const std::vector<std::vector<std::size_t>>& edges) {
  std::vector<std::pair<std::size_t, std::size_t>> closing;
  DepthFirst(
      edges.size(), [&](std::size_t node) { return edges[node].size(); },
      [&](std::size_t node, std::size_t i) { return edges[node][i]; },
      [&](std::size_t node, std::size_t i) { closing.emplace_back(node, i); }, [](std::size_t) {});
  return closing;
}

std::vector<const LoadedSchema*> TopologicalSort(const SchemaCollection& schemas) {
  return TableGraph(schemas).Sorted();
}

CycleKeys DetectCircularDependencies(const SchemaCollection& schemas) {
  return TableGraph(schemas).CircularKeys();
}

std::vector<DeferredForeignKey> ExtractDeferredFKs(const SchemaCollection& schemas,
                                                   const CycleKeys& circular) {
  std::set<std::string> declaring;
  for (const CycleKey& key : circular) {
    if (schemas.contains(key.schema)) declaring.insert(key.schema);
  }
  std::vector<DeferredForeignKey> keys;
  for (const std::string& name : declaring) {
    const LoadedSchema& schema = schemas.at(name);
    if (!TakesPart(schema)) continue;
    for (auto [property_name, property] : PropertiesInOrder(schema)) {
      if (property->target.empty() || !circular.contains(CycleKey{.schema = name, .property = *property_name})) continue;
      // The key as its table would create it: a key's column and actions do
      // not depend on whether it closes a cycle.
      std::optional<BelongsToKey> key = OwningBelongsToKey(*property_name, *property, schemas);
      if (!key) continue;
      keys.push_back(DeferredForeignKey{
          .schema_name = name,
          .property_name = *property_name,
          .table_name = schema.TableName(),
          .column_name = std::move(key->column),
          .target_table = std::move(key->target_table),
          .on_delete = key->on_delete,
          .on_update = key->on_update,
          .connection = schema.connection,
      });
    }
  }
  return keys;
}

}  // namespace plivex::generator::tables
