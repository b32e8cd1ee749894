#pragma once

// The lock that every project of a workspace shares: what a workspace run
// records for the projects it ran, merged with what the previous lock holds
// for the projects it left out.
//
// Besides the merged snapshot (one record per schema name) the lock keeps,
// per project, the names of its schemas (`workspaceProjectSchemas`) and the
// records of those of its schemas whose last generated state differs from
// the merged one (`workspaceProjectSnapshots`): a schema shared by several
// projects that one run of some of them changed, or that two projects load
// with different definitions. Each project therefore diffs against what it
// last generated itself, so a change made while it did not run still
// reaches its migrations when it next runs.

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "lock/lock_file.h"
#include "lock/snapshot.h"
#include "schema/definition.h"

namespace plivex::project {

// The previous state of one project's schemas: for every name of its list
// in the lock, its own record when the lock keeps one, else the merged one.
// A schema that only other projects generated is not in it, so that it
// counts as added for this project: its outputs have never had its table.
// A lock without project lists (written by a single project) gives the
// records of every name of the collection. Empty without a lock.
lock::SnapshotMap PreviousProjectSnapshot(const lock::LockFile* lock, std::string_view project,
                                          const schema::SchemaCollection& schemas);

// What the projects of one run generated: project → the current snapshot of
// its collection.
using WorkspaceSnapshots = std::map<std::string, lock::SnapshotMap>;

struct MergedWorkspaceLock {
  lock::SnapshotMap snapshot;
  std::map<std::string, std::vector<std::string>> project_schemas;  // names sorted
  std::map<std::string, lock::SnapshotMap> project_snapshots;
};

// The projects left out keep their lists and the records of their schemas,
// also under `force`. Of a name that several projects of the run hold, the
// merged snapshot keeps the record of the last project in name order.
// A previous lock without project lists (written by a single-project run)
// keeps every record unless `force` is set; otherwise the names that no
// project lists any more are dropped.
MergedWorkspaceLock MergeWorkspaceLock(const lock::LockFile* previous, const WorkspaceSnapshots& run, bool force);

// The lock to write and whether it is a new version: when the merged
// snapshot, the project lists and the projects' own records are those of the
// previous lock, the previous record with a new time of writing; otherwise
// the next version (version 1, a change "schema_added" per schema, without
// a previous lock), with the drivers of the connections the run used, the
// compound signatures and the audit-log settings.
struct WorkspaceLockToWrite {
  lock::LockFile lock;
  bool new_version = false;
};
WorkspaceLockToWrite BuildWorkspaceLock(std::optional<lock::LockFile> previous, MergedWorkspaceLock merged,
                                        std::map<std::string, std::string> connections,
                                        std::map<std::string, std::vector<std::string>> compound_types,
                                        lock::AuditLogSnapshot audit_log);

// The key type of the audit user as the merged snapshot records it: the
// `id` text of the model's options ("Uuid"), empty for the default key.
std::string AuditUserKeyType(const lock::SnapshotMap& snapshot, std::string_view model);

}  // namespace plivex::project
