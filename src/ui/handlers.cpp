// The schema API: the project's settings, and listing, reading, creating,
// replacing and deleting schema files.

#include <sys/stat.h>

#include <algorithm>

#include <fmt/format.h>

#include "base/format.h"
#include "base/fs.h"
#include "base/path.h"
#include "generator/tables/model.h"
#include "json/decode.h"
#include "naming/naming.h"
#include "schema/rules.h"
#include "ui/schema_writer.h"
#include "ui/server.h"
#include "validation/context.h"
#include "yaml/json_form.h"

namespace plivex::ui {
namespace {

// The table a schema's rows live in, as `list` shows it: "-" for an enum,
// the table the migrations create for an object or pivot schema, else none.
std::string TableOf(const schema::LoadedSchema& schema, const schema::SchemaCollection& schemas) {
  const std::string kind = schema.GetKind();
  if (schema::SchemaKindOf(kind) == schema::SchemaKind::kEnum) return "-";
  if (schema::HasTable(schema)) {
    return generator::tables::ModelTableName(schema, schemas);
  }
  return "";
}

// The summary members, in order, into `record`.
void AddSummary(json::RecordBuilder& record, const schema::LoadedSchema& schema,
                const schema::SchemaCollection& schemas) {
  const auto associations = std::ranges::count_if(
      schema.properties, [](const auto& entry) { return entry.second.Type() == schema::PropertyType::kAssociation; });
  record.Always("name", json::Value(schema.name))
      .Always("kind", json::Value(schema.GetKind()))
      .Always("group", json::Value(schema.group))
      .Always("table", json::Value(TableOf(schema, schemas)))
      .Always("propertyCount", json::Value(schema.properties.size()))
      .Always("associationCount", json::Value(static_cast<std::int64_t>(associations)))
      .Always("valueCount", json::Value(schema.values.size()))
      .WhenNotEmpty("package", json::Value(schema.package))
      .Always("filePath", json::Value(schema.relative_path));
}

// A name from a path or a body, before it names any file: one path element
// that follows the schema-name rules.
bool UsableSchemaName(std::string_view name) { return validation::IsValidSchemaName(name); }

// The JSON body of a create or replace request: one value, an object; null
// stands for an object without members, so that the request is refused for
// the member it lacks.
Result<json::Object> DecodeBody(std::string_view body) {
  Result<json::Value> value = json::Decode(body, json::Trailing::kIgnore);
  if (!value) return Fail(Error::Wrap("invalid JSON", value.error()));
  if (value->is_null()) return json::Object::Map();
  if (!value->is_object()) {
    return Fail(fmt::format("invalid JSON: json: cannot unmarshal {} into an object", json::TypeName(value->type())));
  }
  return std::move(value->as_object());
}

// A text member of a request body; absent and null read as "".
Result<std::string> TextMember(const json::Object& body, std::string_view key) {
  const json::Value* value = body.Find(key);
  if (value == nullptr || value->is_null()) return std::string();
  if (!value->is_string()) {
    return Fail(fmt::format("invalid JSON: json: cannot unmarshal {} into field {} of type string",
                            json::TypeName(value->type()), key));
  }
  return value->as_string();
}

json::Value TextMap(std::initializer_list<std::pair<std::string, std::string>> entries) {
  json::Object object = json::Object::Map();
  for (const auto& [key, value] : entries) object.Set(key, json::Value(value));
  return json::Value(std::move(object));
}

bool SamePath(std::string_view a, std::string_view b) {
  Result<std::string> abs_a = Abs(a);
  Result<std::string> abs_b = Abs(b);
  return abs_a && abs_b && *abs_a == *abs_b;
}

// Refuses a text that the next load of the project would not take: one the
// schema reader rejects, a partial without a target, or a second schema of
// a name another file already holds. Nothing is written before this passes.
Status CheckSchemaText(std::string_view text, std::string_view name, std::string_view path,
                       const schema::SchemaCollection& schemas) {
  Result<schema::SchemaDefinition> definition = schema::DecodeSchema(text);
  if (!definition) return Fail(Error::Wrap("parsing YAML", definition.error()));
  const bool partial = definition->Kind() == schema::SchemaKind::kPartial;
  if (partial && definition->target.empty()) {
    return Fail(fmt::format("partial/extend schema {} has no target", Quote(name)));
  }
  auto existing = schemas.find(std::string(name));
  if (!partial && existing != schemas.end() && !SamePath(existing->second.file_path, path)) {
    return Fail(fmt::format("duplicate schema name {}: {} and {}", Quote(name), existing->second.file_path, path));
  }
  return {};
}

// The schemas directory's own path for a new file: the directory, the group
// and the name joined and cleaned; refused when it would leave the
// directory, as written or once links are followed (a group directory that
// is a link leading elsewhere).
Result<std::string> SchemaFilePath(std::string_view schemas_dir, std::string_view group, std::string_view name) {
  const std::string path = Clean(Join({schemas_dir, group, fmt::format("{}.yaml", name)}));
  Result<std::string> relative = Rel(Clean(schemas_dir), path);
  const auto outside = [&] {
    return Fail(fmt::format("invalid group {}: the file must lie inside the schemas directory", Quote(group)),
                ErrorKind::kInvalid);
  };
  if (IsAbs(group) || group.find('\0') != std::string_view::npos || !relative || *relative == ".." ||
      relative->starts_with("../")) {
    return outside();
  }
  Result<bool> inside = LeadsInside(schemas_dir, Dir(path));
  if (!inside) return Fail(inside.error());
  if (!*inside) return outside();
  return path;
}

// The file a schema was loaded from.
Result<std::string> FindSchemaFilePath(const ServerContext& sc, std::string_view name,
                                       schema::SchemaCollection& schemas) {
  Result<schema::SchemaCollection> loaded = ReloadSchemas(sc);
  if (!loaded) return Fail(Error::Wrap("loading schemas", loaded.error()));
  schemas = std::move(*loaded);
  auto it = schemas.find(std::string(name));
  if (it == schemas.end()) return Fail(fmt::format("schema {} not found", Quote(name)), ErrorKind::kNotFound);
  if (it->second.file_path.empty()) return Fail(fmt::format("schema {} has no file path", Quote(name)));
  return it->second.file_path;
}

// Replaces a file so that readers and a concurrent writer see one whole
// text; the file keeps its permission bits (0644 for a new one).
Status ReplaceFile(std::string_view path, std::string_view text) {
  mode_t mode = 0644;
  if (Result<FileInfo> info = Stat(path)) mode = info->mode & 07777;
  return AtomicWriteFile(path, text, {.mode = mode, .temp_pattern = ".plivex-gui-*.tmp", .temp_name = "temp file", .sync = true});
}

void HandleGetConfig(const ServerContext& sc, const ApiRequest&, ApiResponse& response) {
  json::RecordBuilder record;
  record.Always("schemasDir", json::Value(sc.config.schemas_dir));
  if (sc.config.locale) {
    json::Array locales(sc.config.locale->locales.begin(), sc.config.locale->locales.end());
    record.WhenNotEmpty("locales", json::Value(std::move(locales)))
        .WhenNotEmpty("defaultLocale", json::Value(sc.config.locale->default_locale));
  }
  if (!sc.config.connections.empty()) {
    record.WhenNotEmpty("driver", json::Value(sc.config.connections.begin()->second.driver));
  }
  WriteJson(response, 200, record.Build());
}

void HandleListSchemas(const ServerContext& sc, const ApiRequest&, ApiResponse& response) {
  Result<schema::SchemaCollection> schemas = ReloadSchemas(sc);
  if (!schemas) return WriteError(response, 500, schemas.error().message());
  std::vector<const schema::LoadedSchema*> sorted;
  sorted.reserve(schemas->size());
  for (const auto& [name, schema] : *schemas) sorted.push_back(&schema);
  std::ranges::stable_sort(sorted, [](const schema::LoadedSchema* a, const schema::LoadedSchema* b) {
    return a->group < b->group;
  });
  json::Array list;
  list.reserve(sorted.size());
  for (const schema::LoadedSchema* schema : sorted) {
    json::RecordBuilder record;
    AddSummary(record, *schema, *schemas);
    list.push_back(record.Build());
  }
  WriteJson(response, 200, json::Value(std::move(list)));
}

void HandleGetSchema(const ServerContext& sc, const ApiRequest& request, ApiResponse& response) {
  const std::string& name = request.Param("name");
  Result<schema::SchemaCollection> schemas = ReloadSchemas(sc);
  if (!schemas) return WriteError(response, 500, schemas.error().message());
  auto it = schemas->find(name);
  if (it == schemas->end()) return WriteError(response, 404, fmt::format("schema {} not found", Quote(name)));
  const schema::LoadedSchema& schema = it->second;
  Result<json::Value> definition = yaml::EncodeJson(static_cast<const schema::SchemaDefinition&>(schema));
  if (!definition) return WriteError(response, 500, definition.error().message());
  std::string raw;
  if (!schema.file_path.empty()) raw = ReadRegularFile(schema.file_path, kProjectTextLimit).value_or("");
  json::RecordBuilder record;
  AddSummary(record, schema, *schemas);
  json::Array order(schema.property_order.begin(), schema.property_order.end());
  record.Always("definition", std::move(*definition))
      .Always("rawYaml", json::Value(std::move(raw)))
      .WhenNotEmpty("propertyOrder", json::Value(std::move(order)));
  WriteJson(response, 200, record.Build());
}

void HandleCreateSchema(const ServerContext& sc, const ApiRequest& request, ApiResponse& response) {
  Result<json::Object> body = DecodeBody(request.body);
  if (!body) return WriteError(response, 400, body.error().message());
  Result<std::string> given_name = TextMember(*body, "name");
  Result<std::string> group = TextMember(*body, "group");
  Result<std::string> raw = TextMember(*body, "rawYaml");
  for (const Result<std::string>* member : {&given_name, &group, &raw}) {
    if (!*member) return WriteError(response, 400, member->error().message());
  }
  std::optional<schema::SchemaDefinition> definition;
  if (const json::Value* value = body->Find("definition"); value != nullptr && !value->is_null()) {
    definition.emplace();
    if (Status decoded = yaml::DecodeJson(*value, *definition); !decoded) {
      return WriteError(response, 400, "invalid JSON: " + decoded.error().message());
    }
  }
  if (given_name->empty()) return WriteError(response, 400, "name is required");
  const std::string name = naming::ToPascalCase(*given_name);
  if (!UsableSchemaName(name)) return WriteError(response, 400, fmt::format("invalid schema name {}", Quote(name)));
  Result<std::string> path = SchemaFilePath(sc.config.schemas_dir, *group, name);
  if (!path) return WriteError(response, 400, path.error().message());
  if (Lstat(*path)) return WriteError(response, 409, fmt::format("schema {} already exists", Quote(name)));

  std::string text = !raw->empty()  ? *raw
                     : definition ? BuildSchemaYAMLFromDefinition(name, *group, *definition)
                                  : BuildDefaultSchemaYAML(name, *group);
  // The new text is checked against the other schemas, which must load
  // first: a file that does not is the user's to mend, and the answer names
  // it.
  Result<schema::SchemaCollection> schemas = ReloadSchemas(sc);
  if (!schemas) return WriteError(response, 409, "loading schemas: " + schemas.error().message());
  if (Status usable = CheckSchemaText(text, name, *path, *schemas); !usable) {
    return WriteError(response, 400, usable.error().message());
  }
  if (Status made = MkdirAll(Dir(*path)); !made) return WriteError(response, 500, made.error().message());
  if (Status written = ReplaceFile(*path, text); !written) {
    return WriteError(response, 500, written.error().message());
  }
  WriteJson(response, 201, TextMap({{"filePath", *path}, {"name", name}}));
}

void HandleUpdateSchema(const ServerContext& sc, const ApiRequest& request, ApiResponse& response) {
  const std::string& name = request.Param("name");
  Result<json::Object> body = DecodeBody(request.body);
  if (!body) return WriteError(response, 400, body.error().message());
  Result<std::string> raw = TextMember(*body, "rawYaml");
  if (!raw) return WriteError(response, 400, raw.error().message());
  if (raw->empty()) return WriteError(response, 400, "rawYaml is required");
  if (!UsableSchemaName(name)) return WriteError(response, 400, fmt::format("invalid schema name {}", Quote(name)));
  schema::SchemaCollection schemas;
  Result<std::string> path = FindSchemaFilePath(sc, name, schemas);
  if (!path) return WriteError(response, 404, path.error().message());
  if (Status usable = CheckSchemaText(*raw, name, *path, schemas); !usable) {
    return WriteError(response, 400, usable.error().message());
  }
  if (Status written = ReplaceFile(*path, *raw); !written) {
    return WriteError(response, 500, written.error().message());
  }
  WriteJson(response, 200, TextMap({{"filePath", *path}, {"name", name}}));
}

void HandleDeleteSchema(const ServerContext& sc, const ApiRequest& request, ApiResponse& response) {
  const std::string& name = request.Param("name");
  if (!UsableSchemaName(name)) return WriteError(response, 400, fmt::format("invalid schema name {}", Quote(name)));
  schema::SchemaCollection schemas;
  Result<std::string> path = FindSchemaFilePath(sc, name, schemas);
  if (!path) return WriteError(response, 404, path.error().message());
  if (Status removed = Remove(*path); !removed) return WriteError(response, 500, removed.error().message());
  WriteJson(response, 200, TextMap({{"deleted", name}}));
}

}  // namespace

void AddSchemaRoutes(RouteTable& routes) {
  routes.Add("GET", "/api/config", HandleGetConfig);
  routes.Add("GET", "/api/schemas", HandleListSchemas);
  routes.Add("GET", "/api/schemas/{name}", HandleGetSchema);
  routes.Add("POST", "/api/schemas", HandleCreateSchema);
  routes.Add("PUT", "/api/schemas/{name}", HandleUpdateSchema);
  routes.Add("DELETE", "/api/schemas/{name}", HandleDeleteSchema);
}

}  // namespace plivex::ui
