#pragma once
// What a connected database holds, read from its own catalogue. Table names
// reach the catalogue as bound values wherever the engine takes them so
// (PostgreSQL, SQLite, MySQL's foreign keys), else quoted (MySQL's SHOW).
// Each call works within five seconds.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "db/pool.h"
#include "json/value.h"

namespace plivex::db {

struct TableInfo {
  std::string name = {};
  std::int64_t rows = 0;  // MySQL's estimate; 0 on PostgreSQL and SQLite
  std::string engine = {};
  std::string comment = {};
};

struct ColumnInfo {
  std::string name = {};
  std::string type = {};  // as the catalogue writes it
  bool nullable = false;
  std::optional<std::string> default_value = {};
  bool primary_key = false;
  std::string extra = {};
  // Its values are bytes (SQLite BLOB, PostgreSQL bytea, MariaDB BINARY,
  // VARBINARY, the BLOBs and BIT): they travel to and from the page as
  // base64 text.
  bool binary = false;
};

struct IndexInfo {
  std::string name = {};
  std::vector<std::string> columns = {};  // key order; an expression's column is ""
  bool unique = false;
  bool partial = false;  // covers only the rows of its WHERE clause (not sent)
};

// One column pair of a foreign key; a key over two columns is two entries
// with the same constraint name.
struct ForeignKeyInfo {
  std::string column = {};
  std::string referenced_table = {};
  std::string referenced_column = {};  // "" where SQLite names no parent column
  std::string constraint_name = {};    // "" on SQLite
};

Result<std::vector<TableInfo>> ListTables(Pool& pool);
// `table` is a name ListTables reported, spelled as it did.
Result<std::vector<ColumnInfo>> GetColumns(Pool& pool, std::string_view table);
Result<std::vector<IndexInfo>> GetIndexes(Pool& pool, std::string_view table);
Result<std::vector<ForeignKeyInfo>> GetForeignKeys(Pool& pool, std::string_view table);

// The table as a statement names it: quoted, with the schema the catalogue
// lists it under ("public" on PostgreSQL, "main" on SQLite; MySQL's is the
// session's own database), so that no schema of the search path and no
// temporary table of the same name stands in for it.
std::string QualifiedTable(const Pool& pool, std::string_view table);

// The table's name as the catalogue spells it: the same spelling, else the
// only one equal ignoring letter case; kNotFound otherwise.
Result<std::string> ResolveTable(Pool& pool, std::string_view table);

// The records as the browser's API writes them.
json::Value ToJSON(const TableInfo& table);
json::Value ToJSON(const ColumnInfo& column);
json::Value ToJSON(const IndexInfo& index);
json::Value ToJSON(const ForeignKeyInfo& key);

}  // namespace plivex::db
