#pragma once

#include <cstdint>
#include <limits>
#include <map>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "base/fs.h"
#include "base/output.h"
#include "compound/registry.h"
#include "config/config.h"
#include "generator/tables/owner_keys.h"
#include "lock/diff.h"
#include "lock/output_record.h"
#include "lock/snapshot.h"
#include "project/generate/kept_outputs.h"
#include "project/project_scope.h"
#include "project/reporter.h"
#include "schema/definition.h"
#include "validation/validate.h"

namespace plivex::generator::sql {
class SharedTables;
}

// The per-connection part of `generate`: validating the schemas connection
// by connection, and running each migration entry of a connection, which
// writes what the pure generators return into the entry's directory.

namespace plivex::project {

// The base timestamp of stable-timestamp and package-mode runs.
inline constexpr std::string_view kFixedBaseTimestamp = "2000_01_01_000000";

// Table name → the timestamp of its create migration.
using CreateTimestamps = std::map<std::string, std::string>;

// The key of CreateTimestamps (the lock's migrationTimestamps) under which
// the latest date of a migration that a forced run removed and did not
// write again is kept; it names no table.
inline constexpr std::string_view kLatestRemovedKey = "__latest_removed";

// The inputs of one connection's migration run; pointers are borrowed for
// the call and may be null where a field says so.
struct ConnectionGenerateOptions {
  const config::ConnectionConfig* connection = nullptr;
  const schema::SchemaCollection* schemas = nullptr;  // the schemas on this connection
  const compound::Registry* registry = nullptr;
  const lock::DiffResult* diff = nullptr;              // after the connection-move adjustment
  const CreateTimestamps* existing_timestamps = nullptr;  // null: none to reuse
  // Names from the clock: the kLatestRemovedKey date of the lock, after
  // which every file is dated (its name may have been run).
  std::optional<std::string> latest_removed = {};
  std::string user_pk_type = {};
  bool package_mode = false;
  bool files_enabled = false;
  bool enforce_language_fk = false;
  // The previous snapshots of this connection's schemas (at least those);
  // never null.
  const lock::SnapshotMap* prev_snapshots = nullptr;
  bool audit_log = false;
  bool prev_audit_log = false;
  // The audit user's key type as the previous lock recorded it; absent:
  // user_pk_type.
  std::optional<std::string> prev_user_pk_type = {};
  // Alters and drops are dated (lock_version + 1) days after the fixed
  // base; on the clock, right after the run's creates and the files
  // already in the directory.
  std::int64_t lock_version = 0;
  // The run's flags: `force` empties each output directory first; `verbose`
  // (the flag alone, not the configuration's setting) prints every file.
  bool force = false;
  bool verbose = false;
  // What emptying an output directory must never take with it
  // (PlivexConfig::KeptPaths).
  std::vector<KeptPath> kept_paths = {};
  // Where every file goes: the run's transaction, or plain disk or memory
  // for a caller outside a run. Never null.
  Output* outputs = nullptr;
  // The enum strategy of a Laravel entry when not the entry's own (a
  // workspace Laravel target's `migrations` block names it as written).
  std::optional<schema::EnumStrategy> enum_strategy = {};
  // The directories of the entries the record of earlier runs does not know
  // (IsNewEntry): an entry there is written from `first_diff` with no
  // previous records and no audits table, as on a first run, since only
  // changes would go there otherwise, on tables it lacks. Null: none.
  const std::set<std::string>* first_dirs = nullptr;
  const lock::DiffResult* first_diff = nullptr;
  // By directory, the diffs of the entries the record does not know whose
  // folder holds the creates of only some of their tables (ContinuedDiff).
  // Null: none.
  const std::map<std::string, lock::DiffResult>* continued_diffs = nullptr;
  // What earlier runs wrote (the project's record); null when the lock
  // predates the record. Only files carrying the generated header are
  // removed or replaced (OwnedMigrationFiles).
  const lock::OutputRecord* record = nullptr;
  // Where each entry notes what it holds of the program's after this run,
  // for the next one; null: nothing is noted.
  lock::OutputRecord* next_record = nullptr;
  // In a workspace: by directory as configured, the files there that the
  // other projects wrote (by their records, or in this run). They are never
  // this project's, header or not, in a directory the projects share.
  const std::map<std::string, std::set<std::string>>* others = nullptr;
  // The connection the entries belong to, as the record keys them (empty
  // for a workspace Laravel target's `migrations` block).
  std::string connection_name = {};
  // The project the migrations are for; it words the lines and errors.
  ProjectScope scope = {};
  // What the SQL entries of the connection share whatever their dialect
  // (GenerateConnectionMigrations makes it); null: each works it out.
  generator::sql::SharedTables* sql_tables = nullptr;
  // Where each SQL entry notes the parts of its all.sql for the next run
  // (kept_parts.h); "": nothing is noted (a check, a run into the caller's
  // output, a workspace project).
  std::string parts_notes_dir = {};
  // What the run may take as the last run left it; null: nothing, and
  // every table of all.sql is made again.
  const KeptSinceRecord* kept = nullptr;
};

// Validates each group (connection name → its schemas) with the connection's
// normalised driver; the validation advisories go to the reporter as notices.
// A group whose connection is not configured fails with
// "schema references unknown connection %q"; the first group with findings
// reports "Validation failed for connection %q with %d error(s):" and each
// finding as "  %s" as warnings, keeps the findings under the connection's
// name in `findings`, then fails with "fix validation errors before
// generating".
Status ValidateSchemaGroups(const std::map<std::string, schema::SchemaCollection*>& groups,
                            const config::PlivexConfig& config, const compound::Registry& registry,
                            Reporter& reporter,
                            std::map<std::string, std::vector<validation::ValidationError>>& findings);

// What one connection's migration entries wrote.
struct ConnectionOutput {
  int files_written = 0;
  std::vector<std::string> paths;  // every file written, in order
  CreateTimestamps create_timestamps;
  // Those of the entries written as on a first run (`first_dirs`): they
  // date that entry's creates only, and must not take the place of the
  // dates the project's history already holds for the same tables.
  CreateTimestamps first_run_timestamps;
  // A forced run: the latest date of the program's files it removed and
  // did not write again, or of `latest_removed` when that is later.
  std::optional<std::string> latest_removed;
};

// A directory that migrations go to.
struct MigrationDir {
  std::string path;
  bool sql = false;  // numbered SQL files, else Laravel migrations
};

// The directory of a Laravel or SQL migration entry; none for another type.
std::optional<MigrationDir> MigrationDirOf(const config::MigrationConfig& entry);

// Whether the migration entry of `dir`, on `connection`, is new: the record
// of earlier runs does not know it (by connection, type and path). Such an
// entry was added to the project later (or, in a workspace, is another
// project's that it now shares): only changes would go there, on tables it
// lacks, so it is written as on a first run
// (`ConnectionGenerateOptions::first_dirs`). With `record` null (a lock
// that predates the record) every entry is known: its tables were
// generated when the lock was written. What the directory holds now plays
// no part: a known entry whose folder was pruned still gets alters (an
// unknown one whose folder holds creates of the program's continues those
// tables: TablesCreatedIn).
bool IsNewEntry(const MigrationDir& dir, std::string_view connection, const lock::OutputRecord* record);

// Fails when the diff holds a change that no alter makes on a table that
// holds rows (a primary key written in place of the automatic id, or the id
// back in place of the key), naming the schema and what to do instead.
Status CheckAlterable(const lock::DiffResult& diff, const lock::SnapshotMap* previous,
                      const schema::SchemaCollection& schemas);

// Of `tables`, those whose create a file of the folder of the migration
// entry `dir`, on `connection`, holds (by its name, under any timestamp or
// number, carrying the entry's generated header, with no drop of the table
// after it): an entry the record does not know (its folder moved with the
// configuration, its path spelt anew, the record emptied, its connection
// renamed) continues those tables and writes the others as on a first run.
// Reads only the headers of files that name one of `tables`; asked only of
// an entry IsNewEntry finds new.
std::set<std::string> TablesCreatedIn(const MigrationDir& dir, std::string_view connection,
                                      const std::set<std::string>& tables);

// The tables of a collection's schemas, by which a generated migration that
// no record lists is told to be a workspace project's.
std::set<std::string> TableNamesOf(const schema::SchemaCollection& schemas);

// Schema name → table, of the schemas of a collection that make a table
// (neither an enum nor a partial).
std::map<std::string, std::string> SchemaTables(const schema::SchemaCollection& schemas);

// The diff of an entry that continues some tables of its connection and
// gets the others as on a first run: `diff`'s changes, but for the schemas
// of `fresh`, which take `first`'s (their creates).
lock::DiffResult ContinuedDiff(const lock::DiffResult& diff, const lock::DiffResult& first,
                               const std::set<std::string>& fresh);

// Runs every migration entry of the connection in order
// (GenerateMigrationEntry), reporting each (MigrationEntryLine with the
// connection's name). Errors: "generating Laravel migrations for
// connection %q: %w", "generating SQL files for connection %q: %w"; for a
// workspace project "project %q conn %q: %w".
Result<ConnectionOutput> GenerateConnectionMigrations(const ConnectionGenerateOptions& options,
                                                      std::string_view connection_name, Reporter& reporter);

// Writes one migration entry into its directory: a "laravel" entry's
// Laravel migrations (GenerateLaravel), an "sql" entry's SQL files
// (GenerateSqlEntry) in the entry's dialect, else that of the driver of
// `options.connection`; an entry of another type writes nothing. An entry
// in one of `options.first_dirs` is written as on a first run. The caller
// reports the entry.
Result<ConnectionOutput> GenerateMigrationEntry(const config::MigrationConfig& entry,
                                                const ConnectionGenerateOptions& options, Reporter& reporter);

// The line that reports an entry written: "Laravel: %d migration(s) written
// to %s" or "SQL: %d file(s) written to %s"; for a workspace project
// "  Laravel [%s]: %d migration(s) to %s" or "  SQL [%s]: %d file(s) to %s"
// with `label`, the connection's or the Laravel target's name.
std::string MigrationEntryLine(const config::MigrationConfig& entry, const ConnectionOutput& output,
                               std::string_view label, const ProjectScope& scope);

// Writes the Laravel migrations of one entry into `dir` (with `verbose`,
// reporting "  Written: %s" for each file). Returns the files and the create
// timestamps of the files written; the caller reports the entry.
Result<ConnectionOutput> GenerateLaravel(std::string_view dir, const config::MigrationConfig& entry,
                                         const ConnectionGenerateOptions& options, Reporter& reporter);

// Table → timestamp of every create migration name (ParseMigrationFileName) in
// `dir`, in name order (a later file of the same table wins), of the files
// of `only` when given; none when the directory cannot be listed.
std::optional<CreateTimestamps> ReadExistingMigrationTimestamps(std::string_view dir,
                                                                const std::set<std::string>* only = nullptr);

// The greatest timestamp that starts a "<timestamp>_....php" file name in
// `dir`, of the files not in `excluding` when given (those a forced run
// replaces); none when there is no such file or the directory cannot be
// listed.
std::optional<std::string> LatestMigrationTimestamp(std::string_view dir,
                                                    const std::set<std::string>* excluding = nullptr);
// The same of `listed`, what the folder holds; none when it could not be
// listed (null).
std::optional<std::string> LatestMigrationTimestamp(const std::vector<DirEntry>* listed,
                                                    const std::set<std::string>* excluding = nullptr);

// Makes the directory ready and returns where the entry's files go: without
// `force` the files are added to `dir` (Output::MakeDirectory when it
// AnnouncesDirectory for the `writes` files it takes). With it the
// files of `owned` (names in `dir` that the program wrote) go: when `dir`
// holds nothing else, the entry's files are a complete new content that
// replaces it (Output::ReplaceDirectory); otherwise those files are removed
// one by one (Output::RemoveLater) and the new ones written beside what
// else is there. Under `force`, a `dir` whose emptying would take the
// project, the home directory or one of `kept` with it is refused first
// (CheckRemovable). Errors: "cleaning output directory: %w", "creating
// output directory: %w".
Result<std::string> PrepareOutputDir(std::string_view dir, bool force, Output& output,
                                     const std::set<std::string>& owned, std::span<const KeptPath> kept = {},
                                     std::size_t writes = std::numeric_limits<std::size_t>::max());

// A run replaces only the program's files: fails when the folder of the
// entry `key` holds a file at one of `names` that carries no generated
// header (CarriesMigrationHeader; the files of `owned` are known to carry
// it when `marked`, and are not read again). Errors, of kind kInvalid:
// outside the project "\"<path>\" is a file outside the project that plivex
// did not write; it is neither replaced nor removed: move it away or name
// another path", inside it "\"<path>\" is a file plivex did not write (it
// carries no generated header); it is not replaced: move it away or rename
// it".
Status CheckReplacesOnlyOwned(const lock::OutputKey& key, const std::vector<std::string>& names,
                              const std::set<std::string>& owned, bool marked);

// A create (of a table, pivot, translation, files or audits table) that a
// run is about to write into an entry's folder.
struct PlannedCreate {
  std::string file_name;
  std::string table;
  std::string_view content;  // borrowed from the generated file
};

// What the folder of an entry already holds of a run's creates.
struct HeldCreates {
  std::set<std::string> skipped;                // the planned names not to write
  std::map<std::string, std::string> taken;     // table → the folder's file that creates it
};

// Before writing a create, the run asks the folder: a file there carrying
// the entry's generated header that creates the same table (by its name,
// under any timestamp or number, and with no drop of the table after it)
// means the table has its create already, merged from another branch,
// written before the lock was lost, or under an earlier connection or
// project name. When that file is what the run would write (apart from its
// name and line ends) it is taken as written; otherwise the run stops
// before writing anything. Only the folder's names are read unless one
// names a planned table; files of `leaving` (those a forced run replaces)
// and of the planned names themselves do not count. Error, of kind
// kInvalid: "<path>" already creates table "<table>", but not as this run
// would: ...
Result<HeldCreates> FindHeldCreates(const lock::OutputKey& key, const std::vector<PlannedCreate>& planned,
                                    const std::set<std::string>& leaving);

// The owner key types the migrations of the folder of `key` made the
// system tables' owner-key columns with (tables::kSystemOwnerKeys), where a
// table's latest migration there is a create that carries the entry's
// header: read from a Laravel create (laravel::OwnerKeyTypeMadeBy) or an
// SQL entry's create as `dialect` writes it (sql::OwnerKeyTypeMadeBy). A
// table an earlier version made may hold another type than the previous
// records tell.
generator::tables::OwnerKeysMade OwnerKeysMadeIn(const lock::OutputKey& key, std::string_view dialect = {});
// The same from `listed`, what the folder of `key` holds (read by the
// caller, empty when the folder is missing).
generator::tables::OwnerKeysMade OwnerKeysMadeIn(const lock::OutputKey& key, const std::vector<DirEntry>& listed,
                                                 std::string_view dialect);

// Notes in `options.next_record` what the entry `key` holds of the
// program's after the run: the files it wrote (`written`, by name, with
// the digest of each), those of the folder it took as written (`held`),
// and unless `force` (which removed them) the program's files that were
// there before, `owned`, with the digests the record holds of them.
void NoteEntry(const ConnectionGenerateOptions& options, const lock::OutputKey& key,
               const std::set<std::string>& owned, const std::map<std::string, std::string>& written,
               const HeldCreates& held = {});

// Writes one file of an entry into `write_dir` (what PrepareOutputDir
// returned) through `options.outputs`; prints "  Written: <path>" when
// `options.verbose`. Returns the file's path in `dir`. Errors: "writing
// <path>: %w".
Result<std::string> WriteEntryFile(std::string_view dir, std::string_view write_dir, std::string_view file_name,
                                   std::string_view content, const ConnectionGenerateOptions& options,
                                   Reporter& reporter);

}  // namespace plivex::project
