#pragma once

// The entry of the Laravel migration generator: the migration files of one
// database connection, in the order they are written and run.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "generator/laravel/blueprint.h"
#include "lock/diff.h"
#include "lock/snapshot.h"
#include "schema/definition.h"

namespace plivex::generator::laravel {

// The key of ExistingTimestamps under which the circular-foreign-key
// migration keeps its timestamp; it names no table.
inline constexpr std::string_view kCircularForeignKeysKey = "__circular_foreign_keys";

// What a run needs besides the schemas. Pointers may be null (absent); what
// they point to must outlive the call.
struct GenerateMigrationsOptions {
  const compound::Registry* registry = nullptr;
  // The base of every timestamp of the run, YYYY_MM_DD_HHMMSS; empty: the
  // local time at the start of the run.
  std::string timestamp = {};
  // Absent: a full run, every eligible schema gets a create migration.
  // Present: an incremental run from these changes.
  const lock::DiffResult* diff = nullptr;
  // Table name → the timestamp its create migration keeps. "files" and
  // "audits" mark the system tables as created; kCircularForeignKeysKey
  // keeps the circular-foreign-key migration's timestamp.
  const std::map<std::string, std::string>* existing_timestamps = nullptr;
  schema::EnumStrategy enum_strategy = schema::EnumStrategy::kString;
  std::string user_pk_type = {};   // key type of the audit user; "": each schema's own
  bool files_enabled = false;      // the configuration has a file section
  bool enforce_language_fk = false;
  // The lock's version before this run: alters and drops are dated
  // (lock_version + 1) days after the base, unless `alters_after_creates`.
  std::int64_t lock_version = 0;
  // Names from the clock (the base is the clock's reading): each alter and
  // drop is dated from a second after the latest of the run's creates and
  // of `latest_existing` (the base when that is later), one second apart in
  // run order, rather than days ahead; and the run is dated back so that
  // its latest new file (one not kept from ExistingTimestamps) takes the
  // base's second, not one after it. A migration the developer writes next,
  // dated by the clock too, then sorts after every file of the run.
  bool alters_after_creates = false;
  // Regenerate: creates for every eligible schema, translation, join and
  // wanted system table; no schema or translation alters.
  bool force = false;
  // The previous lock's snapshots of this connection's schemas.
  const lock::SnapshotMap* prev_snapshots = nullptr;
  bool audit_log = false;       // the audit-log switch now
  bool prev_audit_log = false;  // as the previous lock recorded it
  // The audit user's key type the previous run made the audits table with,
  // which a drop's down() makes it again with; absent: user_pk_type.
  std::optional<std::string> prev_user_pk_type = std::nullopt;
  // The latest timestamp among the migrations already in the directory;
  // absent: none there. A run with a file dated at or before it is dated
  // again, once, from a second after it.
  std::optional<std::string> latest_existing = std::nullopt;
  // System table ("files", "audits") → the owner key type its latest
  // migration in the directory, a create, made its column with
  // (OwnerKeyTypeMadeBy): a table an earlier version made holds that type,
  // whatever the previous owners give. Null or absent: their rule.
  const std::map<std::string, std::string, std::less<>>* owner_keys_made = nullptr;
  // The engine of the connection's driver (BlueprintContext::engine).
  schema::Engine engine = schema::Engine::kOther;
};

// The migration files of the connection whose schemas are given, in
// emission order: schema creates and alters, schema drops, translation
// tables, join tables, the circular-foreign-key migration, system tables.
// Creates are dated from the base by a counter (or keep or lift a
// timestamp); alters and drops at least a day later (right after the creates
// with `alters_after_creates`, which also ends the run at the base), and all
// after `latest_existing` where the dating would not be. Reads no file and
// the clock at most once. Fails only when a table name cannot be part of a file
// name (it holds "/", "\", NUL or ".."), so that nothing is ever written
// outside the migrations directory.
Result<std::vector<MigrationFile>> GenerateMigrations(const schema::SchemaCollection& schemas,
                                                      const GenerateMigrationsOptions& options);

}  // namespace plivex::generator::laravel
