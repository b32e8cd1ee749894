#pragma once

// The generate journal: what makes one run's writes all or nothing.
//
// A run's commit point is the rename that puts the new lock file in place;
// when the new lock's bytes are those of the lock already there, it is not
// written again, and the journal's announcement of it is the commit point.
// Before it, every change the run makes to the project's outputs is first
// recorded as a step in `generate-journal.json` beside the lock, written
// whole (temporary file, flushed, renamed) before the change itself:
//
//   {"lockAfter": "<MD5 of the new lock's bytes, once every output is in place>",
//    "steps": [
//      {"op": "moved",    "path": P, "backup": B},   P set aside as B, gone at the commit
//      {"op": "filled",   "path": D, "before": [...], "backups": K},
//                                     new files in directory D; the old content of
//                                     each file of D replaced or removed is kept in K
//      {"op": "staged",   "path": D, "staging": S, "fresh": bool},  the new set of D built in S
//      {"op": "created",  "path": F},                F (a file or a directory tree) did not exist before
//      {"op": "replaced", "path": F, "backup": B}    F's old content kept as B
//    ]}
//
// Backups and stagings are siblings of what they stand for, named
// ".<name>.plivex-old-<digits>" and ".<name>.plivex-new-<digits>". A run
// records one step per output directory, not per file: the files of a
// filled, staged or created directory need no step of their own.
//
// A run that fails undoes its steps (Rollback), newest first. A run that was
// killed leaves the journal, and the next run settles it before anything
// else (RecoverOutputs): when the lock on disk is the one the journal
// announced, the killed run had committed and only its backups go;
// otherwise its steps are undone, so that the project is as it was before
// that run and the next run ends exactly as if the killed one never ran.
// Every undo is idempotent and a step whose change never happened undoes to
// nothing, so recovery may itself be interrupted and run again.
//
// The journal on disk is not trusted: it may come with a cloned repository.
// Recovery acts only on what a run of the current configuration writes (the
// RecoveryScope): each step's path must be one the run gives that step (a
// file it writes, a directory it fills, or a directory it sets aside or
// builds anew; a missing directory on the way to them), its backups and
// stagings the siblings a run would have named (a filled directory's
// backups and a staging directories, never links, holding only the names
// the step records or what the run writes), and everything that
// settling would remove must be what the run writes there. Otherwise it
// changes nothing and fails.
//
// Output files are written under a temporary name in their own directory
// (".plivex-tmp-<digits>") and renamed into place, so no partial file is
// ever visible under an output's name; the temporaries of a killed run, and
// the lock writer's own (".lock-<digits>.json.tmp"), are removed by the next
// recovery.
//
// One transaction per run, on the run's thread.

#include <sys/types.h>

#include <cstddef>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "base/fs.h"
#include "base/output.h"
#include "json/value.h"
#include "lock/lock_file.h"

namespace plivex::lock {

inline constexpr std::string_view kJournalName = "generate-journal.json";

// The largest journal read. A run's journal lists the names a directory it
// fills held before (about 65 bytes each: 300 KB for the migrations of the
// benchmark's 5,000 schemas, 1.2 MB for 20,000); this leaves room for
// a dozen such directories at 20,000 schemas.
inline constexpr std::size_t kJournalLimit = std::size_t{16} << 20;

// The journal of the runs on the lock at `lock_path`: kJournalName beside it.
std::string JournalPath(std::string_view lock_path);

// What a run of the current configuration writes: all that recovery may
// touch besides the lock, its numbered copies and the siblings a run names.
// Paths are those of the configuration; recovery judges them resolved.
struct RecoveryScope {
  // A directory the run writes files into.
  struct Directory {
    std::string path;
    // The endings of the names of the files it writes there (".php").
    std::vector<std::string> endings = {};
    // Whether a run may set the whole directory aside or build its new
    // content beside it (a migrations directory), not only add to it.
    bool replaced = false;
    // When set, the names of the files the run writes there also pass it
    // (a migrations directory's timestamped or numbered names).
    bool (*names)(std::string_view name) = nullptr;
    // A file is the run's only when its first bytes carry the header the
    // run writes there (`generated`, when set) or, outside the project (a
    // sibling folder the configuration names), the record of earlier runs
    // lists it (`recorded`, by name); any other is the user's, and recovery
    // removes neither it nor the directories holding it. Outside the project
    // without `generated` only recorded files are the run's.
    bool outside = false;
    std::set<std::string> recorded = {};
    bool (*generated)(std::string_view head) = nullptr;
  };
  std::vector<std::string> files = {};
  // Of `files`, those the run writes with a generated header (a Prisma
  // schema), by path: one there without it is the user's, which recovery
  // neither removes nor puts a backup over.
  std::map<std::string, bool (*)(std::string_view head)> marked = {};
  std::vector<Directory> directories = {};
  // What the project reads: no step may be, hold or lie inside one of these.
  std::vector<KeptPath> inputs = {};
};

// Settles what a run that never ended left beside `lock_path` (see above)
// and removes leftover temporary files. Does nothing when there is nothing
// to settle. Every step is checked against `scope`, and every removal
// against the refusals of RemoveAll, before the first change. Of a
// directory the step says the run made or filled, only the files it writes
// there are removed (a made one outside the project must hold nothing
// else), never one the record of the last committed run lists, and a
// directory set aside whole comes back with what the user put at its place. A
// journal that is no regular file, is larger than kJournalLimit or holds
// bytes after its document is refused before anything is changed.
// Errors: "recovering an interrupted run: %w", and for a step outside the
// scope "recovering an interrupted run: <journal> step <n> (<op> <path>):
// <why>; nothing was changed. Check the outputs that the journal names,
// then remove it and run again".
// `settled`, when given, tells whether a journal was found and settled, and
// how.
struct Settled {
  bool journal = false;    // a journal was settled
  bool committed = false;  // its run had committed: only its leftovers went
};
Status RecoverOutputs(std::string_view lock_path, const RecoveryScope& scope, Settled* settled = nullptr);

// Where the numbered copy of the lock of `version` is kept:
// versions/v<version>.json beside the lock.
std::string VersionCopyPath(std::string_view lock_path, std::int64_t version);

// Writes the numbered copy of `lock`, the lock read at `lock_path` after
// the recovery, when it is missing (a run killed between the two writes by
// an older build). Takes the lock the run reads anyway, so that the file is
// read once. Error: "restoring version copy: %w".
Status RestoreVersionCopy(std::string_view lock_path, const LockFile& lock);

// The writes of one run. Every method records its step in the journal
// before it changes anything; the first failure leaves the transaction to be
// rolled back by the caller (or by the destructor, which rolls back a
// transaction neither committed nor rolled back).
//
// MakeDirectory fills a directory (a "filled" step, or "created" for the
// topmost directory missing on the way); ReplaceDirectory stages one.
// Files written into either, or below a created directory, are covered by
// that one step; any other file is recorded as created or, when it exists,
// replaced with its old content kept for a rollback. RemoveLater sets a path
// aside, into the backups of its directory when that directory is filled.
// Errors of Write: "writing <path>: %w".
class OutputTransaction final : public Output {
 public:
  // The journal is written through `journal_output` when given (it must
  // outlive the transaction), else straight to disk, flushed.
  explicit OutputTransaction(std::string lock_path, Output* journal_output = nullptr);
  ~OutputTransaction() override;

  Status RemoveLater(std::string_view path) override;
  Status MakeDirectory(std::string_view dir) override;
  Result<std::string> ReplaceDirectory(std::string_view dir) override;

  // Puts the staged directories in place, writes the numbered copy of
  // `lock` (unless `with_version_copy` is false) and then the lock itself
  // (unless the file there is a 0644 regular file with those very bytes),
  // and removes what was set aside and the journal. Errors: "writing version
  // snapshot: %w", "writing lock file: %w", or the step's own.
  Status Commit(const LockFile& lock, bool with_version_copy);
  // The same with the lock already encoded (Encode) as `bytes`, of version
  // `version`: a run can then let go of the lock's records before it ends.
  // `digest`, unless empty, is Md5Hex(*bytes) taken beforehand (a run takes
  // it while it writes its other outputs); the commit announces it.
  Status Commit(std::int64_t version, const Result<std::string>& bytes, bool with_version_copy,
                std::string_view digest = {});

  // Undoes every step, newest first, and removes the journal; what cannot
  // be undone stays recorded for the next run's recovery.
  Status Rollback();

  // A file's step names the digest of what it writes (see Undo).
  bool NamesDigests() const override { return true; }

 private:
  Status WriteFile(const std::string& path, std::string_view bytes, const OutputFile& how) override;

  // A filled directory: the names it held before and where the old content
  // of those replaced or removed since is kept.
  struct Filled {
    std::set<std::string> before;
    std::string backups;
    std::set<std::string> kept;  // names already in `backups`
  };

  void Open();
  Status Record(json::Value step);
  // True when files in `dir` need no step of their own: a staging, or a
  // directory below a created one.
  bool Covered(const std::string& dir);
  // Makes a directory whose files the run's steps cover already (a staging,
  // one below it or below a created one), once per run.
  Status MadeDirectory(const std::string& dir);
  // Takes the step a write of `bytes` at `path` into `dir` needs, unless one
  // covers it; a step of its own names the digest of what it writes,
  // `digest` when the writer gave it.
  Status RecordWrite(const std::string& dir, const std::string& path, std::string_view bytes,
                     std::string_view digest);
  // Keeps the old content of `name` of a filled directory in its backups,
  // once, by a hard link or, with `move`, by moving it there.
  Status KeepOld(Filled& filled, const std::string& path, bool move);

  std::string lock_path_;
  std::string journal_path_;
  std::unique_ptr<Output> own_journal_output_;
  Output* journal_output_;
  json::Value journal_;
  bool open_ = false;  // a journal on disk that this transaction owns
  std::vector<std::string> staged_dirs_;
  std::vector<std::string> stagings_;
  std::map<std::string, Filled> filled_;
  std::vector<std::string> created_dirs_;  // trees that did not exist before
  std::set<std::string> covered_;          // directories known to be Covered
  std::set<std::string> made_;             // Covered directories this run made
  // Files recorded as created or replaced, with the index of their step.
  std::map<std::string, std::size_t> recorded_files_;
};

}  // namespace plivex::lock
