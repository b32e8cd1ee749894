#pragma once

// `Diff`: the schema changes a project has pending since its lock, as data.
// The `diff` command prints them; `generate` measures its changes with the
// same steps (DiffProject), so the two never disagree.

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "base/signals.h"
#include "config/config.h"
#include "lock/diff.h"
#include "lock/snapshot.h"
#include "project/reporter.h"
#include "schema/definition.h"

namespace plivex::project {

struct DiffOptions {
  std::string config_path = "plivex.yaml";
  // Looked at between steps; a cancelled call fails with its error.
  const Cancellation* cancel = nullptr;
};

// One pending change.
struct DiffChange {
  lock::SchemaChange change = {};
  // The schema is current and says `migrations: false`.
  bool migrations_off = false;
};

// One workspace project's pending changes.
struct ProjectDiff {
  std::string project = {};
  std::vector<DiffChange> changes = {};  // in DiffReport::changes' order
};

struct DiffReport {
  // In the diff's order: per schema in name order, removals last.
  std::vector<DiffChange> changes = {};
  // Workspace mode: every project, in name order, each compared with its
  // part of the shared lock (DiffWorkspaceProject); the root's schemas
  // directory is then not read, and `changes` stays empty.
  std::vector<ProjectDiff> projects = {};
};

// Loads the configuration, the schemas and the lock (with the packages'
// locks) and compares them as `generate` would, in workspace mode per
// project: against the state generate settles on (SettleRunBase, in
// workspace mode SettleWorkspaceRunBase), which is the state the run
// records in .plivex/runs come to when the lock is not theirs (one side of
// a merge taken, the lock deleted or left in conflict); one notice then
// says so. Writes nothing. Errors: the configuration's, "loading schemas:
// %w", "reading lock file: %w", a run record that cannot be read, a
// conflict between two branches' records, a cancellation. Loader warnings
// go to the reporter as notices.
Result<DiffReport> Diff(const DiffOptions& options, Reporter& reporter);

// The change as one line without indent: "+ Added schema: Post",
// "~ Modified property: Post.title [migrations: false]", "+ Added unique
// index: User (email) named uniq_email", ...: every kind the diff makes has
// its own line; a kind this release does not know reads "? <kind>: <schema>".
std::string DescribeChange(const DiffChange& change);

// The changes from `lock_snapshot` (null: no lock) to `current`, the lock
// taken together with the readable locks of the packages. When package
// locks take part, or a schema was renamed onto the table it had
// (lock::CarryTablesOfRenamedSchemas), the snapshot the diff started from
// is left in `absorbed`. A package lock that cannot be read is skipped,
// with a warning when `verbose` (ReadPackageLocks). `unchanged` names the
// schemas of the lock's snapshot left out of `current` as equal
// (lock::DiffSnapshotsWithDefault); it must be empty when there are packages,
// whose locks may hold other records for them. `held_elsewhere` (the lock's
// tables of stand-ins for tables owned elsewhere, lock::TablesManagedElsewhereIn;
// nullptr: none) gives the
// table of a schema that is the program's own again
// (lock::TakeBackTablesManagedElsewhere), which also leaves the snapshot the
// diff started from in `absorbed`.
lock::DiffResult DiffProject(const lock::SnapshotMap* lock_snapshot, const lock::SnapshotMap* held_elsewhere,
                             const lock::SnapshotMap& current,
                             const schema::SchemaCollection& schemas,
                             const std::vector<config::ResolvedPackage>& packages, std::string_view default_connection,
                             bool verbose, Reporter& reporter, std::optional<lock::SnapshotMap>& absorbed,
                             std::span<const std::string> unchanged = {});

}  // namespace plivex::project
