#include "project/generate/workspace_run.h"

#include <algorithm>
#include <map>
#include <memory>
#include <set>
#include <utility>

#include <fmt/format.h>

#include "base/format.h"
#include "base/fs.h"
#include "base/path.h"
#include "generator/tables/model.h"
#include "lock/diff.h"
#include "lock/journal/journal.h"
#include "lock/lock_file.h"
#include "lock/snapshot.h"
#include "project/diff_adjust.h"
#include "project/generate/go_step.h"
#include "project/generate/migration_output.h"
#include "project/generate/node_tool_step.h"
#include "project/generate/output_paths.h"
#include "project/generate/owned_files.h"
#include "project/generate/pivot_files_step.h"
#include "project/generate/prisma_step.h"
#include "project/generate/schemas_json_step.h"
#include "project/generate/stage.h"
#include "project/load.h"
#include "project/node/codegen_bridge.h"
#include "project/run_history.h"
#include "project/workspace.h"
#include "project/workspace_lock.h"
#include "schema/loader.h"

namespace plivex::project {
namespace {

// The name of a project becomes a directory of the Node tool's cache.
Status CheckProjectName(std::string_view name) {
  if (!name.empty() && name != "." && name != ".." && name.find('/') == std::string_view::npos &&
      name.find('\0') == std::string_view::npos) {
    return {};
  }
  return Fail(fmt::format("workspace project name {} cannot name a directory of {}", Quote(name), kWorkspaceCacheRoot));
}

// A migration directory of a project and the connection the record keys it
// by (none for a Laravel target's `migrations` block).
struct ProjectMigrationDir {
  std::string connection;
  MigrationDir dir;
};

// The directories of a project's enabled Laravel targets with a
// `migrations` block, else those of its connections' entries.
std::vector<ProjectMigrationDir> MigrationDirsOf(const config::PlivexConfig& project) {
  std::vector<ProjectMigrationDir> dirs;
  if (!UsesConnectionRoad(project)) {
    if (!project.codegen) return dirs;
    for (const config::CodegenLaravelTarget& target : project.codegen->laravel) {
      if (target.IsEnabled() && target.migrations) {
        dirs.push_back({.connection = "", .dir = {.path = LaravelTargetMigrationsDir(target)}});
      }
    }
    return dirs;
  }
  for (const auto& [name, connection] : project.connections) {
    for (const config::MigrationConfig& entry : connection.migrations) {
      if (std::optional<MigrationDir> dir = MigrationDirOf(entry)) dirs.push_back({name, std::move(*dir)});
    }
  }
  return dirs;
}

// What a migration directory is shared by: its type, the connection the
// record keys it by, and where it is.
std::set<std::string> SharedDirKeys(const std::vector<ProjectMigrationDir>& dirs) {
  std::set<std::string> keys;
  for (const ProjectMigrationDir& dir : dirs) {
    keys.insert(fmt::format("{}\n{}\n{}", dir.dir.sql ? "sql" : "laravel", dir.connection,
                            RealPath(dir.dir.path).value_or(Clean(dir.dir.path))));
  }
  return keys;
}

// One selected project, loaded and diffed.
struct PreparedProject {
  std::string name;
  config::PlivexConfig config;  // as the project sees it
  std::vector<std::string> paths;
  schema::SchemaCollection schemas;
  lock::SnapshotMap current;
  lock::SnapshotMap previous;
  lock::DiffResult diff;
  // The migration directories that get every table, as on a first run
  // (IsFirstRunDir), and the diff they are written from.
  std::set<std::string> first_dirs;
  lock::DiffResult first_diff;
};

class WorkspaceRun {
 public:
  WorkspaceRun(const GenerateOptions& options, const config::PlivexConfig& config, bool verbose, Reporter& reporter,
               GenerateResult& result)
      : options_(options), config_(config), verbose_(verbose), reporter_(reporter), result_(result) {
    for (const auto& [name, project] : config_.workspace->projects) names_.push_back(name);
  }

  Status Run();

 private:
  void List();
  // False when the user quit the menu.
  Result<bool> Select();
  Status CheckSelection() const;
  Status ReadLock();
  Status CarryRenamedProjects();
  void TakeMovedSchemas();
  Status CheckRenamesDropNothing() const;
  Status Check();
  Status Generate();
  Status GenerateSteps();
  Result<schema::SchemaCollection> LoadSchemas(const std::string& project, const std::vector<std::string>& paths);
  Status Prepare(PreparedProject& project);
  Status CheckSharedMigrationDirs();
  Status SyncPivotFiles(PreparedProject& project);
  Status Validate(PreparedProject& project);
  Status ProjectOutputs(PreparedProject& project);
  StageContext Stage(const PreparedProject& project);
  Status LaravelTargets(const PreparedProject& project, const StageContext& stage);
  Status ConnectionMigrations(const PreparedProject& project);
  Status CommitLock();
  Status WriteRecord();
  // The run's record (run_history.h), after a start record of the lock
  // when there were none: only a run that writes a new lock version
  // leaves one.
  Status WriteRunRecords(WorkspaceLockToWrite& next);
  // The project's slice of the lock and its flags, for `diff`.
  ConnectionGenerateOptions MigrationOptions(const PreparedProject& project, const lock::DiffResult* diff);
  void AddWritten(const std::vector<std::string>& paths) {
    result_.files_written.insert(result_.files_written.end(), paths.begin(), paths.end());
  }
  Status Going() const { return CheckCancelled(options_.cancel); }

  const GenerateOptions& options_;
  const config::PlivexConfig& config_;
  bool verbose_;
  Reporter& reporter_;
  GenerateResult& result_;

  std::vector<std::string> names_;  // sorted
  std::set<std::string> selection_;
  std::optional<lock::LockFile> lock_;
  // What the run diffs against, the lock or the state its run records come
  // to, and the start record of a lock that had no records.
  RunBase base_;
  std::optional<Result<RunRecordFile>> start_record_;
  // The record of what earlier runs' outputs wrote, and what each selected
  // project's outputs note for the next run.
  RecordState records_;
  // The record as settling the journal left it, read once.
  std::optional<RecordState> settled_records_;
  std::map<std::string, lock::OutputRecord> next_records_;
  // The Laravel migrations the projects other than the one being written
  // wrote, by directory (ConnectionGenerateOptions::others).
  std::map<std::string, std::set<std::string>> others_;
  // The projects taken for one the configuration no longer names: new
  // name → old.
  std::map<std::string, std::string> renamed_;
  void NoteOthers(const std::string& project) { others_ = OthersOf(project); }
  std::map<std::string, std::set<std::string>> OthersOf(const std::string& project) const;
  bool IsFirstRunDir(const std::string& project, const schema::SchemaCollection& schemas,
                     const ProjectMigrationDir& dir) const;
  compound::Registry registry_;
  std::vector<PreparedProject> projects_;
  std::map<std::string, std::string> connections_;  // the drivers of the connection road
  std::optional<lock::OutputTransaction> outputs_;
};

Status WorkspaceRun::Run() {
  if (options_.list_projects) {
    List();
    return {};
  }
  Result<bool> selected = Select();
  if (!selected) return Fail(selected.error());
  if (!*selected) {
    result_.up_to_date = true;
    return {};
  }
  if (Status ready = CheckSelection(); !ready) return ready;
  registry_ = NewRegistry(config_);
  if (options_.check) {
    if (Status read = ReadLock(); !read) return read;
    return Check();
  }
  return Generate();
}

void WorkspaceRun::List() {
  reporter_.Progress("Workspace projects:");
  for (std::size_t i = 0; i < names_.size(); ++i) {
    const config::WorkspaceProject& project = config_.workspace->projects.at(names_[i]);
    reporter_.Progress(fmt::format("  {}) {} {}  schemas: {}", i + 1, PadRight(names_[i], 20),
                                   WorkspaceProjectSummary(project), project.schemas));
  }
}

Result<bool> WorkspaceRun::Select() {
  if (!options_.project.empty()) {
    if (!config_.workspace->projects.contains(options_.project)) {
      return Fail(fmt::format("unknown workspace project {} (available: {})", Quote(options_.project),
                              FormatList(names_)));
    }
    selection_ = {options_.project};
    return true;
  }
  if (names_.size() < 2 || !options_.ask) {
    selection_.insert(names_.begin(), names_.end());
    return true;
  }
  reporter_.Progress("");
  reporter_.Progress("Select project(s) to generate:");
  for (std::size_t i = 0; i < names_.size(); ++i) {
    reporter_.Progress(fmt::format("  {}) {} {}", i + 1, PadRight(names_[i], 20),
                                   WorkspaceProjectSummary(config_.workspace->projects.at(names_[i]))));
  }
  reporter_.Progress(fmt::format("  a) all projects ({})", names_.size()));
  reporter_.Progress("  q) quit");
  Result<std::optional<std::set<std::string>>> choice = ParseProjectChoice(options_.ask("\nChoice [a]: "), names_);
  if (!choice) return Fail(choice.error());
  if (!*choice) {
    reporter_.Progress("Aborted.");
    return false;
  }
  selection_ = std::move(**choice);
  return true;
}

// Everything about the selected projects' settings that would stop the run
// later, before anything is read or written.
Status WorkspaceRun::CheckSelection() const {
  for (const std::string& name : selection_) {
    if (Status named = CheckProjectName(name); !named) return named;
    if (Result<std::vector<std::string>> paths = WorkspaceSchemaPaths(*config_.workspace, name); !paths) {
      return Fail(paths.error());
    }
  }
  return {};
}

Status WorkspaceRun::ReadLock() {
  Result<RunBase> base = SettleWorkspaceRunBase(config_.lock_file_path, lock::Read(config_.lock_file_path));
  if (!base) return Fail(base.error());
  base_ = std::move(*base);
  lock_ = std::move(base_.lock);
  if (!base_.notice.empty()) reporter_.Notice(base_.notice);
  if (lock_ && base_.start && !options_.check) {
    start_record_ = EncodeRunRecordFile(config_.lock_file_path, WorkspaceStartRecordOf(*lock_));
  }
  Result<RecordState> records =
      settled_records_ ? Result<RecordState>(std::move(*settled_records_)) : ReadRecordState(config_.lock_file_path);
  settled_records_.reset();
  if (!records) return Fail(records.error());
  records_ = std::move(*records);
  return CarryRenamedProjects();
}

// A project whose key was renamed in the configuration is the project the
// lock and the record know under its old name, when its migration
// directories are ones that only that project, gone from the
// configuration, wrote: its history carries over to the new name, so that
// the tables its directories hold are not created again. A lock without a
// record cannot tell which project wrote a directory.
Status WorkspaceRun::CarryRenamedProjects() {
  if (!lock_ || !records_.file) return {};
  const auto& configured = config_.workspace->projects;
  std::vector<std::string> gone;
  for (const auto& [name, record] : records_.file->projects) {
    if (!name.empty() && !configured.contains(name)) gone.push_back(name);
  }
  if (gone.empty()) return {};
  std::map<std::string, std::string> renamed;  // old name → new
  for (const auto& [name, project] : configured) {
    if (lock_->workspace_project_schemas.contains(name) || records_.file->projects.contains(name)) continue;
    const std::vector<ProjectMigrationDir> dirs = MigrationDirsOf(EffectiveProjectConfig(config_, project));
    std::vector<std::string> wrote;  // the gone projects that wrote its directories
    for (const std::string& old : gone) {
      const lock::OutputRecord& record = records_.file->projects.at(old);
      if (std::ranges::any_of(dirs, [&](const ProjectMigrationDir& dir) {
            return !IsNewEntry(dir.dir, dir.connection, &record);
          })) {
        wrote.push_back(old);
      }
    }
    if (wrote.empty()) continue;
    if (wrote.size() > 1) {
      return Fail(fmt::format("workspace project {} writes into the migrations of projects {}, which the "
                              "configuration no longer names: name it as the one it continues, so that their "
                              "tables are not created again",
                              Quote(name), FormatList(wrote)));
    }
    if (auto [taken, fresh] = renamed.emplace(wrote.front(), name); !fresh) {
      return Fail(fmt::format("workspace projects {} and {} both write into the migrations of project {}, which "
                              "the configuration no longer names: name one of them {}, so that its tables are not "
                              "created again",
                              Quote(taken->second), Quote(name), Quote(wrote.front()), Quote(wrote.front())));
    }
  }
  for (const auto& [old, name] : renamed) {
    const auto move = [&](auto& map) {
      if (auto entry = map.extract(old)) {
        entry.key() = name;
        map.insert(std::move(entry));
      }
    };
    move(lock_->workspace_project_schemas);
    move(lock_->workspace_project_snapshots);
    move(records_.file->projects);
    renamed_[name] = old;
  }
  return {};
}

// A rename is only inferred, from the directories a project writes into: a
// project that lacks schemas of the one it was taken for is not that
// project (one removed and an unrelated one added in the same edit), and
// taking it so would drop the tables of the other with their rows.
Status WorkspaceRun::CheckRenamesDropNothing() const {
  for (const PreparedProject& project : projects_) {
    auto old = renamed_.find(project.name);
    if (old == renamed_.end() || project.diff.removed_schemas.empty()) continue;
    std::vector<std::string> lacking = project.diff.removed_schemas;
    std::ranges::sort(lacking);
    return Fail(fmt::format("workspace project {} writes into the migrations of project {}, which the configuration "
                            "no longer names, but lacks its schemas {}: if it continues {}, give it those schemas; "
                            "else generate once without project {} ({}'s tables stay), then add it",
                            Quote(project.name), Quote(old->second), FormatList(lacking), Quote(old->second),
                            Quote(project.name), old->second));
  }
  return {};
}

// A schema that one project's set lost and another's gained, where both
// projects write into the same migration directories, keeps its table
// there: it is no drop for the one and no create for the other, whose
// previous state of it is what the first project last generated (or, when
// a run of the other project alone took it over, it is already there).
// Moves are taken only between projects with the same directories and none
// new to either, so that every directory has the table before and after.
void WorkspaceRun::TakeMovedSchemas() {
  if (!lock_ || options_.force) return;
  std::set<PreparedProject*> changed;
  for (PreparedProject& from : projects_) {
    if (!from.first_dirs.empty() || from.diff.removed_schemas.empty()) continue;
    const std::set<std::string> dirs = SharedDirKeys(MigrationDirsOf(from.config));
    if (dirs.empty()) continue;
    for (PreparedProject& to : projects_) {
      if (&to == &from || !to.first_dirs.empty() || SharedDirKeys(MigrationDirsOf(to.config)) != dirs) continue;
      for (const std::string& name : from.diff.removed_schemas) {
        auto record = from.previous.find(name);
        if (record == from.previous.end()) continue;
        // Taken over already by a run of the other project alone, which
        // found the table's create in the folder: no drop either.
        if (to.previous.contains(name) && to.current.contains(name)) {
          from.previous.erase(record);
          changed.insert(&from);
          continue;
        }
        if (to.previous.contains(name) ||
            std::ranges::find(to.diff.added_schemas, name) == to.diff.added_schemas.end()) {
          continue;
        }
        to.previous.insert_or_assign(name, std::move(record->second));
        from.previous.erase(record);
        changed.insert(&from);
        changed.insert(&to);
      }
    }
  }
  for (PreparedProject* project : changed) {
    project->diff = lock::DiffSnapshots(&project->previous, project->current, &project->schemas);
    CascadeCompoundChanges(&project->diff, project->schemas, &registry_, lock_->compound_types);
  }
}

Result<schema::SchemaCollection> WorkspaceRun::LoadSchemas(const std::string& project,
                                                           const std::vector<std::string>& paths) {
  return LoadWorkspaceSchemas(project, paths, reporter_);
}

Status WorkspaceRun::Check() {
  std::size_t added = 0, modified = 0, removed = 0;
  for (const std::string& name : selection_) {
    if (Status going = Going(); !going) return going;
    const std::vector<std::string> paths = *WorkspaceSchemaPaths(*config_.workspace, name);
    Result<schema::SchemaCollection> schemas = LoadSchemas(name, paths);
    if (!schemas) return Fail(schemas.error());
    const auto [current, previous, diff] = DiffWorkspaceProject(lock_ ? &*lock_ : nullptr, name, *schemas, registry_);
    removed += diff.removed_schemas.size();
    // A directory that never had the project's migrations gets every
    // schema, as on a first run.
    const config::PlivexConfig settings = EffectiveProjectConfig(config_, config_.workspace->projects.at(name));
    if (lock_ && std::ranges::any_of(MigrationDirsOf(settings), [&](const ProjectMigrationDir& dir) {
          return IsFirstRunDir(name, *schemas, dir);
        })) {
      added += current.size();
      continue;
    }
    added += diff.added_schemas.size();
    modified += diff.modified_schemas.size();
  }
  if (added + modified + removed == 0 && !base_.rebuilt) {
    reporter_.Progress("Check passed: all generated files are up to date.");
    result_.up_to_date = true;
    return {};
  }
  reporter_.Progress("Check failed: workspace schema changes detected but not yet generated.");
  reporter_.Progress(fmt::format("  Added:    {} schema(s)", added));
  reporter_.Progress(fmt::format("  Modified: {} schema(s)", modified));
  reporter_.Progress(fmt::format("  Removed:  {} schema(s)", removed));
  if (base_.rebuilt) reporter_.Progress("  Lock:     to be rewritten from the run records");
  reporter_.Progress("");
  reporter_.Progress("Run 'plivex generate' to apply changes.");
  return Fail("check failed: pending schema changes");
}

Status WorkspaceRun::Generate() {
  // Settles what a run that never ended left behind, so that this one
  // starts from a whole project.
  Result<RecordState> settled = SettleInterruptedRun(config_, options_.config_path, reporter_);
  if (!settled) return Fail(settled.error());
  settled_records_ = std::move(*settled);
  outputs_.emplace(config_.lock_file_path);
  Status done = GenerateSteps();
  // Undone while the generate lock is still held.
  if (!done) (void)outputs_->Rollback();
  return done;
}

Status WorkspaceRun::GenerateSteps() {
  if (Status read = ReadLock(); !read) return read;
  if (Status apart = CheckOutputPaths(config_, options_.config_path, options_.migrations_only, records_); !apart) {
    return apart;
  }
  for (const std::string& name : selection_) {
    if (Status going = Going(); !going) return going;
    PreparedProject& project = projects_.emplace_back();
    project.name = name;
    if (Status prepared = Prepare(project); !prepared) return prepared;
  }
  TakeMovedSchemas();
  if (Status kept = CheckRenamesDropNothing(); !kept) return kept;
  if (Status apart = CheckSharedMigrationDirs(); !apart) return apart;
  for (PreparedProject& project : projects_) {
    if (Status going = Going(); !going) return going;
    if (Status written = ProjectOutputs(project); !written) return written;
  }
  if (Status going = Going(); !going) return going;
  if (Status committed = CommitLock(); !committed) return committed;
  reporter_.Progress("");
  reporter_.Progress("Workspace generation complete.");
  if (options_.hints && names_.size() >= 2 && options_.project.empty()) {
    std::string all;
    for (const std::string& name : names_) all += (all.empty() ? "" : "|") + name;
    reporter_.Progress("");
    reporter_.Progress(fmt::format("Tip: target one project next time with `plivex generate --project <{}>`", all));
  }
  return {};
}

// Loads, keeps the pivot files in step, validates and diffs one project;
// writes nothing but pivot files.
Status WorkspaceRun::Prepare(PreparedProject& project) {
  project.config = EffectiveProjectConfig(config_, config_.workspace->projects.at(project.name));
  project.paths = *WorkspaceSchemaPaths(*config_.workspace, project.name);
  Result<schema::SchemaCollection> schemas = LoadSchemas(project.name, project.paths);
  if (!schemas) return Fail(schemas.error());
  project.schemas = std::move(*schemas);
  if (Status synced = SyncPivotFiles(project); !synced) return synced;
  if (Status valid = Validate(project); !valid) return valid;
  const ProjectScope scope{.workspace_project = project.name};
  if (Status named = CheckGoStep(options_, project.config, project.schemas); !named) {
    return Fail(scope.InProject("", named.error()));
  }
  if (Status inside = CheckNodeToolStep(options_, project.config, scope); !inside) {
    return Fail(scope.InProject("", inside.error()));
  }
  WorkspaceProjectDiff diff = DiffWorkspaceProject(lock_ ? &*lock_ : nullptr, project.name, project.schemas, registry_);
  project.current = std::move(diff.current);
  project.previous = std::move(diff.previous);
  project.diff = std::move(diff.diff);
  // A forced run writes every table anyway; without a lock the diff adds
  // every schema already.
  if (lock_ && !options_.force) {
    for (const ProjectMigrationDir& dir : MigrationDirsOf(project.config)) {
      if (IsFirstRunDir(project.name, project.schemas, dir)) project.first_dirs.insert(dir.dir.path);
    }
    if (!project.first_dirs.empty()) {
      project.first_diff = lock::DiffSnapshots(nullptr, project.current, &project.schemas);
    }
  }
  return {};
}

// Projects may share a Laravel migrations directory as long as each writes
// tables of its own there; a table that two of them create would be
// created twice. A forced run replaces such a directory whole, so it must
// take every project that writes there.
Status WorkspaceRun::CheckSharedMigrationDirs() {
  std::map<std::string, std::vector<const OutputPath*>> by_dir;
  const std::vector<OutputPath> outputs = RunOutputs(config_, options_.migrations_only);
  for (const OutputPath& output : outputs) {
    if (output.shareable) by_dir[RealPath(output.path).value_or(Clean(output.path))].push_back(&output);
  }
  std::map<std::string, std::set<std::string>> tables;  // project → the tables it creates
  const auto tables_of = [&](const std::string& project) -> Result<const std::set<std::string>*> {
    if (auto known = tables.find(project); known != tables.end()) return &known->second;
    auto prepared = std::ranges::find(projects_, project, &PreparedProject::name);
    schema::SchemaCollection loaded;
    if (prepared == projects_.end()) {
      Result<schema::SchemaCollection> schemas =
          LoadSchemas(project, *WorkspaceSchemaPaths(*config_.workspace, project));
      if (!schemas) return Fail(schemas.error());
      loaded = std::move(*schemas);
    }
    const schema::SchemaCollection& schemas = prepared == projects_.end() ? loaded : prepared->schemas;
    std::set<std::string>& names = tables[project];
    for (const auto& [name, schema] : schemas) {
      const std::string kind = schema.GetKind();
      if (schema::SchemaKindOf(kind) != schema::SchemaKind::kEnum &&
          schema::SchemaKindOf(kind) != schema::SchemaKind::kPartial) {
        names.insert(generator::tables::ModelTableName(schema, schemas));
      }
    }
    if (config_.file) names.insert("files");
    if (config::HasAuditLog(config_.audit)) names.insert("audits");
    return &names;
  };
  for (const auto& [dir, writers] : by_dir) {
    std::set<std::string> projects;
    for (const OutputPath* output : writers) projects.insert(output->project);
    if (projects.size() < 2 || std::ranges::none_of(projects, [&](const std::string& p) { return selection_.contains(p); })) {
      continue;
    }
    const std::string& shown = writers.front()->path;
    for (auto a = projects.begin(); a != projects.end(); ++a) {
      for (auto b = std::next(a); b != projects.end(); ++b) {
        if (options_.force && (!selection_.contains(*a) || !selection_.contains(*b))) {
          return Fail(fmt::format("project {} and project {} share the migrations directory {}: a forced run "
                                  "replaces it whole, so it must run both",
                                  Quote(*a), Quote(*b), Quote(shown)));
        }
        Result<const std::set<std::string>*> first = tables_of(*a);
        if (!first) return Fail(first.error());
        Result<const std::set<std::string>*> second = tables_of(*b);
        if (!second) return Fail(second.error());
        for (const std::string& table : **first) {
          if ((*second)->contains(table)) {
            return Fail(fmt::format("project {} and project {} both create table {} in {}", Quote(*a), Quote(*b),
                                    Quote(table), Quote(shown)));
          }
        }
      }
    }
  }
  return {};
}

Status WorkspaceRun::SyncPivotFiles(PreparedProject& project) {
  const ProjectScope scope{.workspace_project = project.name};
  const PivotFilesSynced synced = KeepPivotFilesInStep(project.schemas, scope, reporter_);
  if (synced.error) return Fail(*synced.error);
  if (!synced.Changed()) return {};
  Result<schema::SchemaCollection> reloaded = LoadSchemas(project.name, project.paths);
  if (!reloaded) return Fail(scope.InProject(": reloading schemas after pivot auto-create", reloaded.error()));
  project.schemas = std::move(*reloaded);
  return {};
}

// As the `validate` command validates a project: WorkspaceValidationConnections.
Status WorkspaceRun::Validate(PreparedProject& project) {
  config::PlivexConfig settings = project.config;
  settings.connections = WorkspaceValidationConnections(config_, project.config);
  std::map<std::string, schema::SchemaCollection*> groups;
  for (const auto& [name, connection] : settings.connections) groups[name] = &project.schemas;
  Status valid = ValidateSchemaGroups(groups, settings, registry_, reporter_, result_.findings);
  // The outputs show the policy conditions as written.
  ForgetParsedConditions(project.schemas);
  if (!valid) return Fail(Error::Wrap(fmt::format("project {}", Quote(project.name)), valid.error()));
  return {};
}

// The single project's steps, each over the project's configuration,
// collection and slice of the lock, in a workspace project's order: its Go
// code, its migrations (those of its Laravel targets, else those of its
// connections), then the Node tool and Prisma.
Status WorkspaceRun::ProjectOutputs(PreparedProject& project) {
  reporter_.Progress("");
  reporter_.Progress(fmt::format("=== Project: {} ===", project.name));
  if (verbose_) {
    reporter_.Progress(fmt::format("  Loaded {} schemas from {}", project.schemas.size(), FormatList(project.paths)));
  }
  const StageContext stage = Stage(project);
  NoteOthers(project.name);
  if (Status go = GoStep(stage); !go) return go;
  if (project.config.codegen) {
    if (Status laravel = LaravelTargets(project, stage); !laravel) return laravel;
  }
  if (UsesConnectionRoad(project.config)) {
    if (Status migrations = ConnectionMigrations(project); !migrations) return migrations;
  }
  for (Status (*step)(const StageContext&) : {NodeToolStep, PrismaStep}) {
    if (Status going = Going(); !going) return going;
    if (Status done = step(stage); !done) return done;
  }
  return {};
}

// What the other projects of the configuration wrote into Laravel
// migration directories: before this run by their records (a project's
// own, never the one a single project left), and in it so far.
std::map<std::string, std::set<std::string>> WorkspaceRun::OthersOf(const std::string& project) const {
  std::map<std::string, std::set<std::string>> others;
  const auto add = [&](const lock::OutputRecord& record) {
    for (const auto& [key, files] : record.outputs) {
      if (key.kind == lock::OutputKind::kLaravel) others[key.path].insert(files.begin(), files.end());
    }
  };
  for (const auto& [name, record] : next_records_) {
    if (name != project) add(record);
  }
  if (!records_.file) return others;
  for (const auto& [name, record] : records_.file->projects) {
    if (name != project && config_.workspace->projects.contains(name)) add(record);
  }
  return others;
}

// Whether the project's migration directory gets every table, as on a
// first run: the record does not know it, and its folder holds the create
// of none of the project's tables. A folder moved with its configuration,
// or a record emptied, continues what is there; one joining another
// project's folder still creates its own tables there (and the folder's
// creates of them, whoever wrote them, are taken as written).
bool WorkspaceRun::IsFirstRunDir(const std::string& project, const schema::SchemaCollection& schemas,
                                 const ProjectMigrationDir& dir) const {
  const lock::OutputRecord* record = records_.Of(project);
  if (!IsNewEntry(dir.dir, dir.connection, record)) return false;
  std::set<std::string> tables;
  for (const auto& [name, table] : SchemaTables(schemas)) tables.insert(table);
  return TablesCreatedIn(dir.dir, dir.connection, tables).empty();
}

StageContext WorkspaceRun::Stage(const PreparedProject& project) {
  static const std::vector<config::ResolvedPackage> kNoPackages;
  return StageContext{.options = options_,
                      .config = project.config,
                      .schemas = project.schemas,
                      .packages = kNoPackages,
                      .registry = registry_,
                      .diff = project.diff,
                      .verbose = verbose_,
                      .reporter = reporter_,
                      .result = result_,
                      .outputs = *outputs_,
                      .record = records_.Of(project.name),
                      .next_record = &next_records_[project.name],
                      .scope = {.workspace_project = project.name}};
}

ConnectionGenerateOptions WorkspaceRun::MigrationOptions(const PreparedProject& project,
                                                         const lock::DiffResult* diff) {
  return ConnectionGenerateOptions{
      .schemas = &project.schemas,
      .registry = &registry_,
      .diff = diff,
      .package_mode = config_.IsPackageMode(),
      .files_enabled = config_.file.has_value(),
      .enforce_language_fk = project.config.locale && project.config.locale->enforce_language_fk,
      .prev_snapshots = &project.previous,
      .audit_log = config::HasAuditLog(config_.audit),
      .prev_audit_log = lock_ && lock_->audit_log && lock_->audit_log->enabled,
      .lock_version = lock_ ? lock_->version : 0,
      .force = options_.force,
      .verbose = options_.verbose,
      .kept_paths = config_.KeptPaths(options_.config_path),
      .outputs = &*outputs_,
      .first_dirs = &project.first_dirs,
      .first_diff = &project.first_diff,
      .record = records_.Of(project.name),
      .next_record = &next_records_[project.name],
      .others = &others_,
      .scope = {.workspace_project = project.name},
  };
}

// A Laravel target's `migrations` block is a Laravel migration entry of its
// own, dated from the fixed base whatever the block says, with the block's
// enum strategy as written.
Status WorkspaceRun::LaravelTargets(const PreparedProject& project, const StageContext& stage) {
  for (const config::CodegenLaravelTarget& target : project.config.codegen->laravel) {
    if (!target.IsEnabled() || !target.migrations) continue;
    const config::LaravelMigrationsConfig& block = *target.migrations;
    const config::MigrationConfig entry{
        .type = "laravel", .path = LaravelTargetMigrationsDir(target), .stable_timestamps = true};
    ConnectionGenerateOptions options = MigrationOptions(project, &project.diff);
    options.enum_strategy = schema::EnumStrategyOf(block.enum_strategy.empty() ? "string" : block.enum_strategy);
    Result<ConnectionOutput> output = GenerateMigrationEntry(entry, options, reporter_);
    if (!output) {
      return Fail(stage.scope.InProject(fmt::format(" laravel {} migrations", Quote(target.name)), output.error()));
    }
    AddWritten(output->paths);
    reporter_.Progress(MigrationEntryLine(entry, *output, target.name, stage.scope));
    if (block.schemas_path.empty()) continue;
    if (Status written = WriteSchemasDocument(stage, block.schemas_path); !written) {
      return Fail(stage.scope.InProject(fmt::format(" laravel {} schemas.json", Quote(target.name)), written.error()));
    }
  }
  return {};
}

Status WorkspaceRun::ConnectionMigrations(const PreparedProject& project) {
  if (!options_.force) {
    if (Status alterable = CheckAlterable(project.diff, &project.previous, project.schemas); !alterable) {
      return Fail(ProjectScope{.workspace_project = project.name}.InProject("", alterable.error()));
    }
  }
  for (const auto& [name, connection] : project.config.connections) {
    if (Status going = Going(); !going) return going;
    // Recorded as configured: the lock tells which driver the user named.
    connections_[name] = connection.driver;
    const std::optional<lock::DiffResult> diff =
        AdjustDiffForConnectionMovesWithDefault(&project.diff, &project.previous, name, config::kDefaultConnectionName);
    ConnectionGenerateOptions options = MigrationOptions(project, diff ? &*diff : nullptr);
    options.connection = &connection;
    Result<ConnectionOutput> output = GenerateConnectionMigrations(options, name, reporter_);
    if (!output) return Fail(output.error());
    AddWritten(output->paths);
  }
  return {};
}

Status WorkspaceRun::CommitLock() {
  WorkspaceSnapshots run;
  for (PreparedProject& project : projects_) {
    run.emplace(project.name, std::move(project.current));
    project.previous.clear();
  }
  MergedWorkspaceLock merged = MergeWorkspaceLock(lock_ ? &*lock_ : nullptr, run, options_.force);
  run.clear();
  const std::string user_pk_type =
      config_.audit ? AuditUserKeyType(merged.snapshot, config_.audit->model) : std::string();
  WorkspaceLockToWrite next =
      BuildWorkspaceLock(std::move(lock_), base_.rebuilt, std::move(merged), connections_,
                         CurrentCompoundSignatures(&registry_), BuildAuditLogSnapshot(&config_, user_pk_type));
  if (Status recorded = WriteRecord(); !recorded) return recorded;
  if (next.new_version) {
    if (Status recorded = WriteRunRecords(next); !recorded) return recorded;
  }
  if (Status committed = outputs_->Commit(next.lock, /*with_version_copy=*/next.new_version); !committed) {
    return committed;
  }
  result_.lock = LockUpdate{.written = true, .new_version = next.new_version, .version = next.lock.version};
  return {};
}

// Each project keeps its own record, so that what one project wrote is
// told from another's in a folder they share. The projects this run did
// not select keep theirs; with a lock that predates the record, every
// project's migration directories are noted with the files that their
// name and header show the program's, so that none turns new next time.
Status WorkspaceRun::WriteRecord() {
  lock::OutputRecordFile file = records_.file.value_or(lock::OutputRecordFile());
  for (auto& [name, next] : next_records_) {
    file.projects[name] = lock::CarryOver(std::move(next), records_.Of(name));
  }
  next_records_.clear();
  if (records_.Legacy()) {
    for (const auto& [name, project] : config_.workspace->projects) {
      lock::OutputRecord& record = file.projects[name];
      for (const ProjectMigrationDir& dir : MigrationDirsOf(EffectiveProjectConfig(config_, project))) {
        NoteOwnedFiles(MigrationKeyOf(dir.dir.sql ? schema::MigrationEntryType::kSql
                                                  : schema::MigrationEntryType::kLaravel,
                                      dir.connection, dir.dir.path),
                       record);
      }
    }
  }
  Result<std::string> bytes = lock::EncodeOutputRecord(file);
  if (!bytes) return Fail(Error::Wrap("writing output record", bytes.error()));
  return outputs_->Write(lock::OutputRecordPath(config_.lock_file_path), *bytes, {.mode = 0644, .counted = false});
}

Status WorkspaceRun::WriteRunRecords(WorkspaceLockToWrite& next) {
  const OutputFile uncounted{.mode = 0644, .counted = false};
  lock::RunRecord record{.from = base_.from,
                         .version = next.lock.version,
                         .timestamp = next.lock.timestamp,
                         .compound_types = next.lock.compound_types,
                         .audit_log = next.lock.audit_log};
  if (start_record_) {
    if (!*start_record_) return Fail(start_record_->error());
    if (Status written = outputs_->Write((*start_record_)->path, (*start_record_)->bytes, uncounted); !written) {
      return Fail(Error::Wrap("writing run record", written.error()));
    }
    const std::string name = Base((*start_record_)->path);
    record.from = {name.substr(0, name.size() - 5)};
  }
  // Against the lock as it was read, a renamed project's schemas under
  // the old name, which the record then removes.
  lock::LockFile previous = next.previous ? std::move(*next.previous) : lock::LockFile();
  next.previous.reset();
  for (const auto& [name, old] : renamed_) {
    const auto move_back = [&](auto& map) {
      if (auto entry = map.extract(name)) {
        entry.key() = old;
        map.insert(std::move(entry));
      }
    };
    move_back(previous.workspace_project_schemas);
    move_back(previous.workspace_project_snapshots);
  }
  NoteWorkspaceRunChanges(WorkspaceRecordState(previous), next.lock, record);
  for (const auto& [table, date] : next.lock.migration_timestamps) {
    auto before = previous.migration_timestamps.find(table);
    if (before == previous.migration_timestamps.end() || before->second != date) {
      record.migration_timestamps.emplace(table, date);
    }
  }
  return WriteRunRecord(*outputs_, config_.lock_file_path, record, result_.files_written);
}

}  // namespace

Status GenerateWorkspace(const GenerateOptions& options, const config::PlivexConfig& config, bool verbose,
                         Reporter& reporter, GenerateResult& result) {
  return WorkspaceRun(options, config, verbose, reporter, result).Run();
}

}  // namespace plivex::project
