#pragma once

// The record of the files each output of a generate run wrote. A file name
// cannot tell the program's file from the user's (a user's own migrations
// may share a folder and a naming scheme with the program's), so removing
// or replacing a file is decided by this record, never by the look of a
// name.
//
// It is kept beside the lock, in `outputs.json` (OutputRecordPath), written
// by the run's transaction before the lock is committed, so that a run that
// fails or is killed takes it back with everything else. Its byte form is
// the lock's (two blanks a level, no final line break):
//
//   {
//     "outputs": [                      the single project's outputs
//       {
//         "kind": "laravel",            laravel, sql, go, prisma, schemasJson
//         "connection": "default",      migration entries only
//         "path": "database/migrations",
//         "files": ["2000_01_01_000000_create_users_table.php", ...],
//         "digests": {                  a migration entry's files as written
//           "2000_01_01_000000_create_users_table.php": "<MD5, hex>", ...
//         },
//         "behind": true                an output a run with changes skipped
//       }
//     ],
//     "projects": {                     a workspace: each project's outputs
//       "api": [ ...as "outputs"... ]
//     }
//   }
//
// Each list is written in key order, each file list sorted; "outputs" and
// "projects" are left out when empty, "digests" when it holds none, and
// "behind" when not set.

#include <cstddef>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "base/error.h"

namespace plivex::lock {

// Which output wrote a file. Migration entries are known by connection,
// type and path as the configuration writes them; a Go target by its root;
// single-file outputs (schemas.json, a Prisma schema) by their path.
enum class OutputKind { kLaravel, kSql, kGo, kPrisma, kSchemasJson };

// "laravel", "sql", "go", "prisma", "schemasJson": the record's spelling.
std::string_view OutputKindName(OutputKind kind);

struct OutputKey {
  OutputKind kind = OutputKind::kLaravel;
  std::string connection{};  // migration entries only; else empty
  std::string path{};        // cleaned (RecordedPath)

  friend auto operator<=>(const OutputKey&, const OutputKey&) = default;
};

// The one spelling the record keeps of an output's path: "./db/sql",
// "db/sql/" and "db//sql" name one folder, and a Go target without a root
// writes into the project's own, ".". Lexical only: a link is not followed.
std::string RecordedPath(std::string_view path);

// The key of an output, its path as the record spells it.
OutputKey KeyOf(OutputKind kind, std::string_view connection, std::string_view path);

// Per output, the files it wrote: for a directory output (a migration
// entry, a Go target) paths relative to its directory or root; for a
// single-file output, the one path as the configuration names it.
// Not thread-safe; a run owns its record.
struct OutputRecord {
  std::map<OutputKey, std::set<std::string>> outputs{};
  // Outputs whose files describe an older model than the lock's: a run
  // with changes left them out (--migrations-only). The next run that
  // writes them catches up; until then a check fails.
  std::set<OutputKey> behind{};
  // The MD5 (lower-case hex) of a file as the run wrote it, by output and
  // file, where known: the files a migration entry wrote. A check compares
  // the file with it, since a migration cannot be made again from the
  // model.
  std::map<OutputKey, std::map<std::string, std::string>> digests{};

  // The digest the record holds of `file`; null when it holds none.
  const std::string* DigestOf(const OutputKey& key, const std::string& file) const;

  // Whether the record knows the output at all (an entry it does not know
  // is new and is written as on a first run).
  bool Knows(const OutputKey& key) const;
  // Whether `file` (relative, as stored) is one the output wrote.
  bool Wrote(const OutputKey& key, std::string_view file) const;

  // What the output wrote; null when the record does not know it.
  const std::set<std::string>* FilesOf(const OutputKey& key) const;
  // Makes the output known (with no file yet), and adds `file` to it.
  void Note(const OutputKey& key);
  void Add(const OutputKey& key, std::string file);

  friend bool operator==(const OutputRecord&, const OutputRecord&) = default;
};

// The whole file: one record per workspace project, the empty name for a
// single project's.
struct OutputRecordFile {
  std::map<std::string, OutputRecord> projects{};

  // The record of `project` ("" for a single project); null when the file
  // holds none.
  const OutputRecord* Of(std::string_view project) const;

  friend bool operator==(const OutputRecordFile&, const OutputRecordFile&) = default;
};

inline constexpr std::string_view kOutputRecordName = "outputs.json";

// What a record that cannot be read leaves the user to do: without it a
// file is the program's by its generated header alone.
inline constexpr std::string_view kBrokenRecordHint =
    "; removing .plivex/outputs.json lets plivex judge its files by their generated header, and `plivex reset -y` "
    "works without it";

// The largest record read: a file name is about 60 bytes, so this holds
// the migrations and Go files of far more schemas than the lock's limit.
inline constexpr std::size_t kOutputRecordLimit = std::size_t{64} << 20;

// The record of the runs on the lock at `lock_path`: kOutputRecordName
// beside it.
std::string OutputRecordPath(std::string_view lock_path);

// Reads the record; none when the file (or its directory) does not exist.
// The file may come with a cloned repository: only a regular file within
// kOutputRecordLimit is read, a document with bytes after it, an unknown
// kind or a member of the wrong type is refused, and a file of a directory
// output must be a relative path that stays below it (no "..", not
// absolute), one of a single-file output the output's own path. Paths
// are read in their recorded spelling (RecordedPath). Errors, each ending
// in kBrokenRecordHint: "reading output record: %w", "parsing output
// record: <path>: <why>".
Result<std::optional<OutputRecordFile>> ReadOutputRecord(std::string_view path);

// The two readings ReadOutputRecord makes of a record's text, apart for
// tests. The first reads the usual record (the shape this program writes,
// plain ASCII texts without escapes) straight from the text, and declines
// (none) at anything else or anything the second refuses; the second reads
// any text through a JSON tree, with ReadOutputRecord's errors. Where the
// first reads a text, both make the same record of it.
std::optional<OutputRecordFile> DecodeUsualOutputRecord(std::string_view text);
Result<OutputRecordFile> DecodeOutputRecord(std::string_view path, std::string_view text);

// The byte form above.
Result<std::string> EncodeOutputRecord(const OutputRecordFile& record);
// The same of `record` (none: an empty one) with the record of `project`
// being `replacement`, without a copy of the rest.
Result<std::string> EncodeOutputRecord(const OutputRecordFile* record, std::string_view project,
                                       const OutputRecord& replacement);

// The record the next run reads: `next` (what this run's outputs wrote),
// with every output of `previous` that this run did not visit carried
// over as it was (with its digests), behind when it was.
OutputRecord CarryOver(OutputRecord next, const OutputRecord* previous);

}  // namespace plivex::lock
