#include <optional>
#include <string>
#include <system_error>
#include <thread>

#include <fmt/format.h>

#include "base/parallel.h"
#include "cli/commands.h"
#include "cli/root.h"
#include "lock/change_detail.h"
#include "lock/diff.h"
#include "lock/lock_file.h"
#include "lock/snapshot.h"
#include "project/load.h"
#include "project/reporter.h"

namespace plivex::cli {
namespace {

struct DiffOptions {
  bool exit_code = false;
};

void PrintChange(std::FILE* out, const lock::SchemaChange& change, const schema::SchemaCollection& schemas) {
  std::string suffix;
  if (auto schema = schemas.find(change.schema);
      schema != schemas.end() && schema::SkipMigrations(schema->second.options)) {
    suffix = " [migrations: false]";
  }
  const std::string& action = change.action;
  if (action == lock::kSchemaAdded) {
    fmt::print(out, "  + Added schema: {}{}\n", change.schema, suffix);
  } else if (action == lock::kSchemaRemoved) {
    fmt::print(out, "  - Removed schema: {}\n", change.schema);
  } else if (action == lock::kPropertyAdded) {
    fmt::print(out, "  + Added property: {}.{}{}\n", change.schema, change.property, suffix);
  } else if (action == lock::kPropertyRemoved) {
    fmt::print(out, "  - Removed property: {}.{}{}\n", change.schema, change.property, suffix);
  } else if (action == lock::kPropertyModified) {
    fmt::print(out, "  ~ Modified property: {}.{}{}\n", change.schema, change.property, suffix);
  } else if (action == lock::kPropertyRenamed) {
    fmt::print(out, "  > Renamed property: {}.{} → {}{}\n", change.schema, lock::RenamedFrom(change), change.property,
               suffix);
  } else if (action == lock::kOptionChanged) {
    fmt::print(out, "  ~ Options changed: {}{}\n", change.schema, suffix);
  } else {
    fmt::print(out, "  ? {}: {}\n", action, change.schema);
  }
}

Status RunDiff(const GlobalFlags& flags, bool exit_code, std::FILE* out) {
  Result<config::PlivexConfig> config = project::LoadConfig(flags.config);
  if (!config) return Fail(config.error());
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
  Result<project::ProjectSchemas> project = project::LoadSchemasWithPackages(*config, flags.config);
  if (!project) return Fail(Error::Wrap("loading schemas", project.error()));

  const lock::SnapshotMap current = lock::BuildSnapshot(project->schemas);
  // From here on the schemas serve only the diff and the listing of its
  // changes, which read far less than the whole model.
  lock::TrimForDiff(project->schemas);
  if (reader.joinable()) {
    reader.join();
  } else {
    read_lock();
  }
  Result<std::optional<lock::LockFile>>& lock = *read;
  if (!lock) return Fail(Error::Wrap("reading lock file", lock.error()));
  std::optional<lock::SnapshotMap> previous;
  if (*lock) previous = std::move((*lock)->snapshot);
  if (!project->packages.empty()) {
    project::StreamReporter reporter(out);
    std::vector<lock::PackageLockInfo> package_locks =
        project::ReadPackageLocks(project->packages, project->schemas, /*verbose=*/false, reporter);
    if (!package_locks.empty()) previous = lock::AbsorbPackageLocks(previous ? &*previous : nullptr, package_locks);
  }
  // The configuration's default connection, as `generate` uses, so that the
  // two never disagree about a schema whose connection went from unset to
  // the default's explicit name.
  const lock::DiffResult diff = lock::DiffSnapshotsWithDefault(previous ? &*previous : nullptr, current,
                                                               &project->schemas, config->default_connection);
  if (!diff.HasChanges()) {
    fmt::print(out, "No changes detected.\n");
    return {};
  }
  fmt::print(out, "Found {} change(s):\n\n", diff.changes.size());
  for (const lock::SchemaChange& change : diff.changes) PrintChange(out, change, project->schemas);
  if (exit_code) return Fail(ChangesPendingError());
  return {};
}

}  // namespace

std::unique_ptr<Command> NewDiffCmd(GlobalFlags& flags) {
  auto cmd = std::make_unique<Command>("diff", "Show schema changes since last generation",
                                       "Compares current schemas against the lock file to show pending changes");
  auto options = std::make_shared<DiffOptions>();
  cmd->Flags().Bool(&options->exit_code, "exit-code", '\0', false,
                    "Exit with code 1 if changes are pending (like git diff --exit-code)");
  cmd->set_action(
      [options, &flags](const Invocation& inv) -> Status { return RunDiff(flags, options->exit_code, inv.out); });
  return cmd;
}

}  // namespace plivex::cli
