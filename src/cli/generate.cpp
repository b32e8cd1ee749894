#include "cli/generate.h"

#include <algorithm>
#include <array>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "base/format.h"
#include "base/fs.h"
#include "base/path.h"
#include "cli/commands.h"
#include "cli/diff_adjust.h"
#include "cli/generate_lock.h"
#include "cli/migration_output.h"
#include "cli/prisma_targets.h"
#include "cli/project.h"
#include "lock/diff.h"
#include "lock/lock_file.h"
#include "lock/package_lock.h"
#include "lock/snapshot.h"
#include "project/codegen_bridge.h"
#include "project/namespace_repair.h"
#include "project/schemas_json.h"
#include "schema/loader.h"
#include "schema/pivot_files.h"
#include "validation/validate.h"

namespace plivex::cli {
namespace {

using SchemaGroups = std::map<std::string, schema::SchemaCollection>;

// Stages of the pipeline that later parts of this program provide. A run that
// would need one stops with this error before it writes anything, rather than
// ending in success without the outputs the configuration asks for.
// `what` names the stage with its verb: "workspace mode is".
Error NotAvailableYet(std::string_view what) { return Error(fmt::format("{} not available yet", what)); }

// One run of the single-project pipeline. The members are the values that
// live for the run; each method is one step of the road, in order.
class GenerateRun {
 public:
  GenerateRun(const GlobalFlags& flags, std::FILE* out) : flags_(flags), generate_(flags.generate), out_(out) {}

  Status Run();

 private:
  Status Load();
  Status LoadSchemas(std::string_view failure_context);
  Status CheckConnectionFlag() const;
  Status SyncPivotFiles();
  Status ReadLockAndDiff();
  // True when the run ends here (a passed check or nothing to do).
  Result<bool> CheckModeOrNothingToDo();
  Status CheckUnbuiltStages() const;
  Status CheckAudit() const;
  std::vector<std::string> ConnectionsToVisit() const;
  Status GenerateConnections();
  Status WriteSchemasJSON();
  Status RunCodegen();
  Status WriteLock();

  std::string UserPkType() const;
  bool LockAuditLog() const { return lock_ && lock_->audit_log && lock_->audit_log->enabled; }
  bool ConfigAuditLog() const { return config::HasAuditLog(config_.audit); }
  lock::SnapshotMap PreviousSnapshotsOf(std::string_view connection) const;

  const GlobalFlags& flags_;
  GenerateFlags generate_;  // a copy: a reset sets `force` for this run
  std::FILE* out_;

  config::PlivexConfig config_;
  bool verbose_ = false;
  std::vector<config::ResolvedPackage> packages_;
  schema::SchemaCollection schemas_;
  compound::Registry registry_;
  SchemaGroups groups_;
  lock::SnapshotMap current_;
  std::optional<lock::LockFile> lock_;
  std::optional<lock::SnapshotMap> previous_;  // the lock's snapshot with the package locks merged in
  lock::DiffResult diff_;
  int file_count_ = 0;
  CreateTimestamps create_timestamps_;
};

Status GenerateRun::Run() {
  Result<config::PlivexConfig> config = LoadConfig(flags_.config);
  if (!config) return Fail(config.error());
  config_ = std::move(*config);
  verbose_ = flags_.verbose || config_.verbose;

  Result<GenerateLock> generate_lock = AcquireGenerateLock(config_.lock_file_path);
  if (!generate_lock) return Fail(generate_lock.error());

  if (config_.IsWorkspace()) return Fail(NotAvailableYet("workspace mode is"));

  if (generate_.reset) {
    generate_.force = true;
    // The reset wipes outputs that only a complete run restores.
    if (Status ready = CheckUnbuiltStages(); !ready) return ready;
    if (Status reset = RunReset(config_, verbose_, out_); !reset) return Fail(Error::Wrap("reset", reset.error()));
  }
  if (Status loaded = Load(); !loaded) return loaded;
  if (Status synced = SyncPivotFiles(); !synced) return synced;
  if (Status valid = ValidateSchemaGroups(groups_, config_, registry_, out_); !valid) return valid;
  if (verbose_) fmt::print(out_, "Loaded {} schemas\n", schemas_.size());
  if (Status diffed = ReadLockAndDiff(); !diffed) return diffed;

  Result<bool> done = CheckModeOrNothingToDo();
  if (!done) return Fail(done.error());
  if (*done) return {};

  if (Status audit = CheckAudit(); !audit) return audit;
  if (Status ready = CheckUnbuiltStages(); !ready) return ready;
  if (Status generated = GenerateConnections(); !generated) return generated;
  if (Status written = WriteSchemasJSON(); !written) return written;
  if (Status ran = RunCodegen(); !ran) return ran;
  if (generate_.cleanup_legacy) project::CleanUpLegacy(schemas_, out_);

  // The Go targets and the editor and AI files come here, the Prisma targets
  // between the Go targets and the editor files. Runs that need the Go
  // targets were stopped by CheckUnbuiltStages; the editor and AI files,
  // which every run writes, are announced as skipped.
  if (!generate_.migrations_only) {
    Result<int> prisma = RunPrismaTargets(config_, schemas_, out_);
    if (!prisma) return Fail(prisma.error());
    file_count_ += *prisma;
  }
  fmt::print(out_, "Editor and AI rules files: skipped, not available yet\n");

  return WriteLock();
}

Status GenerateRun::Load() {
  if (verbose_) fmt::print(out_, "Loading schemas...\n");
  Result<std::vector<config::ResolvedPackage>> packages = config_.ResolvePackages(Dir(flags_.config));
  if (!packages) return Fail(Error::Wrap("resolving packages", packages.error()));
  packages_ = std::move(*packages);
  if (Status loaded = LoadSchemas("loading schemas"); !loaded) return loaded;
  registry_ = NewRegistry(config_);
  if (Status known = CheckConnectionFlag(); !known) return known;
  groups_ = GroupByConnection(schemas_, config_.default_connection);
  return {};
}

Status GenerateRun::LoadSchemas(std::string_view failure_context) {
  Result<schema::SchemaCollection> schemas = schema::LoadAllSchemas(config_.schemas_dir, PackageSources(packages_));
  if (!schemas) return Fail(Error::Wrap(failure_context, schemas.error()));
  schemas_ = std::move(*schemas);
  return {};
}

Status GenerateRun::CheckConnectionFlag() const {
  const std::string& name = generate_.connection;
  if (name.empty() || config_.connections.contains(name)) return {};
  return Fail(fmt::format("unknown connection {} (available: {})", Quote(name), FormatList(config_.ConnectionNames())));
}

Status GenerateRun::SyncPivotFiles() {
  schema::PivotFileChanges removed = schema::RemoveOrphanAutoPivots(schemas_);
  for (const std::string& path : removed.paths) fmt::print(out_, "Removed orphan pivot schema: {}\n", path);
  if (removed.error) return Fail(Error::Wrap("removing orphan pivot YAMLs", *removed.error));

  schema::PivotFileChanges created = schema::EnsurePivotYAMLs(schemas_);
  for (const std::string& path : created.paths) fmt::print(out_, "Created pivot schema: {}\n", path);
  if (created.error) return Fail(Error::Wrap("auto-creating pivot YAMLs", *created.error));

  if (removed.paths.empty() && created.paths.empty()) return {};
  if (Status loaded = LoadSchemas("reloading schemas after pivot auto-create"); !loaded) return loaded;
  groups_ = GroupByConnection(schemas_, config_.default_connection);
  return {};
}

Status GenerateRun::ReadLockAndDiff() {
  current_ = lock::BuildSnapshot(schemas_);
  Result<std::optional<lock::LockFile>> read = lock::Read(config_.lock_file_path);
  if (!read) return Fail(Error::Wrap("reading lock file", read.error()));
  lock_ = std::move(*read);
  if (lock_) previous_ = lock_->snapshot;

  if (!packages_.empty()) {
    std::vector<lock::PackageLockInfo> package_locks = ReadPackageLocks(packages_, schemas_, verbose_, out_);
    if (!package_locks.empty()) {
      previous_ = lock::AbsorbPackageLocks(previous_ ? &*previous_ : nullptr, package_locks);
    }
  }
  diff_ = lock::DiffSnapshotsWithDefault(previous_ ? &*previous_ : nullptr, current_, &schemas_,
                                         config_.default_connection);
  const CompoundSignatures previous_signatures = lock_ ? lock_->compound_types : CompoundSignatures();
  CascadeCompoundChanges(&diff_, schemas_, &registry_, previous_signatures);
  return {};
}

Result<bool> GenerateRun::CheckModeOrNothingToDo() {
  const bool audit_log_changed = ConfigAuditLog() != LockAuditLog();
  if (generate_.check) {
    // A changed audit-log switch also makes `generate` write files (the
    // audits table), so it fails the check like a schema change.
    if (!diff_.HasChanges() && !audit_log_changed) {
      fmt::print(out_, "Check passed: all generated files are up to date.\n");
      return true;
    }
    fmt::print(out_, "Check failed: schema changes detected but not yet generated.\n");
    fmt::print(out_, "  Added:    {} schema(s)\n", diff_.added_schemas.size());
    fmt::print(out_, "  Modified: {} schema(s)\n", diff_.modified_schemas.size());
    fmt::print(out_, "  Removed:  {} schema(s)\n", diff_.removed_schemas.size());
    if (audit_log_changed) {
      fmt::print(out_, "  Audit log: {} in the configuration, {} in the lock\n", ConfigAuditLog() ? "on" : "off",
                 LockAuditLog() ? "on" : "off");
    }
    fmt::print(out_, "\nRun 'plivex generate' to apply changes.\n");
    return Fail("check failed: pending schema changes");
  }
  if (diff_.HasChanges() || generate_.force || audit_log_changed) return false;
  fmt::print(out_, "No changes detected. Use --force to regenerate all migrations.\n");
  return true;
}

// Called before the first write, and before a reset wipes anything.
Status GenerateRun::CheckUnbuiltStages() const {
  if (!generate_.migrations_only) {
    // A target that would write outside the project stops the run before
    // anything is written.
    if (config_.HasCodegen()) {
      if (Status checked = project::CheckCodegenTargets(config_, Dir(flags_.config)); !checked) return checked;
    }
    if (config_.codegen) {
      for (const config::CodegenGoTarget& target : config_.codegen->go) {
        if (target.IsEnabled()) return Fail(NotAvailableYet(fmt::format("Go target {} is", Quote(target.name))));
      }
    }
  }
  for (const std::string& name : ConnectionsToVisit()) {
    auto connection = config_.connections.find(name);
    if (connection == config_.connections.end()) continue;
    for (const config::MigrationConfig& entry : connection->second.migrations) {
      if (entry.type == "sql") {
        return Fail(NotAvailableYet(fmt::format("SQL migrations (connection {}, path {}) are", Quote(name),
                                                Quote(entry.path))));
      }
    }
  }
  return {};
}

Status GenerateRun::CheckAudit() const {
  if (!config_.audit) return {};
  const config::AuditConfig& audit = *config_.audit;
  std::vector<validation::ValidationError> findings = validation::ValidateAuditConfig(audit.model, schemas_);
  for (validation::ValidationError& finding :
       validation::ValidateAuditLogConfig(audit.model, audit.HasAuditLog(), audit.log_retention, schemas_)) {
    if (std::ranges::find(findings, finding) == findings.end()) findings.push_back(std::move(finding));
  }
  for (const validation::ValidationError& finding : findings) fmt::print(out_, "  {}\n", finding.String());
  if (!findings.empty()) return Fail("fix audit config errors before generating");
  return {};
}

std::vector<std::string> GenerateRun::ConnectionsToVisit() const {
  if (!generate_.connection.empty()) return {generate_.connection};
  return config_.ConnectionNames();
}

std::string GenerateRun::UserPkType() const {
  if (!config_.audit || config_.audit->model.empty()) return "";
  auto model = schemas_.find(config_.audit->model);
  if (model == schemas_.end()) return "";
  return schema::GetIdType(model->second.options);
}

lock::SnapshotMap GenerateRun::PreviousSnapshotsOf(std::string_view connection) const {
  lock::SnapshotMap snapshots;
  if (!previous_) return snapshots;
  for (const auto& [name, snapshot] : *previous_) {
    const std::string& on = snapshot.connection.empty() ? config_.default_connection : snapshot.connection;
    if (on == connection) snapshots.emplace(name, snapshot);
  }
  return snapshots;
}

Status GenerateRun::GenerateConnections() {
  // A connection that only lost schemas to a move still has to drop them.
  for (const lock::SchemaChange& change : diff_.changes) {
    if (change.action != lock::kConnectionMoved) continue;
    std::string from = ChangeText(change.from);
    groups_.try_emplace(from.empty() ? config_.default_connection : from);
  }

  const std::optional<CreateTimestamps> reuse =
      generate_.force && lock_ && !lock_->migration_timestamps.empty()
          ? std::optional<CreateTimestamps>(lock_->migration_timestamps)
          : std::nullopt;
  const std::string user_pk_type = UserPkType();

  for (const std::string& name : ConnectionsToVisit()) {
    auto connection = config_.connections.find(name);
    auto group = groups_.find(name);
    if (connection == config_.connections.end() || group == groups_.end()) continue;
    if (verbose_) fmt::print(out_, "Generating for connection {} ({})...\n", Quote(name), connection->second.driver);

    const std::optional<lock::DiffResult> diff = AdjustDiffForConnectionMovesWithDefault(
        &diff_, previous_ ? &*previous_ : nullptr, name, config_.default_connection);
    const ConnectionGenerateOptions options{
        .connection = &connection->second,
        .schemas = &group->second,
        .registry = &registry_,
        .diff = diff ? &*diff : nullptr,
        .existing_timestamps = reuse ? &*reuse : nullptr,
        .user_pk_type = user_pk_type,
        .package_mode = config_.IsPackageMode(),
        .files_enabled = config_.file.has_value(),
        .enforce_language_fk = config_.locale && config_.locale->enforce_language_fk,
        .prev_snapshots = PreviousSnapshotsOf(name),
        .audit_log = ConfigAuditLog(),
        .prev_audit_log = LockAuditLog(),
        .lock_version = lock_ ? lock_->version : 0,
        .force = generate_.force,
        .verbose = flags_.verbose,
    };
    Result<ConnectionOutput> output = GenerateConnectionMigrations(options, name, out_);
    if (!output) return Fail(output.error());
    file_count_ += output->files_written;
    for (auto& [table, timestamp] : output->create_timestamps) create_timestamps_[table] = timestamp;
  }
  return {};
}

Status GenerateRun::WriteSchemasJSON() {
  Status written =
      project::WriteSchemasJSON(config_.SchemasJSONPath(), schemas_, config_, registry_, packages_, out_);
  if (!written) return Fail(Error::Wrap("generating schemas.json", written.error()));
  ++file_count_;
  return {};
}

// The external Node tool for the TypeScript and Laravel targets, then the
// namespace repair of the editable files it leaves behind.
Status GenerateRun::RunCodegen() {
  if (generate_.migrations_only || !config_.HasCodegen()) return {};
  const project::CodegenRun run{
      .config_path = flags_.config,
      .config = &config_,
      .schemas = &schemas_,
      .registry = &registry_,
      .packages = packages_,
      .force = generate_.force,
      .verbose = verbose_,
  };
  if (Status ran = project::RunCodegenForTargets(run, out_); !ran) return Fail(Error::Wrap("running codegen", ran.error()));
  project::RepairAfterCodegen(config_, schemas_, out_);
  return {};
}

Status GenerateRun::WriteLock() {
  CreateTimestamps stored = lock_ ? lock_->migration_timestamps : CreateTimestamps();
  for (const auto& [table, timestamp] : create_timestamps_) stored[table] = timestamp;
  const CompoundSignatures signatures = CurrentCompoundSignatures(&registry_);
  const lock::AuditLogSnapshot audit_log = BuildAuditLogSnapshot(&config_, UserPkType());

  std::vector<lock::SchemaChange> changes;
  if (generate_.force && lock_) {
    lock::DiffResult fresh =
        lock::DiffSnapshotsWithDefault(&lock_->snapshot, current_, &schemas_, config_.default_connection);
    if (!fresh.HasChanges()) {
      // Nothing new: the lock keeps its version and history. The signatures
      // and audit settings are still brought up to date, or the next plain
      // run would add the same columns or tables again.
      lock::LockFile kept = *lock_;
      kept.migration_timestamps = std::move(stored);
      kept.compound_types = signatures;
      kept.audit_log = audit_log;
      if (Status written = lock::Write(config_.lock_file_path, kept); !written) {
        return Fail(Error::Wrap("writing lock file", written.error()));
      }
      fmt::print(out_, "Generated {} file(s). Lock file unchanged (v{}).\n", file_count_, kept.version);
      return {};
    }
    changes = std::move(fresh.changes);
  } else if (!lock_) {
    changes.push_back({.action = std::string(lock::kInitial)});
  } else {
    changes = diff_.changes;
  }

  lock::LockFile next = lock_ ? lock::UpdateLockFile(&*lock_, config_.ConnectionDrivers(), current_, std::move(changes))
                              : lock::NewLockFile(config_.ConnectionDrivers(), current_, std::move(changes));
  next.migration_timestamps = std::move(stored);
  next.compound_types = signatures;
  next.audit_log = audit_log;
  if (Status written = lock::Write(config_.lock_file_path, next); !written) {
    return Fail(Error::Wrap("writing lock file", written.error()));
  }
  if (Status written = lock::WriteVersion(config_.lock_file_path, next); !written) {
    return Fail(Error::Wrap("writing version snapshot", written.error()));
  }
  fmt::print(out_, "Generated {} file(s). Lock file updated (v{}).\n", file_count_, next.version);
  return {};
}

}  // namespace

Status RunGenerate(const GlobalFlags& flags, std::FILE* out) { return GenerateRun(flags, out).Run(); }

Status RunReset(const config::PlivexConfig& config, bool verbose, std::FILE* out) {
  const std::string& lock_path = config.lock_file_path;
  if (Status removed = Remove(lock_path); !removed && !removed.error().Is(ErrorKind::kNotFound)) {
    return Fail(Error::Wrap("removing lock file", removed.error()));
  }
  if (verbose) fmt::print(out, "  Removed {}\n", lock_path);

  const std::string versions = Join({Dir(lock_path), "versions"});
  if (Status removed = RemoveAll(versions); !removed) return Fail(Error::Wrap("removing versions", removed.error()));
  if (verbose) fmt::print(out, "  Removed {}/\n", versions);

  for (const std::string& name : config.ConnectionNames()) {
    for (const config::MigrationConfig& entry : config.connections.at(name).migrations) {
      if (Status removed = RemoveAll(entry.path); !removed) {
        return Fail(Error::Wrap(fmt::format("removing {}", entry.path), removed.error()));
      }
      if (verbose) fmt::print(out, "  Removed {}/\n", entry.path);
    }
  }

  const std::string schemas_json = config.SchemasJSONPath();
  if (Status removed = Remove(schemas_json); !removed && !removed.error().Is(ErrorKind::kNotFound)) {
    return Fail(Error::Wrap("removing schemas.json", removed.error()));
  }
  if (verbose) fmt::print(out, "  Removed {}\n", schemas_json);
  fmt::print(out, "Reset complete. Regenerating from scratch...\n");
  return {};
}

std::unique_ptr<Command> NewGenerateCmd(GlobalFlags& flags) {
  auto cmd = std::make_unique<Command>(
      "generate", "Generate migrations from schemas",
      "Generates Laravel PHP migrations and/or SQL files from YAML schemas.\n"
      "\n"
      "The --force flag regenerates all migrations with deterministic timestamps.\n"
      "The --reset flag wipes all lock files, versions, and migrations, then regenerates from scratch.\n"
      "The --check flag runs generation in dry-run mode and fails if any files would change (CI validation).\n"
      "Without --force, only changed schemas produce new migrations.\n"
      "Use --connection to generate for a specific connection only.");
  GenerateFlags& g = flags.generate;
  FlagSet& f = cmd->Flags();
  f.Bool(&g.force, "force", '\0', false,
         "Regenerate canonical CREATE migrations from current YAML (preserves timestamps; still emits DROP for "
         "schemas removed since the lock)");
  f.Bool(&g.reset, "reset", '\0', false, "Wipe lock, versions, migrations and regenerate from scratch");
  f.Bool(&g.check, "check", '\0', false,
         "Dry-run for CI: exit 1 if any schema change is pending; works in single-project AND workspace mode");
  f.Bool(&g.cleanup_legacy, "cleanup-legacy", '\0', false,
         "Delete old legacy base files after generating modular structure");
  f.Bool(&g.migrations_only, "migrations-only", '\0', false, "Only generate migration files");
  f.String(&g.connection, "connection", '\0', "", "Generate for a specific connection only");
  f.String(&g.project, "project", '\0', "", "Generate for a specific workspace project only (issue #67)");
  f.Bool(&g.list_projects, "list-projects", '\0', false, "List workspace projects and exit (issue #69)");
  cmd->set_action([&flags](const Invocation& inv) -> Status { return RunGenerate(flags, inv.out); });
  return cmd;
}

}  // namespace plivex::cli
