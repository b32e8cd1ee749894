#pragma once

// The lock file: what the last generating run produced. It lives at the
// configuration's `lockFilePath` (default .plivex/lock.json), and every new
// version is also kept as versions/v<N>.json beside it.
//
// Byte form (users see it in their repositories, the GUI reads it back, and
// package locks have it too): the project's JSON encoder with two-blank
// indentation, a blank after each colon, {} and [] for empty objects and
// arrays, no line break after the final "}". Record keys in the order of the
// field tables (this file, snapshot.h, diff.h); map keys sorted by bytes.
// Texts escape \" \\ \b \f \n \r \t, other controls as \u00xx, "<" ">" "&"
// as \u003c \u003e \u0026, U+2028 and U+2029, and bytes that are not UTF-8 as
// \ufffd. Integers plainly; other numbers in their shortest round-trip form,
// with an exponent only below 1e-6 or from 1e21 (1e-7, 1e+21).

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "base/fs.h"
#include "json/value.h"
#include "lock/diff.h"
#include "lock/snapshot.h"
#include "yaml/record.h"

namespace plivex::lock {

// The audit-log settings a lock was written with; `enabled` tells the next
// run whether the audits table exists.
struct AuditLogSnapshot {
  bool enabled = false;
  std::vector<std::string> global_exclude{};
  std::string retention{};
  std::string queue{};
  std::string user_pk_type{};

  friend bool operator==(const AuditLogSnapshot&, const AuditLogSnapshot&) = default;
};

// The lock record. The lock operations fill only version, timestamp,
// connections, changes and snapshot; the command line adds the rest.
struct LockFile {
  std::int64_t version = 0;                          // 0 for a file without a version
  std::string timestamp{};                           // UTC, RFC 3339 with whole seconds: 2024-05-01T10:00:00Z
  std::map<std::string, std::string> connections{};  // connection name → driver
  std::vector<SchemaChange> changes{};               // written null when empty
  SnapshotMap snapshot{};
  // The tables of the stand-ins for tables owned elsewhere, which `snapshot`
  // leaves out (TablesManagedElsewhere); written only when there are any.
  SnapshotMap managed_elsewhere{};
  std::map<std::string, std::string> migration_timestamps{};                    // table → YYYY_MM_DD_HHMMSS
  std::map<std::string, std::vector<std::string>> workspace_project_schemas{};  // project → schema names
  // project → the records of its schemas whose last generated state is not
  // the one in `snapshot` (a shared schema changed while it did not run)
  std::map<std::string, SnapshotMap> workspace_project_snapshots{};
  std::map<std::string, std::vector<std::string>> compound_types{};             // type → sorted column suffixes
  std::optional<AuditLogSnapshot> audit_log{};

  // The JSON form of the byte form above (the table, with `changes` null
  // when empty); what the GUI sends as it is.
  Result<json::Value> EncodeJson() const;

  friend bool operator==(const LockFile&, const LockFile&) = default;
};

// The largest lock file (or numbered copy) read: over six times that of the
// benchmark's project of 20,000 schemas (about 2 KB a schema, 40 MB; see
// docs/architecture.md), while a planted file costs a run a quarter of what
// 1 GiB did. Anything but a regular file is refused too.
inline constexpr std::size_t kLockFileLimit = std::size_t{256} << 20;

// The largest version a lock may hold: 2^53, the last whole number every
// JSON reader keeps exactly.
inline constexpr std::int64_t kMaxLockVersion = std::int64_t{1} << 53;

// Reads and decodes a lock file. A path that does not exist (the file or a
// directory on the way) gives no record and no error. Unknown keys are
// ignored; `from`, `to` and `details` of the changes come back as plain JSON
// values; bytes after the document (NUL bytes too) are refused. Errors:
// "reading lock file: %w", "parsing lock file: %w", and, for a version
// outside 1 … kMaxLockVersion (0 is a file without one), "parsing lock
// file: <path>: version <n> is not between 1 and 9007199254740992".
Result<std::optional<LockFile>> Read(std::string_view path);

// Read without the snapshots (`snapshot` and `workspace_project_snapshots`
// come back empty): they are passed over, not decoded, so a reader that
// wants a copy's version, time and changes pays little for a large one.
// A snapshot that is not JSON may then go unnoticed.
Result<std::optional<LockFile>> ReadWithoutSnapshots(std::string_view path);

// One schema of a snapshot map in the lock's byte form, as Encode writes it
// inside the snapshot member: line break, indentation, quoted name, ": " and
// the record. Making it fails apart for the tree and the text, since a lock
// reports any tree's problem before any text's.
struct SchemaText {
  std::string text{};
  std::size_t record_at = 0;  // where the record's own text begins
  std::optional<Error> tree_problem{};
  std::optional<Error> text_problem{};
  // False when a value nests so deep that only the reader's own checks may
  // judge the text.
  bool shallow = true;

  bool ok() const { return !tree_problem && !text_problem; }
  std::string_view record() const { return std::string_view(text).substr(record_at); }
};

// Every schema's text, in the map's order, made on several threads.
std::vector<SchemaText> EncodeSchemaTexts(const SnapshotMap& snapshot);

// Read for a run that holds the current snapshot and its texts
// (EncodeSchemaTexts of `current`). A schema whose text in the file is its
// current text byte for byte is neither decoded nor copied: it is left out
// of the record's snapshot and named in `unchanged` (in name order), since
// its record is the current one (decoding the text gives it back:
// BuildSnapshot's promise). Otherwise the result and the errors are Read's.
// The file is mapped rather than copied (FileBytes): for the run of a
// short-lived process, which holds the generate lock while it reads.
Result<std::optional<LockFile>> Read(std::string_view path, const SnapshotMap& current,
                                     const std::vector<SchemaText>& texts, std::vector<std::string>& unchanged);

// The record's byte form, exactly as Write puts it on disk.
Result<std::string> Encode(const LockFile& lock);
// The same for a lock that is spent afterwards: each schema's record of its
// snapshot is let go of as soon as its text is made, so that the records
// and their text are not held whole at once.
Result<std::string> Encode(LockFile&& lock);
// The same again, with the snapshot's texts already made (EncodeSchemaTexts
// of records that the lock's own would write the same): they are used as
// they are, and let go of as they are joined. Texts that do not match the
// map name for name are not trusted, and the map is encoded anew.
Result<std::string> Encode(LockFile&& lock, std::vector<SchemaText>&& texts);

// Replaces the file at `path` with the record's byte form, creating its
// directory (0755). The record is encoded in memory first; then a temporary
// ".lock-<digits>.json.tmp" beside it is created exclusively with mode 0600,
// written, flushed to the device, closed, given mode 0644 and renamed onto
// `path`. Every failure leaves the old file as it was and no temporary file
// behind. Errors: "creating lock file directory: %w", "marshaling lock file:
// %w", "creating temp lock file: %w", "writing temp lock file: %w", "fsync
// temp lock file: %w", "closing temp lock file: %w", "chmod temp lock file:
// %w", "rename temp lock file into place: %w".
Status Write(std::string_view path, const LockFile& lock);

// Write and WriteVersion of bytes that Encode gave (or its error), for a
// caller that needs them more than once; the same steps and messages.
Status WriteEncoded(std::string_view path, const Result<std::string>& bytes);
Status WriteVersionEncoded(std::string_view lock_path, std::int64_t version, const Result<std::string>& bytes);
// WriteEncoded in two halves: the directory and the temporary file written
// here, its flush and rename at the AtomicFile's Commit; the same messages.
// The file at `path` is untouched until then.
Result<AtomicFile> StartWriteEncoded(std::string_view path, const Result<std::string>& bytes);

// Writes the record with Write as versions/v<version>.json in the directory
// of `lock_path`, creating that directory ("creating versions directory: %w")
// even when the write then fails.
Status WriteVersion(std::string_view lock_path, const LockFile& lock);

// A first lock: version 1, the current time, the three values as given.
LockFile NewLockFile(std::map<std::string, std::string> connections, SnapshotMap snapshot,
                     std::vector<SchemaChange> changes);

// The next lock: the previous version plus one (1 without a previous record,
// nullptr), the current time and the three values; nothing else is carried
// over from the previous record.
LockFile UpdateLockFile(const LockFile* previous, std::map<std::string, std::string> connections, SnapshotMap snapshot,
                        std::vector<SchemaChange> changes);

// Every numbered copy in the `versions` directory below `lock_dir`, ascending
// by number. Names are "v", a decimal integer (sign and leading zeros
// allowed: v007.json is 7, v-1.json is -1) and ".json"; other entries are
// passed over, and a copy that vanishes while being read is skipped. A
// missing directory gives an empty list. Errors: "reading versions
// directory: %w", "reading <path>: %w" around Read's error.
Result<std::vector<LockFile>> ReadAllVersionsFrom(std::string_view lock_dir);

enum class VersionParts {
  kWhole,
  kWithoutSnapshots,  // read with ReadWithoutSnapshots
};

// The same copies handed to `each` one at a time, in that order, each read
// only once the one before has been handed over: a caller that keeps a
// part of each holds no more than one whole copy at once, however long the
// history. An error of `each` ends the walk and is returned as it is.
Status ForEachVersionIn(std::string_view lock_dir, const std::function<Status(LockFile&&)>& each,
                        VersionParts parts = VersionParts::kWhole);

// The numbered copies' files, in the order above, unread: for a reader
// that keeps what it read of a copy and reads only the copies it has not.
struct VersionFile {
  std::int64_t number = 0;  // as the name gives it
  std::string path{};
};
Result<std::vector<VersionFile>> ListVersionFilesIn(std::string_view lock_dir);

// The copy named with that number (the first of them, in the order above,
// that is still there); nothing when there is none. Errors as above.
Result<std::optional<LockFile>> ReadVersionFrom(std::string_view lock_dir, std::int64_t version);

// The tables of stand-ins for tables owned elsewhere that the lock knows:
// its `managedElsewhere`, and for a schema it lacks there, the record a
// `schema_managed_elsewhere` change of the lock carries (a lock written
// before the tables were kept records the hand-over only so).
SnapshotMap TablesManagedElsewhereIn(const LockFile& lock);

const yaml::Fields<AuditLogSnapshot>& FieldsOf(yaml::Tag<AuditLogSnapshot>);
const yaml::Fields<LockFile>& FieldsOf(yaml::Tag<LockFile>);

}  // namespace plivex::lock
