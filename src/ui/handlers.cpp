// The schema API: the project's settings, and listing, reading, creating,
// replacing and deleting schema files, through the project service.

#include <fmt/format.h>

#include "base/format.h"
#include "naming/naming.h"
#include "project/service/service.h"
#include "ui/messages.h"
#include "ui/schema_writer.h"
#include "ui/server.h"
#include "yaml/json_form.h"

namespace plivex::ui {
namespace {

// Answers from the config in the server context without loading the project, so a schema file that
// does not parse cannot make this request fail. Without a locale section the locale fields keep
// their defaults.
Result<ApiAnswer> GetConfig(const ServerContext& sc, const ApiRequest&) {
  ConfigAnswer answer{.schemas_dir = sc.config.schemas_dir};
  if (sc.config.locale) {
    answer.locales.assign(sc.config.locale->locales.begin(), sc.config.locale->locales.end());
    answer.default_locale = sc.config.locale->default_locale;
  }
  // Only one driver is reported, that of the first connection in the container's order, even when
  // several are configured.
  if (!sc.config.connections.empty()) answer.driver = sc.config.connections.begin()->second.driver;
  return RecordAnswer(200, answer);
}

Result<ApiAnswer> ListSchemas(const ServerContext& sc, const ApiRequest&) {
  Result<project::StatePtr> state = sc.project->Load();
  if (!state) return Fail(state.error());
  // The same text while the project stays as it is.
  Result<project::ProjectState::Text> text = (*state)->Keep("ui/schemas", [&]() -> Result<std::string> {
    // An encoding error leaves the callback as a failure and is answered below as an internal one,
    // so it gives 500 whatever its kind.
    Result<json::Value> list = yaml::EncodeJson((*state)->Summaries());
    if (!list) return Fail(list.error());
    return JsonLine(*list);
  });
  if (!text) return Fail(Error::Internal(text.error()));
  return ApiAnswer{.status = 200, .body = {}, .text = std::move(*text)};
}

Result<ApiAnswer> GetSchema(const ServerContext& sc, const ApiRequest& request) {
  Result<project::SchemaView> view = sc.project->Get(request.Param("name"));
  if (!view) return Fail(view.error());
  // The property order goes out as a field of its own beside the definition, and the raw text lets
  // a client edit the file as written.
  return RecordAnswer(200, SchemaAnswer{.summary = std::move(view->summary),
                                 .definition = *view->schema,
                                 .raw_yaml = std::move(view->text),
                                 .property_order = view->schema->property_order});
}

Result<ApiAnswer> CreateSchema(const ServerContext& sc, const ApiRequest& request) {
  Result<CreateSchemaRequest> body = DecodeRequest<CreateSchemaRequest>(request.body);
  if (!body) return Fail(body.error());
  if (body->name.empty()) return Fail("name is required", ErrorKind::kInvalid);
  // The name is converted before the service sees it, so "tag" and "Tag" mean the same schema and
  // the second create is refused as existing.
  const std::string name = naming::ToPascalCase(body->name);
  // The raw text wins over a definition, and a body with neither gets the default text. For
  // example {"name":"tag","group":"blog"} creates Tag from BuildDefaultSchemaYAML. Raw text is
  // passed on as given, without the converted name being put into it.
  const std::string text = !body->raw_yaml.empty() ? body->raw_yaml
                           : body->definition     ? BuildSchemaYAMLFromDefinition(name, body->group, *body->definition)
                                                  : BuildDefaultSchemaYAML(name, body->group);
  Result<project::SavedSchema> saved = sc.project->Create(name, body->group, text);
  if (!saved) return Fail(saved.error());
  return RecordAnswer(201, SavedAnswer{.file_path = std::move(saved->file_path), .name = std::move(saved->name)});
}

Result<ApiAnswer> UpdateSchema(const ServerContext& sc, const ApiRequest& request) {
  Result<UpdateSchemaRequest> body = DecodeRequest<UpdateSchemaRequest>(request.body);
  if (!body) return Fail(body.error());
  if (body->raw_yaml.empty()) return Fail("rawYaml is required", ErrorKind::kInvalid);
  // Unlike in CreateSchema, the name from the path is used as it stands, with no conversion to
  // Pascal case. The error's kind, such as not found for an unknown schema, decides the status.
  Result<project::SavedSchema> saved = sc.project->Replace(request.Param("name"), body->raw_yaml);
  if (!saved) return Fail(saved.error());
  return RecordAnswer(200, SavedAnswer{.file_path = std::move(saved->file_path), .name = std::move(saved->name)});
}

Result<ApiAnswer> DeleteSchema(const ServerContext& sc, const ApiRequest& request) {
  const std::string& name = request.Param("name");
  // Delete returns only a status, so the answer repeats the name that was asked for.
  if (Status removed = sc.project->Delete(name); !removed) return Fail(removed.error());
  return RecordAnswer(200, DeletedAnswer{.deleted = name});
}

}  // namespace

// Reading, replacing and deleting share one path and differ by method, while creating posts to the
// collection because the name comes in the body.
void AddSchemaRoutes(RouteTable& routes) {
  routes.Add("GET", "/api/config", Answering(GetConfig));
  routes.Add("GET", "/api/schemas", Answering(ListSchemas));
  routes.Add("GET", "/api/schemas/{name}", Answering(GetSchema));
  routes.Add("POST", "/api/schemas", Answering(CreateSchema));
  routes.Add("PUT", "/api/schemas/{name}", Answering(UpdateSchema));
  routes.Add("DELETE", "/api/schemas/{name}", Answering(DeleteSchema));
}

}  // namespace plivex::ui
