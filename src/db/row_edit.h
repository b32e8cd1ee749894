#pragma once
// The grid's row edits: add a row, change cells of one row, delete one row.
//
// Which rows the grid can address. A row is addressed by every column of
// the table's primary key, each with the row's value, and by no other
// column. A table without a primary key is addressed the same way by its
// first unique key (in the catalogue's order) that covers every row (not
// partial, no expression) and whose columns are all NOT NULL, since NULLs
// do not make a row unique. A table with neither (a view, a log table
// without a key) is read-only in the grid: nothing tells its rows apart,
// and RowKeyOf says so. Whatever the request names, an edit or delete runs
// in a transaction and is kept only when it touched exactly one row; when
// it would touch more, it is rolled back and its answer says how many.
//
// Statements name the table with its schema (QualifiedTable). The values
// of binary columns travel as base64 text, the form the page reads them
// in, and are stored as the bytes that text stands for; a value of such a
// column that is not base64 is refused before anything runs.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/error.h"
#include "db/catalog.h"
#include "db/driver.h"
#include "db/pool.h"

namespace plivex::db {

// Column name as the request spells it → value (none for NULL).
using RowValues = std::vector<std::pair<std::string, Param>>;

struct RowKey {
  std::vector<std::string> columns = {};  // catalogue spellings; empty when the table is read-only
  std::string read_only = {};             // why nothing addresses a row, when nothing does
};

// The columns that address a row of `table`, whose columns are `columns`
// (GetColumns); reads the indexes only when there is no primary key.
Result<RowKey> RowKeyOf(Pool& pool, std::string_view table, std::span<const ColumnInfo> columns);

// The writers return the number of rows touched. `table` is the
// catalogue's spelling and `columns` its columns (GetColumns); every name
// of `key` and `values` must be one of them (letter case ignored), else
// kInvalid before anything runs. `key` must name exactly the row's key
// (RowKeyOf); a read-only table refuses with its reason (kInvalid). An
// edit that would touch more than one row changes nothing and fails with
// kConflict. Ten seconds each.
Result<std::int64_t> InsertRow(Pool& pool, std::string_view table, const RowValues& values,
                               std::span<const ColumnInfo> columns);
Result<std::int64_t> UpdateRow(Pool& pool, std::string_view table, const RowValues& key, const RowValues& values,
                               std::span<const ColumnInfo> columns);
Result<std::int64_t> DeleteRow(Pool& pool, std::string_view table, const RowValues& key,
                               std::span<const ColumnInfo> columns);

// Runs one UPDATE or DELETE in a transaction that is committed only when
// the statement touched at most one row; touching more rolls it back and
// fails with kConflict, saying how many it would have been.
Result<std::int64_t> EditOneRow(Pool& pool, std::string_view sql, std::span<const Param> params);

}  // namespace plivex::db
