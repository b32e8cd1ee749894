/*
 * Keeps one lock for several projects that may share schemas but do not always run together.
 * MergeWorkspaceLock joins the snapshots of a run with what the previous lock holds for the
 * projects left out, and BuildWorkspaceLock decides whether the result is a new version.
 * PreviousProjectSnapshot reads the same data back as one project's starting point for its diff.
 * For the run records, the lock is flattened into a state keyed by project and schema, and
 * TakeWorkspaceRecordState turns such a state back into the lock's own form.
 */
#include "project/workspace_lock.h"

#include <algorithm>
#include <set>
#include <utility>

#include "lock/diff.h"

namespace plivex::project {
namespace {

// The record a project last generated for `name`: its own, else the merged
// one; null when the lock has neither.
const lock::SchemaSnapshot* LastGenerated(const lock::LockFile& lock, std::string_view project,
                                          const std::string& name) {
  // A project's own record goes before the merged one, because it is kept only where the two
  // differ. The returned pointer leads into `lock` and is good only while that record stays in
  // place.
  if (auto own = lock.workspace_project_snapshots.find(std::string(project));
      own != lock.workspace_project_snapshots.end()) {
    if (auto record = own->second.find(name); record != own->second.end()) return &record->second;
  }
  auto merged = lock.snapshot.find(name);
  return merged == lock.snapshot.end() ? nullptr : &merged->second;
}

// Two project-list maps are equal when they name the same projects, each
// with the same names in any order.
bool SameProjectLists(const std::map<std::string, std::vector<std::string>>& a,
                      const std::map<std::string, std::vector<std::string>>& b) {
  // With equal counts, finding each project of `a` in `b` is enough to show that `b` has no
  // others.
  if (a.size() != b.size()) return false;
  for (const auto& [project, names] : a) {
    auto other = b.find(project);
    if (other == b.end() || other->second.size() != names.size()) return false;
    // Equal sizes and a one-way search suffice for lists without repeated names, such as those a
    // run takes from its map keys.
    const std::set<std::string> set(names.begin(), names.end());
    if (!std::ranges::all_of(other->second, [&](const std::string& name) { return set.contains(name); })) {
      return false;
    }
  }
  return true;
}

}  // namespace

lock::SnapshotMap PreviousProjectSnapshot(const lock::LockFile* lock, std::string_view project,
                                          const schema::SchemaCollection& schemas) {
  lock::SnapshotMap previous;
  if (lock == nullptr) return previous;
  const auto take = [&](const std::string& name) {
    if (previous.contains(name)) return;
    // A listed name without a record is left out, so the diff sees it as added.
    if (const lock::SchemaSnapshot* record = LastGenerated(*lock, project, name)) previous.emplace(name, *record);
  };
  // A lock written by a single project knows no projects: what it
  // generated counts for every project that loads it.
  if (lock->workspace_project_schemas.empty()) {
    for (const auto& [name, schema] : schemas) take(name);
    return previous;
  }
  if (auto listed = lock->workspace_project_schemas.find(std::string(project));
      listed != lock->workspace_project_schemas.end()) {
    // Going by the list rather than by `schemas` keeps the record of a schema whose definition is
    // gone, so that the diff can see its removal. A project with no list yet gets an empty
    // snapshot.
    for (const std::string& name : listed->second) take(name);
  }
  return previous;
}

// Projects a and b share "users", the lock holds R1, and only a runs, giving R2. The merged record
// starts as R1, carried over for b, and becomes R2 from the run. R1 differs from it, so it is kept
// as b's own record, while a needs none.
MergedWorkspaceLock MergeWorkspaceLock(const lock::LockFile* previous, const WorkspaceSnapshots& run, bool force) {
  MergedWorkspaceLock merged;
  const bool has_lists = previous != nullptr && !previous->workspace_project_schemas.empty();
  if (has_lists) {
    for (const auto& [project, names] : previous->workspace_project_schemas) {
      if (run.contains(project)) continue;
      merged.project_schemas[project] = names;
      for (const std::string& name : names) {
        if (auto record = previous->snapshot.find(name); record != previous->snapshot.end()) {
          merged.snapshot.insert_or_assign(name, record->second);
        }
      }
    }
  } else if (previous != nullptr && !force) {
    merged.snapshot = previous->snapshot;
  }
  for (const auto& [project, snapshot] : run) {
    // The entry is made even for an empty snapshot, so a project that ran without schemas is still
    // listed.
    std::vector<std::string>& names = merged.project_schemas[project];
    names.clear();
    for (const auto& [name, record] : snapshot) names.push_back(name);
  }
  // The run's records go in after the carried ones, so that they replace older records of the same
  // names.
  for (const auto& [project, snapshot] : run) {
    for (const auto& [name, record] : snapshot) merged.snapshot.insert_or_assign(name, record);
  }
  if (has_lists || previous == nullptr || force) {
    std::set<std::string> listed;
    for (const auto& [project, names] : merged.project_schemas) listed.insert(names.begin(), names.end());
    std::erase_if(merged.snapshot, [&](const auto& entry) { return !listed.contains(entry.first); });
  }

  // What each project last generated, where the merged record says otherwise.
  const auto keep_if_different = [&](const std::string& project, const std::string& name,
                                     const lock::SchemaSnapshot& record) {
    // The merged snapshot must be final before this comparison, or a record could be judged
    // against one that is replaced later.
    auto in_merged = merged.snapshot.find(name);
    if (in_merged == merged.snapshot.end() || in_merged->second != record) {
      merged.project_snapshots[project].insert_or_assign(name, record);
    }
  };
  for (const auto& [project, names] : merged.project_schemas) {
    if (auto ran = run.find(project); ran != run.end()) {
      for (const auto& [name, record] : ran->second) keep_if_different(project, name, record);
      continue;
    }
    for (const std::string& name : names) {
      // `previous` is not null here: a project outside the run can have come only from the lists
      // of the previous lock.
      if (const lock::SchemaSnapshot* record = LastGenerated(*previous, project, name)) {
        keep_if_different(project, name, *record);
      }
    }
  }
  return merged;
}

WorkspaceLockToWrite BuildWorkspaceLock(std::optional<lock::LockFile> previous, bool rebuilt,
                                        MergedWorkspaceLock merged, std::map<std::string, std::string> connections,
                                        std::map<std::string, std::vector<std::string>> compound_types,
                                        lock::AuditLogSnapshot audit_log) {
  lock::DiffResult diff =
      lock::DiffSnapshots(previous ? &previous->snapshot : nullptr, merged.snapshot, nullptr);
  // A change in the connections, the compound types or the audit-log settings alone does not make
  // a new version, since only the snapshot, lists and own records are compared.
  if (previous && !rebuilt && !diff.HasChanges() && SameProjectLists(merged.project_schemas, previous->workspace_project_schemas) &&
      merged.project_snapshots == previous->workspace_project_snapshots) {
    // The record stays as it was, time of writing and the order of each
    // project's list included, so that a run that changed nothing leaves
    // the lock byte for byte as a single project's run does.
    return {.lock = std::move(*previous), .new_version = false};
  }
  std::vector<lock::SchemaChange> changes = std::move(diff.changes);
  // A first lock without schemas still gets one entry, so its list of changes is not empty.
  if (!previous && changes.empty()) changes.push_back({.action = std::string(lock::kInitial)});
  // `previous` is only lent to the update; it is moved into the result at the end, once nothing
  // reads it any more.
  lock::LockFile next =
      previous ? lock::UpdateLockFile(&*previous, std::move(connections), std::move(merged.snapshot), std::move(changes))
               : lock::NewLockFile(std::move(connections), std::move(merged.snapshot), std::move(changes));
  next.workspace_project_schemas = std::move(merged.project_schemas);
  next.workspace_project_snapshots = std::move(merged.project_snapshots);
  next.compound_types = std::move(compound_types);
  next.audit_log = std::move(audit_log);
  return {.lock = std::move(next), .new_version = true, .previous = std::move(previous)};
}

namespace {

constexpr char kProjectSeparator = '/';

// Project "shop" and schema "users" give "shop/users". The key is split again at the first
// separator, so a schema name may hold a '/', but a project name may not.
std::string StateKey(std::string_view project, std::string_view schema) {
  std::string key(project);
  key += kProjectSeparator;
  key += schema;
  return key;
}

}  // namespace

lock::SnapshotMap WorkspaceRecordState(const lock::LockFile& lock) {
  lock::SnapshotMap state;
  // These are views of names inside `lock`, which outlives the set.
  std::set<std::string_view> listed;
  for (const auto& [project, names] : lock.workspace_project_schemas) {
    for (const std::string& name : names) {
      listed.insert(name);
      if (const lock::SchemaSnapshot* record = LastGenerated(lock, project, name)) {
        state.emplace(StateKey(project, name), *record);
      }
    }
  }
  for (const auto& [name, record] : lock.snapshot) {
    if (!listed.contains(name)) state.emplace(name, record);
  }
  return state;
}

// The reverse of WorkspaceRecordState. A state with a/users = R1 and b/users = R2 gives both
// projects the list "users", the merged record R2 from b, and R1 as a's own record.
void TakeWorkspaceRecordState(lock::LockFile& lock) {
  lock::SnapshotMap state = std::move(lock.snapshot);
  lock.snapshot.clear();
  lock.workspace_project_schemas.clear();
  lock.workspace_project_snapshots.clear();
  std::map<std::string, lock::SnapshotMap> projects;
  lock::SnapshotMap unlisted;
  while (!state.empty()) {
    // Taking the node out of the map lets its key be changed and its record be passed on without a
    // copy.
    auto entry = state.extract(state.begin());
    const std::size_t separator = entry.key().find(kProjectSeparator);
    if (separator == std::string::npos) {
      unlisted.insert(std::move(entry));
      continue;
    }
    // The project's name has to be taken before the next line cuts it off the key.
    std::string project = entry.key().substr(0, separator);
    entry.key() = entry.key().substr(separator + 1);
    projects[project].insert(std::move(entry));
  }
  // In name order, so that the last project listing a schema gives the
  // merged record.
  for (const auto& [project, records] : projects) {
    std::vector<std::string>& names = lock.workspace_project_schemas[project];
    for (const auto& [name, record] : records) {
      names.push_back(name);
      lock.snapshot.insert_or_assign(name, record);
    }
  }
  // This needs a second pass, because the merged record of a schema is settled only when the last
  // project has been seen. The records can be moved now, since the first pass copied them into the
  // snapshot.
  for (auto& [project, records] : projects) {
    for (auto& [name, record] : records) {
      if (lock.snapshot.at(name) != record) lock.workspace_project_snapshots[project].emplace(name, std::move(record));
    }
  }
  // What a single project's lock recorded, which no project lists.
  lock.snapshot.merge(unlisted);
}

Result<RunBase> SettleWorkspaceRunBase(std::string_view lock_path, Result<std::optional<lock::LockFile>> read) {
  std::vector<std::string> unchanged;  // the whole lock is read
  Result<RunBase> base = SettleRunBase(lock_path, std::move(read), unchanged);
  // A rebuilt lock holds "<project>/<schema>" keys in its snapshot, so it must be converted before
  // other code looks schemas up by name. A lock that was read as it stands already has the right
  // form.
  if (base && base->rebuilt) TakeWorkspaceRecordState(*base->lock);
  return base;
}

lock::RunRecord WorkspaceStartRecordOf(const lock::LockFile& lock) {
  lock::RunRecord start = lock::StartRecordOf(lock);
  // The state replaces the schemas that StartRecordOf filled in, so that the start record uses the
  // same keys as the changes noted by later runs.
  start.schemas = WorkspaceRecordState(lock);
  return start;
}

// `before` must come from WorkspaceRecordState, so that the keys match. If a and b both held users
// as R1 and a run of a gives R2, only a/users is noted.
void NoteWorkspaceRunChanges(const lock::SnapshotMap& before, const lock::LockFile& after, lock::RunRecord& record) {
  lock::SnapshotMap state = WorkspaceRecordState(after);
  // Removed names are looked for first, because the loop below empties `state`.
  for (const auto& [key, snapshot] : before) {
    if (!state.contains(key)) record.removed.push_back(key);
  }
  while (!state.empty()) {
    auto entry = state.extract(state.begin());
    auto was = before.find(entry.key());
    if (was == before.end() || was->second != entry.mapped()) record.schemas.insert(std::move(entry));
  }
}

std::string AuditUserKeyType(const lock::SnapshotMap& snapshot, std::string_view model) {
  if (model.empty()) return "";
  auto record = snapshot.find(std::string(model));
  if (record == snapshot.end() || !record->second.options) return "";
  const yaml::Value& id = record->second.options->id;
  // An `id` that is not text counts as the default key, just like a model that the snapshot lacks.
  return id.is_string() ? id.as_string() : "";
}

}  // namespace plivex::project
