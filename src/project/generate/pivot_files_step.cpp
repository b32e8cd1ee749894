/*
 * Runs two passes over the schema collection, removing orphaned pivot files and then creating
 * missing ones, and returns the paths of both in one result, with the error that stopped the step
 * if there was one.
 */
#include "project/generate/pivot_files_step.h"

#include <string_view>
#include <utility>

#include "schema/pivot_files.h"

namespace plivex::project {
namespace {

// InProject puts its text right after the project's name, hence the leading colon.
Error Named(const ProjectScope& scope, std::string_view what, Error cause) {
  if (scope.InWorkspace()) return scope.InProject(fmt::format(": {}", what), std::move(cause));
  return Error::Wrap(what, std::move(cause));
}

}  // namespace

PivotFilesSynced KeepPivotFilesInStep(schema::SchemaCollection& schemas, const ProjectScope& scope, Reporter& reporter) {
  PivotFilesSynced synced;
  schema::PivotFileChanges removed = schema::RemoveOrphanAutoPivots(schemas);
  for (const std::string& path : removed.paths) reporter.Progress(scope.Line("Removed orphan pivot schema: " + path));
  // Stored before the error is looked at, so Changed() holds even when the pass failed partway.
  synced.removed = std::move(removed.paths);
  if (removed.error) {
    synced.error = Named(scope, "removing orphan pivot YAMLs", std::move(*removed.error));
    return synced;
  }
  schema::PivotFileChanges created = schema::EnsurePivotYAMLs(schemas);
  for (const std::string& path : created.paths) reporter.Progress(scope.Line("Created pivot schema: " + path));
  synced.created = std::move(created.paths);
  if (created.error) synced.error = Named(scope, "auto-creating pivot YAMLs", std::move(*created.error));
  return synced;
}

}  // namespace plivex::project
