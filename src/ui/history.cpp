// The lock file and its numbered copies, read-only, as the generator left
// them; the schema files are not loaded.

#include "project/service/service.h"
#include "ui/messages.h"
#include "ui/server.h"

namespace plivex::ui {
namespace {

Result<ApiAnswer> GetSnapshot(const ServerContext& sc, const ApiRequest&) {
  Result<std::optional<lock::LockFile>> lock = sc.project->LockSnapshot();
  if (!lock) return Fail(lock.error());
  return RecordAnswer(200, *lock);
}

Result<ApiAnswer> GetHistory(const ServerContext& sc, const ApiRequest&) {
  Result<std::vector<lock::LockFile>> versions = sc.project->History();
  if (!versions) return Fail(versions.error());
  return RecordAnswer(200, *versions);
}

Result<ApiAnswer> GetSchemaHistory(const ServerContext& sc, const ApiRequest& request) {
  Result<std::vector<project::SchemaHistoryEntry>> entries = sc.project->SchemaHistory(request.Param("name"));
  if (!entries) return Fail(entries.error());
  return RecordAnswer(200, *entries);
}

}  // namespace

void AddHistoryRoutes(RouteTable& routes) {
  routes.Add("GET", "/api/snapshot", Answering(GetSnapshot));
  routes.Add("GET", "/api/history", Answering(GetHistory));
  routes.Add("GET", "/api/history/{name}", Answering(GetSchemaHistory));
}

}  // namespace plivex::ui
