#include "ui/er.h"

#include <set>

#include <fmt/format.h>

#include "generator/tables/model.h"
#include "naming/naming.h"
#include "schema/rules.h"
#include "ui/server.h"

namespace plivex::ui {
namespace {

json::Value ListOrNull(json::Array items) {
  if (items.empty()) return json::Value();
  return json::Value(std::move(items));
}

json::Value NodeJson(const ERNode& node) {
  json::Array properties;
  for (const ERProperty& property : node.properties) {
    json::RecordBuilder record;
    record.Always("name", json::Value(property.name)).Always("type", json::Value(property.type));
    if (property.nullable) record.Always("nullable", json::Value(true));
    if (property.primary) record.Always("primary", json::Value(true));
    if (property.unique) record.Always("unique", json::Value(true));
    properties.push_back(record.Build());
  }
  return json::RecordBuilder()
      .Always("id", json::Value(node.id))
      .Always("name", json::Value(node.id))
      .Always("kind", json::Value(node.kind))
      .Always("group", json::Value(node.group))
      .Always("tableName", json::Value(node.table_name))
      .Always("properties", ListOrNull(std::move(properties)))
      .Build();
}

json::Value EdgeJson(const EREdge& edge) {
  return json::RecordBuilder()
      .Always("id", json::Value(edge.id))
      .Always("source", json::Value(edge.source))
      .Always("target", json::Value(edge.target))
      .Always("relation", json::Value(edge.relation))
      .Always("label", json::Value(edge.label))
      .Build();
}

void HandleERDiagram(const ServerContext& sc, const ApiRequest&, ApiResponse& response) {
  Result<schema::SchemaCollection> schemas = ReloadSchemas(sc);
  if (!schemas) return WriteError(response, 500, schemas.error().message());
  WriteJson(response, 200, ERDataJson(BuildERData(*schemas)));
}

void HandleSchemaER(const ServerContext& sc, const ApiRequest& request, ApiResponse& response) {
  Result<schema::SchemaCollection> schemas = ReloadSchemas(sc);
  if (!schemas) return WriteError(response, 500, schemas.error().message());
  WriteJson(response, 200, ERDataJson(FilterERForSchema(BuildERData(*schemas), request.Param("name"))));
}

}  // namespace

std::string RelationLabel(std::string_view relation) {
  switch (schema::RelationOf(relation)) {
    case schema::Relation::kOneToOne:
      return "1:1";
    case schema::Relation::kOneToMany:
      return "1:N";
    case schema::Relation::kManyToOne:
      return "N:1";
    case schema::Relation::kManyToMany:
      return "N:N";
    case schema::Relation::kMorphTo:
      return "morph";
    case schema::Relation::kMorphOne:
      return "morph 1";
    case schema::Relation::kMorphMany:
      return "morph N";
    case schema::Relation::kMorphToMany:
      return "morph N:N";
    case schema::Relation::kMorphedByMany:
      return "morphed N:N";
    case schema::Relation::kOther:
      break;
  }
  return std::string(relation);
}

ERData BuildERData(const schema::SchemaCollection& schemas) {
  ERData data;
  int counter = 0;
  const auto add_edge = [&](std::string source, std::string target, std::string relation, std::string label) {
    data.edges.push_back({.id = fmt::format("e{}", ++counter),
                          .source = std::move(source),
                          .target = std::move(target),
                          .relation = std::move(relation),
                          .label = std::move(label)});
  };
  for (const auto& [name, schema] : schemas) {
    const std::string kind = schema.GetKind();
    if (schema::SchemaKindOf(kind) == schema::SchemaKind::kPartial) continue;
    ERNode node{.id = name, .kind = kind, .group = schema.group, .table_name = "", .properties = {}};
    // The table the migrations create, as the schema list shows it.
    if (schema::HasTable(schema)) {
      node.table_name = generator::tables::ModelTableName(schema, schemas);
    }
    for (const std::string& property_name : schema.OrderedProperties()) {
      auto it = schema.properties.find(property_name);
      if (it == schema.properties.end() || it->second.Type() == schema::PropertyType::kAssociation) continue;
      const schema::PropertyDefinition& property = it->second;
      node.properties.push_back({.name = property_name,
                                 .type = property.type,
                                 .nullable = property.nullable.value_or(false),
                                 .primary = property.primary.value_or(false),
                                 .unique = property.unique.value_or(false)});
    }
    data.nodes.push_back(std::move(node));

    for (const auto& [property_name, property] : schema.properties) {
      if (property.Type() != schema::PropertyType::kAssociation) continue;
      std::vector<std::string> targets;
      if (!property.target.empty()) {
        targets.push_back(property.target.str());
      } else {
        targets.assign(property.targets.begin(), property.targets.end());
      }
      for (const std::string& target : targets) {
        if (!schemas.contains(target)) continue;
        add_edge(name, target, property.relation.str(),
                 fmt::format("{} ({})", property_name, RelationLabel(property.relation)));
      }
    }
    if (schema::SchemaKindOf(kind) == schema::SchemaKind::kPivot) {
      for (const std::string& side : schema.pivot_for) {
        if (!schemas.contains(side)) continue;
        add_edge(name, side, "ManyToOne", fmt::format("{}_id (pivot)", naming::ToSnakeCase(side)));
      }
    }
  }
  return data;
}

ERData FilterERForSchema(const ERData& data, std::string_view name) {
  ERData out;
  std::set<std::string, std::less<>> names{std::string(name)};
  for (const EREdge& edge : data.edges) {
    if (edge.source != name && edge.target != name) continue;
    out.edges.push_back(edge);
    names.insert(edge.source);
    names.insert(edge.target);
  }
  for (const ERNode& node : data.nodes) {
    if (names.contains(node.id)) out.nodes.push_back(node);
  }
  return out;
}

json::Value ERDataJson(const ERData& data) {
  json::Array nodes;
  for (const ERNode& node : data.nodes) nodes.push_back(NodeJson(node));
  json::Array edges;
  for (const EREdge& edge : data.edges) edges.push_back(EdgeJson(edge));
  return json::RecordBuilder()
      .Always("nodes", ListOrNull(std::move(nodes)))
      .Always("edges", ListOrNull(std::move(edges)))
      .Build();
}

void AddERRoutes(RouteTable& routes) {
  routes.Add("GET", "/api/er", HandleERDiagram);
  routes.Add("GET", "/api/er/{name}", HandleSchemaER);
}

}  // namespace plivex::ui
