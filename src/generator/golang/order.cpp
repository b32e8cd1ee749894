#include "generator/golang/order.h"

#include <map>
#include <set>
#include <string>

namespace plivex::generator::golang {
namespace {

using schema::LoadedSchema;
using NameSet = std::set<std::string, std::less<>>;

bool IsForeignKeyAssociation(const schema::PropertyDefinition& property) {
  return property.Type() == schema::PropertyType::kAssociation &&
         (property.RelationKind() == schema::Relation::kManyToOne ||
          property.RelationKind() == schema::Relation::kOneToOne) &&
         property.mapped_by.empty();
}

NameSet DependenciesOf(const LoadedSchema& schema, const std::map<std::string, const LoadedSchema*, std::less<>>& in) {
  NameSet deps;
  auto consider = [&](const std::string& target) {
    if (!target.empty() && target != schema.name && in.contains(target)) deps.insert(target);
  };
  for (const std::string& name : schema.OrderedProperties()) {
    const schema::PropertyDefinition& property = schema.properties.at(name);
    if (IsForeignKeyAssociation(property)) consider(property.target);
  }
  if (schema.Kind() == schema::SchemaKind::kPivot) {
    for (const std::string& target : schema.pivot_for) consider(target);
  }
  return deps;
}

}  // namespace

std::vector<const LoadedSchema*> TopoSortByFK(const std::vector<const LoadedSchema*>& schemas) {
  if (schemas.size() < 2) return schemas;
  std::map<std::string, const LoadedSchema*, std::less<>> by_name;
  for (const LoadedSchema* schema : schemas) by_name.emplace(schema->name, schema);

  std::map<std::string, NameSet, std::less<>> waiting;
  // Who waits for a name, so that placing it touches only its dependants.
  std::map<std::string, std::vector<std::string>, std::less<>> dependants;
  NameSet ready;
  for (const LoadedSchema* schema : schemas) {
    NameSet deps = DependenciesOf(*schema, by_name);
    for (const std::string& dep : deps) dependants[dep].push_back(schema->name);
    if (deps.empty()) ready.insert(schema->name);
    waiting.emplace(schema->name, std::move(deps));
  }

  std::vector<const LoadedSchema*> result;
  NameSet placed;
  // The ready queue is kept sorted, so an ordered set serves as the queue.
  while (!ready.empty()) {
    std::string name = *ready.begin();
    ready.erase(ready.begin());
    if (!placed.insert(name).second) continue;
    result.push_back(by_name.at(name));
    auto it = dependants.find(name);
    if (it == dependants.end()) continue;
    for (const std::string& dependant : it->second) {
      if (placed.contains(dependant)) continue;
      NameSet& open = waiting.at(dependant);
      if (open.erase(name) > 0 && open.empty()) ready.insert(dependant);
    }
  }
  for (const auto& [name, schema] : by_name) {
    if (!placed.contains(name)) result.push_back(schema);
  }
  return result;
}

std::vector<const LoadedSchema*> SortSchemas(const schema::SchemaCollection& schemas) {
  // The collection iterates in name order, so both groups start sorted.
  std::vector<const LoadedSchema*> enums;
  std::vector<const LoadedSchema*> others;
  for (const auto& [name, schema] : schemas) {
    (schema.Kind() == schema::SchemaKind::kEnum ? enums : others).push_back(&schema);
  }
  for (const LoadedSchema* schema : TopoSortByFK(others)) enums.push_back(schema);
  return enums;
}

}  // namespace plivex::generator::golang
