#include "generator/sql/generate.h"

#include <algorithm>
#include <charconv>
#include <map>
#include <optional>
#include <set>

#include <fmt/format.h>

#include "base/parallel.h"
#include "generator/sql/rename.h"
#include "generator/sql/table.h"
#include "generator/sql/text.h"
#include "generator/tables/alter_plan.h"
#include "generator/tables/drops.h"
#include "generator/tables/join_tables.h"
#include "generator/tables/emitter.h"
#include "generator/tables/model.h"
#include "generator/tables/order.h"
#include "generator/tables/owner_keys.h"
#include "generator/tables/renames.h"
#include "naming/naming.h"
#include "schema/options.h"

namespace plivex::generator::sql {
namespace {

using schema::LoadedSchema;

struct DiffSets {
  std::set<std::string, std::less<>> added;
  std::set<std::string, std::less<>> modified;
  std::map<std::string, std::vector<const lock::SchemaChange*>, std::less<>> by_schema = {};
};

DiffSets SetsOf(const lock::DiffResult& diff) {
  DiffSets sets{.added = {diff.added_schemas.begin(), diff.added_schemas.end()},
                .modified = {diff.modified_schemas.begin(), diff.modified_schemas.end()},
                .by_schema = {}};
  for (const lock::SchemaChange& change : diff.changes) {
    if (!change.schema.empty()) sets.by_schema[change.schema].push_back(&change);
  }
  return sets;
}

bool SkipsMigrations(const LoadedSchema& schema) {
  return schema::SkipMigrations(schema.options) || schema::IsExternallyManaged(schema.options);
}

// A removed schema that never had a table (an enum, a partial) gets no
// drop file.
bool HadTable(const lock::SchemaSnapshot& before) {
  const schema::SchemaKind kind = schema::SchemaKindOf(before.kind);
  return kind != schema::SchemaKind::kEnum && kind != schema::SchemaKind::kPartial;
}

std::string RemovedTableName(const tables::Removal& removal, const lock::SnapshotMap* previous) {
  const std::string& name = removal.change->schema;
  if (!removal.snapshot) return naming::ToTableName(name);
  const lock::SchemaSnapshot& before = *removal.snapshot;
  if (previous != nullptr && (!before.options || before.options->table_name.empty()) &&
      schema::SchemaKindOf(before.kind) == schema::SchemaKind::kPivot) {
    if (std::optional<std::string> table = tables::PreviousJoinTable(*previous, name)) return *table;
  }
  return tables::SnapshotTableName(before, name);
}

// The keys that close a cycle, added once every table of the run exists;
// the down lines drop them before any table goes.
SqlFile CycleKeysFile(const std::vector<const SqlTable*>& created, const dialect::Dialect& dialect, int number) {
  std::vector<std::string> up;
  std::vector<std::string> down;
  for (const SqlTable* table : created) {
    for (const SqlForeignKey& key : table->foreign_keys) {
      if (!key.closes_cycle) continue;
      up.push_back(FormatAddForeignKey(table->name, dialect, key));
      down.push_back(SqlComment("-- " + FormatDropForeignKey(table->name, dialect, key.name)));
    }
  }
  return SqlFile{.file_name = fmt::format("{}_add_circular_foreign_keys.sql", FileNumber(number)),
                 .content = MigrationFileText("-- Migration: Add circular foreign keys", up, down)};
}

// The keys of the cycle added again once the drops' down lines (which run
// first) have made their tables without them. SQLite's tables take them
// with their own columns.
std::vector<std::string> DownOfDropCycleKeys(const std::vector<tables::DeferredForeignKey>& keys,
                                             const dialect::Dialect& dialect) {
  if (!dialect.rules().alters_foreign_keys) return {"-- (The tables of these keys are made again with them)"};
  std::vector<std::string> down;
  for (const tables::DeferredForeignKey& key : keys) {
    const SqlForeignKey restored{.name = ForeignKeyName(key.table_name, key.column_name),
                                 .column = key.column_name,
                                 .ref_table = key.target_table,
                                 .ref_column = "id",
                                 .on_delete = key.on_delete.action,
                                 .on_update = key.on_update.action};
    down.push_back("-- " + FormatAddForeignKey(key.table_name, dialect, restored));
  }
  return down;
}

// The keys that close a cycle among the tables the run drops, dropped
// before the first of them. SQLite cannot drop a key: there the table that
// holds it goes at once, with key checks off, and takes the key with it.
SqlFile DropCycleKeysFile(const std::vector<tables::DeferredForeignKey>& keys, const dialect::Dialect& dialect,
                          int number) {
  std::vector<std::string> up;
  const bool drops_keys = dialect.rules().alters_foreign_keys;
  if (!drops_keys) up.emplace_back("PRAGMA foreign_keys = OFF;");
  for (const tables::DeferredForeignKey& key : keys) {
    up.push_back(!drops_keys ? fmt::format("DROP TABLE IF EXISTS {};", QuoteIdentifier(key.table_name, dialect))
                                  : FormatDropForeignKey(key.table_name, dialect,
                                                         ForeignKeyName(key.table_name, key.column_name)));
  }
  if (!drops_keys) up.emplace_back("PRAGMA foreign_keys = ON;");
  return SqlFile{.file_name = fmt::format("{}_drop_circular_foreign_keys.sql", FileNumber(number)),
                 .content = MigrationFileText("-- Migration: Drop circular foreign keys", up, DownOfDropCycleKeys(keys, dialect))};
}

// SQLite's change of a column: the table made anew in the shape of `to`,
// its rows copied over (SQLite keeps the value of any column as it is).
std::vector<std::string> RebuildAs(const SqlTable& to, const dialect::Dialect& dialect) {
  const std::string table = QuoteIdentifier(to.name, dialect);
  const std::string former = QuoteIdentifier(to.name + "__old", dialect);
  std::vector<std::string> columns;
  for (const SqlColumn& column : to.columns) columns.push_back(QuoteIdentifier(column.name, dialect));
  std::vector<std::string> lines = {"PRAGMA foreign_keys=OFF;", "BEGIN;",
                                    fmt::format("ALTER TABLE {} RENAME TO {};", table, former),
                                    FormatCreateTable(to, dialect, false),
                                    fmt::format("INSERT OR ROLLBACK INTO {} ({}) SELECT {} FROM {};", table,
                                                fmt::join(columns, ", "), fmt::join(columns, ", "), former),
                                    fmt::format("DROP TABLE {};", former)};
  for (std::string& statement : FormatIndexes(to, dialect)) lines.push_back(std::move(statement));
  lines.emplace_back("COMMIT;");
  lines.emplace_back("PRAGMA foreign_keys=ON;");
  return lines;
}

// The files table's owner key made a text that holds every owner's key
// (tables::FilesOwnerKeyChange); the down lines make it the key it was.
SqlFile OwnerKeyAlterFile(const tables::OwnerKeyChange& change, const dialect::Dialect& dialect, int number) {
  const SqlTable widened = FilesTable(dialect, change.to);
  const SqlTable former = FilesTable(dialect, change.from);
  const SqlColumn* now = widened.FindColumn(change.column);
  const SqlColumn* before = former.FindColumn(change.column);
  const std::string table = QuoteIdentifier(change.table, dialect);
  const std::string column = QuoteIdentifier(change.column, dialect);
  std::vector<std::string> up;
  std::vector<std::string> down;
  switch (dialect.rules().column_change) {
    case dialect::ColumnChange::kModify:
      up.push_back(fmt::format("ALTER TABLE {} MODIFY COLUMN {};", table, FormatColumn(dialect, *now)));
      down.push_back(fmt::format("-- ALTER TABLE {} MODIFY COLUMN {};", table, FormatColumn(dialect, *before)));
      break;
    case dialect::ColumnChange::kAlterEach:
      // Any key converts to a text; back, the conversion is spelt out.
      up.push_back(fmt::format("ALTER TABLE {} ALTER COLUMN {} TYPE {};", table, column, now->type));
      down.push_back(fmt::format("-- ALTER TABLE {} ALTER COLUMN {} TYPE {} USING {}::{};", table, column,
                                 before->type, column, before->type));
      break;
    case dialect::ColumnChange::kRebuild:
      up = RebuildAs(widened, dialect);
      for (std::string& line : RebuildAs(former, dialect)) down.push_back("-- " + line);
      break;
  }
  return SqlFile{.file_name = fmt::format("{}_alter_{}.sql", FileNumber(number), change.table),
                 .content = MigrationFileText(fmt::format("-- Migration: Alter {} table", change.table), up, down),
                 .rebuilt_table = dialect.rules().column_change == dialect::ColumnChange::kRebuild ? change.table : ""};
}

bool HasCycleKey(const SqlTable& table) { return std::ranges::any_of(table.foreign_keys, &SqlForeignKey::closes_cycle); }

// Whether a key of the schema's table closes a cycle.
bool ClosesACycle(const tables::CycleKeys& circular, const std::string& schema) {
  const auto it = circular.lower_bound(tables::CycleKey{.schema = schema});
  return it != circular.end() && it->schema == schema;
}

struct JoinedParts {
  std::string text;
  PartLayout layout;
};

// all.sql: the head, each table's part, the keys that close a cycle. A
// table with a part in `kept` (its schema's, in `tabled`) takes it as it
// stands; `all` holds every table of the file, `tabled`'s first.
JoinedParts AllSql(const std::vector<SqlTable>& all, const std::vector<const LoadedSchema*>& tabled,
                   const std::vector<std::string_view>& kept, const dialect::Dialect& dialect) {
  // Each table's part is rendered on its own, side by side (a project has
  // thousands), then joined in order.
  const auto is_kept = [&](std::size_t i) { return i < kept.size() && !kept[i].empty(); };
  std::vector<std::string> parts(all.size());
  ParallelFor(all.size(), [&](std::size_t i) {
    if (is_kept(i)) return;
    const SqlTable& table = all[i];
    tables::Emitter part;
    part.Print("@{create}\n\n", {{"create", FormatCreateTable(table, dialect, true)}});
    for (const SqlIndex& index : table.indexes) {
      part.Print("@{index}\n", {{"index", FormatIndex(table.name, index, dialect)}});
    }
    part.PrintIf(!table.indexes.empty(), "\n");
    parts[i] = part.Take();
  });
  const auto part_of = [&](std::size_t i) -> std::string_view {
    return is_kept(i) ? kept[i] : std::string_view(parts[i]);
  };
  tables::Emitter head;
  head.Print("-- Combined SQL migrations\n@{generated}\n-- Dialect: @{dialect}\n\n",
             {{"generated", kGeneratedBy}, {"dialect", SqlComment(dialect.name)}});
  tables::Emitter tail;
  if (DefersCycleKeys(dialect)) {
    bool any = false;
    for (const SqlTable& table : all) {
      for (const SqlForeignKey& key : table.foreign_keys) {
        if (!key.closes_cycle) continue;
        tail.Print("@{key}\n", {{"key", FormatAddForeignKey(table.name, dialect, key)}});
        any = true;
      }
    }
    tail.PrintIf(any, "\n");
  }
  // A file of no table has no parts to note.
  JoinedParts joined{.text = {}, .layout = {.head = all.empty() ? 0 : head.text().size(), .parts = {}}};
  joined.layout.parts.reserve(all.size());
  for (std::size_t i = 0; i < all.size(); ++i) {
    // A part made with a key that closes a cycle is not copied later.
    const bool keeps = i < tabled.size() && (is_kept(i) || !HasCycleKey(all[i]));
    joined.layout.parts.emplace_back(keeps ? tabled[i]->name : std::string(), part_of(i).size());
  }
  // The parts follow the head as they stand; each is copied to its place
  // side by side too (the text runs to megabytes, and its pages are first
  // touched there).
  std::vector<std::size_t> at(parts.size() + 1, head.text().size());
  for (std::size_t i = 0; i < parts.size(); ++i) at[i + 1] = at[i] + part_of(i).size();
  constexpr std::size_t kPartsPerCopy = 64;
  joined.text.resize_and_overwrite(at.back() + tail.text().size(), [&](char* out, std::size_t size) {
    std::ranges::copy(head.text(), out);
    ParallelFor((parts.size() + kPartsPerCopy - 1) / kPartsPerCopy, [&](std::size_t chunk) {
      const std::size_t end = std::min(parts.size(), (chunk + 1) * kPartsPerCopy);
      for (std::size_t i = chunk * kPartsPerCopy; i < end; ++i) {
        std::ranges::copy(part_of(i), out + at[i]);
        std::string().swap(parts[i]);
      }
    });
    std::ranges::copy(tail.text(), out + at.back());
    return size;
  });
  return joined;
}

}  // namespace

SharedTables::~SharedTables() = default;

void SharedTables::Graph() {
  if (order_) return;
  const tables::TableGraph graph(*schemas_);
  order_ = graph.Sorted();
  circular_ = graph.CircularKeys();
}

const std::vector<const LoadedSchema*>& SharedTables::Order() {
  Graph();
  return *order_;
}

const tables::CycleKeys& SharedTables::Circular() {
  Graph();
  return circular_;
}

const std::vector<const LoadedSchema*>& SharedTables::Tabled() {
  if (tabled_) return *tabled_;
  tabled_.emplace();
  tabled_->reserve(Order().size());
  for (const LoadedSchema* schema : Order()) {
    if (!SkipsMigrations(*schema)) tabled_->push_back(schema);
  }
  return *tabled_;
}

bool SharedTables::NeedsFilesTable(bool files_enabled) {
  if (files_enabled) return true;
  if (!any_file_) any_file_ = tables::NeedsFilesTable(*schemas_, false);
  return *any_file_;
}

const std::vector<tables::TableRename>& SharedTables::Renames(const lock::SnapshotMap* previous) {
  if (!renames_ || renames_->first != previous) {
    renames_.emplace(previous, tables::TableRenames(previous, Order(), *schemas_));
  }
  return renames_->second;
}

std::vector<SqlFile> GenerateSQL(const schema::SchemaCollection& schemas, std::string_view dialect_in,
                                 const GenerateSqlOptions& options) {
  const dialect::Dialect dialect = dialect::SqlEntryDialect(dialect_in);
  // A property whose columns changed in kind is altered as removed and added.
  const std::optional<lock::DiffResult> split =
      options.diff != nullptr ? tables::WithReshapedPropertiesSplit(*options.diff, options.previous, schemas)
                              : std::nullopt;
  const lock::DiffResult* diff = split ? &*split : options.diff;
  const DiffSets sets = diff != nullptr ? SetsOf(*diff) : DiffSets{};
  std::optional<SharedTables> own;
  SharedTables& shared = options.shared != nullptr && options.shared->Serves(schemas, options.registry)
                             ? *options.shared
                             : own.emplace(schemas, options.registry);
  const tables::CycleKeys& circular = shared.Circular();
  static const std::vector<const lock::SchemaChange*> kNoChanges;

  std::vector<SqlFile> files;
  int number = std::max(options.first_number, 1);
  std::vector<SqlTable> current;  // every table of all.sql, in order
  std::vector<const SqlTable*> created_with_cycle_keys;
  std::vector<std::size_t> created;  // indexes into `current` of this run's creates

  // Before the alters, which address the tables by their new names.
  // A rename onto a name that another one frees goes through a stand-in:
  // onto it with the others, from it after them.
  if (diff != nullptr && !options.force) {
    const std::vector<tables::TableRename>& renames = shared.Renames(options.previous);
    std::vector<std::pair<std::string, SqlTable>> seconds;
    for (const tables::TableRename& rename : renames) {
      // The rename runs before the alter of the table: it renames what the
      // table holds then.
      const LoadedSchema before =
          tables::AsPreviouslyMade(*rename.schema, tables::PreviousSnapshotOf(options.previous, rename.schema->name));
      SqlTable table = BuildSqlTable(before, schemas, dialect, options.registry, circular, options.audit_user_id_type);
      std::string stand_in = tables::RenameStandIn(rename, renames);
      if (stand_in.empty()) {
        files.push_back(GenerateRenameTableSQL(rename.from, table, dialect, number++));
        continue;
      }
      files.push_back(GenerateRenameTableSQL(rename.from, NamedAs(table, stand_in), dialect, number++));
      seconds.emplace_back(std::move(stand_in), std::move(table));
    }
    for (const auto& [stand_in, table] : seconds) {
      files.push_back(GenerateRenameTableSQL(stand_in, table, dialect, number++));
    }
  }

  // Every table of all.sql, built side by side: each is made from its
  // schema and the collection alone.
  // Each entry resolves its tables again rather than holding every
  // resolved table of the connection until its last entry: that held tens
  // of MiB more at the run's peak for little time.
  // A table whose part the last run's all.sql holds as it would be made
  // is not made at all.
  const std::vector<const LoadedSchema*>& tabled = shared.Tabled();
  const bool filtered = diff != nullptr && !options.force;
  const auto wanted = [&](const LoadedSchema& schema) {
    return !filtered || sets.added.contains(schema.name) || sets.modified.contains(schema.name);
  };
  current.resize(tabled.size());
  std::vector<std::string_view> kept(tabled.size());
  ParallelFor(tabled.size(), [&](std::size_t i) {
    const LoadedSchema& schema = *tabled[i];
    if (options.kept_part && !wanted(schema) && !ClosesACycle(circular, schema.name)) {
      if (std::optional<std::string_view> part = options.kept_part(schema); part && !part->empty()) {
        kept[i] = *part;
        return;
      }
    }
    current[i] = BuildSqlTable(schema, schemas, dialect, options.registry, circular, options.audit_user_id_type);
  });
  for (std::size_t at = 0; at < tabled.size(); ++at) {
    const LoadedSchema* schema = tabled[at];
    const SqlTable& table = current[at];
    if (!wanted(*schema)) continue;
    if (!filtered || !sets.modified.contains(schema->name)) {
      files.push_back(SqlFile{.file_name = fmt::format("{}_create_{}.sql", FileNumber(number++), table.name),
                              .content = GenerateCreateTableSql(table, dialect)});
      created.push_back(at);
      continue;
    }
    auto group = sets.by_schema.find(schema->name);
    const lock::SchemaSnapshot* previous = tables::PreviousSnapshotOf(options.previous, schema->name);
    std::optional<SqlTable> former;
    if (auto before = tables::WithDroppedColumnsBack(*schema, previous)) {
      former = BuildSqlTable(*before, schemas, dialect, options.registry, circular, options.audit_user_id_type);
    }
    SqlFile alter = GenerateAlterSQL(table, group == sets.by_schema.end() ? kNoChanges : group->second, dialect,
                                     number, schema, options.registry, previous, former ? &*former : nullptr,
                                     &schemas);
    if (alter.no_statement) continue;
    files.push_back(std::move(alter));
    ++number;
  }

  // The table of the File properties' files, as the Laravel migrations make
  // it: created once, never dropped.
  if (shared.NeedsFilesTable(options.files_enabled)) {
    current.push_back(FilesTable(dialect, tables::FileOwnersIdType(schemas)));
    if (diff == nullptr || options.force || !options.files_table_made) {
      files.push_back(SqlFile{.file_name = fmt::format("{}_create_{}.sql", FileNumber(number++), current.back().name),
                              .content = GenerateCreateTableSql(current.back(), dialect)});
    } else if (options.previous != nullptr) {
      // The table that exists keeps its owner key until the owners' keys
      // differ: then it holds them as text, as a create would.
      const std::optional<tables::OwnerKeyChange> change =
          tables::FilesOwnerKeyChange(*options.previous, schemas, options.owner_keys_made);
      if (change && change->widened) files.push_back(OwnerKeyAlterFile(*change, dialect, number++));
    }
  }

  if (DefersCycleKeys(dialect)) {
    for (std::size_t index : created) {
      if (HasCycleKey(current[index])) created_with_cycle_keys.push_back(&current[index]);
    }
    if (!created_with_cycle_keys.empty()) files.push_back(CycleKeysFile(created_with_cycle_keys, dialect, number++));
  }

  if (diff != nullptr) {
    const std::vector<tables::DeferredForeignKey> cycle_keys = tables::CycleKeysOfRemovals(*diff);
    if (!cycle_keys.empty()) files.push_back(DropCycleKeysFile(cycle_keys, dialect, number++));
    std::optional<schema::SchemaCollection> former_schemas;
    for (const tables::Removal& removal : tables::RemovalsInDropOrder(*diff, options.previous)) {
      if (removal.snapshot && !HadTable(*removal.snapshot)) continue;
      const std::string table = RemovedTableName(removal, options.previous);
      std::optional<SqlTable> former;
      // A pivot schema's record names no sides: its table is made again
      // only when a previous association tells them.
      if (removal.snapshot && options.previous != nullptr) {
        if (!former_schemas) former_schemas = tables::FormerSchemasWithPivotSides(*options.previous);
        schema::LoadedSchema before = tables::FormerSchema(removal.change->schema, *removal.snapshot);
        if (auto with_sides = former_schemas->find(before.name); with_sides != former_schemas->end()) {
          before.pivot_for = with_sides->second.pivot_for;
        }
        if (before.Kind() == schema::SchemaKind::kObject || tables::IsTwoSidedPivot(before)) {
          former = BuildSqlTable(before, *former_schemas, dialect, options.registry, {}, options.audit_user_id_type);
        }
      }
      if (former) {
        former->name = table;
        // The keys of a cycle come back with the cycle's file, after every table.
        for (SqlForeignKey& key : former->foreign_keys) {
          key.closes_cycle = std::ranges::any_of(cycle_keys, [&](const tables::DeferredForeignKey& cycle) {
            return cycle.table_name == table && cycle.column_name == key.column;
          });
        }
      }
      files.push_back(GenerateDropTableSQL(table, dialect, number++, former ? &*former : nullptr));
    }
  }

  JoinedParts all = AllSql(current, tabled, kept, dialect);
  files.push_back(SqlFile{.file_name = "all.sql", .content = std::move(all.text), .parts = std::move(all.layout)});
  // Thousands of tables are freed side by side too.
  ParallelFor(current.size(), [&](std::size_t i) { current[i] = SqlTable(); });
  return files;
}

std::optional<std::string> OwnerKeyTypeMadeBy(std::string_view create_text, std::string_view column,
                                              std::string_view dialect_name) {
  const dialect::Dialect dialect = dialect::SqlEntryDialect(dialect_name);
  // The column's line: its quoted name, then its type up to what follows it.
  std::optional<std::string> type;
  for (const char quote : {'`', '"'}) {
    const std::string name = fmt::format("{}{}{} ", quote, column, quote);
    const std::size_t at = create_text.find(name);
    if (at == std::string_view::npos) continue;
    std::string_view rest = create_text.substr(at + name.size());
    rest = rest.substr(0, std::min(rest.find('\n'), rest.size()));
    std::size_t end = rest.size();
    for (std::string_view next : {" NOT NULL", " NULL", " DEFAULT", " COMMENT", ","}) {
      end = std::min(end, rest.find(next));
    }
    type = std::string(rest.substr(0, end));
    break;
  }
  if (!type) return std::nullopt;
  std::vector<std::string> matches;
  for (std::string_view id_type : {"Int", "BigInt", "Ulid", "Uuid", "String", ""}) {
    const SqlTable table = FilesTable(dialect, id_type);
    const SqlColumn* made = table.FindColumn(column);
    if (made == nullptr) return std::nullopt;
    std::string written = made->type;
    if (dialect.rules().unsigned_integers && made->is_unsigned && written.find("UNSIGNED") == std::string::npos) {
      written += " UNSIGNED";
    }
    if (written == *type) matches.emplace_back(id_type);
  }
  if (matches.size() != 1) return std::nullopt;
  return matches.front();
}

namespace {

// The number a "<digits>_....sql" name starts with.
std::optional<int> NumberOf(std::string_view name) {
  if (!name.ends_with(".sql")) return std::nullopt;
  int value = 0;
  auto [end, error] = std::from_chars(name.data(), name.data() + name.size(), value);
  if (error != std::errc() || end == name.data() || *end != '_') return std::nullopt;
  return value;
}

}  // namespace

int HighestFileNumber(const std::vector<std::string>& file_names) {
  int highest = 0;
  for (const std::string& name : file_names) highest = std::max(highest, NumberOf(name).value_or(0));
  return highest;
}

bool IsSqlEntryFileName(std::string_view name) { return name == "all.sql" || NumberOf(name).has_value(); }

std::optional<SqlFileNameParts> ParseSqlFileName(std::string_view name) {
  const std::optional<int> number = NumberOf(name);
  if (!number) return std::nullopt;
  std::string_view rest = name.substr(name.find('_') + 1);
  rest.remove_suffix(std::string_view(".sql").size());
  for (const auto& [word, kind] : {std::pair{std::string_view("create_"), schema::MigrationKind::kCreate},
                                   std::pair{std::string_view("drop_"), schema::MigrationKind::kDrop}}) {
    if (!rest.starts_with(word) || rest.size() == word.size()) continue;
    const std::string_view table = rest.substr(word.size());
    // The file that drops the keys closing a cycle drops no table.
    if (kind == schema::MigrationKind::kDrop && table == "circular_foreign_keys") return std::nullopt;
    return SqlFileNameParts{.number = *number, .kind = kind, .table = std::string(table)};
  }
  return std::nullopt;
}

std::optional<SqlFileNameParts> ParseSqlAlterFileName(std::string_view name) {
  const std::optional<int> number = NumberOf(name);
  if (!number) return std::nullopt;
  constexpr std::string_view kAlter = "alter_";
  std::string_view rest = name.substr(name.find('_') + 1);
  rest.remove_suffix(std::string_view(".sql").size());
  if (!rest.starts_with(kAlter) || rest.size() == kAlter.size()) return std::nullopt;
  return SqlFileNameParts{.number = *number,
                          .kind = schema::MigrationKind::kAlter,
                          .table = std::string(rest.substr(kAlter.size()))};
}

}  // namespace plivex::generator::sql
