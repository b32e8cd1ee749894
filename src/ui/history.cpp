// The lock file and its numbered copies, read-only, as the generator left
// them; the schema files are not loaded.

#include "base/path.h"
#include "lock/lock_file.h"
#include "ui/server.h"
#include "yaml/json_form.h"

namespace plivex::ui {
namespace {

void HandleGetSnapshot(const ServerContext& sc, const ApiRequest&, ApiResponse& response) {
  Result<std::optional<lock::LockFile>> lock = lock::Read(sc.config.lock_file_path);
  if (!lock) return WriteError(response, 500, lock.error().message());
  if (!*lock) return WriteJson(response, 200, json::Value());
  Result<json::Value> value = (*lock)->EncodeJson();
  if (!value) return WriteError(response, 500, value.error().message());
  WriteJson(response, 200, *value);
}

void HandleGetHistory(const ServerContext& sc, const ApiRequest&, ApiResponse& response) {
  Result<std::vector<lock::LockFile>> versions = lock::ReadAllVersionsFrom(Dir(sc.config.lock_file_path));
  if (!versions) return WriteError(response, 500, versions.error().message());
  json::Array list;
  list.reserve(versions->size());
  for (const lock::LockFile& version : *versions) {
    Result<json::Value> value = version.EncodeJson();
    if (!value) return WriteError(response, 500, value.error().message());
    list.push_back(std::move(*value));
  }
  WriteJson(response, 200, json::Value(std::move(list)));
}

void HandleGetSchemaHistory(const ServerContext& sc, const ApiRequest& request, ApiResponse& response) {
  const std::string& name = request.Param("name");
  Result<std::vector<lock::LockFile>> versions = lock::ReadAllVersionsFrom(Dir(sc.config.lock_file_path));
  if (!versions) return WriteError(response, 500, versions.error().message());
  json::Array list;
  for (const lock::LockFile& version : *versions) {
    json::Array changes;
    for (const lock::SchemaChange& change : version.changes) {
      if (change.schema != name) continue;
      Result<json::Value> value = yaml::EncodeJson(change);
      if (!value) return WriteError(response, 500, value.error().message());
      changes.push_back(std::move(*value));
    }
    if (changes.empty()) continue;
    list.push_back(json::RecordBuilder()
                       .Always("version", json::Value(version.version))
                       .Always("timestamp", json::Value(version.timestamp))
                       .Always("changes", json::Value(std::move(changes)))
                       .Build());
  }
  WriteJson(response, 200, json::Value(std::move(list)));
}

}  // namespace

void AddHistoryRoutes(RouteTable& routes) {
  routes.Add("GET", "/api/snapshot", HandleGetSnapshot);
  routes.Add("GET", "/api/history", HandleGetHistory);
  routes.Add("GET", "/api/history/{name}", HandleGetSchemaHistory);
}

}  // namespace plivex::ui
