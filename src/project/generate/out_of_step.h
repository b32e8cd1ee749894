#pragma once

// What a check compares besides the schemas: each output's files on disk
// with what the record says the program wrote (a migration, which cannot
// be made again from the model, by the digest the record keeps of it), and
// the outputs made from the model (schemas.json, the Go and Prisma targets)
// with what a run would write now. A run with nothing else to do writes
// again what it can make and names what it cannot.

#include <string>
#include <vector>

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

// Of the migration entries of `connections` (their order) that `record`
// knows, the files it lists that are gone or that differ from the digest
// it holds of them. None without a record.
std::vector<RecordedFileOutOfStep> RecordedFilesOutOfStep(const config::PlivexConfig& config,
                                                          const lock::OutputRecord* record,
                                                          const std::vector<std::string>& connections);

// A file the steps after the migrations would write with other bytes than
// the file on disk holds, or that is not there.
struct DerivedFileOutOfStep {
  std::string path;
  std::string output;  // "schemas.json", "Go", "Prisma"
  bool missing = false;
};

// Runs the schemas.json, Go and Prisma steps of `context` into memory (its
// outputs, reporter, result and next record are not used) and compares
// what they would write with the disk. A step that cannot write (a file of
// the user's at its place) is left to the run that writes, which says so.
std::vector<DerivedFileOutOfStep> DerivedFilesOutOfStep(const StageContext& context);

// Whether the regular file at `path` holds exactly `bytes`.
bool HoldsBytes(const std::string& path, std::string_view bytes);

// "<path> (<output>)"
std::string NameOf(const RecordedFileOutOfStep& file);
std::string NameOf(const DerivedFileOutOfStep& file);

// The names joined with ", ", the first ten of them and how many more.
std::string JoinNames(const std::vector<std::string>& names);

}  // namespace plivex::project
