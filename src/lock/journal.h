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
//      {"op": "filled",   "path": D, "before": [...]},  new files in directory D
//      {"op": "staged",   "path": D, "staging": S, "fresh": bool},  the new set of D built in S
//      {"op": "created",  "path": F},                F did not exist before
//      {"op": "replaced", "path": F, "backup": B}    F's old content kept as B
//    ]}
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
// Output files are written under a temporary name in their own directory
// (".plivex-tmp-<digits>") and renamed into place, so no partial file is
// ever visible under an output's name; the temporaries of a killed run, and
// the lock writer's own (".lock-<digits>.json.tmp"), are removed by the next
// recovery.
//
// One transaction per run, on the run's thread.

#include <sys/types.h>

#include <cstddef>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "json/value.h"
#include "lock/lock_file.h"

namespace plivex::lock {

inline constexpr std::string_view kJournalName = "generate-journal.json";

// Settles what a run that never ended left beside `lock_path` (see above),
// removes leftover temporary files, and writes the numbered copy of the
// current lock when it is missing (a run killed between the two writes by
// an older build). Does nothing when there is nothing to settle. Errors:
// "recovering an interrupted run: %w", "restoring version copy: %w".
Status RecoverOutputs(std::string_view lock_path);

// The writes of one run. Every method records its step in the journal
// before it changes anything; the first failure leaves the transaction to be
// rolled back by the caller (or by the destructor, which rolls back a
// transaction neither committed nor rolled back).
class OutputTransaction {
 public:
  explicit OutputTransaction(std::string lock_path);
  OutputTransaction(const OutputTransaction&) = delete;
  OutputTransaction& operator=(const OutputTransaction&) = delete;
  ~OutputTransaction();

  // Sets the file or directory at `path` aside: it is back after a
  // rollback and gone after the commit. A path that does not exist is
  // nothing to do.
  Status RemoveLater(std::string_view path);

  // A directory the run adds files to; created when missing. A rollback
  // removes what was not in it before.
  Status FillDirectory(std::string_view dir);

  // A fresh, empty directory beside `dir` for a complete new set, which the
  // commit puts in the place of `dir` (whose old content is then gone).
  // Returns the directory to write the new set into; the same one for the
  // same `dir`.
  Result<std::string> StageDirectory(std::string_view dir);

  struct FileWrite {
    mode_t mode = 0644;   // the permission bits of the file in place
    bool counted = true;  // whether files_written() counts it
  };

  // Writes the file whole under a temporary name in its directory and
  // renames it into place. A file outside the directories above is
  // recorded as created or, when it exists, replaced with its old content
  // kept for a rollback. Errors: "writing <path>: %w".
  Status WriteFile(std::string_view path, std::string_view content, const FileWrite& how);
  Status WriteFile(std::string_view path, std::string_view content) { return WriteFile(path, content, FileWrite()); }

  // Distinct counted paths written, however often each was written.
  std::size_t files_written() const { return written_.size(); }

  // Puts the staged directories in place, writes the numbered copy of
  // `lock` (unless `with_version_copy` is false) and then the lock itself
  // (unless the file there is a 0644 regular file with those very bytes),
  // and removes what was set aside and the journal. Errors: "writing version
  // snapshot: %w", "writing lock file: %w", or the step's own.
  Status Commit(const LockFile& lock, bool with_version_copy);
  // The same with the lock already encoded (Encode) as `bytes`, of version
  // `version`: a run can then let go of the lock's records before it ends.
  Status Commit(std::int64_t version, const Result<std::string>& bytes, bool with_version_copy);

  // Undoes every step, newest first, and removes the journal; what cannot
  // be undone stays recorded for the next run's recovery.
  Status Rollback();

 private:
  void Open();
  Status Record(json::Value step);
  bool InRecordedDirectory(std::string_view path) const;

  std::string lock_path_;
  std::string journal_path_;
  json::Value journal_;
  bool open_ = false;  // a journal on disk that this transaction owns
  std::vector<std::string> staged_dirs_;
  std::vector<std::string> stagings_;
  std::set<std::string> recorded_dirs_;   // filled and staging directories
  std::set<std::string> recorded_files_;  // files recorded as created or replaced
  std::set<std::string> written_;
};

}  // namespace plivex::lock
