#pragma once

// The record of each generating run, one file of its own per run in the
// directory `runs` beside the lock (.plivex/runs), so that git merges two
// branches' records without a conflict: each names the records whose state
// the run started from (`from`), the schemas it changed as they are after
// it (`schemas`, `removed`), the lock it committed (`version`, `timestamp`),
// the create dates it set and the files it wrote. A file's name is the
// lock's time and a digest of its bytes, so two branches never pick the
// same name for different records. A project that had a lock before its
// first record starts with a "start" record: the lock's whole snapshot,
// named from the lock alone, so every branch starting from that lock
// writes the same file.
//
// The state a run diffs against is rebuilt from the records (Rebuild): per
// schema, the last record that changed it on the line of runs leading to
// the newest records (the heads); two lines that changed it apart from one
// start are merged per property against the state at that start, and a
// property (or the whole table, created or removed) changed differently on
// both is a conflict, named with both records and the files they wrote.
// The lock stays the summary every reader uses: when one head records the
// lock in place (its version and time) the lock is the state, and the
// records are not rebuilt (AgreesWith).

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "lock/lock_file.h"
#include "lock/snapshot.h"
#include "yaml/record.h"

namespace plivex::lock {

inline constexpr std::string_view kRunRecordsDirName = "runs";

// The directory of the records: `runs` beside the lock.
std::string RunRecordsDir(std::string_view lock_path);

struct RunRecord {
  // The names (file names without ".json") of the records it started from.
  std::vector<std::string> from{};
  std::int64_t version = 0;  // of the lock it committed
  std::string timestamp{};   // that lock's
  SnapshotMap schemas{};     // the schemas it added or changed, as after it
  // A record that starts a history (a first run's) refers to the lock it
  // committed, by the MD5 of its bytes, rather than copy every schema: its
  // `schemas` (and create dates, signatures and audit-log settings) are that
  // lock's, read from the lock's numbered copy (versions/v<version>.json)
  // or the lock in place when either holds those bytes. Empty in a record
  // that holds its schemas.
  std::string lock_digest{};
  std::vector<std::string> removed{};
  std::map<std::string, std::string> migration_timestamps{};  // the create dates it set
  std::map<std::string, std::vector<std::string>> compound_types{};
  std::optional<AuditLogSnapshot> audit_log{};
  std::vector<std::string> files{};  // the files it wrote
  // The MD5 (lower-case hex) of each migration it wrote, by path as
  // `files` lists it, so that a later run sees a file of that name that
  // another branch wrote in its place. Records written before it have none.
  std::map<std::string, std::string> digests{};

  friend bool operator==(const RunRecord&, const RunRecord&) = default;
};

const yaml::Fields<RunRecord>& FieldsOf(yaml::Tag<RunRecord>);

// The record's bytes, in the lock's byte form.
Result<std::string> EncodeRunRecord(const RunRecord& record);
// Its name: the lock's time (20240501T100000Z) and the first twelve hex
// digits of the bytes' MD5; a record that starts a history (no `from`: a
// first run's, or a start record) also names the lock's version and
// "start" (20240501T100000Z-v3-start-0123456789ab), so that it need not
// be read, however large, to see that the lock agrees.
std::string RunRecordName(const RunRecord& record, std::string_view bytes);
bool IsStartRecordName(std::string_view name);

// A start record of the lock: its whole snapshot and bookkeeping.
RunRecord StartRecordOf(const LockFile& lock);

struct RunHistory {
  std::map<std::string, RunRecord> runs{};  // by name
  // The names no record starts from, sorted.
  std::vector<std::string> heads{};
  // Whether the start records were read (ReadRunHistory's `whole`); those
  // listed unread hold only the version and time their name gives.
  bool whole = false;

  bool empty() const { return runs.empty(); }
  // True when a single head records the lock: the lock is the records'
  // state, as it is on a branch whose lock nobody replaced.
  bool AgreesWith(const LockFile& lock) const;
};

// Reads the records. Without `whole` a start record is listed but not
// read: only the heads are needed to see whether the lock agrees, and a
// start record holds every schema. A record
// that cannot be read is an error naming it; so is one that refers to a
// lock (`lock_digest`) that neither its numbered copy nor the lock in place
// holds any more.
Result<RunHistory> ReadRunHistory(std::string_view lock_path, bool whole);

// The state the records rebuild at their heads, as the lock would hold it.
struct RebuiltState {
  SnapshotMap snapshot{};
  std::int64_t version = 0;  // the newest head's
  std::string timestamp{};
  std::map<std::string, std::string> migration_timestamps{};  // every record's, the later winning
  std::map<std::string, std::vector<std::string>> compound_types{};
  std::optional<AuditLogSnapshot> audit_log{};
};

// Errors: a conflict, worded for the user ("schema "Post" (table ...)
// changed differently on two branches: ..."), naming both records by path
// (in `dir`) and the files each wrote, and the way out.
Result<RebuiltState> Rebuild(const RunHistory& history, std::string_view dir);

// A migration a record lists that the folder holds as another branch's
// record lists it: two branches numbered a file alike, and git kept one.
// The change of `record` has no file of its own then, unless a run that
// started from both records (a run after the merge) wrote it again.
struct ReplacedFile {
  std::string record;  // whose file is gone (a name in `runs`)
  std::string by;      // the record whose file of that name is there
  std::string file;    // the path both list
  // The schemas `record` changed, as they were where it started (none: it
  // added the schema) and as it left them.
  std::map<std::string, std::optional<SchemaSnapshot>> before{};
  std::map<std::string, SchemaSnapshot> after{};
};

// Of the files two records on lines apart list with different digests, and
// that no record descending from both settled, those whose bytes on disk
// (`digest_of`: their MD5, none when the file is not there) are what one
// record lists: the other's is replaced. A file that is neither record's
// (merged by hand) is not. Reads a record's state only for its replaced
// files.
Result<std::vector<ReplacedFile>> ReplacedFiles(
    const RunHistory& history, std::string_view dir,
    const std::function<std::optional<std::string>(const std::string& path)>& digest_of);

// The three-way merge of one schema's records: `base` the state both sides
// started from (none when neither had it). `conflicts` receives what both
// changed differently ("property \"title\"", "option \"indexes\"", or the
// whole table); the result is then meaningless.
std::optional<SchemaSnapshot> MergeSchema(const std::optional<SchemaSnapshot>& base,
                                          const std::optional<SchemaSnapshot>& ours,
                                          const std::optional<SchemaSnapshot>& theirs,
                                          std::vector<std::string>& conflicts);

}  // namespace plivex::lock
