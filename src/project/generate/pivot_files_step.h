#pragma once

// The pivot-files step of a generate run: the auto-created pivot schema
// files kept in step with the many-to-many associations, before the
// schemas are validated.

#include <optional>
#include <string>
#include <vector>

#include "base/error.h"
#include "project/project_scope.h"
#include "project/reporter.h"
#include "schema/definition.h"

namespace plivex::project {

// What the step did to the schema files. They are the developer's from the
// moment they exist, so they stay as the step left them whatever becomes of
// the run.
struct PivotFilesSynced {
  std::vector<std::string> removed;
  std::vector<std::string> created;
  // The failure, after what was done before it.
  std::optional<Error> error;

  // The collection no longer matches the files: it must be loaded again.
  bool Changed() const { return !removed.empty() || !created.empty(); }
};

// Removes the orphaned auto-created pivot files of `schemas`
// (schema::RemoveOrphanAutoPivots), then creates the missing ones
// (schema::EnsurePivotYAMLs), reporting each path as "Removed orphan pivot
// schema: %s" and "Created pivot schema: %s" (indented for a workspace
// project). A failure stops the step: "removing orphan pivot YAMLs: %w",
// "auto-creating pivot YAMLs: %w", for a workspace project with "project %q: "
// in front.
PivotFilesSynced KeepPivotFilesInStep(schema::SchemaCollection& schemas, const ProjectScope& scope, Reporter& reporter);

}  // namespace plivex::project
