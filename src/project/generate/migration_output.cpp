/*
 * Turns the schemas of a connection into migration files, Laravel or SQL, and warns where rows
 * already in the database may refuse them. GenerateConnectionMigrations walks the configured
 * entries, and GenerateMigrationEntry chooses the diff an entry sees before it hands over to
 * GenerateLaravel or the SQL step. What the folder tells (owned files, dates, key types, creates
 * already there) is read before PrepareOutputDir may set it aside, and NoteEntry puts the outcome
 * in the next record. ValidateSchemaGroups and CheckAlterable write nothing: they only refuse
 * models that cannot be generated.
 */
#include "project/generate/migration_output.h"

#include <algorithm>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "base/format.h"
#include "base/fs.h"
#include "base/mark.h"
#include "base/md5.h"
#include "base/path.h"
#include "generator/laravel/file_name.h"
#include "generator/laravel/generate.h"
#include "generator/laravel/system_tables.h"
#include "generator/laravel/table_model.h"
#include "generator/laravel/timestamp.h"
#include "generator/sql/generate.h"
#include "generator/tables/alter_plan.h"
#include "generator/tables/join_tables.h"
#include "generator/tables/model.h"
#include "generator/tables/owner_keys.h"
#include "generator/tables/names.h"
#include "project/generate/owned_files.h"
#include "project/generate/sql_step.h"
#include "project/load.h"
#include "validation/validate.h"

namespace plivex::project {

// Goes through the connections in name order and stops at the first that is unknown or has errors,
// so `findings` gains the errors of one connection at most. The pointers in `groups` are
// dereferenced unchecked and must not be null.
Status ValidateSchemaGroups(const std::map<std::string, schema::SchemaCollection*>& groups,
                            const config::PlivexConfig& config, const compound::Registry& registry,
                            Reporter& reporter,
                            std::map<std::string, std::vector<validation::ValidationError>>& findings) {
  const std::set<std::string> custom_types = registry.TypeNames();
  const std::set<std::string> compound_types = registry.CompoundTypeNames();
  for (auto& [name, schemas] : groups) {
    const std::optional<config::ConnectionConfig> connection = config.GetConnection(name);
    // A schema may name a connection the configuration lacks; without it there is no driver to
    // validate against.
    if (!connection) return Fail(fmt::format("schema references unknown connection {}", Quote(name)));
    const std::vector<validation::ValidationError> errors = ValidateSchemasReporting(
        *schemas, custom_types, schema::NormalizeDriver(connection->driver), compound_types, reporter);
    if (errors.empty()) continue;
    reporter.Warning(fmt::format("Validation failed for connection {} with {} error(s):", Quote(name), errors.size()));
    for (const validation::ValidationError& error : errors) reporter.Warning("  " + error.String());
    // Kept for the caller before failing, since the returned error carries only a general sentence
    // and not the single findings.
    findings[name] = errors;
    return Fail("fix validation errors before generating");
  }
  return {};
}

namespace {

// The dialect an SQL entry of the connection writes.
std::string EntryDialect(const config::MigrationConfig& entry, const config::ConnectionConfig& connection) {
  // A dialect set on the entry wins; the connection's driver decides only when the entry leaves it
  // empty.
  return entry.dialect.empty() ? config::SQLDialect(connection.driver) : entry.dialect;
}

// Takes out of `owned` the files of the folder of `key` that other workspace
// projects wrote (ConnectionGenerateOptions::others).
void LeaveOthersFiles(std::set<std::string>& owned, const lock::OutputKey& key,
                      const std::map<std::string, std::set<std::string>>* others) {
  if (others == nullptr) return;
  // Looked up by the path in the key, not by the configured spelling of the folder. A folder no
  // other project wrote into has no entry, and `owned` stays as it is.
  if (auto theirs = others->find(key.path); theirs != others->end()) {
    for (const std::string& name : theirs->second) owned.erase(name);
  }
}

// The later of two dates; none when neither is given.
std::optional<std::string> Later(const std::optional<std::string>& a, const std::optional<std::string>& b) {
  if (!a) return b;
  if (!b) return a;
  // The dates are compared as text. That works because the parts run from year to second with
  // fixed widths: 2024_01_09_000000 sorts before 2024_01_10_000000.
  return std::max(*a, *b);
}

// The latest date among the program's files (`owned`) that a forced run
// removes without writing them again (`written`).
std::optional<std::string> LatestRemoved(const std::set<std::string>& owned, const std::vector<std::string>& written) {
  // Holds views into `written`, which outlives this set; nothing is copied for the lookups.
  const std::set<std::string_view> kept(written.begin(), written.end());
  std::optional<std::string> latest;
  for (const std::string& name : owned) {
    // With a file dated 2024_01_01_000000 that is written again and one dated 2024_02_01_000000
    // that is not, the result is the second date. A name without a timestamp has no date to offer
    // and is passed over.
    if (kept.contains(name) || !generator::laravel::IsTimestampedMigrationName(name)) continue;
    latest = Later(latest, std::string(generator::laravel::TimestampOf(name)));
  }
  return latest;
}

// Whether a migration output of the connection keeps translation tables
// (the Laravel migrations; the SQL files keep the values in the table).
bool KeepsTranslationTables(const ConnectionGenerateOptions& options) {
  // Without a connection the target is a workspace's Laravel target, which writes Laravel
  // migrations by definition.
  if (options.connection == nullptr) return true;
  return std::ranges::any_of(options.connection->migrations, [](const config::MigrationConfig& entry) {
    return entry.Type() == schema::MigrationEntryType::kLaravel;
  });
}

// What the database keeps although the model changed it: one line a schema.
void ReportKeptTables(const ConnectionGenerateOptions& options, Reporter& reporter) {
  // Dereferences `options.diff` and `options.schemas` unchecked; the caller makes sure there is a
  // diff and that the run is not forced.
  for (const generator::tables::KeptIdType& kept :
       generator::tables::KeptIdTypes(*options.diff, options.prev_snapshots, *options.schemas,
                                      KeepsTranslationTables(options))) {
    // Stays empty when no key column refers to the table, so the sentence then ends at the id
    // itself.
    const std::string keys =
        kept.keys.empty() ? "" : fmt::format(", and so do the key columns {} that refer to it", fmt::join(kept.keys, ", "));
    reporter.Warning(options.scope.Line(fmt::format(
        "⚠ {}: the id type changed from {} to {}, which no alter converts: {}.id stays {}{}. Convert the column and "
        "its values with a migration of your own, or rebuild the table.",
        kept.schema, schema::IdTypeName(kept.from), schema::IdTypeName(kept.to), kept.table,
        schema::IdTypeName(kept.from), keys)));
  }
  // A system table's owner key that no alter can change without risk, as
  // each migration folder of the connection made it (an earlier version's
  // create there may differ from what the previous records tell): one line
  // a column and type, named as the first folder that keeps it names its
  // files. A workspace's Laravel target has no connection: its records
  // alone tell.
  const std::vector<generator::tables::OwnerKeyAtStake> at_stake =
      options.prev_snapshots != nullptr
          ? generator::tables::OwnerKeysAtStake(*options.prev_snapshots, options.prev_audit_log, *options.schemas,
                                                options.audit_log, options.files_enabled)
          : std::vector<generator::tables::OwnerKeyAtStake>();
  // No folder can tell otherwise when no key is at stake.
  if (!at_stake.empty()) {
    // What one migration folder says: the owner key types its creates made, and whether it holds
    // SQL files, which decides the file name suggested in the warning.
    struct Folder {
      generator::tables::OwnerKeysMade made;
      bool sql = false;
    };
    std::vector<Folder> folders;
    // One empty folder stands in for the missing connection, so the loop below still runs once and
    // the recorded types decide alone.
    if (options.connection == nullptr) folders.push_back({});
    for (const config::MigrationConfig& entry :
         options.connection != nullptr ? options.connection->migrations : std::vector<config::MigrationConfig>{}) {
      const bool sql = entry.Type() == schema::MigrationEntryType::kSql;
      // Entries of other types have no files that could tell a key's type.
      if (!sql && entry.Type() != schema::MigrationEntryType::kLaravel) continue;
      const lock::OutputKey key = MigrationKeyOf(entry.Type(), options.connection_name, entry.path);
      folders.push_back({.made = OwnerKeysMadeIn(key, sql ? EntryDialect(entry, *options.connection) : ""),
                         .sql = sql});
    }
    // The first folder to report a change words the line, so Laravel folders go first and each
    // kind keeps its configured order. With an SQL entry configured before a Laravel one and both
    // keeping the same key, the warning suggests a "_table.php" name.
    std::stable_partition(folders.begin(), folders.end(), [](const Folder& folder) { return !folder.sql; });
    // Keyed by table, old type and new type: two folders that agree give one line, while two that
    // made the column with different types give a line each.
    std::set<std::tuple<std::string, std::string, std::string>> told;
    for (const Folder& folder : folders) {
      for (const generator::tables::OwnerKeyChange& kept : generator::tables::OwnerKeysKept(at_stake, &folder.made)) {
        // Only the Laravel migrations keep an audits table.
        if (kept.table == "audits" && folder.sql) continue;
        if (!told.emplace(kept.table, kept.from, kept.to).second) continue;
        // An empty id type means a text column of 36 characters, as the wording shows.
        const auto type = [](const std::string& id_type) {
          return id_type.empty() ? std::string("a text of 36") : id_type;
        };
        // An empty `to` means the owners no longer share one key type, so no single type can be
        // named as the new one.
        reporter.Warning(options.scope.Line(fmt::format(
            "⚠ {}.{} stays {} although its owners' keys are now {}: its rows may hold keys the new type refuses or "
            "cuts. Once they hold only such keys, change the column with a migration of your own named "
            "…_alter_{}{}.",
            kept.table, kept.column, type(kept.from), kept.to.empty() ? "of different types" : type(kept.to),
            kept.table, folder.sql ? ".sql" : "_table.php")));
      }
    }
  }
  // A table handed over to its owner elsewhere, or taken back: one line a
  // schema of this connection, naming it and its table.
  const auto each_table = [&](const std::vector<std::string>& names,
                              fmt::format_string<const std::string&, std::string> text) {
    for (const std::string& name : names) {
      // The names come from the diff, and the table name can only be worked out from a loaded
      // schema, so a name this collection lacks is skipped rather than printed half filled.
      const schema::LoadedSchema* schema = generator::tables::FindSchema(*options.schemas, name);
      if (schema == nullptr) continue;
      reporter.Warning(
          options.scope.Line(fmt::format(text, name, generator::tables::ModelTableName(*schema, *options.schemas))));
    }
  };
  each_table(options.diff->managed_elsewhere,
             "⚠ {} is now managed elsewhere (an extend of a table no loaded schema set creates): its table {} is "
             "neither dropped nor created by plivex any more, and keys to it stay.");
  each_table(options.diff->managed_here,
             "⚠ {} is managed by plivex again (no longer an extend of a table created elsewhere): its table {} is not "
             "created but kept, and altered where its columns differ from those plivex last recorded for it.");
}

// The order of the tests matters. The first two cases concern a whole table, where no column is
// printed, so they have to be settled before the cases that put `drop.column` in the text. The
// plain sentence at the end takes whatever no special case claimed.
std::string DroppedValuesLine(const generator::tables::DroppedValues& drop) {
  if (drop.last_translatable) {
    return fmt::format("⚠ {} is dropped with the last translatable field of {}: every translation goes with it.",
                       drop.table, drop.schema);
  }
  if (drop.column.empty()) {
    return fmt::format("⚠ {} is dropped with {}: its rows go with it.", drop.table, drop.schema);
  }
  if (drop.translated) {
    return fmt::format("⚠ {}.{} is dropped: every translation of it goes with it.", drop.table, drop.column);
  }
  if (drop.soft_deleted) {
    return fmt::format("⚠ {}.{} is dropped with softDelete: the rows soft-deleted so far become live rows again.",
                       drop.table, drop.column);
  }
  return fmt::format("⚠ {}.{} is dropped: its values go with it.", drop.table, drop.column);
}

// What a column change risks, in one line.
std::string RiskyColumnLine(const generator::tables::RiskyColumn& column) {
  using generator::tables::RiskKind;
  // The same fields carry different things from kind to kind. `from` is the default value for
  // kAddedUniqueShared, a length for kShortened, a number of decimal places for kFewerDecimals, a
  // type for the narrowed kinds, and what makes the columns unique for kUniqueAdded. `largest` is
  // a bound printed after ± for kFewerDigits but a whole range for kNarrowedInteger. A new kind
  // needs a look at which of them are filled.
  switch (column.kind) {
    case RiskKind::kMadeUnique:
      return fmt::format("⚠ {}.{} is made unique: the migration fails while two rows of {} hold the same value. "
                         "Make the values of {}.{} unique first.",
                         column.table, column.column, column.table, column.schema, column.property);
    case RiskKind::kAddedUniqueShared:
      return fmt::format("⚠ {}.{} is added unique with the default {}: every row of {} gets it, so the migration "
                         "fails while {} holds two rows. Add {}.{} without the default (nullable), fill it, then make "
                         "it unique.",
                         column.table, column.column, column.from, column.table, column.table, column.schema,
                         column.property);
    case RiskKind::kShortened:
      return fmt::format("⚠ {}.{} is shortened from {} to {} characters: the migration fails while a row of {} holds "
                         "a longer value (SQLite, which checks no length, keeps it). Shorten those values first.",
                         column.table, column.column, column.from, column.to, column.table);
    case RiskKind::kFewerDecimals:
      return fmt::format("⚠ {}.{} keeps {} decimal places instead of {}: the values rows of {} hold are rounded to "
                         "{} places, and the digits after them are lost (SQLite, which checks no scale, keeps them).",
                         column.table, column.column, column.to, column.from, column.table, column.to);
    case RiskKind::kFewerDigits:
      return fmt::format("⚠ {}.{} is narrowed from {} to {}: PostgreSQL, and MySQL and MariaDB in strict mode (their "
                         "default), refuse the migration while a row of {} holds a value beyond ±{} (without strict "
                         "mode MySQL and MariaDB cut it to ±{}; SQLite, which checks no precision, keeps it). Make "
                         "those values fit first.",
                         column.table, column.column, column.from, column.to, column.table, column.largest,
                         column.largest);
    case RiskKind::kNarrowedInteger:
      return fmt::format("⚠ {}.{} is narrowed from {} to {}: MySQL and MariaDB in strict mode (their default) "
                         "refuse the migration while a row of {} holds a value outside {} (without strict mode they "
                         "cut it to fit; PostgreSQL refuses only a value its new column cannot hold, and SQLite, which "
                         "checks no range, keeps it). Make those values fit first.",
                         column.table, column.column, column.from, column.to, column.table, column.largest);
    case RiskKind::kUniqueAdded:
    case RiskKind::kIndexMadeUnique: {
      // Chooses singular or plural. Columns a and b of table t give "t(a, b) is made unique by …"
      // and "the same values in those columns"; a single column gives "the same value there".
      const bool one = column.columns.size() == 1;
      const std::string what = column.kind == RiskKind::kIndexMadeUnique
                                   ? fmt::format("the index of {}({}) is made unique", column.table,
                                                 fmt::join(column.columns, ", "))
                                   : fmt::format("{}({}) is made unique by {}", column.table,
                                                 fmt::join(column.columns, ", "), column.from);
      return fmt::format("⚠ {}: the migration fails while two rows of {} hold the same {}. Make {} unique first.",
                         what, column.table, one ? "value there" : "values in those columns",
                         one ? "its values" : "their combinations");
    }
    case RiskKind::kMadeTranslatable:
      return fmt::format("⚠ {}.{} is made translatable: its values stay in {}, and {} gets no rows for them. Copy "
                         "them into the default locale's rows with a migration of your own.",
                         column.table, column.column, column.table, column.translation_table);
  }
  // Reached only by a kind without a case above, which yields an empty line.
  return "";
}

}  // namespace

// Refuses two changes that alters cannot carry out on a table with rows: a schema of its own
// taking over a many-to-many's join table, and an automatic id giving way to another key or the
// reverse. It only reads its arguments, and an empty Status means neither was found.
Status CheckAlterable(const lock::DiffResult& diff, const lock::SnapshotMap* previous,
                      const schema::SchemaCollection& schemas) {
  const std::vector<generator::tables::JoinTableTaken> join_tables =
      generator::tables::JoinTablesTaken(diff.added_schemas, previous, schemas);
  if (!join_tables.empty()) {
    // Only the first clash is reported, so a model with several shows the next one once this is
    // resolved.
    const generator::tables::JoinTableTaken& taken = join_tables.front();
    const std::string association = taken.declaring + "." + taken.association;
    return Fail(fmt::format(
        "{}: table {} is the join table of the many-to-many {}, and a schema of its own would take it over (a "
        "many-to-many made an explicit join schema), which plivex does not do on a table that holds rows. To keep "
        "the table and its rows, keep {} and give the join table its own columns under `properties:` of its pivot "
        "schema (`kind: pivot`, `pivotFor: [{}, {}]`); or give {} a tableName of its own, so that it gets a new "
        "table, move the rows over, and remove {} in a later run",
        taken.schema, taken.table, association, association, taken.declaring, taken.target, taken.schema,
        association));
  }
  const std::vector<generator::tables::ReplacedAutoId> replaced =
      generator::tables::ReplacedAutoIds(diff, previous, schemas);
  if (replaced.empty()) return {};
  const generator::tables::ReplacedAutoId& first = replaced.front();
  // Printed the way the configuration writes it: columns a and b become "[a, b]".
  const std::string key = fmt::format("[{}]", fmt::join(first.columns, ", "));
  // The ways out shared by the three messages below; each puts its own advice in front.
  constexpr std::string_view kWays =
      "remove the schema in one run and add it again in the next (the table is dropped and created), or run "
      "`plivex generate --force` where no database holds the table yet";
  // Here the automatic id is the new key. Empty `columns` means the table had none before (`id:
  // false`); otherwise they are the primaryKey it would displace, and the advice names whichever
  // of the two to keep.
  if (first.added) {
    return Fail(fmt::format(
        "{}: the automatic id would take the place of {} of table {}, which no alter does on a table that holds "
        "rows (SQLite adds no key column in place). Keep {}, or {}",
        first.schema, first.columns.empty() ? "the key" : "primaryKey " + key, first.table,
        first.columns.empty() ? "`id: false`" : "primaryKey", kWays));
  }
  // The other direction: the automatic id goes. Without columns nothing takes its place, so the
  // message speaks of `id: false`; with columns the last message names the primaryKey that would
  // replace it.
  if (first.columns.empty()) {
    return Fail(fmt::format(
        "{}: `id: false` would drop the automatic id of table {}, which no alter does on a table that holds rows "
        "(the id and its values go, keys of other tables may refer to it, SQLite drops no key column in place). "
        "Keep the id, or {}",
        first.schema, first.table, kWays));
  }
  return Fail(fmt::format(
      "{}: primaryKey {} would replace the automatic id of table {}, which no alter does on a table that holds rows "
      "(the id and its values go, keys of other tables may refer to it, SQLite drops no key column in place). Keep "
      "the id and make {} unique instead (options.unique), or {}",
      first.schema, key, first.table, fmt::join(first.columns, ", "), kWays));
}

// Generates the connection's entries in configuration order and adds up what they wrote. The first
// entry that fails ends the call, after earlier entries have already gone through
// `options.outputs`. `options.connection` must be set, and the warnings about rows come only after
// all entries succeeded.
Result<ConnectionOutput> GenerateConnectionMigrations(const ConnectionGenerateOptions& options,
                                                      std::string_view connection_name, Reporter& reporter) {
  ConnectionOutput output;
  // A copy, because the connection's name and the shared SQL tables are filled in here and the
  // caller's options are const.
  ConnectionGenerateOptions named = options;
  named.connection_name = std::string(connection_name);
  // Declared outside the loop since `named` keeps a pointer into it: the SQL entries share one
  // SharedTables instead of each building its own. It stays empty when the caller already brought
  // one or there are no schemas.
  std::optional<generator::sql::SharedTables> sql_tables;
  if (named.sql_tables == nullptr && options.schemas != nullptr) {
    named.sql_tables = &sql_tables.emplace(*options.schemas, options.registry);
  }
  for (const config::MigrationConfig& entry : options.connection->migrations) {
    Result<ConnectionOutput> written = GenerateMigrationEntry(entry, named, reporter);
    // In a workspace the error names the project and connection; outside one it says which kind of
    // migration failed.
    if (!written && options.scope.InWorkspace()) {
      return Fail(options.scope.InProject(fmt::format(" conn {}", Quote(connection_name)), written.error()));
    }
    if (!written) {
      const std::string_view what =
          entry.Type() == schema::MigrationEntryType::kSql ? "SQL files" : "Laravel migrations";
      return Fail(Error::Wrap(fmt::format("generating {} for connection {}", what, Quote(connection_name)),
                              written.error()));
    }
    // Such an entry produced nothing, so it gets no progress line and adds nothing to the totals.
    if (entry.Type() == schema::MigrationEntryType::kOther) continue;
    reporter.Progress(MigrationEntryLine(entry, *written, connection_name, options.scope));
    output.files_written += written->files_written;
    output.paths.insert(output.paths.end(), written->paths.begin(), written->paths.end());
    // Where two entries date the same table, the later entry's date stands. Dates of first runs
    // are merged apart from the ordinary ones, and `latest_removed` keeps the latest of all
    // entries.
    for (auto& [table, timestamp] : written->create_timestamps) output.create_timestamps[table] = timestamp;
    for (auto& [table, timestamp] : written->first_run_timestamps) output.first_run_timestamps[table] = timestamp;
    output.latest_removed = Later(output.latest_removed, written->latest_removed);
  }
  // The migrations are written as the model asks; the rows a table holds
  // may still refuse them.
  if (options.diff != nullptr && !options.force && output.files_written > 0) {
    // As the alters see it: a property whose columns changed in kind is
    // removed and added.
    const std::optional<lock::DiffResult> split =
        generator::tables::WithReshapedPropertiesSplit(*options.diff, options.prev_snapshots, *options.schemas);
    // Either the split diff or the original, by reference: `split` has to stay alive as long as
    // `diff` is used.
    const lock::DiffResult& diff = split ? *split : *options.diff;
    // Each text names the table, the column, the table, the schema and the property.
    const auto warn_unfilled = [&](const std::vector<generator::tables::UnfilledColumn>& columns,
                                   std::string_view text) {
      for (const generator::tables::UnfilledColumn& column : columns) {
        // The text is a run-time value, so its placeholders are not checked when compiling. A text
        // passed here has to fit these arguments in this order; it may leave out trailing ones but
        // not ask for more.
        reporter.Warning(options.scope.Line(fmt::format(fmt::runtime(text), column.table, column.column, column.table,
                                                        column.schema, column.property)));
      }
    };
    for (const generator::tables::UnfilledColumn& column :
         generator::tables::UnfilledAddedColumns(diff, *options.schemas, options.registry)) {
      // MySQL and MariaDB join the list only for key columns. In a plain column the value they
      // fill in is accepted, while in a key a 0 refers to no row and is refused.
      const std::string_view engines = column.key ? "PostgreSQL, SQLite, MySQL and MariaDB (whose key refuses the 0 "
                                                    "they fill in)"
                                                  : "PostgreSQL and SQLite";
      reporter.Warning(options.scope.Line(fmt::format(
          "⚠ {}.{} is added NOT NULL without a default: {} refuse the migration while {} holds rows. Give {}.{} a "
          "default or make it nullable.",
          column.table, column.column, engines, column.table, column.schema, column.property)));
    }
    // Unlike the columns above, these exist already and only lose their NULLs, which is why the
    // text speaks of every engine.
    warn_unfilled(generator::tables::UnfilledRequiredColumns(diff, *options.schemas, options.registry),
                  "⚠ {}.{} is made NOT NULL without a default: every engine refuses the migration while rows of {} "
                  "hold NULL in it. Fill those rows first, or give {}.{} a default.");
    // Concerns rows that still hold a value taken out of the enum. With one value removed the text
    // says "hold it", with several "hold them".
    for (const generator::tables::NarrowedEnum& column :
         generator::tables::NarrowedEnumColumns(diff, *options.schemas)) {
      reporter.Warning(options.scope.Line(fmt::format(
          "⚠ {}.{} no longer takes {}: a column that checks its values (MySQL's ENUM) refuses the migration "
          "while rows of {} hold {}. Move those rows to a value {}.{} keeps first.",
          column.table, column.column, fmt::join(column.removed, ", "), column.table,
          column.removed.size() == 1 ? "it" : "them", column.schema, column.property)));
    }
    // Whether translation tables exist changes what a drop loses, so the answer for the
    // connection's entries is passed along.
    for (const generator::tables::DroppedValues& drop : generator::tables::DroppedValuesOf(
             diff, options.prev_snapshots, *options.schemas, KeepsTranslationTables(options))) {
      reporter.Warning(options.scope.Line(DroppedValuesLine(drop)));
    }
    for (const generator::tables::RiskyColumn& column : generator::tables::RiskyColumnChanges(
             diff, options.prev_snapshots, *options.schemas, KeepsTranslationTables(options))) {
      reporter.Warning(options.scope.Line(RiskyColumnLine(column)));
    }
  }
  // Stands outside the test on `files_written`: these warnings tell what the migrations leave
  // undone, which matters even when no file was written.
  if (options.diff != nullptr && !options.force) ReportKeptTables(options, reporter);
  return output;
}

// Gives an entry the diff that fits its folder, then generates it. A folder listed in `first_dirs`
// is built from `first_diff` with no earlier snapshots, one in `continued_diffs` from its own
// diff, and any other from the options as they are. The first two cases call this method again
// with changed options.
Result<ConnectionOutput> GenerateMigrationEntry(const config::MigrationConfig& entry,
                                                const ConnectionGenerateOptions& options, Reporter& reporter) {
  if (options.first_dirs != nullptr && options.first_dirs->contains(entry.path)) {
    // Static because `first` keeps a pointer to it; an empty snapshot map makes every table look
    // as if it had never been recorded.
    static const lock::SnapshotMap kNone;
    ConnectionGenerateOptions first = options;
    // Cleared so that the nested call does not match this case again and recurse without end.
    first.first_dirs = nullptr;
    first.diff = options.first_diff;
    first.prev_snapshots = &kNone;
    first.prev_audit_log = false;
    Result<ConnectionOutput> written = GenerateMigrationEntry(entry, first, reporter);
    // Hands the dates over as those of a first run, so that GenerateConnectionMigrations merges
    // them apart from the dates of the ordinary entries. The create dates then hold what was in
    // the other map.
    if (written) std::swap(written->create_timestamps, written->first_run_timestamps);
    return written;
  }
  if (options.continued_diffs != nullptr) {
    if (auto continued = options.continued_diffs->find(entry.path); continued != options.continued_diffs->end()) {
      ConnectionGenerateOptions partly = options;
      // Cleared for the same reason as `first_dirs` above: the nested call has to reach the
      // switch.
      partly.continued_diffs = nullptr;
      // Points into the caller's map, which is not changed during the call. The earlier snapshots
      // stay in place here, unlike in a first run.
      partly.diff = &continued->second;
      Result<ConnectionOutput> written = GenerateMigrationEntry(entry, partly, reporter);
      if (written) std::swap(written->create_timestamps, written->first_run_timestamps);
      return written;
    }
  }
  switch (entry.Type()) {
    case schema::MigrationEntryType::kLaravel:
      return GenerateLaravel(entry.path, entry, options, reporter);
    case schema::MigrationEntryType::kSql: {
      const std::string dialect =
          entry.dialect.empty() ? config::SQLDialect(options.connection->driver) : entry.dialect;
      Result<std::vector<std::string>> written = GenerateSqlEntry(entry.path, dialect, options, reporter);
      if (!written) return Fail(written.error());
      // SQL files are ordered by number and not by date, so the timestamp maps stay empty for
      // these entries.
      ConnectionOutput output;
      output.files_written = static_cast<int>(written->size());
      output.paths = std::move(*written);
      return output;
    }
    case schema::MigrationEntryType::kOther:
      break;
  }
  // An entry of another type is no error: it yields an output without files.
  return ConnectionOutput();
}

// Gives none for an entry whose type writes no migration folder, so callers can pass any
// configured entry.
std::optional<MigrationDir> MigrationDirOf(const config::MigrationConfig& entry) {
  switch (entry.Type()) {
    case schema::MigrationEntryType::kLaravel:
    case schema::MigrationEntryType::kSql:
      return MigrationDir{.path = entry.path, .sql = entry.Type() == schema::MigrationEntryType::kSql};
    case schema::MigrationEntryType::kOther:
      break;
  }
  return std::nullopt;
}

bool IsNewEntry(const MigrationDir& dir, std::string_view connection, const lock::OutputRecord* record) {
  // Without a record nothing tells old entries from new ones, and the entry then counts as not
  // new.
  if (record == nullptr) return false;
  return !record->Knows(MigrationKeyOf(dir.sql ? schema::MigrationEntryType::kSql : schema::MigrationEntryType::kLaravel,
                                       connection, dir.path));
}

// Takes the table name of every schema whatever its kind; SchemaTables below leaves out the kinds
// that have no table.
std::set<std::string> TableNamesOf(const schema::SchemaCollection& schemas) {
  std::set<std::string> tables;
  for (const auto& [name, schema] : schemas) tables.insert(schema.TableName());
  return tables;
}

std::map<std::string, std::string> SchemaTables(const schema::SchemaCollection& schemas) {
  std::map<std::string, std::string> tables;
  for (const auto& [name, schema] : schemas) {
    // Enums and partials create no table of their own, so they get no entry.
    const schema::SchemaKind kind = schema::SchemaKindOf(schema.GetKind());
    if (kind != schema::SchemaKind::kEnum && kind != schema::SchemaKind::kPartial) {
      tables.emplace(name, generator::tables::ModelTableName(schema, schemas));
    }
  }
  return tables;
}

// Merges two diffs for a folder that lacks the creates of some schemas: those in `fresh` are taken
// from `first`, the rest from `diff`. If `diff` modifies Post and Tag, `first` adds both, and
// `fresh` holds Tag, the result modifies Post and adds Tag; Tag is then listed as added and no
// longer as modified.
lock::DiffResult ContinuedDiff(const lock::DiffResult& diff, const lock::DiffResult& first,
                               const std::set<std::string>& fresh) {
  // Each schema's changes stay together, in name order, removals last.
  std::map<std::string, std::vector<lock::SchemaChange>> by_schema;
  std::vector<lock::SchemaChange> removals;
  for (const lock::SchemaChange& change : diff.changes) {
    // What `diff` says of a fresh schema is dropped, because its changes come whole from `first`
    // and would otherwise appear twice.
    if (fresh.contains(change.schema)) continue;
    if (change.action == lock::kSchemaRemoved || change.action == lock::kSchemaManagedElsewhere) {
      // Collected apart to go after all other changes, in the order `diff` gave them.
      removals.push_back(change);
    } else {
      by_schema[change.schema].push_back(change);
    }
  }
  for (const lock::SchemaChange& change : first.changes) {
    if (fresh.contains(change.schema)) by_schema[change.schema].push_back(change);
  }
  lock::DiffResult continued;
  for (auto& [name, changes] : by_schema) {
    continued.changes.insert(continued.changes.end(), changes.begin(), changes.end());
  }
  continued.changes.insert(continued.changes.end(), removals.begin(), removals.end());
  // The set keeps the list sorted and free of duplicates when a fresh schema is among the added
  // ones already.
  std::set<std::string> added(diff.added_schemas.begin(), diff.added_schemas.end());
  added.insert(fresh.begin(), fresh.end());
  continued.added_schemas.assign(added.begin(), added.end());
  std::ranges::copy_if(diff.modified_schemas, std::back_inserter(continued.modified_schemas),
                       [&](const std::string& name) { return !fresh.contains(name); });
  continued.removed_schemas = diff.removed_schemas;
  continued.managed_elsewhere = diff.managed_elsewhere;
  // A fresh schema is being created in this folder, so it cannot also be reported as a table that
  // is kept.
  std::ranges::copy_if(diff.managed_here, std::back_inserter(continued.managed_here),
                       [&](const std::string& name) { return !fresh.contains(name); });
  return continued;
}

// The label appears only in a workspace, where lines of several projects and connections mix;
// outside one the path is enough.
std::string MigrationEntryLine(const config::MigrationConfig& entry, const ConnectionOutput& output,
                               std::string_view label, const ProjectScope& scope) {
  const bool sql = entry.Type() == schema::MigrationEntryType::kSql;
  if (scope.InWorkspace()) {
    return scope.Line(sql ? fmt::format("SQL [{}]: {} file(s) to {}", label, output.files_written, entry.path)
                          : fmt::format("Laravel [{}]: {} migration(s) to {}", label, output.files_written,
                                        entry.path));
  }
  return sql ? fmt::format("SQL: {} file(s) written to {}", output.files_written, entry.path)
             : fmt::format("Laravel: {} migration(s) written to {}", output.files_written, entry.path);
}

// Works in a fixed order: list the folder, work out which files are the program's, generate in
// memory, drop creates the folder already holds, check that nothing foreign is replaced, and only
// then prepare the folder, write and note the result. A failure before PrepareOutputDir therefore
// leaves the folder as it was. `dir` stays the configured path in everything reported, even where
// the files are written elsewhere first.
Result<ConnectionOutput> GenerateLaravel(std::string_view dir, const config::MigrationConfig& entry,
                                         const ConnectionGenerateOptions& options, Reporter& reporter) {
  const lock::OutputKey key = MigrationKeyOf(schema::MigrationEntryType::kLaravel, options.connection_name, dir);
  // Only the program's files are replaced or removed, and only theirs name
  // the tables whose create dates a forced run keeps: a user's own
  // "…_create_users_table.php" beside them stays the user's.
  // Workspace projects may share the folder: a generated file no record
  // lists is this project's when it names one of its tables.
  std::optional<std::set<std::string>> tables;
  if (options.force && options.scope.InWorkspace()) tables = TableNamesOf(*options.schemas);
  // The folder as it stands before anything is written, listed once (it
  // holds a file a table); nothing when it is missing. The record keys the
  // folder by its path as recorded; under another spelling it is read as
  // such.
  Result<std::vector<DirEntry>> listing = ReadDir(dir);
  // The entries are moved out, but `listing` still tells further down whether the folder could be
  // read. A missing folder counts as an empty one here.
  const std::vector<DirEntry> listed = listing ? std::move(*listing) : std::vector<DirEntry>();
  const bool same_path = key.path == dir;
  const Ownership ownership = options.force ? Ownership::kMarked : Ownership::kListed;
  // The listing at hand serves only when the key spells the path as `dir` does; otherwise the
  // helper reads the folder under the key's own path.
  std::set<std::string> owned =
      same_path ? OwnedMigrationFiles(key, listed, options.record, ownership, tables ? &*tables : nullptr)
                : OwnedMigrationFiles(key, options.record, ownership, tables ? &*tables : nullptr);
  // Done before `owned` is used for anything, so that files of other projects are neither removed,
  // nor mined for dates, nor passed as replaceable.
  LeaveOthersFiles(owned, key, options.others);
  // Stable timestamps and package mode date everything from a fixed base, so
  // regenerating gives the same names without reusing any.
  const bool fixed_base = entry.HasStableTimestamps() || options.package_mode;
  // Stays empty with a fixed base, whose dates are counted anew from the base each time.
  std::optional<CreateTimestamps> reused;
  if (!fixed_base) {
    if (options.existing_timestamps != nullptr) {
      reused = *options.existing_timestamps;
      // This key is no table but carries the latest removed date in the same map. The map is
      // copied first because the caller's must keep it.
      reused->erase(std::string(kLatestRemovedKey));
    }
    // Read before PrepareOutputDir empties the directory, so that the
    // recreated create files keep their names.
    if (options.force && (!reused || reused->empty())) reused = ReadExistingMigrationTimestamps(dir, &owned);
  }

  // Read before PrepareOutputDir too; a forced run creates the tables anew.
  const generator::tables::OwnerKeysMade owner_keys_made =
      options.force || options.diff == nullptr ? generator::tables::OwnerKeysMade()
      : same_path                               ? OwnerKeysMadeIn(key, listed, "")
                                                : OwnerKeysMadeIn(key);
  // Holds pointers to `reused` and `owner_keys_made`, so both must live until the files are
  // generated. As an example for `latest_existing`: with a newest file of 2024_03_01_000000 and an
  // earlier removed one of 2024_04_01_000000, a plain run dated by the clock gets the April date.
  // A forced run ignores that removed date and the files it is about to replace.
  generator::laravel::GenerateMigrationsOptions generate{
      .registry = options.registry,
      .timestamp = fixed_base ? std::string(kFixedBaseTimestamp) : std::string(),
      .diff = options.diff,
      .existing_timestamps = reused ? &*reused : nullptr,
      .enum_strategy = options.enum_strategy.value_or(schema::EnumStrategyOf(entry.GetEnumStrategy())),
      .user_pk_type = options.user_pk_type,
      .files_enabled = options.files_enabled,
      .enforce_language_fk = options.enforce_language_fk,
      .lock_version = options.lock_version,
      // A name from the clock is what the developer's own migrations get
      // next: dated a day or more ahead, alters would sort after them.
      .alters_after_creates = !fixed_base,
      .force = options.force,
      .prev_snapshots = options.prev_snapshots,
      .audit_log = options.audit_log,
      .prev_audit_log = options.prev_audit_log,
      .prev_user_pk_type = options.prev_user_pk_type,
      // A forced run replaces the program's files, and dates its set after
      // those it leaves.
      // An earlier run's file that a forced run removed may have been run
      // by a database, which would skip a new file of its name.
      .latest_existing = Later(LatestMigrationTimestamp(listing ? &listed : nullptr, options.force ? &owned : nullptr),
                               fixed_base || options.force ? std::nullopt : options.latest_removed),
      // A workspace's Laravel target has no connection, and so no engine.
      .owner_keys_made = &owner_keys_made,
      .engine = options.connection != nullptr ? schema::EngineOfDriver(options.connection->driver)
                                              : schema::Engine::kOther,
  };
  Result<std::vector<generator::laravel::MigrationFile>> files =
      generator::laravel::GenerateMigrations(*options.schemas, generate);
  if (!files) return Fail(files.error());
  // Told from the same engine the migrations were generated for, so the notice matches the files.
  for (const std::string& property : generator::laravel::FilterIndexesLeftOut(*options.schemas, generate.engine)) {
    reporter.Notice(options.scope.Line(fmt::format(
        "{} gets no filter index: MySQL indexes a text column only by a key length.", property)));
  }
  std::vector<PlannedCreate> planned;
  for (const generator::laravel::MigrationFile& file : *files) {
    // Only plain creates can clash with a create already in the folder. Alters, drops and the
    // files that add circular foreign keys do not create a table and are not compared.
    if (file.type != schema::MigrationKind::kCreate) continue;
    std::optional<generator::laravel::MigrationFileNameParts> parts =
        generator::laravel::ParseMigrationFileName(file.file_name);
    if (parts && parts->kind == schema::MigrationKind::kCreate && !parts->circular_foreign_keys) {
      planned.push_back({.file_name = file.file_name, .table = std::move(parts->table), .content = file.content});
    }
  }
  static const std::set<std::string> kNone;
  // The files a forced run replaces do not count as existing creates, or it would skip tables
  // whose only create is about to go. Any other run leaves its files in place, so there all of
  // them count.
  Result<HeldCreates> held = FindHeldCreates(key, planned, options.force ? owned : kNone);
  if (!held) return Fail(held.error());
  std::vector<std::string> names;
  names.reserve(files->size());
  for (const generator::laravel::MigrationFile& file : *files) {
    // From here on `names` means the files really written; the ownership check, the folder's
    // preparation, the removed dates and the count all rely on it.
    if (!held->skipped.contains(file.file_name)) names.push_back(file.file_name);
  }
  // Has to come before PrepareOutputDir, so that a refusal leaves the user's file and the old set
  // untouched.
  if (Status mine = CheckReplacesOnlyOwned(key, names, owned, options.force); !mine) return Fail(mine.error());
  if (options.force) NameUnlisted(key, owned, options.record, reporter);
  // The returned path may differ from `dir`: a forced run can be given a replacement folder to
  // fill.
  Result<std::string> write_dir =
      PrepareOutputDir(dir, options.force, *options.outputs, owned, options.kept_paths, names.size());
  if (!write_dir) return Fail(write_dir.error());

  ConnectionOutput output;
  std::map<std::string, std::string> written;
  for (const generator::laravel::MigrationFile& file : *files) {
    if (held->skipped.contains(file.file_name)) continue;
    Result<std::string> path = WriteEntryFile(dir, *write_dir, file.file_name, file.content, options, reporter);
    if (!path) return Fail(path.error());
    output.paths.push_back(std::move(*path));
    // The digest is taken of the content as generated, for NoteEntry to record beside the name.
    written.emplace(file.file_name, Md5Hex(file.content));
  }
  NoteEntry(options, key, owned, written, *held);
  for (const generator::laravel::MigrationFile& file : *files) {
    // Only creates date a table, and a name shorter than a timestamp has no date to cut out.
    if (file.type != schema::MigrationKind::kCreate || file.file_name.size() < generator::laravel::kTimestampSize) {
      continue;
    }
    const std::string* name = &file.file_name;
    // A skipped create takes the date of the file that stands in its place. If users was planned
    // for 2025_01_01_000000 but is already created by a file of 2024_05_05_000000, the May date is
    // returned. The name parses and `taken` has the table, because only planned creates are
    // skipped and both are set together.
    if (held->skipped.contains(file.file_name)) {
      std::optional<generator::laravel::MigrationFileNameParts> parts =
          generator::laravel::ParseMigrationFileName(file.file_name);
      name = &held->taken.at(parts->table);
    }
    // One file may create several tables; they all get its date.
    for (const std::string& table : file.tables) {
      output.create_timestamps[table] = std::string(generator::laravel::TimestampOf(*name));
    }
  }
  // Carries the date of the latest removed file forward, together with any remembered earlier.
  // Runs with a fixed base reuse their names on purpose and keep no such date.
  if (options.force && !fixed_base) output.latest_removed = Later(options.latest_removed, LatestRemoved(owned, names));
  output.files_written = static_cast<int>(names.size());
  return output;
}

// None means the folder could not be read, an empty map that it holds no matching create. With
// `only`, other files are ignored however their names look; without it every file counts.
std::optional<CreateTimestamps> ReadExistingMigrationTimestamps(std::string_view dir,
                                                                const std::set<std::string>* only) {
  Result<std::vector<DirEntry>> entries = ReadDir(dir);
  if (!entries) return std::nullopt;
  CreateTimestamps timestamps;
  for (const DirEntry& entry : *entries) {
    if (only != nullptr && !only->contains(entry.name)) continue;
    std::optional<generator::laravel::MigrationFileNameParts> parts =
        generator::laravel::ParseMigrationFileName(entry.name);
    // Alters and drops have other dates than the table's create, and a file for circular foreign
    // keys creates no table, so none of them may set the date.
    if (!parts || parts->kind != schema::MigrationKind::kCreate || parts->circular_foreign_keys) continue;
    // With two creates of one table, the one listed later wins.
    timestamps[std::move(parts->table)] = std::move(parts->timestamp);
  }
  return timestamps;
}

// Reads the folder and leaves the choice to the overload below; an unreadable folder is passed on
// as no listing.
std::optional<std::string> LatestMigrationTimestamp(std::string_view dir, const std::set<std::string>* excluding) {
  Result<std::vector<DirEntry>> entries = ReadDir(dir);
  return LatestMigrationTimestamp(entries ? &*entries : nullptr, excluding);
}

// Looks at dated names of any kind, the developer's own migrations included, since new files have
// to sort after those too. A null listing or one without dated names gives none.
std::optional<std::string> LatestMigrationTimestamp(const std::vector<DirEntry>* listed,
                                                    const std::set<std::string>* excluding) {
  if (listed == nullptr) return std::nullopt;
  std::optional<std::string> latest;
  for (const DirEntry& entry : *listed) {
    if (!generator::laravel::IsTimestampedMigrationName(entry.name)) continue;
    if (excluding != nullptr && excluding->contains(entry.name)) continue;
    const std::string_view timestamp = generator::laravel::TimestampOf(entry.name);
    // A comparison of text, as in Later. The view points into the entry's name, hence the copy.
    if (!latest || timestamp > *latest) latest = std::string(timestamp);
  }
  return latest;
}

// Writes below `write_dir` but returns and prints the path below `dir`, where the file is to be
// found once the run is done.
Result<std::string> WriteEntryFile(std::string_view dir, std::string_view write_dir, std::string_view file_name,
                                   std::string_view content, const ConnectionGenerateOptions& options,
                                   Reporter& reporter) {
  if (Status written = options.outputs->Write(Join({write_dir, file_name}), content); !written) {
    return Fail(written.error());
  }
  std::string path = Join({dir, file_name});
  if (options.verbose) reporter.Progress("  Written: " + path);
  return path;
}

// Returns the folder to write into. Without `force` that is `dir` itself. With it, a folder
// holding nothing but the program's files is replaced as a whole, while one with anything else in
// it is kept and only the files in `owned` are marked for removal. The caller must have read all
// it needs from the old files before this call.
Result<std::string> PrepareOutputDir(std::string_view dir, bool force, Output& output,
                                     const std::set<std::string>& owned, std::span<const KeptPath> kept,
                                     std::size_t writes) {
  // Used by both paths that keep the folder; it reads `dir` when called, so after the reassignment
  // below it makes the clean path.
  const auto fill = [&]() -> Result<std::string> {
    if (Status made = output.MakeDirectory(dir); !made) {
      return Fail(Error::Wrap("creating output directory", made.error()));
    }
    return std::string(dir);
  };
  if (!force) {
    if (!AnnouncesDirectory(dir, writes)) return std::string(dir);
    return fill();
  }
  // "database/migrations/." names the folder: it is set aside and replaced
  // under its clean form, which no removal refuses for its spelling.
  const std::string clean = Clean(dir);
  // `dir` is only a view, so `clean` has to be a local that lives to the end of the method.
  dir = clean;
  // The old set goes (at the commit in a run); refuse now what the removal
  // would.
  if (Status removable = CheckRemovable(dir, kept); !removable) {
    return Fail(Error::Wrap("cleaning output directory", removable.error()));
  }
  Result<std::vector<DirEntry>> entries = ReadDir(dir);
  // A folder that cannot be read or is empty counts as holding only owned files. A subfolder, a
  // link or one unknown file is enough to make it shared.
  const bool only_owned = !entries || std::ranges::all_of(*entries, [&](const DirEntry& entry) {
    return entry.is_regular && owned.contains(entry.name);
  });
  if (only_owned) {
    Result<std::string> replaced = output.ReplaceDirectory(dir);
    if (!replaced) return Fail(Error::Wrap("creating output directory", replaced.error()));
    return replaced;
  }
  // The folder is shared with files of the user's: the program's go one by
  // one and the new set is written beside the rest.
  Result<std::string> filled = fill();
  // The folder is made before any removal is asked for, so a failure here has marked nothing.
  if (!filled) return filled;
  // Marks every owned file, also those whose names come again, before the caller writes the new
  // set.
  for (const std::string& name : owned) {
    if (Status removed = output.RemoveLater(Join({dir, name})); !removed) {
      return Fail(Error::Wrap("cleaning output directory", removed.error()));
    }
  }
  return filled;
}

// Refuses to write over a file the program did not make. With `marked`, set on a forced run, a
// name in `owned` passes without a look at the disk; any other existing file must carry the
// generated header, and so must an owned one when `marked` is false. Names that do not exist yet
// are free.
Status CheckReplacesOnlyOwned(const lock::OutputKey& key, const std::vector<std::string>& names,
                              const std::set<std::string>& owned, bool marked) {
  std::optional<bool> outside;
  for (const std::string& name : names) {
    if (marked && owned.contains(name)) continue;
    const std::string path = Join({key.path, name});
    // Lstat looks at the name itself and does not follow it, so a link whose target is gone still
    // counts as something in the way.
    if (!Lstat(path) || CarriesMigrationHeader(key, path)) continue;
    if (!outside) outside = OutsideProject(key.path);
    // The refusal is the same inside and outside the project; only the advice differs.
    if (*outside) {
      return Fail(fmt::format("{} is a file outside the project that plivex did not write; it is neither replaced "
                              "nor removed: move it away or name another path",
                              Quote(path)),
                  ErrorKind::kInvalid);
    }
    return Fail(fmt::format("{} is a file plivex did not write (it carries no generated header); it is not replaced: "
                            "move it away or rename it",
                            Quote(path)),
                ErrorKind::kInvalid);
  }
  return {};
}

// Builds the entry's part of the next record, and does nothing when none is kept. A plain run
// carries over the files in `owned` with their known digests and then adds those just written,
// whose new digests replace older ones. A forced run starts from the written files alone, since
// the others are being removed.
void NoteEntry(const ConnectionGenerateOptions& options, const lock::OutputKey& key,
               const std::set<std::string>& owned, const std::map<std::string, std::string>& written,
               const HeldCreates& held) {
  if (options.next_record == nullptr) return;
  lock::OutputRecord& next = *options.next_record;
  // Noted before any file is added, so an entry that wrote nothing is noted as well.
  next.Note(key);
  if (!options.force) {
    // A folder holds thousands: its entries of the two records are found once.
    std::set<std::string>& files = next.outputs[key];
    const std::map<std::string, std::string>* before = nullptr;
    if (options.record != nullptr) {
      if (auto found = options.record->digests.find(key); found != options.record->digests.end()) {
        before = &found->second;
      }
    }
    // Filled on the first digest found, so a folder without recorded digests gets no empty entry.
    // The pointer stays valid because a map does not move its elements.
    std::map<std::string, std::string>* digests = nullptr;
    for (const std::string& name : owned) {
      // `owned` is sorted, so the hint at the end makes each insertion cheap.
      files.insert(files.end(), name);
      if (before == nullptr) continue;
      auto digest = before->find(name);
      if (digest == before->end()) continue;
      if (digests == nullptr) digests = &next.digests[key];
      (*digests)[name] = digest->second;
    }
  }
  for (const auto& [name, digest] : written) {
    next.Add(key, name);
    next.digests[key][name] = digest;
  }
  // Creates left in place of a skipped one are recorded as the program's, even where the earlier
  // record did not list them.
  for (const auto& [table, name] : held.taken) next.Add(key, name);
}

namespace {

// A table's create or drop as an entry's file names it, with where the
// file sorts among the entry's files.
struct TableFile {
  // Number first, then name. SQL files sort by number, so 9 comes before 10; Laravel files all
  // have 0 and sort by name, which means by date.
  std::pair<long long, std::string> order;
  schema::MigrationKind kind = schema::MigrationKind::kCreate;
  std::string table;
};

// None for a name that neither creates nor drops a table: alters, files for circular foreign keys,
// and anything that does not parse.
std::optional<TableFile> TableFileOf(lock::OutputKind kind, const std::string& name) {
  if (kind == lock::OutputKind::kSql) {
    std::optional<generator::sql::SqlFileNameParts> parts = generator::sql::ParseSqlFileName(name);
    if (!parts) return std::nullopt;
    return TableFile{.order = {parts->number, name}, .kind = parts->kind, .table = std::move(parts->table)};
  }
  std::optional<generator::laravel::MigrationFileNameParts> parts = generator::laravel::ParseMigrationFileName(name);
  if (!parts || parts->circular_foreign_keys || parts->kind == schema::MigrationKind::kAlter) return std::nullopt;
  return TableFile{.order = {0, name}, .kind = parts->kind, .table = std::move(parts->table)};
}

// Far above any create the generators write.
constexpr std::size_t kLargestCreate = std::size_t{16} << 20;

// Of `tables`, the files of the folder of `key` that create each since the
// table's last drop, in the folder's order, by their names alone; files of
// `skip` do not count.
std::map<std::string, std::vector<std::string>> CreatesSinceLastDrop(
    const lock::OutputKey& key, const std::function<bool(const std::string&)>& wanted,
    const std::set<std::string>& skip) {
  std::map<std::string, std::vector<std::string>> creates;
  Result<std::vector<DirEntry>> entries = ReadDir(key.path);
  // A folder that cannot be read has no creates, which is also the right answer for one not made
  // yet.
  if (!entries) return creates;
  std::vector<TableFile> files;
  for (const DirEntry& entry : *entries) {
    if (!entry.is_regular || skip.contains(entry.name)) continue;
    std::optional<TableFile> file = TableFileOf(key.kind, entry.name);
    // Only the name is looked at here; contents are read later, and only for the few files that
    // remain.
    if (file && wanted(file->table)) files.push_back(std::move(*file));
  }
  // The loop below depends on this order, since a drop cancels just the creates before it.
  std::ranges::sort(files, {}, &TableFile::order);
  // A table dropped and added again gets a create of its own.
  for (const TableFile& file : files) {
    // A create, a drop and a second create of users leave only the second. A table whose last file
    // is a drop stays in the map with an empty list, which callers pass over.
    std::vector<std::string>& since = creates[file.table];
    if (file.kind == schema::MigrationKind::kDrop) {
      since.clear();
    } else {
      since.push_back(file.order.second);
    }
  }
  return creates;
}

}  // namespace

// For callers without a listing; a folder that cannot be read tells no types.
generator::tables::OwnerKeysMade OwnerKeysMadeIn(const lock::OutputKey& key, std::string_view dialect) {
  Result<std::vector<DirEntry>> entries = ReadDir(key.path);
  if (!entries) return {};
  return OwnerKeysMadeIn(key, *entries, dialect);
}

// Maps each system table to the type its owner key column was created with, as the folder's files
// show it. A table is missing from the result when that cannot be told: its latest file is no
// create, has no generated header, cannot be read, or shows no such type.
generator::tables::OwnerKeysMade OwnerKeysMadeIn(const lock::OutputKey& key, const std::vector<DirEntry>& listed,
                                                 std::string_view dialect) {
  generator::tables::OwnerKeysMade made;
  const bool sql = key.kind == lock::OutputKind::kSql;
  // Each table's latest migration (by name; an SQL file by its number):
  // only a create tells the column; an alter since (the program's, or one
  // of the developer's) changed it, and after a drop the table is gone.
  struct Latest {
    std::pair<long long, std::string> order;
    std::string name;
    bool create = false;
  };
  std::map<std::string, Latest, std::less<>> latest;
  for (const DirEntry& entry : listed) {
    if (!entry.is_regular) continue;
    // Laravel files keep the 0, so their names decide; SQL files get their number below.
    std::pair<long long, std::string> order{0, entry.name};
    std::string table;
    bool create = false;
    if (sql) {
      // Creates and drops have one name pattern and alters another, so both are tried. An alter
      // leaves `create` false, which later rules the table out.
      if (std::optional<generator::sql::SqlFileNameParts> parts = generator::sql::ParseSqlFileName(entry.name)) {
        order.first = parts->number;
        table = std::move(parts->table);
        create = parts->kind == schema::MigrationKind::kCreate;
      } else if (std::optional<generator::sql::SqlFileNameParts> alter =
                     generator::sql::ParseSqlAlterFileName(entry.name)) {
        order.first = alter->number;
        table = std::move(alter->table);
      } else {
        continue;
      }
    } else {
      std::optional<generator::laravel::MigrationFileNameParts> parts =
          generator::laravel::ParseMigrationFileName(entry.name);
      if (!parts || parts->circular_foreign_keys) continue;
      table = std::move(parts->table);
      create = parts->kind == schema::MigrationKind::kCreate;
    }
    // Other tables have no owner key to report, so they are dropped before anything is remembered
    // or read.
    if (std::ranges::none_of(generator::tables::kSystemOwnerKeys,
                             [&](const auto& owner) { return owner.table == table; })) {
      continue;
    }
    Latest& last = latest[table];
    // An empty name marks an entry just added by the lookup. For SQL files the number decides: 10
    // is later than 9, although as text it would sort first.
    if (last.name.empty() || order > last.order) last = {.order = std::move(order), .name = entry.name, .create = create};
  }
  for (const auto& [table, file] : latest) {
    if (!file.create) continue;
    const std::string path = Join({key.path, file.name});
    // A create written by hand says nothing of what the program made, so its contents are not
    // read.
    if (!CarriesMigrationHeader(key, path)) continue;
    Result<std::string> text = ReadRegularFile(path, kLargestCreate);
    if (!text) continue;
    // Found in every case, because only tables from this same list got into `latest`; that is why
    // `owner` is used without a check.
    const auto owner = std::ranges::find_if(generator::tables::kSystemOwnerKeys,
                                            [&](const auto& key) { return key.table == table; });
    std::optional<std::string> type = sql ? generator::sql::OwnerKeyTypeMadeBy(*text, owner->column, dialect)
                                          : generator::laravel::OwnerKeyTypeMadeBy(*text, owner->column);
    if (type) made.emplace(table, std::move(*type));
  }
  return made;
}

// Returns those of `tables` that the folder still creates, going by the files and not by the
// record. One generated create since the last drop is enough; creates written by the developer do
// not count.
std::set<std::string> TablesCreatedIn(const MigrationDir& dir, std::string_view connection,
                                      const std::set<std::string>& tables) {
  const lock::OutputKey key = MigrationKeyOf(
      dir.sql ? schema::MigrationEntryType::kSql : schema::MigrationEntryType::kLaravel, connection, dir.path);
  std::set<std::string> held;
  for (const auto& [table, names] :
       CreatesSinceLastDrop(key, [&](const std::string& table) { return tables.contains(table); }, {})) {
    if (std::ranges::any_of(names, [&](const std::string& name) {
          return CarriesMigrationHeader(key, Join({key.path, name}));
        })) {
      held.insert(table);
    }
  }
  return held;
}

// Looks for creates of the planned tables that the folder already holds, so that no table is
// created twice. If one has the planned content, the planned file goes into `skipped` and the
// existing name into `taken`; if there are only differing ones, the call fails. Files in `leaving`
// are about to be removed and are ignored.
Result<HeldCreates> FindHeldCreates(const lock::OutputKey& key, const std::vector<PlannedCreate>& planned,
                                    const std::set<std::string>& leaving) {
  HeldCreates held;
  if (planned.empty()) return held;
  // Points into `planned`, which must not change while this map is in use. If a table were planned
  // twice, the first create would stand.
  std::map<std::string, const PlannedCreate*> wanted;
  std::set<std::string> skip = leaving;
  for (const PlannedCreate& create : planned) {
    wanted.emplace(create.table, &create);
    // A file of the very name the run writes is replaced by it and is no second create, so it is
    // not compared.
    skip.insert(create.file_name);
  }
  const std::map<std::string, std::vector<std::string>> creates =
      CreatesSinceLastDrop(key, [&](const std::string& table) { return wanted.contains(table); }, skip);
  for (const auto& [table, names] : creates) {
    // Present for sure: CreatesSinceLastDrop was asked only for tables in `wanted`.
    const PlannedCreate& create = *wanted.at(table);
    std::optional<std::string> differing;
    for (const std::string& name : names) {
      const std::string path = Join({key.path, name});
      // A create without the generated header is the developer's own and neither replaces the
      // planned one nor blocks it.
      if (!CarriesMigrationHeader(key, path)) continue;
      Result<std::string> text = ReadRegularFile(path, kLargestCreate);
      // Both texts go through AsWritten, so they are compared in the same form. A file that cannot
      // be read counts as differing, and the run then stops instead of writing another create.
      if (text && AsWritten(*text) == AsWritten(create.content)) {
        held.skipped.insert(create.file_name);
        held.taken[table] = name;
        // A match outweighs a difference found earlier. If the first of two creates differs and
        // the second matches, the second is taken and the call does not fail.
        differing.reset();
        break;
      }
      // Keeps the first differing file, which is the one the message names.
      if (!differing) differing = path;
    }
    if (differing) {
      return Fail(fmt::format("{} already creates table {}, but not as this run would; plivex writes no second "
                              "create. If the lock was lost or taken from another branch, restore the one that "
                              "wrote the file (`git checkout` the .plivex folder); if no database has run the file, "
                              "move it away",
                              Quote(*differing), Quote(table)),
                  ErrorKind::kInvalid);
    }
  }
  return held;
}

}  // namespace plivex::project
