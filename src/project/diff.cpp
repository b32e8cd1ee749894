#include "project/diff.h"

#include <system_error>
#include <thread>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "base/parallel.h"
#include "lock/change_detail.h"
#include "lock/lock_file.h"
#include "lock/package_lock.h"
#include "project/load.h"
#include "project/run_history.h"
#include "project/workspace.h"
#include "project/workspace_lock.h"

namespace plivex::project {

lock::DiffResult DiffProject(const lock::SnapshotMap* lock_snapshot, const lock::SnapshotMap* held_elsewhere,
                             const lock::SnapshotMap& current,
                             const schema::SchemaCollection& schemas,
                             const std::vector<config::ResolvedPackage>& packages, std::string_view default_connection,
                             bool verbose, Reporter& reporter, std::optional<lock::SnapshotMap>& absorbed,
                             std::span<const std::string> unchanged) {
  const lock::SnapshotMap* previous = lock_snapshot;
  if (!packages.empty()) {
    std::vector<lock::PackageLockInfo> package_locks = ReadPackageLocks(packages, schemas, verbose, reporter);
    if (!package_locks.empty()) {
      absorbed = lock::AbsorbPackageLocks(previous, package_locks);
      previous = &*absorbed;
    }
  }
  if (held_elsewhere != nullptr) {
    if (std::optional<lock::SnapshotMap> taken =
            lock::TakeBackTablesManagedElsewhere(previous, *held_elsewhere, current)) {
      absorbed = std::move(taken);
      previous = &*absorbed;
    }
  }
  if (previous != nullptr) {
    if (std::optional<lock::SnapshotMap> carried =
            lock::CarryTablesOfRenamedSchemas(*previous, current, default_connection, unchanged)) {
      absorbed = std::move(carried);
      previous = &*absorbed;
    }
  }
  // The configuration's default connection, so that a schema whose
  // connection went from unset to the default's explicit name is no move.
  return lock::DiffSnapshotsWithDefault(previous, current, &schemas, default_connection, unchanged);
}

namespace {

std::vector<DiffChange> ChangesOf(const lock::DiffResult& diff, const schema::SchemaCollection& schemas) {
  std::vector<DiffChange> changes;
  changes.reserve(diff.changes.size());
  for (const lock::SchemaChange& change : diff.changes) {
    auto schema = schemas.find(change.schema);
    const bool off = schema != schemas.end() && schema::SkipMigrations(schema->second.options);
    changes.push_back({.change = change, .migrations_off = off});
  }
  return changes;
}

// generate's line tells that it rewrites the lock; diff writes nothing.
void NoteRebuilt(const RunBase& base, Reporter& reporter) {
  if (base.notice.empty()) return;
  constexpr std::string_view kRewritten = ", and the lock is rewritten from them.";
  std::string line = base.notice;
  if (line.ends_with(kRewritten)) {
    line.replace(line.size() - kRewritten.size(), kRewritten.size(),
                 "; the changes are shown against them, and `plivex generate` rewrites the lock from them.");
  }
  reporter.Notice(line);
}

Result<DiffReport> DiffWorkspace(const config::PlivexConfig& config, Reporter& reporter, const Cancellation* cancel) {
  Result<RunBase> base = SettleWorkspaceRunBase(config.lock_file_path, lock::Read(config.lock_file_path));
  if (!base) return Fail(base.error());
  NoteRebuilt(*base, reporter);
  const std::optional<lock::LockFile>& lock = base->lock;
  const compound::Registry registry = NewRegistry(config);
  DiffReport report;
  Status compared = ForEachWorkspaceProject(
      config, reporter, cancel,
      [&](const std::string& name, const config::PlivexConfig&, const schema::SchemaCollection& schemas) {
        const WorkspaceProjectDiff diff = DiffWorkspaceProject(lock ? &*lock : nullptr, name, schemas, registry);
        report.projects.push_back({.project = name, .changes = ChangesOf(diff.diff, schemas)});
        return Status{};
      });
  if (!compared) return Fail(compared.error());
  return report;
}

}  // namespace

Result<DiffReport> Diff(const DiffOptions& options, Reporter& reporter) {
  const Cancellation* cancel = options.cancel;
  if (Status going = CheckCancelled(cancel); !going) return Fail(going.error());
  Result<config::PlivexConfig> config = LoadConfig(options.config_path);
  if (!config) return Fail(config.error());
  // A workspace's projects are made of its schema sets, each with its part
  // of the lock, not of the root's schemas directory.
  if (config->IsWorkspace()) return DiffWorkspace(*config, reporter, cancel);
  // The lock is read on a thread of its own while the schemas load and
  // their snapshot is built: the two share nothing, and reading a large lock
  // takes about as long as loading. Its result is looked at only where the
  // lock was read before, so the messages and their order stay the same.
  std::optional<Result<std::optional<lock::LockFile>>> read;
  const auto read_lock = [&read, &path = config->lock_file_path] { read.emplace(lock::Read(path)); };
  std::jthread reader;
  if (WorkerCount() > 1) {
    try {
      reader = std::jthread(read_lock);
    } catch (const std::system_error&) {
      // No thread to be had: read it in turn below.
    }
  }
  Result<ProjectSchemas> project = LoadSchemasWithPackages(*config, options.config_path, reporter);
  if (!project) return Fail(Error::Wrap("loading schemas", project.error()));

  const lock::SnapshotMap current = lock::BuildSnapshot(project->schemas);
  // From here on the schemas serve only the diff and the description of its
  // changes, which read far less than the whole model.
  lock::TrimForDiff(project->schemas);
  if (reader.joinable()) {
    reader.join();
  } else {
    read_lock();
  }
  // As generate settles it: the lock, or the state its run records come to
  // when the lock is not theirs (one side of a merge taken, or deleted).
  std::vector<std::string> unchanged;  // the whole lock is read
  Result<RunBase> base = SettleRunBase(config->lock_file_path, std::move(*read), unchanged);
  if (!base) return Fail(base.error());
  if (Status going = CheckCancelled(cancel); !going) return Fail(going.error());
  NoteRebuilt(*base, reporter);
  const std::optional<lock::LockFile>& lock = base->lock;

  std::optional<lock::SnapshotMap> absorbed;
  const lock::SnapshotMap held_elsewhere = lock ? lock::TablesManagedElsewhereIn(*lock) : lock::SnapshotMap();
  const lock::DiffResult diff =
      DiffProject(lock ? &lock->snapshot : nullptr, &held_elsewhere, current, project->schemas, project->packages,
                  config->default_connection, /*verbose=*/false, reporter, absorbed);
  return DiffReport{.changes = ChangesOf(diff, project->schemas), .projects = {}};
}

namespace {

// "(a, b)": the columns of an index or constraint as written.
std::string ColumnList(const std::vector<std::string>& names) { return fmt::format("({})", fmt::join(names, ", ")); }

// The kind of an index ("index", "unique index") and what tells it apart:
// "(email) named uniq_email".
struct IndexText {
  std::string kind = "index";
  std::string detail = {};
};
IndexText DescribeIndex(const lock::ChangeValue& value) {
  const std::optional<lock::IndexSnapshot> index = lock::IndexOf(value);
  if (!index) return {};
  IndexText text{.kind = index->unique.value_or(false) ? "unique index" : "index",
                 .detail = " " + ColumnList(index->columns)};
  if (!index->name.empty()) text.detail += " named " + index->name;
  return text;
}

// A primary key as its columns, "(none)" where none was written.
std::string KeyText(const lock::ChangeValue& value) {
  const std::vector<std::string> names = lock::NamesOf(value);
  return names.empty() ? "(none)" : ColumnList(names);
}

// A connection as written; the default one names none.
std::string ConnectionText(const lock::ChangeValue& value) {
  const std::string name = lock::TextOf(value);
  return name.empty() ? "(default)" : name;
}

}  // namespace

std::string DescribeChange(const DiffChange& entry) {
  const lock::SchemaChange& change = entry.change;
  const std::string_view suffix = entry.migrations_off ? " [migrations: false]" : "";
  const std::string& action = change.action;
  if (action == lock::kSchemaAdded) return fmt::format("+ Added schema: {}{}", change.schema, suffix);
  if (action == lock::kSchemaRemoved) return fmt::format("- Removed schema: {}", change.schema);
  if (action == lock::kSchemaRenamed) {
    return fmt::format("> Renamed schema: {} → {} (its table stays){}", lock::RenamedFrom(change), change.schema,
                       suffix);
  }
  if (action == lock::kSchemaManagedElsewhere) {
    return fmt::format("~ Managed elsewhere: {} (its table stays)", change.schema);
  }
  if (action == lock::kSchemaManagedHere) {
    return fmt::format("~ Managed here again: {} (its table stays){}", change.schema, suffix);
  }
  if (action == lock::kPropertyAdded) {
    return fmt::format("+ Added property: {}.{}{}", change.schema, change.property, suffix);
  }
  if (action == lock::kPropertyRemoved) {
    return fmt::format("- Removed property: {}.{}{}", change.schema, change.property, suffix);
  }
  if (action == lock::kPropertyModified) {
    return fmt::format("~ Modified property: {}.{}{}", change.schema, change.property, suffix);
  }
  if (action == lock::kPropertyRenamed) {
    return fmt::format("> Renamed property: {}.{} → {}{}", change.schema, lock::RenamedFrom(change), change.property,
                       suffix);
  }
  if (action == lock::kOptionChanged) return fmt::format("~ Options changed: {}{}", change.schema, suffix);
  if (action == lock::kIndexAdded || action == lock::kIndexRemoved) {
    const bool added = action == lock::kIndexAdded;
    const IndexText index = DescribeIndex(added ? change.to : change.from);
    return fmt::format("{} {} {}: {}{}{}", added ? "+" : "-", added ? "Added" : "Removed", index.kind, change.schema,
                       index.detail, suffix);
  }
  if (action == lock::kUniqueAdded) {
    return fmt::format("+ Added unique constraint: {} {}{}", change.schema, ColumnList(lock::NamesOf(change.to)),
                       suffix);
  }
  if (action == lock::kUniqueRemoved) {
    return fmt::format("- Removed unique constraint: {} {}{}", change.schema, ColumnList(lock::NamesOf(change.from)),
                       suffix);
  }
  if (action == lock::kPrimaryKeyChanged) {
    return fmt::format("~ Primary key changed: {} {} → {}{}", change.schema, KeyText(change.from), KeyText(change.to),
                       suffix);
  }
  if (action == lock::kConnectionMoved) {
    return fmt::format("~ Connection moved: {} {} → {}{}", change.schema, ConnectionText(change.from),
                       ConnectionText(change.to), suffix);
  }
  if (action == lock::kPolicyChanged) return fmt::format("~ Policies changed: {}{}", change.schema, suffix);
  if (action == lock::kInitial) return "+ Initial generation";
  // A kind this release does not know (a lock written by a later one).
  return fmt::format("? {}: {}", action, change.schema);
}

}  // namespace plivex::project
