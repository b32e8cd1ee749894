/*
 * Turns the project's ER diagram into JSON and serves it on two GET routes, one for the whole
 * diagram and one for a named schema. Both handlers load the project state first and end in the
 * same conversion of nodes and edges. The whole diagram is encoded to text that is kept with the
 * state, while the diagram of one schema is filtered and converted at each request.
 */
#include "ui/er.h"

#include <fmt/format.h>

#include "project/service/service.h"
#include "ui/server.h"

namespace plivex::ui {
namespace {

// An array with no items becomes a default JSON value, which is encoded as null, so a node without
// properties gives "properties":null and not [].
json::Value ListOrNull(json::Array items) {
  if (items.empty()) return json::Value();
  return json::Value(std::move(items));
}

json::Value NodeJson(const ERNode& node) {
  json::Array properties;
  for (const ERProperty& property : node.properties) {
    json::RecordBuilder record;
    record.Always("name", json::Value(property.name)).Always("type", json::Value(property.type));
    // The flags are written only when true, so a plain property has just name and type.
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

Result<ApiAnswer> ERDiagram(const ServerContext& sc, const ApiRequest&) {
  Result<project::StatePtr> state = sc.project->Load();
  if (!state) return Fail(state.error());
  // The same text while the project stays as it is.
  Result<project::ProjectState::Text> text =
      (*state)->Keep("ui/er", [&] { return JsonLine(ERDataJson((*state)->ER())); });
  // Internal answers 500 whatever kind the encoding error carries, while the failed load above
  // keeps its own kind.
  if (!text) return Fail(Error::Internal(text.error()));
  return ApiAnswer{.status = 200, .body = {}, .text = std::move(*text)};
}

Result<ApiAnswer> SchemaER(const ServerContext& sc, const ApiRequest& request) {
  Result<project::StatePtr> state = sc.project->Load();
  if (!state) return Fail(state.error());
  // A name that matches no schema is no error here: the filter leaves both lists empty and the
  // answer is 200 with two nulls.
  return ApiAnswer{.status = 200, .body = ERDataJson(FilterERForSchema((*state)->ER(), request.Param("name")))};
}

}  // namespace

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
  routes.Add("GET", "/api/er", Answering(ERDiagram));
  routes.Add("GET", "/api/er/{name}", Answering(SchemaER));
}

}  // namespace plivex::ui
