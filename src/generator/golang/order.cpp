#include "generator/golang/order.h"

#include <algorithm>
#include <functional>
#include <optional>
#include <queue>
#include <string>
#include <string_view>

#include "base/parallel.h"

namespace plivex::generator::golang {
namespace {

using schema::LoadedSchema;

bool IsForeignKeyAssociation(const schema::PropertyDefinition& property) {
  return property.Type() == schema::PropertyType::kAssociation &&
         (property.RelationKind() == schema::Relation::kManyToOne ||
          property.RelationKind() == schema::Relation::kOneToOne) &&
         property.mapped_by.empty();
}

// Calls `consider` with each schema name a schema's table waits for, in
// no particular order (the sort takes them as a set).
template <typename Consider>
void ForEachDependency(const LoadedSchema& schema, const Consider& consider) {
  for (const auto& [name, property] : schema.properties) {
    if (IsForeignKeyAssociation(property)) consider(property.target);
  }
  if (schema.Kind() == schema::SchemaKind::kPivot) {
    for (const std::string& target : schema.pivot_for) consider(target);
  }
}

}  // namespace

// Worked on positions in name order rather than on names: a run sorts the
// schemas of every target more than once, and at thousands of schemas the
// sets of names cost more than the rest of the sort.
std::vector<const LoadedSchema*> TopoSortByFK(const std::vector<const LoadedSchema*>& schemas) {
  if (schemas.size() < 2) return schemas;
  // Each name once, its first schema kept. The list comes in name order
  // from the collection, which is then only confirmed: at thousands of
  // schemas the sort's scattered reads of names cost more than the rest.
  const auto name_of = [](const LoadedSchema* schema) -> const std::string& { return schema->name; };
  std::vector<const LoadedSchema*> by_name = schemas;
  const bool strictly_ascending =
      std::ranges::adjacent_find(by_name, std::greater_equal<>(), name_of) == by_name.end();
  if (!strictly_ascending) {
    std::ranges::stable_sort(by_name, std::less<>(), name_of);
    const auto [tail, last] = std::ranges::unique(by_name, std::equal_to<>(), name_of);
    by_name.erase(tail, last);
  }
  const auto position = [&](std::string_view name) -> std::optional<std::size_t> {
    auto at = std::ranges::lower_bound(by_name, name, std::less<>(), [](const LoadedSchema* schema) -> std::string_view {
      return schema->name;
    });
    if (at == by_name.end() || (*at)->name != name) return std::nullopt;
    return static_cast<std::size_t>(at - by_name.begin());
  };

  const std::size_t count = by_name.size();
  std::vector<std::size_t> waiting(count, 0);
  // Who waits for a schema, so that placing it touches only its dependants.
  std::vector<std::vector<std::size_t>> dependants(count);
  // The ready queue takes the smallest name first.
  std::priority_queue<std::size_t, std::vector<std::size_t>, std::greater<>> ready;
  // Each schema's dependencies are read side by side: reading every
  // property of thousands of schemas is most of the sort.
  std::vector<std::vector<std::size_t>> depends_on(count);
  ParallelFor(count, [&](std::size_t i) {
    std::vector<std::size_t>& deps = depends_on[i];
    ForEachDependency(*by_name[i], [&](const std::string& target) {
      if (target.empty() || target == by_name[i]->name) return;
      if (std::optional<std::size_t> at = position(target)) deps.push_back(*at);
    });
    std::ranges::sort(deps);
    deps.erase(std::ranges::unique(deps).begin(), deps.end());
  });
  for (std::size_t i = 0; i < count; ++i) {
    for (std::size_t dep : depends_on[i]) dependants[dep].push_back(i);
    waiting[i] = depends_on[i].size();
    if (depends_on[i].empty()) ready.push(i);
  }

  std::vector<const LoadedSchema*> result;
  result.reserve(count);
  std::vector<bool> placed(count, false);
  while (!ready.empty()) {
    const std::size_t next = ready.top();
    ready.pop();
    if (placed[next]) continue;
    placed[next] = true;
    result.push_back(by_name[next]);
    for (std::size_t dependant : dependants[next]) {
      if (!placed[dependant] && --waiting[dependant] == 0) ready.push(dependant);
    }
  }
  for (std::size_t i = 0; i < count; ++i) {
    if (!placed[i]) result.push_back(by_name[i]);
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
