#include "generator/tables/order.h"

#include <map>
#include <utility>

#include "generator/tables/model.h"
#include "naming/naming.h"

namespace plivex::generator::tables {
namespace {

using schema::LoadedSchema;
using schema::PropertyDefinition;
using schema::SchemaCollection;

// A belongs-to association that names a target.
bool IsDependency(const PropertyDefinition& property) {
  return IsOwningBelongsTo(property) && !property.target.empty();
}

struct Edge {
  std::string target;
  std::string property;
};

// Depth-first walks run on an explicit stack, so that a long chain of
// dependencies cannot exhaust the call stack.
template <typename Item>
struct Frame {
  std::string name;
  std::vector<Item> items;
  std::size_t next = 0;
};

}  // namespace

bool TakesPart(const LoadedSchema& schema) {
  const schema::SchemaKind kind = schema.Kind();
  return kind != schema::SchemaKind::kEnum && kind != schema::SchemaKind::kPartial &&
         !schema::IsExternallyManaged(schema.options);
}

std::vector<std::string> ExtractDependencies(const LoadedSchema& schema) {
  std::vector<std::string> names;
  if (schema.Kind() == schema::SchemaKind::kPivot) names = schema.pivot_for;
  for (auto [name, property] : PropertiesInOrder(schema)) {
    if (IsDependency(*property)) names.push_back(property->target);
  }
  return names;
}

std::vector<const LoadedSchema*> TopologicalSort(const SchemaCollection& schemas) {
  std::vector<const LoadedSchema*> result;
  std::set<std::string, std::less<>> done;
  std::set<std::string, std::less<>> on_path;
  std::vector<Frame<std::string>> stack;

  auto enter = [&](const LoadedSchema& schema) {
    on_path.insert(schema.name);
    stack.push_back(Frame<std::string>{.name = schema.name, .items = ExtractDependencies(schema)});
  };
  // The collection iterates in byte order of the names.
  for (const auto& [name, schema] : schemas) {
    if (!TakesPart(schema) || done.contains(name)) continue;
    enter(schema);
    while (!stack.empty()) {
      Frame<std::string>& frame = stack.back();
      if (frame.next < frame.items.size()) {
        const std::string dependency = frame.items[frame.next++];
        auto it = schemas.find(dependency);
        if (it == schemas.end() || !TakesPart(it->second)) continue;
        if (done.contains(dependency) || on_path.contains(dependency)) continue;
        enter(it->second);
        continue;
      }
      on_path.erase(frame.name);
      done.insert(frame.name);
      result.push_back(&schemas.at(frame.name));
      stack.pop_back();
    }
  }
  return result;
}

std::set<std::string, std::less<>> DetectCircularDependencies(const SchemaCollection& schemas) {
  std::map<std::string, std::vector<Edge>, std::less<>> edges;
  for (const auto& [name, schema] : schemas) {
    if (!TakesPart(schema)) continue;
    for (auto [property_name, property] : PropertiesInOrder(schema)) {
      if (IsDependency(*property) && property->target != name) {
        edges[name].push_back(Edge{property->target, *property_name});
      }
    }
  }

  std::set<std::string, std::less<>> result;
  std::set<std::string, std::less<>> done;
  std::set<std::string, std::less<>> on_path;
  std::vector<Frame<Edge>> stack;
  auto enter = [&](const std::string& name) {
    on_path.insert(name);
    auto it = edges.find(name);
    stack.push_back(Frame<Edge>{.name = name, .items = it == edges.end() ? std::vector<Edge>{} : it->second});
  };
  // Start names in byte order: the map's order.
  for (const auto& [start, start_edges] : edges) {
    if (done.contains(start)) continue;
    enter(start);
    while (!stack.empty()) {
      Frame<Edge>& frame = stack.back();
      if (frame.next < frame.items.size()) {
        const Edge& edge = frame.items[frame.next++];
        if (done.contains(edge.target)) continue;
        if (on_path.contains(edge.target)) {
          result.insert(frame.name + "." + edge.property);
          continue;
        }
        std::string target = edge.target;  // enter() may move the frames
        enter(target);
        continue;
      }
      on_path.erase(frame.name);
      done.insert(frame.name);
      stack.pop_back();
    }
  }
  return result;
}

std::vector<DeferredForeignKey> ExtractDeferredFKs(const SchemaCollection& schemas,
                                                   const std::set<std::string, std::less<>>& circular) {
  std::vector<DeferredForeignKey> keys;
  for (const auto& [name, schema] : schemas) {
    if (!TakesPart(schema)) continue;
    for (auto [property_name, property] : PropertiesInOrder(schema)) {
      if (property->target.empty() || !circular.contains(name + "." + *property_name)) continue;
      keys.push_back(DeferredForeignKey{
          .schema_name = name,
          .property_name = *property_name,
          .table_name = schema.TableName(),
          .column_name = naming::ToSnakeCase(*property_name) + "_id",
          .target_table = TableNameFor(property->target, schemas),
          .on_delete = property->on_delete,
          .on_update = property->on_update,
          .connection = schema.connection,
      });
    }
  }
  return keys;
}

}  // namespace plivex::generator::tables
