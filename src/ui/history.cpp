// The lock file and its numbered copies, read-only, as the generator left
// them; the schema files are not loaded.

#include <charconv>

#include <fmt/format.h>

#include "base/format.h"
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

// "?version=N" names one copy, answered in full; a malformed number is
// the request's fault.
Result<std::int64_t> VersionArgument(const std::string& text) {
  std::int64_t version = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), version);
  if (error != std::errc() || end != text.data() + text.size() ||
      version < 1 || version > lock::kMaxLockVersion) {
    return Fail(fmt::format("invalid version {}", Quote(text)), ErrorKind::kInvalid);
  }
  return version;
}

// The list answers each version's number, time and changes, not its
// snapshot: the page shows no more, and a snapshot of every version of a
// large project is more than a page or the server should hold.
Result<ApiAnswer> GetHistory(const ServerContext& sc, const ApiRequest& request) {
  if (const std::optional<std::string> asked = request.Query("version")) {
    Result<std::int64_t> version = VersionArgument(*asked);
    if (!version) return Fail(version.error());
    Result<lock::LockFile> copy = sc.project->HistoryVersion(*version);
    if (!copy) return Fail(copy.error());
    return RecordAnswer(200, *copy);
  }
  Result<std::vector<project::VersionChanges>> versions = sc.project->History();
  if (!versions) return Fail(versions.error());
  return RecordAnswer(200, *versions);
}

Result<ApiAnswer> GetSchemaHistory(const ServerContext& sc, const ApiRequest& request) {
  Result<std::vector<project::VersionChanges>> entries = sc.project->SchemaHistory(request.Param("name"));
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
