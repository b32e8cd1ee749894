#pragma once

// How the output steps after the migrations (Go, Prisma, schemas.json)
// read the record of what earlier runs wrote and add what they write now.

#include <set>
#include <string>
#include <string_view>

#include "base/error.h"
#include "lock/output_record.h"
#include "project/generate/stage.h"

namespace plivex::project {

// The files the record holds for an output; none when it does not know the
// output (a new one, so that nothing found at its place is the program's).
const std::set<std::string>& RecordedFiles(const lock::OutputRecord& record, const lock::OutputKey& key);

// Before a single-file output (key.path) is written: outside the project
// (the working directory; its directory judged on real paths, one that
// cannot be resolved counting as outside), an existing file there is
// replaced only when the record holds it; inside, when it is the
// program's by OwnedSingleFile (`recognises` its first bytes). Without a
// record (a lock from before it) the run's output checks have judged the
// file by its first bytes already. Error, of kind kInvalid:
//   <what> "<path>" is a file [outside the project ]that plivex did not write; it is not replaced: move it away or
//   name another path
Status CheckReplacesOnlyRecorded(const StageContext& context, const lock::OutputKey& key, std::string_view what,
                                 bool (*recognises)(std::string_view head));

// The files the record lists for `key`'s output when the step may take any
// of them as the last run left them (StageContext::kept): the run keeps
// files at all, and the record does not hold the output behind the model;
// null otherwise.
const std::set<std::string>* KeptRecordedFiles(const StageContext& context, const lock::OutputKey& key);

// The single-file output (key.path) written by this run, for the next one.
void RecordFile(const StageContext& context, const lock::OutputKey& key);

// The entries of `kind` the earlier record holds and `rewritten` lacks (a
// disabled target, a --migrations-only run) go to the next record as they
// were, so that their files stay the program's. An entry the next record
// has already is left as it is. A carried entry stays behind when it was,
// and falls behind when a --migrations-only run changes the model.
void CarryOverRecord(const StageContext& context, lock::OutputKind kind, const std::set<lock::OutputKey>& rewritten);

}  // namespace plivex::project
