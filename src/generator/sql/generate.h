#pragma once

// The SQL migration set of one connection for one dialect: a numbered
// create or alter file per table that needs one, a file adding the keys
// that close a cycle, a drop file per removed table, and all.sql, which
// creates the whole current schema. Reads nothing from disk, writes
// nothing, never fails; the caller writes every file into the entry's
// directory.

#include <functional>
#include <optional>
#include <utility>
#include <string>
#include <string_view>
#include <vector>

#include "compound/registry.h"
#include "generator/sql/alter.h"
#include "generator/tables/order.h"
#include "generator/tables/owner_keys.h"
#include "generator/tables/renames.h"
#include "generator/tables/resolved.h"
#include "lock/diff.h"
#include "lock/snapshot.h"
#include "schema/definition.h"

namespace plivex::generator::sql {

// What every SQL entry of a connection takes from the same collection
// whatever its dialect: the tables in creation order, the keys that close a
// cycle, and the renames from a set of previous snapshots. Each part is
// worked out on the first GenerateSQL that needs it and kept for the next
// entry (the three dialects of a connection of thousands of tables would
// each work them out again). The resolved tables are not kept: held for
// the three entries they raised a run's peak memory by a third.
// `schemas` and `registry` are borrowed, and must not change while it is
// used; nor may the snapshot maps it is asked about.
class SharedTables {
 public:
  SharedTables(const schema::SchemaCollection& schemas, const compound::Registry* registry)
      : schemas_(&schemas), registry_(registry) {}
  SharedTables(const SharedTables&) = delete;
  SharedTables& operator=(const SharedTables&) = delete;
  ~SharedTables();

  // Whether it was made for this collection and registry.
  bool Serves(const schema::SchemaCollection& schemas, const compound::Registry* registry) const {
    return &schemas == schemas_ && registry == registry_;
  }

  const std::vector<const schema::LoadedSchema*>& Order();
  const tables::CycleKeys& Circular();
  // The schemas of Order that make a table in an SQL entry.
  const std::vector<const schema::LoadedSchema*>& Tabled();
  const std::vector<tables::TableRename>& Renames(const lock::SnapshotMap* previous);
  // tables::NeedsFilesTable of the collection.
  bool NeedsFilesTable(bool files_enabled);

 private:
  void Graph();

  const schema::SchemaCollection* schemas_;
  const compound::Registry* registry_;
  std::optional<std::vector<const schema::LoadedSchema*>> order_;
  tables::CycleKeys circular_;
  std::optional<std::vector<const schema::LoadedSchema*>> tabled_;
  std::optional<bool> any_file_;
  std::optional<std::pair<const lock::SnapshotMap*, std::vector<tables::TableRename>>> renames_;
};

// A schema's part of all.sql as the last run wrote it (GenerateSqlOptions::kept_part).
using KeptPart = std::function<std::optional<std::string_view>(const schema::LoadedSchema&)>;

struct GenerateSqlOptions {
  const compound::Registry* registry = nullptr;  // null: nothing expanded, no alias resolved
  const lock::DiffResult* diff = nullptr;        // null: nothing to compare with (first run)
  bool force = false;
  // The snapshots of the previous run (may be null): the table a removed
  // join schema had comes from the associations it served.
  const lock::SnapshotMap* previous = nullptr;
  // The number of the first file. Files of a later run must sort after
  // every file an earlier run left in the directory, so the caller passes
  // one more than the highest number there.
  int first_number = 1;
  // The audit model's id type, which the audit columns hold; "": each
  // schema's own.
  std::string audit_user_id_type = {};
  // The configuration has a file section: the "files" table is made even
  // without a File property (tables::NeedsFilesTable).
  bool files_enabled = false;
  // A file of the entry's directory makes the "files" table already: a run
  // that compares with the lock does not make it again.
  bool files_table_made = false;
  // System table ("files") → the owner key type the create of it in the
  // entry's directory made its column with (OwnerKeyTypeMadeBy): a table an
  // earlier version made holds that type, whatever the previous owners
  // give. Null or absent: their rule.
  const tables::OwnerKeysMade* owner_keys_made = nullptr;
  // Kept from an earlier entry of the same connection (used only when it
  // Serves these schemas and registry); null: worked out for this call.
  SharedTables* shared = nullptr;
  // A schema's part of all.sql as the last run wrote it, when it may be
  // copied as it stands: neither the schema nor anything its table is made
  // from changed since. Unset, or none for a schema: its table is made
  // again. A table with a key that closes a cycle is always made again
  // (which key closes it is a matter of the whole order).
  KeptPart kept_part = {};
};

// The files in their final order, all.sql last. An empty dialect is
// "mysql".
std::vector<SqlFile> GenerateSQL(const schema::SchemaCollection& schemas, std::string_view dialect,
                                 const GenerateSqlOptions& options);

// The owner key type ("" for a text of 36) the owner-key column of a
// files table's create file was made with, as this dialect writes each;
// none when the text has no such column, or its type may be more than one
// (SQLite writes INTEGER for Int and BigInt keys, TEXT for the others).
std::optional<std::string> OwnerKeyTypeMadeBy(std::string_view create_text, std::string_view column,
                                              std::string_view dialect);

// The highest number that starts a "<digits>_....sql" name among
// `file_names`; 0 when none does.
int HighestFileNumber(const std::vector<std::string>& file_names);

// Whether an SQL entry's run writes a file of that name: a numbered
// "<digits>_....sql" file or all.sql.
bool IsSqlEntryFileName(std::string_view name);

// The number, kind and table of a name an SQL entry's run gives a table's
// create ("<digits>_create_<table>.sql") or drop file; none for any other.
struct SqlFileNameParts {
  int number = 0;
  schema::MigrationKind kind = schema::MigrationKind::kCreate;
  std::string table = {};
};
std::optional<SqlFileNameParts> ParseSqlFileName(std::string_view name);
// The same of an alter's name ("<digits>_alter_<table>.sql"); none for any
// other.
std::optional<SqlFileNameParts> ParseSqlAlterFileName(std::string_view name);

}  // namespace plivex::generator::sql
