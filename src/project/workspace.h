#pragma once

// A workspace: one configuration whose `workspace` section names schema
// sets (a directory and the sets it includes) and projects built from them,
// each with its own targets, connections and locale. What every command
// reads of it: a project's schema sets and schemas, its settings as it sees
// them, the connections it is validated under, its pending changes against
// the lock the projects share. `generate` runs the projects through
// workspace_run.h.

#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "base/signals.h"
#include "compound/registry.h"
#include "config/config.h"
#include "lock/diff.h"
#include "lock/lock_file.h"
#include "lock/snapshot.h"
#include "project/reporter.h"
#include "schema/definition.h"

namespace plivex::project {

// "[laravel, typescript×2, go, conn×1]" from the project's own targets and
// connections, "(no targets)" when it has none.
std::string WorkspaceProjectSummary(const config::WorkspaceProject& project);

// The directories a project loads, in order: the sets its schema set
// includes (depth first, each set once, its own includes before it), then
// the set itself. Errors:
//   project %q names no schema set
//   project %q references unknown schema set %q
//   schema set %q includes unknown set %q
//   schema set %q includes itself: "a" → "b" → "a"
//   schema set %q has no path
Result<std::vector<std::string>> WorkspaceSchemaPaths(const config::WorkspaceConfig& workspace,
                                                      std::string_view project_name);

// A workspace project's schemas: the directories of its sets (`paths`, as
// WorkspaceSchemaPaths gives them) loaded in order, a later set's schema
// replacing an earlier one of the same name; the loader's warnings go to the
// reporter. Error: "project %q: loading schemas from %s: %w".
Result<schema::SchemaCollection> LoadWorkspaceSchemas(std::string_view project, const std::vector<std::string>& paths,
                                                      Reporter& reporter);

// Calls `fn` for each workspace project of `config`, in name order, with
// its name, its settings as it sees them (EffectiveProjectConfig) and its
// schemas (WorkspaceSchemaPaths, LoadWorkspaceSchemas); stops at the first
// failure, of loading or of `fn`. `cancel` (may be null) is looked at
// before each project. For the commands that read every project.
using WorkspaceProjectVisitor = std::function<Status(const std::string& name, const config::PlivexConfig& settings,
                                                     const schema::SchemaCollection& schemas)>;
Status ForEachWorkspaceProject(const config::PlivexConfig& config, Reporter& reporter, const Cancellation* cancel,
                               const WorkspaceProjectVisitor& fn);

// The connections under which a workspace project's whole collection is
// validated, as `generate` validates it before writing: every migration
// output receives the whole collection, so each of the project's own
// connections (else the root's) when its migrations go through them; the
// migrations of Laravel targets name no database, so otherwise the default
// connection's name with the root's default driver (MySQL's rules without
// a default connection). `project` is EffectiveProjectConfig's.
std::map<std::string, config::ConnectionConfig> WorkspaceValidationConnections(const config::PlivexConfig& root,
                                                                               const config::PlivexConfig& project);

// A workspace project's pending schema changes against its part of the
// shared lock (PreviousProjectSnapshot; no lock: every schema is added),
// with the changes of compound types carried to the tables that use them:
// what `generate` writes the project's migrations from.
struct WorkspaceProjectDiff {
  lock::SnapshotMap current;
  lock::SnapshotMap previous;
  lock::DiffResult diff;
};
WorkspaceProjectDiff DiffWorkspaceProject(const lock::LockFile* lock, std::string_view project,
                                          const schema::SchemaCollection& schemas, const compound::Registry& registry);

// A menu answer (already read) turned into the chosen projects among
// `names` (sorted): none for "q"/"quit"; every project for an empty answer,
// "a" or "all"; otherwise each comma-separated part, a number from 1 or a
// project name in lower case. Error: "unknown project: %q".
Result<std::optional<std::set<std::string>>> ParseProjectChoice(std::string_view answer,
                                                                const std::vector<std::string>& names);

// The directory of a Laravel target's `migrations` block: its outputPath,
// below the target's rootPath unless absolute.
std::string LaravelTargetMigrationsDir(const config::CodegenLaravelTarget& target);

// Whether a project's migrations come from its connections: not when one of
// its enabled Laravel targets has a `migrations` block, else when it has
// connections.
bool UsesConnectionRoad(const config::PlivexConfig& project);

// The root configuration as one project sees it: its targets (else the
// root's `codegen`), its connections (else the root's), its locale over the
// root's.
config::PlivexConfig EffectiveProjectConfig(const config::PlivexConfig& root, const config::WorkspaceProject& project);

}  // namespace plivex::project
