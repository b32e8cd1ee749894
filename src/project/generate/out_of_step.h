#pragma once

// What a check compares besides the schemas: each output's files on disk
// with what the record says the program wrote (a migration, which cannot
// be made again from the model, by the digest the record keeps of it), and
// the outputs made from the model (schemas.json, the Go and Prisma targets)
// with what a run would write now. A run with nothing else to do writes
// again what it can make and names what it cannot.

#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "base/clock.h"

#include "config/config.h"
#include "lock/output_record.h"
#include "project/generate/stage.h"

namespace plivex::project {

// A file the record lists that is gone, or that holds other bytes than it
// held when the program wrote it (its generated header kept: without it
// the file is the user's).
struct RecordedFileOutOfStep {
  lock::OutputKey key;
  std::string file;    // as the record lists it
  std::string path;    // on disk: the output's path joined with it
  bool missing = false;
  std::string digest{};  // what a changed file holds now
  // A run makes it again from the model (an SQL entry's all.sql).
  bool derived = false;
};

// The time of the record of the outputs (`outputs.json` beside the lock at
// `lock_path`): the last run that wrote outputs wrote it after all of them,
// so a file of theirs that is older is as that run left it, or as an
// earlier run left it and that run found it; any change to it since gives
// it a later time. None without the record.
std::optional<Time> RecordWrittenAt(std::string_view lock_path);

// Whether the regular file at `path` is there and older than `time`.
bool OlderThan(const std::string& path, const Time& time);

// Whether the running program was put in place before `time`. By the time
// its inode last changed: a package manager keeps the modification time
// a file had when the package was built, so an upgrade installed after a
// run can look older than that run's record.
bool ProgramOlderThan(const Time& time);

// Of the migration entries of `connections` (their order) that `record`
// knows, the files it lists that are gone or that differ from the digest
// it holds of them. None without a record. A file older than
// `unchanged_before` (RecordWrittenAt) is not read: it holds what the
// record says; without it every file is read.
std::vector<RecordedFileOutOfStep> RecordedFilesOutOfStep(const config::PlivexConfig& config,
                                                          const lock::OutputRecord* record,
                                                          const std::vector<std::string>& connections,
                                                          std::optional<Time> unchanged_before = std::nullopt);

// A file the steps after the migrations would write with other bytes than
// the file on disk holds, or that is not there.
struct DerivedFileOutOfStep {
  std::string path;
  std::string output;  // "schemas.json", "Go", "Prisma"
  bool missing = false;
};

// Runs the schemas.json, Go and Prisma steps of `context` into memory (its
// outputs, reporter, result and next record are not used) and compares
// what they would write with the disk; with `only`, the steps it names
// ("schemas.json", "Go", "Prisma"). A step that cannot write (a file of
// the user's at its place) is left to the run that writes, which says so.
std::vector<DerivedFileOutOfStep> DerivedFilesOutOfStep(const StageContext& context,
                                                        const std::set<std::string>* only = nullptr);

// Of the steps DerivedFilesOutOfStep runs, those whose files may not be
// what a run would write now, in a run that changes no schema: every one
// when something they are made from is newer than `written_at` (the
// configuration at `config_path`, a schema file or folder, the program
// itself), else each whose files the record does not list or that are
// missing or newer. Every one without `written_at` or a record.
std::set<std::string> DerivedOutputsToCompare(const StageContext& context, std::string_view config_path,
                                              std::optional<Time> written_at);

// Whether the regular file at `path` holds exactly `bytes`.
bool HoldsBytes(const std::string& path, std::string_view bytes);

// "<path> (<output>)"
std::string NameOf(const RecordedFileOutOfStep& file);
std::string NameOf(const DerivedFileOutOfStep& file);

// The names joined with ", ", the first ten of them and how many more.
std::string JoinNames(const std::vector<std::string>& names);

}  // namespace plivex::project
