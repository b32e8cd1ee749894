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

#include "base/error.h"
#include "lock/lock_file.h"
#include "lock/run_records.h"
#include "lock/snapshot.h"
#include "project/run_history.h"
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
// previous lock, the previous record as it was; otherwise the next version
// (version 1, a change "schema_added" per schema, without a previous lock),
// with the drivers of the connections the run used, the compound signatures
// and the audit-log settings. A previous lock `rebuilt` from the run records
// is not the one on disk: it always gives the next version.
struct WorkspaceLockToWrite {
  lock::LockFile lock;
  bool new_version = false;
  // The previous lock, given back when the next version replaces it: the
  // run's record is what changed between the two.
  std::optional<lock::LockFile> previous = {};
};
WorkspaceLockToWrite BuildWorkspaceLock(std::optional<lock::LockFile> previous, bool rebuilt,
                                        MergedWorkspaceLock merged, std::map<std::string, std::string> connections,
                                        std::map<std::string, std::vector<std::string>> compound_types,
                                        lock::AuditLogSnapshot audit_log);

// The run records of a workspace (lock/run_records.h) make one history for
// its one lock, as a single project's do, so that two branches' runs of one
// project or of two merge alike. Their state is what the lock holds for
// each project: each schema of its list as it last generated it, under
// "<project>/<schema>" (a project's name holds no '/'), so that a change of
// one project is never taken for another's. A record of the lock's snapshot
// that no project lists (a lock written by a single project, which counts
// for every project) stands under its own name.
lock::SnapshotMap WorkspaceRecordState(const lock::LockFile& lock);

// The lock whose `snapshot` is such a state (rebuilt from the records) in
// the lock's own form: the project lists, the merged snapshot (of a schema
// that several projects list, the record of the last of them in name
// order) and each project's records that differ from it. Each project's
// previous state (PreviousProjectSnapshot) is then what the state says.
void TakeWorkspaceRecordState(lock::LockFile& lock);

// What a workspace run or `diff` compares against, as SettleRunBase settles
// it for a single project (the lock, or the state its run records come to),
// in the lock's own form.
Result<RunBase> SettleWorkspaceRunBase(std::string_view lock_path, Result<std::optional<lock::LockFile>> read);

// A workspace lock's start record (lock::StartRecordOf) with its state.
lock::RunRecord WorkspaceStartRecordOf(const lock::LockFile& lock);

// Notes in `record` what a run changed: the entries of `after`'s state that
// `before` (the state of the lock it started from) lacks or holds otherwise,
// and the names of `before` that `after` lacks.
void NoteWorkspaceRunChanges(const lock::SnapshotMap& before, const lock::LockFile& after, lock::RunRecord& record);

// The key type of the audit user as the merged snapshot records it: the
// `id` text of the model's options ("Uuid"), empty for the default key.
std::string AuditUserKeyType(const lock::SnapshotMap& snapshot, std::string_view model);

}  // namespace plivex::project
