#include "project/generate/generate.h"

#include <algorithm>
#include <cmath>
#include <future>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "base/format.h"
#include "base/fs.h"
#include "base/md5.h"
#include "base/parallel.h"
#include "base/path.h"
#include "generator/laravel/timestamp.h"
#include "generator/tables/join_tables.h"
#include "lock/change_detail.h"
#include "lock/diff.h"
#include "lock/journal/journal.h"
#include "lock/lock_file.h"
#include "lock/package_lock.h"
#include "lock/snapshot.h"
#include "project/diff.h"
#include "project/diff_adjust.h"
#include "project/generate/editor_files_step.h"
#include "project/generate/generate_lock.h"
#include "project/generate/go_step.h"
#include "project/generate/kept_parts.h"
#include "project/generate/migration_output.h"
#include "project/generate/node_tool_step.h"
#include "project/generate/out_of_step.h"
#include "project/generate/output_paths.h"
#include "project/generate/owned_files.h"
#include "project/generate/pivot_files_step.h"
#include "project/generate/prisma_step.h"
#include "project/generate/prisma_targets.h"
#include "project/generate/schemas_json_step.h"
#include "project/generate/sql_step.h"
#include "project/generate/stage.h"
#include "project/generate/workspace_run.h"
#include "project/load.h"
#include "project/node/codegen_bridge.h"
#include "project/run_history.h"
#include "schema/loader.h"
#include "schema/pivot_files.h"
#include "schema/rules.h"
#include "validation/validate.h"

namespace plivex::project {
namespace {

// What a reset leaves of the record: the outputs it does not remove. None
// when there was no record, so that files go by their headers as before.
std::optional<lock::OutputRecordFile> ResetRecord(const lock::OutputRecord* before) {
  if (before == nullptr) return std::nullopt;
  lock::OutputRecordFile left;
  lock::OutputRecord& record = left.projects[""];
  for (const auto& [key, files] : before->outputs) {
    if (key.kind == lock::OutputKind::kGo || key.kind == lock::OutputKind::kPrisma) record.outputs.emplace(key, files);
  }
  return left;
}

// Passes every line on and notes whether any progress was shown, so that a
// run that fails after telling what it did can say that none of it stayed.
class ProgressSeen final : public Reporter {
 public:
  explicit ProgressSeen(Reporter& inner) : inner_(inner) {}

  void Progress(std::string_view line) override {
    seen_ = true;
    inner_.Progress(line);
  }
  void Warning(std::string_view line) override { inner_.Warning(line); }
  void Notice(std::string_view line) override { inner_.Notice(line); }
  void ChildOutput(std::string_view line) override {
    seen_ = true;
    inner_.ChildOutput(line);
  }
  void ChildError(std::string_view line) override { inner_.ChildError(line); }

  bool seen() const { return seen_; }

 private:
  Reporter& inner_;
  bool seen_ = false;
};

// One run of the single-project pipeline. The members are the values that
// live for the run; each method is one step of the road, in order.
class GenerateRun {
 public:
  GenerateRun(const GenerateOptions& options, Reporter& reporter)
      : options_(options), progress_(reporter), reporter_(progress_) {}

  GenerateResult Run();

 private:
  Status Steps();
  Status StepsUnderLock();
  Status ResolvePackages();
  Status Load();
  Status LoadSchemas(std::string_view failure_context);
  Status CheckConnectionFlag() const;
  Status SyncPivotFiles();
  // The last line of a run that was rolled back.
  std::string RolledBackLine() const;
  Status ReadLockAndDiff();
  void FindLateOutputs();
  // What a check names as missing: the migration entries that lack tables
  // they should hold, then the whole files missing on disk.
  std::vector<std::string> MissingForCheck() const;
  void TakeUnchangedIntoLock(const std::vector<std::string>& unchanged);
  void ShareUnchangedSnapshots();
  void TakeBackSharedSnapshots();
  // True when the run ends here (a passed check or nothing to do).
  Result<bool> CheckModeOrNothingToDo();
  // The outputs' files as the record and the model say they should be
  // (out_of_step.h): a check compares them, a run with nothing else to do
  // writes again what it can make and names what it cannot.
  // `derived`: also the outputs made from the model, which a run with
  // changes writes anyway (and a pending change changes).
  void FindFilesOutOfStep(bool derived);
  void TakeMergedFiles();
  // Of the files two branches numbered alike, the changes whose file git
  // did not keep, made ready to be written again in their entry; the paths
  // of those that will be.
  std::set<std::string> RestateReplacedFiles();
  // The MD5 of each migration the run wrote, for its run record.
  void NoteRunRecordDigests();
  void ReportFilesOutOfStep() const;
  bool FilesOutOfStep() const { return !recorded_out_of_step_.empty() || !derived_out_of_step_.empty(); }
  Status CheckUnbuiltStages() const;
  Status CheckAudit() const;
  Status CheckAlters() const;
  std::vector<std::string> ConnectionsToVisit() const;
  // A run of one connection (`--connection`) writes the migrations of that
  // connection's schemas only. Every other schema is left as the lock holds
  // it, so that its change shows in the next run's diff and gets its
  // migration there; so is a schema that moved between the connection and
  // another one, whose drop and create only a run of both can write
  // together.
  enum class Side { kVisited, kLeft, kMoved };
  Side SideOf(const std::string& name) const;
  // Takes the left schemas' changes out of the diff (warning of each move).
  void LeaveOtherConnections();
  // The lock's records of the left schemas in place of their current ones,
  // before the next lock is built; their texts after the shared records are
  // back (RetextLeftRecords).
  void KeepLeftRecords();
  void RetextLeftRecords();
  // The lock's tables of left stand-ins for tables owned elsewhere.
  void KeepLeftStandIns(lock::SnapshotMap& held) const;
  Status ForgetPartsOfUnvisited(const std::set<std::string>& visited);
  // Where the run notes the parts of the files joined from one part per
  // schema (kept_parts.h); "" for a check and a run into the caller's
  // output, which note none.
  std::string PartsNotes() const {
    return options_.check || IntoGivenOutput() ? std::string() : PartsNotesDir(config_.lock_file_path);
  }
  Status GenerateConnections();
  // The run's output, or `into` (a check has none).
  StageContext Stage(Output* into = nullptr);
  // What the later outputs may take as the last run left them (kept_).
  void FindKeptOutputs();
  Status LaterOutputs();
  void MakeAhead();
  void PrepareLock();
  void KeepLock();
  void EncodeLockToCommit(lock::LockFile lock, CreateTimestamps timestamps, std::vector<lock::SchemaText> texts = {});
  void LetGoOfPreviousSnapshots();
  void TakeDigestMeanwhile();
  Status WriteLock();
  // The run's record of what it changed (run_history.h), noted while the
  // lock is built and written with it.
  void NoteRunRecord();
  Status WriteRunRecords();
  // The lock's create timestamps with those of this run's creates.
  CreateTimestamps StoredTimestamps() const;
  // The lock's kLatestRemovedKey date.
  std::optional<std::string> LatestRemovedOfLock() const;
  // Fails when that date is no timestamp: every later name is dated after it.
  Status CheckLatestRemoved() const;

  // The run goes on unless its caller cancelled it.
  Status Going() const { return CheckCancelled(options_.cancel); }
  std::string UserPkType() const;
  // Each path once, however often the run wrote it.
  int FilesWritten() const { return static_cast<int>(outputs_->files_written()); }
  Output* Outputs() { return outputs_; }
  // A run into the caller's output (GenerateOptions::output).
  bool IntoGivenOutput() const { return options_.output != nullptr && !options_.check; }
  Status CheckGivenOutput() const;
  Status CommitLock(bool with_version_copy);
  // What the run's outputs wrote, written beside the lock before it.
  Status WriteRecord();
  void FoldRenamedConnections(lock::OutputRecord& record) const;
  // The record of earlier runs; null when the lock predates it.
  const lock::OutputRecord* Record() const { return records_.Of(""); }
  bool LockAuditLog() const { return lock_ && lock_->audit_log && lock_->audit_log->enabled; }
  bool ConfigAuditLog() const { return config::HasAuditLog(config_.audit); }
  // The previous snapshots of the connection's schemas: the whole previous
  // map when they are all on it, else the selection, kept in `selection`.
  const lock::SnapshotMap* PreviousSnapshotsOf(std::string_view connection, const lock::SnapshotMap* previous,
                                               lock::SnapshotMap& selection) const;
  Status Validate();

  GenerateOptions options_;  // a copy: a reset sets `force` for this run
  ProgressSeen progress_;
  Reporter& reporter_;  // progress_
  GenerateResult result_;

  config::PlivexConfig config_;
  bool verbose_ = false;
  std::vector<config::ResolvedPackage> packages_;
  schema::SchemaCollection schemas_;
  // The pivot schema files the run created and removed, which stay.
  std::vector<std::string> pivots_created_;
  std::vector<std::string> pivots_removed_;
  compound::Registry registry_;
  ConnectionGroups groups_;
  lock::SnapshotMap current_;
  // Each current record's text in the lock's byte form, in `current_`'s
  // order: compared with the lock's own text when it is read, and joined
  // into the next lock.
  std::vector<lock::SchemaText> current_texts_;
  // The schemas whose current snapshot is the lock's to the bit: they are
  // left out of `current_` while the lock's record serves as both, and
  // taken back from the lock when the next lock is built.
  std::vector<std::string> shared_;
  // The left schemas (SideOf) whose record KeepLeftRecords changed in
  // `current_`: taken out (added since the lock), put in (removed since)
  // or replaced by the lock's; their texts are made again.
  std::set<std::string> left_taken_out_;
  std::set<std::string> left_put_in_;
  std::set<std::string> left_replaced_;
  // The lock read; its snapshot is let go of (and, when the lock is kept,
  // the whole lock moved out) once the lock to commit is encoded
  // (PrepareLock): only the steps up to the migrations read it.
  std::optional<lock::LockFile> lock_;
  // The lock's snapshot, or `absorbed_` (the lock's snapshot with the
  // package locks merged in); null when there is neither.
  const lock::SnapshotMap* previous_ = nullptr;
  std::optional<lock::SnapshotMap> absorbed_;
  // The lock's tables of stand-ins for tables owned elsewhere.
  lock::SnapshotMap held_elsewhere_;
  lock::DiffResult diff_;
  // How much of `diff_` compares the lock's own snapshot with the current
  // one (before package locks and compound cascades), so that a forced run
  // can record it in the lock without diffing again; unset when the
  // previous snapshot is not the lock's own.
  std::optional<std::size_t> lock_changes_;
  // Outputs that a run with nothing else to do still writes
  // (FindLateOutputs): the migration entries that never received the
  // project's tables, which get them as on a first run from `first_diff_`,
  // the schemas of their connections, and the whole files missing on disk.
  std::set<std::string> first_dirs_;
  lock::DiffResult first_diff_;
  // The entries the record does not know whose folder holds the creates of
  // only some of their tables: by directory, the schemas whose tables they
  // lack, which get their creates (ContinuedDiff).
  std::map<std::string, std::set<std::string>> continued_;
  std::vector<std::string> missing_outputs_;
  // Outputs an earlier run with changes left out (OutputRecord::behind).
  std::vector<std::string> behind_outputs_;
  std::vector<RecordedFileOutOfStep> recorded_out_of_step_;
  // Set when the run may keep files of unchanged schemas (FindKeptOutputs).
  std::optional<KeptSinceRecord> kept_;
  std::vector<DerivedFileOutOfStep> derived_out_of_step_;
  // Migrations that differ from what this branch's record says, in a run
  // whose base came from the run records (a merge): taken as they are.
  std::vector<RecordedFileOutOfStep> merged_files_;
  // SQL entries that write again a change whose numbered file another
  // branch's file of the same name replaced: by connection and entry path,
  // the diff and the previous snapshots they are written from, which leave
  // that change undone.
  struct RestatedEntry {
    lock::DiffResult diff;
    lock::SnapshotMap previous;
  };
  std::map<std::pair<std::string, std::string>, RestatedEntry> restated_;
  // The lock the run commits (PrepareLock): the one read, kept, or a new
  // version, already encoded.
  bool keeps_lock_ = false;
  std::int64_t next_version_ = 0;
  Result<std::string> next_bytes_;
  // The digest the commit announces the new lock by, taken from
  // `next_bytes_` on `digest_thread_` (declared after both, so that it is
  // joined before they go) while the later outputs are written; empty when
  // no thread took it.
  std::string next_digest_;
  std::jthread digest_thread_;
  // The later outputs made beside the migrations, on `ahead_thread_`
  // (joined as the steps under the generate lock end, and declared after
  // what they are made from besides).
  MadeAhead ahead_;
  std::jthread ahead_thread_;
  CreateTimestamps create_timestamps_;
  // Those of the entries written as on a first run, which only fill in
  // the lock's.
  CreateTimestamps first_run_timestamps_;
  // The latest date of a migration a forced run removed (kLatestRemovedKey).
  std::optional<std::string> latest_removed_;
  // The record of what earlier runs' outputs wrote, and what this run's
  // outputs note for the next.
  RecordState records_;
  // The record as settling the journal left it, read once.
  std::optional<RecordState> settled_records_;
  lock::OutputRecord next_record_;
  // What the run diffs against, the lock or the run records, and the
  // record it leaves (only a run that writes a new lock version leaves one).
  RunBase base_;
  std::optional<Result<RunRecordFile>> start_record_;
  lock::RunRecord run_record_;
  bool leaves_record_ = false;
  // All of the run's writes: the caller's output or the run's own
  // transaction; none in check mode, which writes nothing.
  std::optional<lock::OutputTransaction> transaction_;
  Output* outputs_ = nullptr;
};

GenerateResult GenerateRun::Run() {
  result_.status = Steps();
  return std::move(result_);
}

Status GenerateRun::Steps() {
  Result<config::PlivexConfig> config = LoadConfig(options_.config_path);
  if (!config) return Fail(config.error());
  config_ = std::move(*config);
  verbose_ = options_.verbose || config_.verbose;

  if (Status given = CheckGivenOutput(); !given) return given;
  if (!IntoGivenOutput()) {
    if (Status fixed = CheckFixedPaths(config_, options_.config_path); !fixed) return fixed;
  }
  // Taking the generate lock creates its file.
  Result<GenerateLock> generate_lock =
      IntoGivenOutput() ? Result<GenerateLock>(GenerateLock()) : AcquireGenerateLock(config_.lock_file_path);
  if (!generate_lock) return Fail(generate_lock.error());

  // Workspace mode has its own road; --reset, --connection and
  // --cleanup-legacy do not apply there.
  if (config_.IsWorkspace()) {
    std::vector<std::string_view> ignored;
    if (options_.reset) ignored.push_back("--reset");
    if (!options_.connection.empty()) ignored.push_back("--connection");
    if (options_.cleanup_legacy) ignored.push_back("--cleanup-legacy");
    if (!ignored.empty()) {
      reporter_.Notice(fmt::format("{} {} no effect in workspace mode.", fmt::join(ignored, ", "),
                                   ignored.size() == 1 ? "has" : "have"));
    }
    return GenerateWorkspace(options_, config_, verbose_, reporter_, result_);
  }
  // A check only reads; every other run first settles what a run that
  // never ended left behind, so it starts from a whole project.
  if (IntoGivenOutput()) {
    outputs_ = options_.output;
  } else if (!options_.check) {
    Result<RecordState> settled = SettleInterruptedRun(config_, options_.config_path, reporter_);
    if (!settled) return Fail(settled.error());
    settled_records_ = std::move(*settled);
    outputs_ = &transaction_.emplace(config_.lock_file_path);
  }
  Status done = StepsUnderLock();
  if (done || !transaction_) return done;
  // Undone while the generate lock is still held.
  Status undone = transaction_->Rollback();
  if (!undone) {
    reporter_.Warning(fmt::format("Rolling the run back failed: {}; the next run restores what the journal still holds",
                                  undone.error().message()));
  } else if (progress_.seen()) {
    reporter_.Progress(RolledBackLine());
  }
  return done;
}

// The pivot schema files are schema files, the developer's from the moment
// they exist, and are not part of the transaction: a rollback leaves them as
// the run left them, and says so.
std::string GenerateRun::RolledBackLine() const {
  if (pivots_created_.empty() && pivots_removed_.empty()) return "Run rolled back: nothing was written.";
  std::vector<std::string> changes;
  if (!pivots_created_.empty()) changes.push_back(fmt::format("created: {}", fmt::join(pivots_created_, ", ")));
  if (!pivots_removed_.empty()) changes.push_back(fmt::format("removed: {}", fmt::join(pivots_removed_, ", ")));
  return fmt::format("Run rolled back, but the pivot schema files stay as the run left them ({}); nothing else was "
                     "written.",
                     fmt::join(changes, "; "));
}

Status GenerateRun::StepsUnderLock() {
  // However the run ends, the work made ahead for its later outputs (which
  // reads what the run holds) is over before the run lets go of anything;
  // a run that ended before taking it all makes no more of it.
  struct EndAhead {
    std::jthread& thread;
    ~EndAhead() {
      if (!thread.joinable()) return;
      thread.request_stop();
      thread.join();
    }
  } end_ahead{ahead_thread_};
  // A package entry that does not resolve is a configuration error, told
  // as such before the output checks, which would otherwise judge the
  // outputs against a guess at its directory, and before the reset.
  if (Status resolved = ResolvePackages(); !resolved) return resolved;
  Result<RecordState> records =
      settled_records_ ? Result<RecordState>(std::move(*settled_records_)) : ReadRecordState(config_.lock_file_path);
  settled_records_.reset();
  if (!records) return Fail(records.error());
  records_ = std::move(*records);
  if (records_.file) {
    if (auto single = records_.file->projects.find(""); single != records_.file->projects.end()) {
      FoldRenamedConnections(single->second);
    }
  }
  // Before the reset, which removes outputs, and before any write.
  if (!options_.check) {
    if (Status apart = CheckOutputPaths(config_, options_.config_path, options_.migrations_only, records_); !apart) {
      return apart;
    }
    if (Status walked = CheckNodeToolPaths(options_, config_); !walked) return walked;
  }
  if (options_.reset) {
    options_.force = true;
    // The reset wipes outputs that only a complete run restores.
    if (Status ready = CheckUnbuiltStages(); !ready) return ready;
    const std::vector<KeptPath> kept = config_.KeptPaths(options_.config_path);
    if (Status reset = Reset(config_, kept, Record(), *outputs_, verbose_, reporter_); !reset) {
      return Fail(Error::Wrap("reset", reset.error()));
    }
    // The record went with the lock: what follows is a first run, which
    // still knows what the reset leaves (the Go and Prisma targets, which it
    // rewrites), so that their files outside the project stay its own.
    records_ = RecordState{.file = ResetRecord(Record()), .lock_exists = false};
  }
  if (Status loaded = Load(); !loaded) return loaded;
  if (Status going = Going(); !going) return going;
  if (Status synced = SyncPivotFiles(); !synced) return synced;
  if (Status valid = Validate(); !valid) return valid;
  if (verbose_) reporter_.Progress(fmt::format("Loaded {} schemas", schemas_.size()));
  if (Status going = Going(); !going) return going;
  if (Status diffed = ReadLockAndDiff(); !diffed) return diffed;
  // A check names every pending change, whichever connection it is for.
  if (!options_.connection.empty() && !options_.check) LeaveOtherConnections();
  FindLateOutputs();
  if (Status going = Going(); !going) return going;

  Result<bool> done = CheckModeOrNothingToDo();
  if (!done) return Fail(done.error());
  if (*done) {
    result_.up_to_date = true;
    return {};
  }

  FindKeptOutputs();
  // Only a run that goes on holds the two snapshots long enough to share.
  ShareUnchangedSnapshots();
  if (Status audit = CheckAudit(); !audit) return audit;
  if (Status alterable = CheckAlters(); !alterable) return alterable;
  if (Status ready = CheckUnbuiltStages(); !ready) return ready;
  if (Status named = CheckGoStep(options_, config_, schemas_); !named) return named;
  MakeAhead();
  if (Status generated = GenerateConnections(); !generated) return generated;
  PrepareLock();
  if (Status later = LaterOutputs(); !later) return later;
  // The last moment a cancellation can take the run back.
  if (Status going = Going(); !going) return going;
  return WriteLock();
}

Status GenerateRun::ResolvePackages() {
  Result<std::vector<config::ResolvedPackage>> packages = config_.ResolvePackages(Dir(options_.config_path));
  if (!packages) return Fail(Error::Wrap("resolving packages", packages.error()));
  packages_ = std::move(*packages);
  return {};
}

Status GenerateRun::Load() {
  if (verbose_) reporter_.Progress("Loading schemas...");
  if (Status loaded = LoadSchemas("loading schemas"); !loaded) return loaded;
  registry_ = NewRegistry(config_);
  if (Status known = CheckConnectionFlag(); !known) return known;
  groups_ = ConnectionGroups(schemas_, config_.default_connection);
  return {};
}

Status GenerateRun::LoadSchemas(std::string_view failure_context) {
  Result<schema::SchemaCollection> schemas =
      schema::LoadAllSchemas(config_.schemas_dir, PackageSources(packages_),
                             [this](std::string_view line) { reporter_.Notice(line); });
  if (!schemas) return Fail(Error::Wrap(failure_context, schemas.error()));
  schemas_ = std::move(*schemas);
  return {};
}

// What a run into the caller's output cannot send there stops it before it
// writes anything (see GenerateOptions::output); the Node tool's targets
// are refused with the other steps' checks (CheckNodeToolStep).
Status GenerateRun::CheckGivenOutput() const {
  if (!IntoGivenOutput()) return {};
  const auto refuse = [](std::string_view what) {
    return Fail(fmt::format("{} cannot write into a given output", what), ErrorKind::kInvalid);
  };
  if (config_.IsWorkspace()) return refuse("workspace mode");
  if (options_.reset) return refuse("--reset");
  if (options_.cleanup_legacy) return refuse("--cleanup-legacy");
  if (const std::string journal = lock::JournalPath(config_.lock_file_path); Lstat(journal)) {
    return Fail(fmt::format("an interrupted run left {}: run `plivex generate` to settle it first", journal),
                ErrorKind::kInvalid);
  }
  return {};
}

Status GenerateRun::CheckConnectionFlag() const {
  const std::string& name = options_.connection;
  if (name.empty() || config_.connections.contains(name)) return {};
  return Fail(fmt::format("unknown connection {} (available: {})", Quote(name), FormatList(config_.ConnectionNames())));
}

Status GenerateRun::SyncPivotFiles() {
  if (IntoGivenOutput()) {
    const std::vector<std::string> pending = schema::PendingPivotFiles(schemas_);
    if (pending.empty()) return {};
    return Fail(fmt::format("pivot schema files wait to be created or removed {}, which a run into a given output "
                            "cannot do: run `plivex generate` first",
                            FormatList(pending)),
                ErrorKind::kInvalid);
  }
  PivotFilesSynced synced = KeepPivotFilesInStep(schemas_, {}, reporter_);
  pivots_removed_ = std::move(synced.removed);
  pivots_created_ = std::move(synced.created);
  if (synced.error) return Fail(*synced.error);
  if (pivots_removed_.empty() && pivots_created_.empty()) return {};
  if (Status loaded = LoadSchemas("reloading schemas after pivot auto-create"); !loaded) return loaded;
  groups_ = ConnectionGroups(schemas_, config_.default_connection);
  return {};
}

// The schemas.json, Prisma and Go outputs encode the collection's policies,
// and show the conditions as written only while no parsed ones are there:
// those of a group that is the collection itself are taken back out.
Status GenerateRun::Validate() {
  Status valid = ValidateSchemaGroups(groups_.All(), config_, registry_, reporter_, result_.findings);
  if (groups_.Shared()) ForgetParsedConditions(schemas_);
  return valid;
}

Status GenerateRun::ReadLockAndDiff() {
  // The current snapshot's texts first: most schemas stand in the lock
  // exactly so, and those the lock's reading passes over rather than
  // decodes; the texts then make the next lock. The lock is read after the
  // schemas, not beside them: reading on threads of its own, it would keep
  // about 25 MiB more at 5,000 schemas, which costs more than it saves on a
  // machine where fresh memory is dear.
  current_ = lock::BuildSnapshot(schemas_);
  current_texts_ = lock::EncodeSchemaTexts(current_);
  std::vector<std::string> unchanged;
  Result<std::optional<lock::LockFile>> read =
      lock::Read(config_.lock_file_path, current_, current_texts_, unchanged);
  Result<RunBase> base = SettleRunBase(config_.lock_file_path, std::move(read), unchanged);
  if (!base) return Fail(base.error());
  base_ = std::move(*base);
  lock_ = std::move(base_.lock);
  if (!base_.notice.empty()) reporter_.Notice(base_.notice);
  if (Status dated = CheckLatestRemoved(); !dated) return dated;
  if (lock_) TakeUnchangedIntoLock(unchanged);
  if (base_.start && !options_.check) {
    start_record_ = EncodeRunRecordFile(config_.lock_file_path, lock::StartRecordOf(*lock_));
  }
  // After a reset the versions directory is on its way out; a rebuilt
  // lock is not on disk yet.
  if (lock_ && transaction_ && !options_.reset && !base_.rebuilt) {
    if (Status restored = lock::RestoreVersionCopy(config_.lock_file_path, *lock_); !restored) return restored;
  }
  if (lock_) held_elsewhere_ = lock::TablesManagedElsewhereIn(*lock_);
  diff_ = DiffProject(lock_ ? &lock_->snapshot : nullptr, &held_elsewhere_, current_, schemas_, packages_,
                      config_.default_connection, verbose_, reporter_, absorbed_, shared_);
  previous_ = absorbed_ ? &*absorbed_ : lock_ ? &lock_->snapshot : nullptr;
  if (previous_ != nullptr) {
    // Names swapped through renamedFrom, which the lock cannot tell from a
    // swap already made.
    const std::vector<std::string> refused = lock::RefusedRenames(*previous_, current_, schemas_, shared_);
    if (!refused.empty()) return Fail(fmt::format("{}", fmt::join(refused, "\n")), ErrorKind::kInvalid);
  }
  if (lock_ && previous_ == &lock_->snapshot) lock_changes_ = diff_.changes.size();
  const CompoundSignatures previous_signatures = lock_ ? lock_->compound_types : CompoundSignatures();
  CascadeCompoundChanges(&diff_, schemas_, &registry_, previous_signatures);
  return {};
}

// A forced run writes everything anyway, and without a lock every entry
// gets every table already.
void GenerateRun::FindLateOutputs() {
  if (!lock_ || options_.force) return;
  // By connection, the schemas whose tables an entry the record does not
  // know lacks; an entry that lacks them all is written as on a first run.
  std::map<std::string, std::set<std::string>> fresh;  // entry path → schemas
  for (const std::string& name : ConnectionsToVisit()) {
    auto connection = config_.connections.find(name);
    const schema::SchemaCollection* group = groups_.Find(name);
    if (connection == config_.connections.end() || group == nullptr) continue;
    std::optional<std::map<std::string, std::string>> tables;
    for (const config::MigrationConfig& entry : connection->second.migrations) {
      std::optional<MigrationDir> dir = MigrationDirOf(entry);
      if (!dir || !IsNewEntry(*dir, name, Record())) continue;
      if (!tables) tables = SchemaTables(*group);
      std::set<std::string> wanted;
      for (const auto& [schema, table] : *tables) wanted.insert(table);
      const std::set<std::string> held = TablesCreatedIn(*dir, name, wanted);
      std::set<std::string>& lacking = fresh[entry.path];
      for (const auto& [schema, table] : *tables) {
        if (!held.contains(table)) lacking.insert(schema);
      }
      if (held.empty()) first_dirs_.insert(entry.path);
    }
  }
  std::erase_if(fresh, [](const auto& entry) { return entry.second.empty(); });
  if (!fresh.empty()) {
    first_diff_ =
        lock::DiffSnapshotsWithDefault(nullptr, lock::BuildSnapshot(schemas_), &schemas_, config_.default_connection);
    // As the snapshot counts them: no partials, nothing managed elsewhere.
    for (auto& [path, schemas] : fresh) {
      std::erase_if(schemas,
                    [&](const std::string& name) { return !std::ranges::binary_search(first_diff_.added_schemas, name); });
      if (!schemas.empty() && !first_dirs_.contains(path)) continued_.emplace(path, std::move(schemas));
    }
  }
  missing_outputs_ = MissingOutputs(config_, options_.migrations_only);
  behind_outputs_ = BehindOutputs(config_, Record(), options_.migrations_only);
}

// An entry that lacks tables has no schema added: the schemas stay as the
// lock has them, and the entry is what is missing.
std::vector<std::string> GenerateRun::MissingForCheck() const {
  std::vector<std::string> missing(first_dirs_.begin(), first_dirs_.end());
  for (const auto& [path, schemas] : continued_) missing.push_back(path);
  missing.insert(missing.end(), missing_outputs_.begin(), missing_outputs_.end());
  return missing;
}

namespace {

// Called on values that compare equal: the one difference equality lets
// through is the sign of a zero, which the lock writes ("-0" against "0").
bool SameSignsOfZero(const yaml::Value& a, const yaml::Value& b) {
  switch (a.type()) {
    case yaml::Value::Type::kDouble:
      return std::signbit(a.as_double()) == std::signbit(b.as_double());
    case yaml::Value::Type::kList:
      for (std::size_t i = 0; i < a.as_list().size(); ++i) {
        if (!SameSignsOfZero(a.as_list()[i], b.as_list()[i])) return false;
      }
      return true;
    case yaml::Value::Type::kMap:
      for (std::size_t i = 0; i < a.as_map().size(); ++i) {
        if (!SameSignsOfZero(a.as_map()[i].second, b.as_map()[i].second)) return false;
      }
      return true;
    case yaml::Value::Type::kGeneralMap:
      for (std::size_t i = 0; i < a.as_general_map().size(); ++i) {
        const auto& [a_key, a_value] = a.as_general_map()[i];
        const auto& [b_key, b_value] = b.as_general_map()[i];
        if (!SameSignsOfZero(a_key, b_key) || !SameSignsOfZero(a_value, b_value)) return false;
      }
      return true;
    default:
      return true;
  }
}

// True when the lock would be written the same from either record.
bool SameRecord(const lock::SchemaSnapshot& a, const lock::SchemaSnapshot& b) {
  if (a != b) return false;
  if (a.options && !SameSignsOfZero(a.options->id, b.options->id)) return false;
  for (auto ap = a.properties.begin(), bp = b.properties.begin(); ap != a.properties.end(); ++ap, ++bp) {
    if (!SameSignsOfZero(ap->second.default_value, bp->second.default_value)) return false;
  }
  return true;
}

}  // namespace

// The schemas the lock holds as they are now complete its snapshot. Without
// packages the current record moves over and serves as both (the run's
// diff starts from the lock's own snapshot); a package's lock may hold
// another record for a schema, so with packages the two sides stay apart.
void GenerateRun::TakeUnchangedIntoLock(const std::vector<std::string>& unchanged) {
  for (const std::string& name : unchanged) {
    if (packages_.empty()) {
      lock_->snapshot.insert(current_.extract(name));
      shared_.push_back(name);
    } else {
      lock_->snapshot.emplace(name, current_.at(name));
    }
  }
}

// Most schemas come out as the lock recorded them (in a forced run over
// unchanged schemas, all of them), and nothing reads their current records
// after the diff but the building of the next lock: holding both copies
// through the migrations and the later outputs would hold the snapshot
// twice at the run's dearest moments. Only when the diff started from the
// lock's own snapshot, which the lock being built then replaces.
void GenerateRun::ShareUnchangedSnapshots() {
  if (!lock_ || !lock_changes_) return;
  const lock::SnapshotMap& recorded = lock_->snapshot;
  // The records are compared on a few threads, and let go of in order.
  std::vector<std::pair<lock::SnapshotMap::iterator, const lock::SchemaSnapshot*>> pairs;
  pairs.reserve(current_.size());
  auto before = recorded.begin();
  for (auto it = current_.begin(); it != current_.end(); ++it) {
    before = std::find_if(before, recorded.end(), [&](const auto& entry) { return entry.first >= it->first; });
    if (before != recorded.end() && before->first == it->first) pairs.emplace_back(it, &before->second);
  }
  std::vector<char> same(pairs.size(), 0);
  ParallelFor(pairs.size(), [&](std::size_t i) { same[i] = SameRecord(pairs[i].first->second, *pairs[i].second); });
  for (std::size_t i = 0; i < pairs.size(); ++i) {
    if (!same[i]) continue;
    shared_.push_back(pairs[i].first->first);
    current_.erase(pairs[i].first);
  }
}

// The lock's records move over whole: once the next lock is built the
// lock read is only kept for what it says besides its snapshot.
void GenerateRun::TakeBackSharedSnapshots() {
  for (const std::string& name : shared_) current_.insert(lock_->snapshot.extract(name));
  shared_.clear();
}

// Only a run that writes to disk from a record it can trust keeps files: a
// forced run makes everything again (it is what the kept files are judged
// against), and so does a run whose program or configuration is newer
// than the record, since either may render every file otherwise.
void GenerateRun::FindKeptOutputs() {
  if (options_.force || options_.check || options_.reset || IntoGivenOutput() || config_.IsWorkspace() ||
      base_.rebuilt || !lock_ || Record() == nullptr || options_.migrations_only) {
    return;
  }
  // Only Go files and the parts of all.sql are kept: without a Go target or
  // an SQL entry the walk over every schema below is cost alone.
  const bool go = config_.codegen && std::ranges::any_of(config_.codegen->go, [](const config::CodegenGoTarget& target) {
                    return target.IsEnabled();
                  });
  const bool sql = std::ranges::any_of(config_.connections, [](const auto& connection) {
    return std::ranges::any_of(connection.second.migrations, [](const config::MigrationConfig& entry) {
      return entry.Type() == schema::MigrationEntryType::kSql;
    });
  });
  if (!go && !sql) return;
  const std::optional<Time> written_at = RecordWrittenAt(config_.lock_file_path);
  if (!written_at) return;
  if (!ProgramOlderThan(*written_at)) return;
  const Result<FileInfo> config = Stat(options_.config_path);
  if (!config || config->mtime.unix_seconds > written_at->unix_seconds ||
      (config->mtime.unix_seconds == written_at->unix_seconds && config->mtime.nanos >= written_at->nanos)) {
    return;
  }
  std::set<std::string> changed;
  for (const std::vector<std::string>* names : {&diff_.added_schemas, &diff_.removed_schemas, &diff_.modified_schemas,
                                                &diff_.managed_elsewhere, &diff_.managed_here}) {
    changed.insert(names->begin(), names->end());
  }
  // A schema file written since: the snapshot the diff compares need not
  // hold everything a file is rendered from.
  std::vector<const schema::LoadedSchema*> loaded;
  loaded.reserve(schemas_.size());
  for (const auto& [name, schema] : schemas_) loaded.push_back(&schema);
  std::vector<char> newer(loaded.size(), 0);
  ParallelFor(loaded.size(), [&](std::size_t i) {
    newer[i] = loaded[i]->file_path.empty() || !OlderThan(loaded[i]->file_path, *written_at);
  });
  for (std::size_t i = 0; i < loaded.size(); ++i) {
    if (newer[i] != 0) changed.insert(loaded[i]->name);
  }
  kept_ = KeptSinceRecord{.written_at = *written_at, .remade = SchemasAround(schemas_, previous_, changed)};
}

Result<bool> GenerateRun::CheckModeOrNothingToDo() {
  const bool audit_log_changed = ConfigAuditLog() != LockAuditLog();
  // A lock rebuilt from the run records is written again like a late output.
  const bool late_outputs = !first_dirs_.empty() || !continued_.empty() || !missing_outputs_.empty() ||
                            !behind_outputs_.empty() || base_.rebuilt;
  // A run with something to do writes the outputs made from the model anyway.
  const bool nothing_else = !diff_.HasChanges() && !audit_log_changed && !late_outputs && !options_.force;
  if (options_.check || nothing_else) FindFilesOutOfStep(nothing_else);
  if (base_.rebuilt && !options_.check) TakeMergedFiles();
  if (options_.check) {
    // A changed audit-log switch also makes `generate` write files (the
    // audits table), so it fails the check like a schema change.
    // So do the outputs the project gained since its last change, and
    // files that are not as the record and the model say.
    const bool late = late_outputs || FilesOutOfStep();
    if (!diff_.HasChanges() && !audit_log_changed && !late) {
      reporter_.Progress("Check passed: all generated files are up to date.");
      return true;
    }
    reporter_.Progress("Check failed: schema changes detected but not yet generated.");
    reporter_.Progress(fmt::format("  Added:    {} schema(s)", diff_.added_schemas.size()));
    reporter_.Progress(fmt::format("  Modified: {} schema(s)", diff_.modified_schemas.size()));
    reporter_.Progress(fmt::format("  Removed:  {} schema(s)", diff_.removed_schemas.size()));
    if (!diff_.managed_elsewhere.empty()) {
      reporter_.Progress(fmt::format("  Now managed elsewhere: {} schema(s)", diff_.managed_elsewhere.size()));
    }
    if (audit_log_changed) {
      reporter_.Progress(fmt::format("  Audit log: {} in the configuration, {} in the lock",
                                     ConfigAuditLog() ? "on" : "off", LockAuditLog() ? "on" : "off"));
    }
    if (const std::vector<std::string> missing = MissingForCheck(); !missing.empty()) {
      reporter_.Progress(fmt::format("  Missing:  {} output(s): {}", missing.size(), fmt::join(missing, ", ")));
    }
    if (!behind_outputs_.empty()) {
      reporter_.Progress(fmt::format("  Behind:   {} output(s): {}", behind_outputs_.size(),
                                     fmt::join(behind_outputs_, ", ")));
    }
    if (base_.rebuilt) reporter_.Progress("  Lock:     to be rewritten from the run records");
    ReportFilesOutOfStep();
    reporter_.Progress("");
    reporter_.Progress("Run 'plivex generate' to apply changes.");
    return Fail("check failed: pending schema changes");
  }
  if (FilesOutOfStep()) {
    ReportFilesOutOfStep();
    return false;
  }
  if (diff_.HasChanges() || options_.force || audit_log_changed || late_outputs) return false;
  reporter_.Progress("No changes detected. Use --force to regenerate all migrations.");
  return true;
}

void GenerateRun::FindFilesOutOfStep(bool derived) {
  if (!lock_) return;  // every schema is added anyway
  // After a merge the record may be one side's and a file the other's,
  // whatever their times say.
  const std::optional<Time> written_at =
      base_.rebuilt || IntoGivenOutput() ? std::nullopt : RecordWrittenAt(config_.lock_file_path);
  recorded_out_of_step_ = RecordedFilesOutOfStep(config_, Record(), ConnectionsToVisit(), written_at);
  if (!derived) return;
  // A whole output missing is named as such already.
  const auto named = [&](const std::string& path) {
    return std::ranges::any_of(missing_outputs_,
                               [&](const std::string& output) { return IsWithin(Clean(output), Clean(path)); });
  };
  MemoryOutput unused;  // the comparison writes into memory of its own
  const StageContext stage = Stage(&unused);
  const std::set<std::string> compare = DerivedOutputsToCompare(stage, options_.config_path, written_at);
  if (compare.empty()) return;
  for (DerivedFileOutOfStep& file : DerivedFilesOutOfStep(stage, &compare)) {
    if (!named(file.path)) derived_out_of_step_.push_back(std::move(file));
  }
}

// After a merge the folder may hold a migration as the other side of a
// conflict wrote it, under the name the record taken from one side lists:
// the folder is the history, so the next record takes it as it is rather
// than failing every later check. Two branches that numbered an SQL file
// alike leave one side's file: the other side's change is written again
// under the next free number, so that the folder holds every change once.
void GenerateRun::TakeMergedFiles() {
  if (!lock_) return;
  const std::set<std::string> restated = RestateReplacedFiles();
  for (const lock::ReplacedFile& file : base_.replaced) {
    if (restated.contains(Clean(file.file))) continue;
    reporter_.Warning(fmt::format(
        "⚠ {} is the file of run record {}, and the file of that name that run record {} lists is gone (two "
        "branches wrote files of one name): its change is missing from this output; write it again by hand",
        file.file, file.by, file.record));
  }
  for (RecordedFileOutOfStep& file : RecordedFilesOutOfStep(config_, Record(), ConnectionsToVisit())) {
    if (file.missing || file.derived) continue;
    const bool named = std::ranges::any_of(base_.replaced, [&](const lock::ReplacedFile& replaced) {
      return Clean(replaced.file) == Clean(file.path);
    });
    if (!named) {
      reporter_.Warning(fmt::format(
          "⚠ {} is not the file the record of the run that wrote it lists (two branches wrote files of one name?): "
          "that run's change may be missing from this output; compare both branches' versions of the file",
          NameOf(file)));
    }
    merged_files_.push_back(std::move(file));
  }
  base_.replaced.clear();
}

namespace {

// The table an SQL entry's numbered file names: "0002_alter_posts.sql".
std::optional<std::string> SqlFileTable(std::string_view name) {
  const std::size_t digits = name.find_first_not_of("0123456789");
  if (digits == 0 || digits == std::string_view::npos || name[digits] != '_' || !name.ends_with(".sql")) {
    return std::nullopt;
  }
  std::string_view rest = name.substr(digits + 1, name.size() - digits - 1 - 4);
  for (std::string_view kind : {"alter_", "create_", "drop_"}) {
    if (rest.starts_with(kind)) return std::string(rest.substr(kind.size()));
  }
  return std::nullopt;
}

}  // namespace

std::set<std::string> GenerateRun::RestateReplacedFiles() {
  std::set<std::string> restated;
  if (base_.replaced.empty() || previous_ == nullptr) return restated;
  const auto current_of = [&](const std::string& name) -> const lock::SchemaSnapshot* {
    if (auto found = current_.find(name); found != current_.end()) return &found->second;
    if (std::ranges::find(shared_, name) != shared_.end()) {
      if (auto found = lock_->snapshot.find(name); found != lock_->snapshot.end()) return &found->second;
    }
    return nullptr;
  };
  for (const std::string& name : ConnectionsToVisit()) {
    auto connection = config_.connections.find(name);
    if (connection == config_.connections.end()) continue;
    for (const config::MigrationConfig& entry : connection->second.migrations) {
      std::optional<MigrationDir> dir = MigrationDirOf(entry);
      if (!dir || !dir->sql) continue;
      // The state each change is undone in: the run's previous one, less
      // the changes whose file is gone.
      lock::SnapshotMap undone;
      std::set<std::string> files;
      for (const lock::ReplacedFile& file : base_.replaced) {
        if (Clean(Dir(file.file)) != Clean(entry.path)) continue;
        const std::optional<std::string> table = SqlFileTable(Base(file.file));
        if (!table) continue;
        std::map<std::string, lock::SchemaSnapshot> back;
        bool whole = true;
        for (const auto& [schema, after] : file.after) {
          if (generator::tables::SnapshotTableName(after, schema) != *table) continue;
          auto was = previous_->find(schema);
          const std::optional<lock::SchemaSnapshot>& before = file.before.at(schema);
          if (!before || was == previous_->end()) {
            whole = false;
            break;
          }
          const lock::SchemaSnapshot& base = undone.contains(schema) ? undone.at(schema) : was->second;
          std::vector<std::string> conflicts;
          std::optional<lock::SchemaSnapshot> taken_back = lock::MergeSchema(after, base, before, conflicts);
          if (!conflicts.empty() || !taken_back) {
            whole = false;
            break;
          }
          back.emplace(schema, std::move(*taken_back));
        }
        if (!whole || back.empty()) continue;
        for (auto& [schema, snapshot] : back) undone.insert_or_assign(schema, std::move(snapshot));
        files.insert(Clean(file.file));
      }
      if (undone.empty()) continue;
      RestatedEntry restate{.diff = diff_, .previous = *previous_};
      lock::SnapshotMap now;
      for (auto& [schema, snapshot] : undone) {
        if (const lock::SchemaSnapshot* current = current_of(schema)) now.emplace(schema, *current);
        restate.previous.insert_or_assign(schema, std::move(snapshot));
      }
      lock::SnapshotMap before;
      for (const auto& [schema, snapshot] : now) before.emplace(schema, restate.previous.at(schema));
      lock::DiffResult again = lock::DiffSnapshotsWithDefault(&before, now, &schemas_, config_.default_connection);
      // The change written again takes the place of what the run would
      // write for those schemas.
      std::erase_if(restate.diff.changes,
                    [&](const lock::SchemaChange& change) { return now.contains(change.schema); });
      std::erase_if(restate.diff.modified_schemas, [&](const std::string& schema) { return now.contains(schema); });
      restate.diff.changes.insert(restate.diff.changes.begin(), again.changes.begin(), again.changes.end());
      restate.diff.modified_schemas.insert(restate.diff.modified_schemas.end(), again.modified_schemas.begin(),
                                           again.modified_schemas.end());
      std::ranges::sort(restate.diff.modified_schemas);
      for (const std::string& file : files) {
        reporter_.Warning(fmt::format(
            "⚠ {} is one branch's file, and another branch wrote a file of that name that git did not keep: its "
            "change is written again as the next numbered file of {}",
            file, entry.path));
      }
      restated.insert(files.begin(), files.end());
      restated_.insert_or_assign({name, entry.path}, std::move(restate));
    }
  }
  return restated;
}

// A check names every such file with its output; a run names what it
// writes again, and warns of each migration it cannot make again: the next
// record lists the folder as it is then, so that a migration removed (a
// squash) or edited on purpose fails no later check.
void GenerateRun::ReportFilesOutOfStep() const {
  std::vector<std::string> lost;
  std::vector<std::string> changed;
  std::vector<std::string> again;
  for (const RecordedFileOutOfStep& file : recorded_out_of_step_) {
    (file.missing ? lost : changed).push_back(NameOf(file));
    if (file.derived) again.push_back(NameOf(file));
  }
  for (const DerivedFileOutOfStep& file : derived_out_of_step_) {
    (file.missing ? lost : changed).push_back(NameOf(file));
    again.push_back(NameOf(file));
  }
  if (options_.check) {
    if (!lost.empty()) reporter_.Progress(fmt::format("  Lost:     {} file(s): {}", lost.size(), JoinNames(lost)));
    if (!changed.empty()) {
      reporter_.Progress(fmt::format("  Changed:  {} file(s): {}", changed.size(), JoinNames(changed)));
    }
    return;
  }
  if (!again.empty()) {
    reporter_.Progress(fmt::format("Not as the schemas make them, written again: {}", JoinNames(again)));
  }
  for (const RecordedFileOutOfStep& file : recorded_out_of_step_) {
    if (file.derived) continue;
    reporter_.Warning(fmt::format(
        "{}, which plivex wrote, {}: a migration cannot be made again from the schemas; {}", NameOf(file),
        file.missing ? "is missing" : "was changed since",
        file.missing ? "restore it from version control, or the record forgets it after this run"
                     : "it is taken as it is now, restore it from version control if the change was not meant"));
  }
}

// Called before the first write, and before a reset wipes anything: each
// output step says whether it can do what the configuration asks.
Status GenerateRun::CheckUnbuiltStages() const {
  return CheckNodeToolStep(options_, config_);
}

Status GenerateRun::CheckAudit() const {
  if (!config_.audit) return {};
  const config::AuditConfig& audit = *config_.audit;
  std::vector<validation::ValidationError> findings = validation::ValidateAuditConfig(audit.model, schemas_);
  for (validation::ValidationError& finding :
       validation::ValidateAuditLogConfig(audit.model, audit.HasAuditLog(), audit.log_retention, schemas_)) {
    if (std::ranges::find(findings, finding) == findings.end()) findings.push_back(std::move(finding));
  }
  for (const validation::ValidationError& finding : findings) reporter_.Warning("  " + finding.String());
  if (!findings.empty()) return Fail("fix audit config errors before generating");
  return {};
}

std::vector<std::string> GenerateRun::ConnectionsToVisit() const {
  if (!options_.connection.empty()) return {options_.connection};
  return config_.ConnectionNames();
}

GenerateRun::Side GenerateRun::SideOf(const std::string& name) const {
  const std::string& visited = options_.connection;
  std::optional<std::string_view> before;
  if (lock_) {
    if (auto found = lock_->snapshot.find(name); found != lock_->snapshot.end()) {
      before = schema::EffectiveConnection(found->second.connection, config_.default_connection);
    } else if (auto held = held_elsewhere_.find(name); held != held_elsewhere_.end()) {
      before = schema::EffectiveConnection(held->second.connection, config_.default_connection);
    }
  }
  std::optional<std::string_view> now;
  if (auto found = schemas_.find(name); found != schemas_.end()) {
    now = schema::EffectiveConnection(found->second, config_.default_connection);
  }
  const bool from_here = before && *before == visited;
  const bool to_here = now && *now == visited;
  if (!from_here && !to_here) return Side::kLeft;
  if (before && now && from_here != to_here) return Side::kMoved;
  return Side::kVisited;
}

void GenerateRun::LeaveOtherConnections() {
  std::map<std::string, Side, std::less<>> sides;
  const auto left = [&](const std::string& name) {
    auto side = sides.find(name);
    if (side == sides.end()) side = sides.emplace(name, SideOf(name)).first;
    return side->second != Side::kVisited;
  };
  for (const lock::SchemaChange& change : diff_.changes) {
    if (change.action != lock::kConnectionMoved || !left(change.schema) || sides.at(change.schema) != Side::kMoved) {
      continue;
    }
    const std::string from(schema::EffectiveConnection(lock::TextOf(change.from), config_.default_connection));
    const std::string to(schema::EffectiveConnection(lock::TextOf(change.to), config_.default_connection));
    reporter_.Warning(fmt::format(
        "⚠ {} moves from connection {} to {}, and this run visits only {}: its table is neither dropped nor created "
        "until a run of both connections (`plivex generate`) moves it whole",
        change.schema, Quote(from), Quote(to), Quote(options_.connection)));
  }
  std::vector<lock::SchemaChange> kept;
  kept.reserve(diff_.changes.size());
  std::size_t kept_of_lock = 0;
  for (std::size_t i = 0; i < diff_.changes.size(); ++i) {
    lock::SchemaChange& change = diff_.changes[i];
    if (!change.schema.empty() && left(change.schema)) continue;
    if (lock_changes_ && i < *lock_changes_) ++kept_of_lock;
    kept.push_back(std::move(change));
  }
  diff_.changes = std::move(kept);
  if (lock_changes_) lock_changes_ = kept_of_lock;
  for (std::vector<std::string>* names : {&diff_.added_schemas, &diff_.removed_schemas, &diff_.modified_schemas,
                                          &diff_.managed_elsewhere, &diff_.managed_here}) {
    std::erase_if(*names, left);
  }
}

void GenerateRun::KeepLeftRecords() {
  if (options_.connection.empty()) return;
  const std::set<std::string_view> shared(shared_.begin(), shared_.end());
  for (auto it = current_.begin(); it != current_.end();) {
    if (SideOf(it->first) == Side::kVisited) {
      ++it;
      continue;
    }
    const auto before = lock_ ? lock_->snapshot.find(it->first) : lock::SnapshotMap::iterator();
    if (!lock_ || before == lock_->snapshot.end()) {
      left_taken_out_.insert(it->first);
      it = current_.erase(it);
      continue;
    }
    if (!SameRecord(it->second, before->second)) {
      it->second = before->second;
      left_replaced_.insert(it->first);
    }
    ++it;
  }
  if (!lock_) return;
  for (const auto& [name, record] : lock_->snapshot) {
    if (current_.contains(name) || shared.contains(name) || SideOf(name) == Side::kVisited) continue;
    current_.emplace(name, record);
    left_put_in_.insert(name);
  }
}

// `current_texts_` are those of the current snapshot as it was read: the
// records KeepLeftRecords changed get texts of their own, the others keep
// theirs.
void GenerateRun::RetextLeftRecords() {
  if (left_taken_out_.empty() && left_put_in_.empty() && left_replaced_.empty()) return;
  if (current_texts_.size() != current_.size() - left_put_in_.size() + left_taken_out_.size()) {
    // Not the texts of the snapshot read: the lock is encoded anew.
    current_texts_.clear();
    return;
  }
  lock::SnapshotMap changed;
  for (const std::set<std::string>* names : {&left_put_in_, &left_replaced_}) {
    for (const std::string& name : *names) changed.emplace(name, current_.at(name));
  }
  std::vector<lock::SchemaText> fresh = lock::EncodeSchemaTexts(changed);
  std::vector<lock::SchemaText> texts;
  texts.reserve(current_.size());
  auto old = current_texts_.begin();
  auto made = fresh.begin();
  auto out = left_taken_out_.begin();
  for (const auto& [name, record] : current_) {
    // The text of a schema taken out, which came before this one.
    for (; out != left_taken_out_.end() && *out < name; ++out) ++old;
    if (left_put_in_.contains(name)) {
      texts.push_back(std::move(*made++));
    } else if (left_replaced_.contains(name)) {
      texts.push_back(std::move(*made++));
      ++old;
    } else {
      texts.push_back(std::move(*old++));
    }
  }
  current_texts_ = std::move(texts);
}

void GenerateRun::KeepLeftStandIns(lock::SnapshotMap& held) const {
  if (options_.connection.empty()) return;
  std::erase_if(held, [&](const auto& entry) {
    return !held_elsewhere_.contains(entry.first) && SideOf(entry.first) != Side::kVisited;
  });
  for (const auto& [name, record] : held_elsewhere_) {
    if (SideOf(name) != Side::kVisited) held.insert_or_assign(name, record);
  }
}

std::string GenerateRun::UserPkType() const {
  if (!config_.audit || config_.audit->model.empty()) return "";
  auto model = schemas_.find(config_.audit->model);
  if (model == schemas_.end()) return "";
  return schema::GetIdType(model->second.options);
}

const lock::SnapshotMap* GenerateRun::PreviousSnapshotsOf(std::string_view connection,
                                                          const lock::SnapshotMap* previous,
                                                          lock::SnapshotMap& selection) const {
  if (!previous) return &selection;
  const auto on = [&](const lock::SchemaSnapshot& snapshot) {
    return schema::EffectiveConnection(snapshot.connection, config_.default_connection) == connection;
  };
  if (std::ranges::all_of(*previous, [&](const auto& entry) { return on(entry.second); })) return previous;
  for (const auto& [name, snapshot] : *previous) {
    if (on(snapshot)) selection.emplace(name, snapshot);
  }
  return &selection;
}

// A change no alter can make on a table that holds rows stops the run
// before anything is written; a forced run writes creates only.
Status GenerateRun::CheckAlters() const {
  if (options_.force) return {};
  return CheckAlterable(diff_, previous_, schemas_);
}

namespace {

// A table removed from another connection is not this one's to drop (a
// table of the same name here would go with it): the diff without those
// removals, by the record each carries; none when there is none.
std::optional<lock::DiffResult> WithoutRemovalsElsewhere(const lock::DiffResult& diff, std::string_view connection,
                                                         std::string_view default_connection) {
  const auto elsewhere = [&](const lock::SchemaChange& change) {
    const auto* before = std::get_if<lock::SchemaSnapshot>(&change.from);
    return change.action == lock::kSchemaRemoved && before != nullptr &&
           schema::EffectiveConnection(before->connection, default_connection) != connection;
  };
  if (std::ranges::none_of(diff.changes, elsewhere)) return std::nullopt;
  lock::DiffResult own = diff;
  std::set<std::string> gone;
  for (const lock::SchemaChange& change : own.changes) {
    if (elsewhere(change)) gone.insert(change.schema);
  }
  std::erase_if(own.changes, elsewhere);
  std::erase_if(own.removed_schemas, [&](const std::string& name) { return gone.contains(name); });
  return own;
}

}  // namespace

Status GenerateRun::GenerateConnections() {
  // A connection that only lost schemas, to a move or removed, still has to
  // drop them.
  for (const lock::SchemaChange& change : diff_.changes) {
    if (change.action == lock::kConnectionMoved) {
      const std::string from = lock::TextOf(change.from);
      groups_.AddEmpty(std::string(schema::EffectiveConnection(from, config_.default_connection)));
    } else if (const auto* removed = std::get_if<lock::SchemaSnapshot>(&change.from);
               removed != nullptr && change.action == lock::kSchemaRemoved) {
      groups_.AddEmpty(std::string(schema::EffectiveConnection(removed->connection, config_.default_connection)));
    }
  }

  const std::optional<CreateTimestamps> reuse =
      options_.force && lock_ && !lock_->migration_timestamps.empty()
          ? std::optional<CreateTimestamps>(lock_->migration_timestamps)
          : std::nullopt;
  const std::string user_pk_type = UserPkType();

  // One connection's entries, from `changes` against `previous`.
  const auto generate = [&](const std::string& name, const config::ConnectionConfig& connection,
                            const schema::SchemaCollection* group, const lock::DiffResult& changes,
                            const lock::SnapshotMap* previous) -> Status {
    const std::optional<lock::DiffResult> own = WithoutRemovalsElsewhere(changes, name, config_.default_connection);
    const std::optional<lock::DiffResult> diff =
        AdjustDiffForConnectionMovesWithDefault(own ? &*own : &changes, previous, name, config_.default_connection);
    lock::SnapshotMap previous_selection;
    std::map<std::string, lock::DiffResult> continued;
    for (const config::MigrationConfig& entry : connection.migrations) {
      if (auto fresh = continued_.find(entry.path); fresh != continued_.end()) {
        continued.emplace(entry.path, ContinuedDiff(diff ? *diff : changes, first_diff_, fresh->second));
      }
    }
    const ConnectionGenerateOptions options{
        .connection = &connection,
        .schemas = group,
        .registry = &registry_,
        .diff = diff ? &*diff : nullptr,
        .existing_timestamps = reuse ? &*reuse : nullptr,
        .latest_removed = LatestRemovedOfLock(),
        .user_pk_type = user_pk_type,
        .package_mode = config_.IsPackageMode(),
        .files_enabled = config_.file.has_value(),
        .enforce_language_fk = config_.locale && config_.locale->enforce_language_fk,
        .prev_snapshots = PreviousSnapshotsOf(name, previous, previous_selection),
        .audit_log = ConfigAuditLog(),
        .prev_audit_log = LockAuditLog(),
        .prev_user_pk_type = lock_ && lock_->audit_log ? std::optional<std::string>(lock_->audit_log->user_pk_type)
                                                       : std::nullopt,
        .lock_version = lock_ ? lock_->version : 0,
        .force = options_.force,
        .verbose = options_.verbose,
        .kept_paths = config_.KeptPaths(options_.config_path),
        .outputs = Outputs(),
        .first_dirs = &first_dirs_,
        .first_diff = &first_diff_,
        .continued_diffs = &continued,
        .record = Record(),
        .next_record = &next_record_,
        .parts_notes_dir = PartsNotes(),
        .kept = kept_ ? &*kept_ : nullptr,
    };
    Result<ConnectionOutput> output = GenerateConnectionMigrations(options, name, reporter_);
    if (!output) return Fail(output.error());
    result_.files_written.insert(result_.files_written.end(), output->paths.begin(), output->paths.end());
    for (auto& [table, timestamp] : output->create_timestamps) create_timestamps_[table] = timestamp;
    for (auto& [table, timestamp] : output->first_run_timestamps) first_run_timestamps_[table] = timestamp;
    if (output->latest_removed && (!latest_removed_ || *output->latest_removed > *latest_removed_)) {
      latest_removed_ = output->latest_removed;
    }
    return {};
  };

  std::set<std::string> visited;
  for (const std::string& name : ConnectionsToVisit()) {
    if (Status going = Going(); !going) return going;
    auto connection = config_.connections.find(name);
    const schema::SchemaCollection* group = groups_.Find(name);
    if (connection == config_.connections.end() || group == nullptr) continue;
    visited.insert(name);
    if (verbose_) {
      reporter_.Progress(fmt::format("Generating for connection {} ({})...", Quote(name), connection->second.driver));
    }
    if (std::ranges::none_of(restated_, [&](const auto& entry) { return entry.first.first == name; })) {
      if (Status done = generate(name, connection->second, group, diff_, previous_); !done) return done;
      continue;
    }
    // An entry that writes a replaced change again goes on its own.
    config::ConnectionConfig rest{.driver = connection->second.driver};
    for (const config::MigrationConfig& entry : connection->second.migrations) {
      if (!restated_.contains({name, entry.path})) rest.migrations.push_back(entry);
    }
    if (!rest.migrations.empty()) {
      if (Status done = generate(name, rest, group, diff_, previous_); !done) return done;
    }
    for (const config::MigrationConfig& entry : connection->second.migrations) {
      auto restated = restated_.find({name, entry.path});
      if (restated == restated_.end()) continue;
      const config::ConnectionConfig alone{.driver = connection->second.driver, .migrations = {entry}};
      if (Status done = generate(name, alone, group, restated->second.diff, &restated->second.previous); !done) {
        return done;
      }
    }
  }
  restated_.clear();
  return ForgetPartsOfUnvisited(visited);
}

// The all.sql of a connection the run did not visit (`--connection`) stays
// as an earlier run wrote it, while the record it is judged by is written
// now: a schema file edited in between would seem older than the record.
// Its note goes, so that the next run makes the file whole.
Status GenerateRun::ForgetPartsOfUnvisited(const std::set<std::string>& visited) {
  const std::string notes = PartsNotes();
  if (notes.empty()) return {};
  for (const auto& [name, connection] : config_.connections) {
    if (visited.contains(name)) continue;
    for (const config::MigrationConfig& entry : connection.migrations) {
      if (entry.Type() != schema::MigrationEntryType::kSql) continue;
      const lock::OutputKey key = MigrationKeyOf(schema::MigrationEntryType::kSql, name, entry.path);
      if (Status gone = outputs_->RemoveLater(PartsNotePath(notes, key, "all.sql")); !gone) return gone;
    }
  }
  return {};
}

std::optional<std::string> GenerateRun::LatestRemovedOfLock() const {
  if (!lock_) return std::nullopt;
  auto it = lock_->migration_timestamps.find(std::string(kLatestRemovedKey));
  if (it == lock_->migration_timestamps.end()) return std::nullopt;
  return it->second;
}

Status GenerateRun::CheckLatestRemoved() const {
  const std::optional<std::string> latest = LatestRemovedOfLock();
  if (!latest || generator::laravel::IsTimestamp(*latest)) return {};
  return Fail(fmt::format("{}: migrationTimestamps.{} {} is not a timestamp (YYYY_MM_DD_HHMMSS, a real date and time "
                          "before the year 9999), and every later migration would be named from it: put the date of "
                          "the latest migration a forced run removed there, or remove the key",
                          config_.lock_file_path, kLatestRemovedKey, Quote(*latest)),
              ErrorKind::kInvalid);
}

StageContext GenerateRun::Stage(Output* into) {
  return StageContext{.options = options_,
                      .config = config_,
                      .schemas = schemas_,
                      .packages = packages_,
                      .registry = registry_,
                      .diff = diff_,
                      .verbose = verbose_,
                      .reporter = reporter_,
                      .result = result_,
                      .outputs = into != nullptr ? *into : *outputs_,
                      .record = Record(),
                      .next_record = &next_record_,
                      .kept = into == nullptr && kept_ ? &*kept_ : nullptr,
                      .parts_notes_dir = into != nullptr ? std::string() : PartsNotes(),
                      // What is made ahead is the run's own output's.
                      .ahead = into != nullptr ? nullptr : &ahead_};
}

// schemas.json, the Go files a run that keeps files makes again and the
// Prisma files are made from the collection, the configuration, the record
// of earlier runs and files only their own steps write, none of which
// changes once the checks passed (the migrations add to the next record
// only, and no two outputs share a path): they are made while the
// migrations are written.
void GenerateRun::MakeAhead() {
  if (WorkerCount() <= 1) return;
  const StageContext stage = Stage();
  const bool codegen = !options_.migrations_only && config_.codegen;
  std::packaged_task<SchemasDocument()> schemas_json(
      [stage, digest = stage.outputs.NamesDigests(), path = config_.SchemasJSONPath()] {
        return MakeSchemasDocument(stage, path, digest);
      });
  std::packaged_task<std::vector<generator::golang::MadeTarget>()> go;
  if (codegen && kept_ &&
      std::ranges::any_of(config_.codegen->go,
                          [](const config::CodegenGoTarget& target) { return target.IsEnabled(); })) {
    go = decltype(go)([stage] { return MakeGoFiles(stage); });
  }
  std::packaged_task<std::vector<std::string>()> prisma;
  if (codegen && std::ranges::any_of(config_.codegen->prisma, [](const config::CodegenPrismaTarget& target) {
        return target.IsEnabled();
      })) {
    prisma = decltype(prisma)([this] { return RenderPrismaTargets(config_, schemas_); });
  }
  ahead_.schemas_json = schemas_json.get_future();
  if (go.valid()) ahead_.go = go.get_future();
  if (prisma.valid()) ahead_.prisma = prisma.get_future();
  // One thread, in the order the steps need them, on at most half the
  // processors: the connections' own work is what the run waits for now.
  const std::size_t width = std::max(1, WorkerCount() / 2);
  try {
    ahead_thread_ = std::jthread([width, schemas_json = std::move(schemas_json), go = std::move(go),
                                  prisma = std::move(prisma)](const std::stop_token& stop) mutable {
      NarrowThisThread(width);
      schemas_json();
      if (go.valid() && !stop.stop_requested()) go();
      if (prisma.valid() && !stop.stop_requested()) prisma();
    });
  } catch (const std::system_error&) {
    ahead_ = MadeAhead();  // each step makes its own
  }
}

// The outputs after the migrations, in their order. A step that cannot do
// what the configuration asks stopped the run in CheckUnbuiltStages already.
Status GenerateRun::LaterOutputs() {
  const StageContext stage = Stage();
  for (Status (*step)(const StageContext&) : {SchemasJsonStep, NodeToolStep, GoStep, PrismaStep, EditorFilesStep}) {
    if (Status going = Going(); !going) return going;
    if (Status done = step(stage); !done) return done;
  }
  return {};
}

CreateTimestamps GenerateRun::StoredTimestamps() const {
  CreateTimestamps stored = lock_ ? lock_->migration_timestamps : CreateTimestamps();
  for (const auto& [table, timestamp] : first_run_timestamps_) stored.emplace(table, timestamp);
  for (const auto& [table, timestamp] : create_timestamps_) stored[table] = timestamp;
  if (latest_removed_) {
    std::string& kept = stored[std::string(kLatestRemovedKey)];
    if (*latest_removed_ > kept) kept = *latest_removed_;
  }
  return stored;
}

// Settled as soon as the migrations are written, since nothing after them
// changes it. A new version is encoded at once: the current snapshot it
// holds is let go of before the later outputs build theirs, and the commit
// writes the bytes.
void GenerateRun::PrepareLock() {
  // Before a forced run diffs the lock's snapshot with the current one.
  KeepLeftRecords();
  std::vector<lock::SchemaChange> changes;
  if (options_.force && lock_) {
    // The lock records the changes from its own snapshot, which the run's
    // diff began with unless package locks took part.
    std::vector<lock::SchemaChange> fresh;
    if (lock_changes_) {
      fresh.assign(diff_.changes.begin(), diff_.changes.begin() + static_cast<std::ptrdiff_t>(*lock_changes_));
    } else {
      fresh = lock::DiffSnapshotsWithDefault(&lock_->snapshot, current_, &schemas_, config_.default_connection).changes;
    }
    if (fresh.empty() && !base_.rebuilt) return KeepLock();
    changes = std::move(fresh);
  } else if (!lock_) {
    changes.push_back({.action = std::string(lock::kInitial)});
  } else if (!diff_.HasChanges() && ConfigAuditLog() == LockAuditLog() && !base_.rebuilt) {
    // Only outputs the project gained since its last change were written.
    return KeepLock();
  } else {
    changes = diff_.changes;
  }

  lock::SnapshotMap held_elsewhere = lock::TablesManagedElsewhere(schemas_, previous_, &held_elsewhere_);
  KeepLeftStandIns(held_elsewhere);
  NoteRunRecord();
  TakeBackSharedSnapshots();
  RetextLeftRecords();
  lock::LockFile next = lock_ ? lock::UpdateLockFile(&*lock_, config_.ConnectionDrivers(), std::move(current_),
                                                  std::move(changes))
                              : lock::NewLockFile(config_.ConnectionDrivers(), std::move(current_), std::move(changes));
  next.managed_elsewhere = std::move(held_elsewhere);
  CreateTimestamps stored = StoredTimestamps();
  EncodeLockToCommit(std::move(next), std::move(stored), std::move(current_texts_));
}

// Nothing new: the lock keeps its version, history and snapshot, and the
// current snapshot is not needed any more.
void GenerateRun::KeepLock() {
  keeps_lock_ = true;
  // A stand-in the lock has no record of yet gets one.
  lock_->managed_elsewhere = lock::TablesManagedElsewhere(schemas_, previous_, &held_elsewhere_);
  KeepLeftStandIns(lock_->managed_elsewhere);
  current_ = lock::SnapshotMap();
  current_texts_ = std::vector<lock::SchemaText>();
  shared_.clear();
  CreateTimestamps stored = StoredTimestamps();
  EncodeLockToCommit(std::move(*lock_), std::move(stored));
}

// The lock to commit, kept or new, with this run's timestamps, signatures
// and audit settings (without them the next plain run would add the same
// columns or tables again), encoded now so that its records can go.
void GenerateRun::EncodeLockToCommit(lock::LockFile lock, CreateTimestamps timestamps,
                                     std::vector<lock::SchemaText> texts) {
  lock.migration_timestamps = std::move(timestamps);
  lock.compound_types = CurrentCompoundSignatures(&registry_);
  lock.audit_log = BuildAuditLogSnapshot(&config_, UserPkType());
  if (leaves_record_) {
    run_record_.version = lock.version;
    run_record_.timestamp = lock.timestamp;
    // A first run's record takes these from the lock it names too.
    if (lock_) {
      for (const auto& [table, date] : lock.migration_timestamps) {
        const auto before = lock_->migration_timestamps.find(table);
        if (before == lock_->migration_timestamps.end() || before->second != date) {
          run_record_.migration_timestamps.emplace(table, date);
        }
      }
      run_record_.compound_types = lock.compound_types;
      run_record_.audit_log = lock.audit_log;
    }
  }
  next_version_ = lock.version;
  next_bytes_ = texts.empty() ? lock::Encode(std::move(lock)) : lock::Encode(std::move(lock), std::move(texts));
  LetGoOfPreviousSnapshots();
  TakeDigestMeanwhile();
}

// The commit announces the new lock by the digest of all of its bytes
// (megabytes in a large project), which nothing else reads until then: a
// thread of its own takes it while the later outputs are written. Without
// one (or with PLIVEX_THREADS=1) the commit takes it itself.
void GenerateRun::TakeDigestMeanwhile() {
  if (!transaction_ || !next_bytes_ || WorkerCount() <= 1) return;
  try {
    digest_thread_ = std::jthread([this] { next_digest_ = Md5Hex(*next_bytes_); });
  } catch (const std::system_error&) {
    // The commit takes it in turn.
  }
}

// Nothing after the migrations reads the previous snapshots, and the later
// outputs build large texts of their own.
void GenerateRun::LetGoOfPreviousSnapshots() {
  previous_ = nullptr;
  absorbed_.reset();
  if (lock_) lock::SnapshotMap().swap(lock_->snapshot);
}

// Every output the run did not visit keeps what the record said of it; with
// a lock that predates the record, every migration entry is noted with the
// files that its name and header show the program's, so that none turns
// new in the next run.
Status GenerateRun::WriteRecord() {
  lock::OutputRecord next = lock::CarryOver(std::move(next_record_), Record());
  if (records_.Legacy()) {
    for (const std::string& name : config_.ConnectionNames()) {
      for (const config::MigrationConfig& entry : config_.connections.at(name).migrations) {
        if (MigrationDirOf(entry)) NoteOwnedFiles(MigrationKeyOf(entry.Type(), name, entry.path), next);
      }
    }
  }
  // A migration changed since it was written was named; from now on it is
  // compared as it is.
  for (const auto* list : {&recorded_out_of_step_, &merged_files_}) {
    for (const RecordedFileOutOfStep& changed : *list) {
      if (!changed.missing && !changed.derived && next.Wrote(changed.key, changed.file)) {
        next.digests[changed.key][changed.file] = changed.digest;
      }
    }
  }
  // The other projects' records as read, without a copy.
  Result<std::string> bytes = lock::EncodeOutputRecord(records_.file ? &*records_.file : nullptr, "", next);
  if (!bytes) return Fail(Error::Wrap("writing output record", bytes.error()));
  return outputs_->Write(lock::OutputRecordPath(config_.lock_file_path), *bytes, {.mode = 0644, .counted = false});
}

// A connection renamed in the configuration whose entries write into the
// same folders: the entries the record knows under the old name are the
// new name's, which continue them (no create written again) and replace
// them in a forced run (no second set beside them).
void GenerateRun::FoldRenamedConnections(lock::OutputRecord& record) const {
  std::vector<lock::OutputKey> stale;
  for (const auto& [key, files] : record.outputs) {
    if ((key.kind == lock::OutputKind::kLaravel || key.kind == lock::OutputKind::kSql) &&
        !config_.connections.contains(key.connection)) {
      stale.push_back(key);
    }
  }
  for (const lock::OutputKey& old : stale) {
    for (const std::string& name : config_.ConnectionNames()) {
      for (const config::MigrationConfig& entry : config_.connections.at(name).migrations) {
        if (!MigrationDirOf(entry)) continue;
        const lock::OutputKey key = MigrationKeyOf(entry.Type(), name, entry.path);
        if (key.kind != old.kind || key.path != old.path) continue;
        auto files = record.outputs.extract(old);
        if (files) record.outputs[key].merge(files.mapped());
        if (auto digests = record.digests.extract(old)) record.digests[key].merge(digests.mapped());
      }
    }
  }
}

// The transaction's commit, or the same two files written into the
// caller's output.
Status GenerateRun::CommitLock(bool with_version_copy) {
  NoteRunRecordDigests();
  if (Status recorded = WriteRecord(); !recorded) return recorded;
  if (Status recorded = WriteRunRecords(); !recorded) return recorded;
  if (transaction_) {
    if (digest_thread_.joinable()) digest_thread_.join();
    return transaction_->Commit(next_version_, next_bytes_, with_version_copy, next_digest_);
  }
  if (!next_bytes_) {
    return Fail(Error::Wrap("writing lock file", Error::Wrap("marshaling lock file", next_bytes_.error())));
  }
  const OutputFile uncounted{.mode = 0644, .counted = false};
  if (with_version_copy) {
    const std::string copy = lock::VersionCopyPath(config_.lock_file_path, next_version_);
    if (Status written = outputs_->Write(copy, *next_bytes_, uncounted); !written) {
      return Fail(Error::Wrap("writing version snapshot", written.error()));
    }
  }
  if (Status written = outputs_->Write(config_.lock_file_path, *next_bytes_, uncounted); !written) {
    return Fail(Error::Wrap("writing lock file", written.error()));
  }
  return {};
}

// Only what the run changed: a schema whose record is the lock's (shared,
// or equal) is left out, so an edit's record does not grow with the
// project. Called before the shared records go back.
void GenerateRun::NoteRunRecord() {
  leaves_record_ = true;
  // A first run's record refers to the lock it commits (WriteRunRecords)
  // rather than copy every schema.
  if (!lock_) return;
  const lock::SnapshotMap* before = &lock_->snapshot;
  const std::set<std::string_view> shared(shared_.begin(), shared_.end());
  for (const auto& [name, snapshot] : current_) {
    if (shared.contains(name)) continue;
    auto was = before->find(name);
    if (was == before->end() || !SameRecord(was->second, snapshot)) run_record_.schemas.emplace(name, snapshot);
  }
  for (const auto& [name, snapshot] : *before) {
    if (!current_.contains(name) && !shared.contains(name)) {
      run_record_.removed.push_back(name);
    }
  }
}

// By the path the run record lists each file under: the digest the record
// of the outputs holds of what the migration entries wrote.
void GenerateRun::NoteRunRecordDigests() {
  // A first run's files are those of every branch that starts from it.
  if (!leaves_record_ || !lock_) return;
  std::map<std::string, const std::string*> written;
  for (const std::string& path : result_.files_written) written.emplace(Clean(path), &path);
  for (const auto& [key, digests] : next_record_.digests) {
    if (key.kind != lock::OutputKind::kLaravel && key.kind != lock::OutputKind::kSql) continue;
    for (const auto& [name, digest] : digests) {
      // Made again from the model by every run, whichever branch's is there.
      if (key.kind == lock::OutputKind::kSql && name == "all.sql") continue;
      auto path = written.find(Clean(Join({key.path, name})));
      if (path != written.end()) run_record_.digests.emplace(*path->second, digest);
    }
  }
}

// The start record first (a project that had no records), then the run's.
Status GenerateRun::WriteRunRecords() {
  if (!leaves_record_) return {};
  const OutputFile uncounted{.mode = 0644, .counted = false};
  run_record_.from = base_.from;
  if (start_record_) {
    if (!*start_record_) return Fail(start_record_->error());
    if (Status written = outputs_->Write((*start_record_)->path, (*start_record_)->bytes, uncounted); !written) {
      return Fail(Error::Wrap("writing run record", written.error()));
    }
    std::string name = Base((*start_record_)->path);
    run_record_.from = {name.substr(0, name.size() - 5)};
  }
  if (run_record_.from.empty()) {
    // The lock it commits, by the digest the commit announces it by.
    if (!next_bytes_) return Fail(Error::Wrap("writing run record", next_bytes_.error()));
    if (digest_thread_.joinable()) digest_thread_.join();
    if (next_digest_.empty()) next_digest_ = Md5Hex(*next_bytes_);
    run_record_.lock_digest = next_digest_;
  }
  return WriteRunRecord(*outputs_, config_.lock_file_path, run_record_, result_.files_written);
}

// The run's last step: the lock and the run's model are not used after it.
Status GenerateRun::WriteLock() {
  if (keeps_lock_) {
    if (Status committed = CommitLock(/*with_version_copy=*/false); !committed) return committed;
    result_.lock = LockUpdate{.written = true, .version = next_version_};
    reporter_.Progress(fmt::format("Generated {} file(s). Lock file unchanged (v{}).", FilesWritten(), next_version_));
    return {};
  }
  // The numbered copy goes first, so that no lock version is ever without it.
  if (Status committed = CommitLock(/*with_version_copy=*/true); !committed) return committed;
  result_.lock = LockUpdate{.written = true, .new_version = true, .version = next_version_};
  reporter_.Progress(fmt::format("Generated {} file(s). Lock file updated (v{}).", FilesWritten(), next_version_));
  return {};
}

}  // namespace

GenerateResult Generate(const GenerateOptions& options, Reporter& reporter) {
  auto run = std::make_shared<GenerateRun>(options, reporter);
  GenerateResult result = run->Run();
  result.model = std::move(run);
  return result;
}

Status Reset(const config::PlivexConfig& config, std::span<const KeptPath> kept, const lock::OutputRecord* record,
             Output& outputs, bool verbose, Reporter& reporter) {
  // Within a transaction everything is only set aside, to be back if the
  // run that follows fails or is killed, and gone once it commits.
  const auto remove_file = [&](std::string_view path) { return outputs.RemoveLater(path); };
  // "database/migrations/." names the folder; only its clean form can be
  // removed.
  const auto remove_tree = [&](std::string_view spelled) -> Status {
    const std::string path = Clean(spelled);
    if (Status removable = CheckRemovable(path, kept); !removable) return removable;
    return outputs.RemoveLater(path);
  };
  const std::string& lock_path = config.lock_file_path;
  if (Status removed = remove_file(lock_path); !removed) return Fail(Error::Wrap("removing lock file", removed.error()));
  if (verbose) reporter.Progress("  Removed " + lock_path);
  if (Status removed = remove_file(lock::OutputRecordPath(lock_path)); !removed) {
    return Fail(Error::Wrap("removing output record", removed.error()));
  }

  if (const std::string runs = lock::RunRecordsDir(lock_path); Lstat(runs)) {
    if (Status removed = remove_tree(runs); !removed) return Fail(Error::Wrap("removing run records", removed.error()));
  }

  const std::string versions = Join({Dir(lock_path), "versions"});
  if (Status removed = remove_tree(versions); !removed) return Fail(Error::Wrap("removing versions", removed.error()));
  if (verbose) reporter.Progress(fmt::format("  Removed {}/", versions));

  // Only what the output checks cover: the migration entries the run
  // writes, then schemas.json. Of a migrations folder shared with other
  // files, only the program's go.
  // The folder is removed as configured: the removal guard judges that
  // spelling, the record its cleaned one.
  const auto remove_entry = [&](const lock::OutputKey& key, std::string_view dir) -> Status {
    const std::set<std::string> owned = OwnedMigrationFiles(key, record, Ownership::kMarked);
    NameUnlisted(key, owned, record, reporter);
    Result<std::vector<DirEntry>> entries = ReadDir(dir);
    if (!entries || std::ranges::all_of(*entries, [&](const DirEntry& entry) {
          return entry.is_regular && owned.contains(entry.name);
        })) {
      return remove_tree(dir);
    }
    if (Status removable = CheckRemovable(Clean(dir), kept); !removable) return removable;
    for (const std::string& name : owned) {
      if (Status removed = remove_file(Join({dir, name})); !removed) return removed;
    }
    return {};
  };
  for (const std::string& name : config.ConnectionNames()) {
    for (const config::MigrationConfig& entry : config.connections.at(name).migrations) {
      if (!MigrationDirOf(entry)) continue;
      if (Status removed = remove_entry(MigrationKeyOf(entry.Type(), name, entry.path), entry.path); !removed) {
        return Fail(Error::Wrap(fmt::format("removing {}", entry.path), removed.error()));
      }
      if (verbose) reporter.Progress(fmt::format("  Removed {}/", entry.path));
    }
  }
  const std::string schemas_json = config.SchemasJSONPath();
  if (Status removed = remove_tree(schemas_json); !removed) {
    return Fail(Error::Wrap("removing schemas.json", removed.error()));
  }
  if (verbose) reporter.Progress(fmt::format("  Removed {}", schemas_json));
  reporter.Progress("Reset complete. Regenerating from scratch...");
  return {};
}

}  // namespace plivex::project
