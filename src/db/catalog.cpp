/*
 * Reads the tables, columns, indexes and foreign keys of a connected database and turns them into
 * plain records and JSON. The readers pick a query by the pool's engine, run it through one helper
 * with a shared time limit, and copy the rows into structs; a failed query ends the read and its
 * error goes back to the caller. Nothing is cached here, so each call asks the server again. A
 * name typed by a user goes through ResolveTable first, because the other readers match or quote
 * the spelling they are given. Rows are mostly read by position, so a query's column order and the
 * code that reads its rows must change together.
 */
#include "db/catalog.h"

#include <fmt/format.h>

#include "base/unicode.h"
#include "db/manager.h"
#include "db/statement.h"
#include "dialect/dialect.h"

namespace plivex::db {
namespace {

// The manager opens no pool for an engine the browser does not speak; the
// enum has such values for the generators.
std::unexpected<Error> NoCatalogue() { return Fail("the database browser reads no catalogue of this engine"); }

constexpr std::chrono::milliseconds kCatalogLimit = std::chrono::seconds(5);

// The common path of the catalogue queries in this file. The parameters are a view, so the
// caller's array has to live until this returns; the callers keep theirs in a local variable.
Result<ResultSet> Catalog(Pool& pool, std::string_view sql, std::span<const Param> params = {}) {
  return RunStatement(pool, kCatalogLimit, sql, params);
}

// The position of a result column named so in any letter case, or -1.
int ColumnIndex(const ResultSet& result, std::string_view name) {
  // The first match wins. Callers look a position up once per result, before they loop over its
  // rows.
  for (std::size_t i = 0; i < result.columns.size(); ++i) {
    if (EqualFold(result.columns[i], name)) return static_cast<int>(i);
  }
  return -1;
}

// A column the server did not send has index -1 and reads as empty text, so a SHOW statement that
// lacks one still yields records instead of an access outside the row.
std::string At(const std::vector<json::Value>& row, int index) {
  return index < 0 ? std::string() : CellText(row[index]);
}

// The tables and views of the public schema (what its information_schema
// view lists, read straight from the catalogue, which costs a fraction).
constexpr std::string_view kPgTables =
    "SELECT c.relname FROM pg_class c JOIN pg_namespace n ON n.oid = c.relnamespace "
    "WHERE n.nspname = 'public' AND c.relkind IN ('r', 'p', 'v', 'f') ORDER BY c.relname";

// ReadColumns takes these four columns by position. data_type is the general name of the type: a
// varchar(20) comes as "character varying" and an array of any element type as "ARRAY".
constexpr std::string_view kPgColumns =
    "SELECT column_name, data_type, is_nullable, column_default FROM information_schema.columns "
    "WHERE table_name = $1 AND table_schema = 'public' ORDER BY ordinal_position";

// PostgreSQL lets two tables of one schema have constraints of the same name, so the join compares
// the table name too; without it, another table's key columns could be mixed in. No order is asked
// for, because the rows only switch on a flag per column.
constexpr std::string_view kPgPrimaryKey =
    "SELECT kcu.column_name FROM information_schema.table_constraints tc "
    "JOIN information_schema.key_column_usage kcu ON tc.constraint_name = kcu.constraint_name "
    "AND tc.table_schema = kcu.table_schema AND tc.table_name = kcu.table_name "
    "WHERE tc.table_name = $1 AND tc.table_schema = 'public' AND tc.constraint_type = 'PRIMARY KEY'";

// Key columns of every index from the catalogue itself, in key order;
// included (non-key) columns are left out and an expression has no name.
constexpr std::string_view kPgIndexes =
    "SELECT i.relname, ix.indisunique, a.attname, ix.indpred IS NOT NULL FROM pg_index ix "
    "JOIN pg_class t ON t.oid = ix.indrelid "
    "JOIN pg_namespace n ON n.oid = t.relnamespace "
    "JOIN pg_class i ON i.oid = ix.indexrelid "
    "CROSS JOIN LATERAL unnest(ix.indkey::int2[]) WITH ORDINALITY AS k(attnum, ord) "
    "LEFT JOIN pg_attribute a ON a.attrelid = t.oid AND a.attnum = k.attnum "
    "WHERE n.nspname = 'public' AND t.relname = $1 AND k.ord <= ix.indnkeyatts "
    "ORDER BY i.relname, k.ord";

// Each column pair of each foreign key of the table once, from the
// constraint's own column lists.
constexpr std::string_view kPgForeignKeys =
    "SELECT a.attname, rt.relname, ra.attname, c.conname FROM pg_constraint c "
    "JOIN pg_class t ON t.oid = c.conrelid "
    "JOIN pg_namespace n ON n.oid = t.relnamespace "
    "JOIN pg_class rt ON rt.oid = c.confrelid "
    "CROSS JOIN LATERAL unnest(c.conkey, c.confkey) WITH ORDINALITY AS k(col, refcol, ord) "
    "JOIN pg_attribute a ON a.attrelid = c.conrelid AND a.attnum = k.col "
    "JOIN pg_attribute ra ON ra.attrelid = c.confrelid AND ra.attnum = k.refcol "
    "WHERE c.contype = 'f' AND n.nspname = 'public' AND t.relname = $1 "
    "ORDER BY c.conname, k.ord";

// KEY_COLUMN_USAGE lists primary and unique keys as well; those have no referenced table, and the
// IS NOT NULL test drops them. Ordering by position within the constraint keeps the pairs of a key
// over several columns together and in key order.
constexpr std::string_view kMySQLForeignKeys =
    "SELECT kcu.COLUMN_NAME, kcu.REFERENCED_TABLE_NAME, kcu.REFERENCED_COLUMN_NAME, kcu.CONSTRAINT_NAME "
    "FROM information_schema.KEY_COLUMN_USAGE kcu "
    "WHERE kcu.TABLE_NAME = ? AND kcu.CONSTRAINT_SCHEMA = DATABASE() AND kcu.TABLE_SCHEMA = DATABASE() "
    "AND kcu.REFERENCED_TABLE_NAME IS NOT NULL "
    "ORDER BY kcu.CONSTRAINT_NAME, kcu.ORDINAL_POSITION";

// Whether a column of this type holds bytes, by the type the catalogue
// writes. SQLite goes by the declared type as its affinity rules read it: a
// BLOB that no earlier rule makes INTEGER or TEXT (an untyped column takes
// text as readily as bytes, so it is not one).
bool BinaryType(Engine engine, std::string_view type) {
  // Catalogues and declared types differ in letter case, so the comparisons below are all made in
  // upper case.
  const std::string upper = ToUpper(type);
  auto has = [&upper](std::string_view part) { return upper.find(part) != std::string::npos; };
  switch (engine) {
    case Engine::kMySQL:
    case Engine::kMariaDB:
      for (std::string_view base : {"BINARY", "VARBINARY", "TINYBLOB", "BLOB", "MEDIUMBLOB", "LONGBLOB", "BIT"}) {
        // The type is either the bare name or the name with a length. "varbinary(16)" fails for
        // BINARY, since it does not start with "BINARY(", and matches at VARBINARY. Testing for
        // the bracket keeps a longer type name that merely begins with one of these from matching.
        if (upper == base || upper.starts_with(std::string(base) + "(")) return true;
      }
      return false;
    case Engine::kPostgreSQL:
      return upper == "BYTEA";
    case Engine::kSQLite:
      // INT, CHAR, CLOB and TEXT come before BLOB in SQLite's affinity rules, so a declared type
      // such as "BLOB_TEXT" has text affinity and is not counted as bytes.
      return has("BLOB") && !has("INT") && !has("CHAR") && !has("CLOB") && !has("TEXT");
    case Engine::kOther:
      break;
  }
  return false;
}

}  // namespace

// Schema and table are quoted separately and joined by a bare dot, so a dot within the table's own
// name stays part of that name. Engines without a schema prefix here get the quoted name alone.
std::string QualifiedTable(const Pool& pool, std::string_view table) {
  const std::string name = dialect::QuoteIdentifier(table, pool.dialect());
  switch (pool.engine()) {
    case Engine::kPostgreSQL:
      return dialect::QuoteIdentifier("public", pool.dialect()) + "." + name;
    case Engine::kSQLite:
      return dialect::QuoteIdentifier("main", pool.dialect()) + "." + name;
    case Engine::kMySQL:
    case Engine::kMariaDB:
    case Engine::kOther:
      break;
  }
  return name;
}

Result<std::vector<TableInfo>> ListTables(Pool& pool) {
  std::string_view sql;
  bool table_status = false;  // rows of SHOW TABLE STATUS, else one name a row
  switch (pool.engine()) {
    case Engine::kMySQL:
    case Engine::kMariaDB:
      // Names beginning with "#" are left out of the list. The statement returns many more columns
      // than are needed, which is why the result is read by column name further down.
      sql = "SHOW TABLE STATUS WHERE Name NOT LIKE '#%'";
      table_status = true;
      break;
    case Engine::kPostgreSQL:
      sql = kPgTables;
      break;
    case Engine::kSQLite:
      sql = "SELECT name FROM sqlite_master WHERE type='table' AND name NOT LIKE 'sqlite_%' ORDER BY name";
      break;
    case Engine::kOther:
      return NoCatalogue();
  }
  Result<ResultSet> result = Catalog(pool, sql);
  if (!result) return Fail(result.error());
  std::vector<TableInfo> tables;
  if (!table_status) {
    // The PostgreSQL and SQLite queries select just the name, so the other fields keep their
    // defaults.
    for (const auto& row : result->rows) tables.push_back({.name = CellText(row[0])});
    return tables;
  }
  const int name = ColumnIndex(*result, "name");
  const int rows = ColumnIndex(*result, "rows");
  const int engine = ColumnIndex(*result, "engine");
  const int comment = ColumnIndex(*result, "comment");
  for (const auto& row : result->rows) {
    tables.push_back({.name = At(row, name),
                      .rows = rows < 0 ? 0 : CellInt(row[rows]),
                      .engine = At(row, engine),
                      .comment = At(row, comment)});
  }
  return tables;
}

namespace {

// The columns as the catalogue lists them, types as it writes them.
Result<std::vector<ColumnInfo>> ReadColumns(Pool& pool, std::string_view table) {
  // Bound by the PostgreSQL and SQLite queries below; the MySQL branch quotes the name into its
  // statement instead. It is declared out here so that it outlives the calls that view it.
  const Param name[] = {std::string(table)};
  std::vector<ColumnInfo> columns;
  // Keeps "no default" apart from an empty default: a NULL cell becomes nullopt, any other cell
  // its text.
  auto optional_text = [](const json::Value& cell) {
    return cell.is_null() ? std::nullopt : std::optional<std::string>(CellText(cell));
  };
  switch (pool.engine()) {
    case Engine::kMySQL:
    case Engine::kMariaDB: {
      Result<ResultSet> result = Catalog(pool, "SHOW COLUMNS FROM " + dialect::QuoteIdentifier(table, pool.dialect()));
      if (!result) return Fail(result.error());
      // SHOW COLUMNS gives Field, Type, Null, Key, Default, Extra in this order, so the default is
      // cell 4 and the key mark cell 3. Key reads "PRI" on each column of a primary key over
      // several columns.
      for (const auto& row : result->rows) {
        columns.push_back({.name = CellText(row[0]),
                           .type = CellText(row[1]),
                           .nullable = CellText(row[2]) == "YES",
                           .default_value = optional_text(row[4]),
                           .primary_key = CellText(row[3]) == "PRI",
                           .extra = CellText(row[5])});
      }
      return columns;
    }
    case Engine::kPostgreSQL: {
      Result<ResultSet> result = Catalog(pool, kPgColumns, name);
      if (!result) return Fail(result.error());
      for (const auto& row : result->rows) {
        columns.push_back({.name = CellText(row[0]),
                           .type = CellText(row[1]),
                           .nullable = CellText(row[2]) == "YES",
                           .default_value = optional_text(row[3])});
      }
      // information_schema.columns does not say which columns form the primary key, so a second
      // query does. If it fails the whole read fails, rather than returning columns that look as
      // if the table had no key.
      Result<ResultSet> keys = Catalog(pool, kPgPrimaryKey, name);
      if (!keys) return Fail(keys.error());
      for (const auto& row : keys->rows) {
        // A key over (a, b) comes as two rows, and each marks its own column. A table without a
        // primary key gives no rows and leaves the flags false.
        for (ColumnInfo& column : columns) {
          if (column.name == CellText(row[0])) column.primary_key = true;
        }
      }
      return columns;
    }
    case Engine::kSQLite: {
      // "notnull" is quoted because it is a keyword in SQLite. A table that does not exist gives
      // no rows rather than an error, so the caller gets an empty list; the PostgreSQL query
      // behaves the same way.
      Result<ResultSet> result =
          Catalog(pool, "SELECT name, type, \"notnull\", dflt_value, pk FROM pragma_table_info(?, 'main')", name);
      if (!result) return Fail(result.error());
      // The notnull cell is the reverse of nullable. The pk cell is the column's place in the key
      // counted from 1, and 0 outside it: with PRIMARY KEY (b, a), b has 1 and a has 2, so the
      // test is for non-zero rather than for 1.
      for (const auto& row : result->rows) {
        columns.push_back({.name = CellText(row[0]),
                           .type = CellText(row[1]),
                           .nullable = CellInt(row[2]) == 0,
                           .default_value = optional_text(row[3]),
                           .primary_key = CellInt(row[4]) != 0});
      }
      return columns;
    }
    case Engine::kOther:
      return NoCatalogue();
  }
  return columns;
}

}  // namespace

Result<std::vector<ColumnInfo>> GetColumns(Pool& pool, std::string_view table) {
  Result<std::vector<ColumnInfo>> columns = ReadColumns(pool, table);
  if (!columns) return columns;
  // Set in one place for all engines, from the type text ReadColumns has just filled in.
  for (ColumnInfo& column : *columns) column.binary = BinaryType(pool.engine(), column.type);
  return columns;
}

Result<std::vector<IndexInfo>> GetIndexes(Pool& pool, std::string_view table) {
  const Param name[] = {std::string(table)};
  std::vector<IndexInfo> indexes;
  // Rows of (index name, unique, column) in key order, grouped by index.
  auto gather = [&indexes](std::string index, bool unique, std::string column) {
    if (indexes.empty() || indexes.back().name != index) {
      // The name differs from the last index, but it may have been seen earlier: for rows a, b, a
      // the third row adds its column to the first a instead of starting a second entry. In that
      // case the last entry is not the one that was extended.
      for (IndexInfo& existing : indexes) {
        if (existing.name == index) {
          existing.columns.push_back(std::move(column));
          return;
        }
      }
      // The unique flag is taken from the first row of an index; later rows add columns only.
      indexes.push_back({.name = std::move(index), .columns = {}, .unique = unique});
    }
    indexes.back().columns.push_back(std::move(column));
  };
  switch (pool.engine()) {
    case Engine::kMySQL:
    case Engine::kMariaDB: {
      Result<ResultSet> result = Catalog(pool, "SHOW INDEX FROM " + dialect::QuoteIdentifier(table, pool.dialect()));
      if (!result) return Fail(result.error());
      const int key = ColumnIndex(*result, "key_name");
      const int column = ColumnIndex(*result, "column_name");
      const int non_unique = ColumnIndex(*result, "non_unique");
      for (const auto& row : result->rows) {
        // The server reports the opposite of what is stored: non_unique 0 means a unique index.
        gather(At(row, key), non_unique < 0 || CellInt(row[non_unique]) == 0, At(row, column));
      }
      return indexes;
    }
    case Engine::kPostgreSQL: {
      Result<ResultSet> result = Catalog(pool, kPgIndexes, name);
      if (!result) return Fail(result.error());
      for (const auto& row : result->rows) {
        gather(CellText(row[0]), row[1].is_bool() && row[1].as_bool(), CellText(row[2]));
        // The last entry is the index of this row, because the query sorts by index name and
        // gather has just added to it. Dropping that ORDER BY could put the flag on another index.
        if (row[3].is_bool() && row[3].as_bool()) indexes.back().partial = true;
      }
      return indexes;
    }
    case Engine::kSQLite: {
      Result<ResultSet> list =
          Catalog(pool, "SELECT name, \"unique\", partial FROM pragma_index_list(?, 'main') ORDER BY seq", name);
      if (!list) return Fail(list.error());
      for (const auto& row : list->rows) {
        const Param index[] = {CellText(row[0])};
        // Ordered by seqno to give key order. The name is NULL for a key part that is an
        // expression, which still takes its place in the list so that later columns do not move
        // up.
        Result<ResultSet> info = Catalog(pool, "SELECT name FROM pragma_index_info(?, 'main') ORDER BY seqno", index);
        if (!info) return Fail(info.error());
        IndexInfo entry{
            .name = CellText(row[0]), .columns = {}, .unique = CellInt(row[1]) == 1, .partial = CellInt(row[2]) == 1};
        for (const auto& column : info->rows) entry.columns.push_back(CellText(column[0]));
        indexes.push_back(std::move(entry));
      }
      return indexes;
    }
    case Engine::kOther:
      return NoCatalogue();
  }
  return indexes;
}

Result<std::vector<ForeignKeyInfo>> GetForeignKeys(Pool& pool, std::string_view table) {
  const Param name[] = {std::string(table)};
  std::string_view sql;
  switch (pool.engine()) {
    case Engine::kMySQL:
    case Engine::kMariaDB:
      sql = kMySQLForeignKeys;
      break;
    case Engine::kPostgreSQL:
      sql = kPgForeignKeys;
      break;
    case Engine::kSQLite:
      sql = "SELECT \"from\", \"table\", \"to\", '' FROM pragma_foreign_key_list(?) ORDER BY id, seq";
      break;
    case Engine::kOther:
      return NoCatalogue();
  }
  Result<ResultSet> result = Catalog(pool, sql, name);
  if (!result) return Fail(result.error());
  std::vector<ForeignKeyInfo> keys;
  // One entry per row, without grouping: a key (a, b) that references (x, y) gives the entries a
  // to x and b to y, in that order.
  for (const auto& row : result->rows) {
    keys.push_back({.column = CellText(row[0]),
                    .referenced_table = CellText(row[1]),
                    .referenced_column = CellText(row[2]),
                    .constraint_name = CellText(row[3])});
  }
  return keys;
}

// The names ListTables gives, read more cheaply where the engine allows:
// MySQL's table status reads every table's statistics.
Result<std::vector<std::string>> TableNames(Pool& pool) {
  std::vector<std::string> names;
  switch (pool.engine()) {
    case Engine::kMySQL:
    case Engine::kMariaDB: {
      Result<ResultSet> listed = Catalog(pool, "SHOW TABLES");
      if (!listed) return Fail(listed.error());
      for (const auto& row : listed->rows) names.push_back(CellText(row[0]));
      return names;
    }
    case Engine::kPostgreSQL:
    case Engine::kSQLite:
    case Engine::kOther:
      break;
  }
  // For these engines the list query already reads names alone, so its records are simply reduced
  // to them. An engine without a catalogue gets its error from ListTables.
  Result<std::vector<TableInfo>> tables = ListTables(pool);
  if (!tables) return Fail(tables.error());
  for (const TableInfo& info : *tables) names.push_back(info.name);
  return names;
}

// Reads the current names on each call, so a table created or dropped since the last request is
// taken into account. The result is the spelling that GetColumns, GetIndexes and GetForeignKeys
// expect.
Result<std::string> ResolveTable(Pool& pool, std::string_view table) {
  Result<std::vector<std::string>> names = TableNames(pool);
  if (!names) return Fail(names.error());
  Result<std::string> resolved = ResolveIdentifier(table, *names);
  // A failure to match becomes one kNotFound error, while a failed catalogue read above keeps its
  // own error, so callers can tell a missing table from a server that did not answer.
  if (!resolved) return Fail("table not found", ErrorKind::kNotFound);
  return resolved;
}

json::Value ToJSON(const TableInfo& table) {
  return json::RecordBuilder()
      .Always("name", table.name)
      .Always("rows", table.rows)
      .WhenNotEmpty("engine", table.engine)
      .WhenNotEmpty("comment", table.comment)
      .Build();
}

// The binary field is passed as true or as no value, never as false, so a reader should take its
// absence to mean a column that does not hold bytes.
json::Value ToJSON(const ColumnInfo& column) {
  return json::RecordBuilder()
      .Always("name", column.name)
      .Always("type", column.type)
      .Always("nullable", column.nullable)
      .Always("default", column.default_value)
      .Always("primaryKey", column.primary_key)
      .WhenNotEmpty("extra", column.extra)
      .WhenSet("binary", column.binary ? std::optional<bool>(true) : std::nullopt)
      .Build();
}

json::Value ToJSON(const IndexInfo& index) {
  // The index is const, so its names are copied into a JSON array, which is then moved into the
  // record. Key order is kept.
  json::Array columns(index.columns.begin(), index.columns.end());
  return json::RecordBuilder()
      .Always("name", index.name)
      .Always("columns", std::move(columns))
      .Always("unique", index.unique)
      .Build();
}

// The constraint name is what lets a reader join the pairs of a key over several columns; it is
// left out where it is empty, as on SQLite.
json::Value ToJSON(const ForeignKeyInfo& key) {
  return json::RecordBuilder()
      .Always("column", key.column)
      .Always("referencedTable", key.referenced_table)
      .Always("referencedColumn", key.referenced_column)
      .WhenNotEmpty("constraintName", key.constraint_name)
      .Build();
}

}  // namespace plivex::db
