#pragma once
// Rows of one table a page at a time and the SQL console (the grid's row edits: row_edit.h). Table
// and column names come from requests: each is matched against the live
// catalogue (ResolveIdentifier: exact spelling first, else the one name
// equal ignoring case) and then quoted; every value is a bound parameter.

#include <chrono>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/error.h"
#include "db/driver.h"
#include "db/pool.h"
#include "dialect/dialect.h"
#include "json/value.h"

namespace plivex::db {

struct Filter {
  std::string col = {};
  std::string op = {};
  std::string val = {};
};

struct WhereClause {
  std::string text = {};  // "" or "WHERE ..."
  std::vector<Param> params = {};
};

// The conditions of the filters joined by AND. Operators: "=", "!=", ">",
// "<", ">=", "<=", "like", "not like", "is null", "is not null" (any letter
// case, blanks around ignored). An unknown column or operator is kInvalid.
Result<WhereClause> BuildWhereClause(const dialect::Dialect& dialect, std::span<const Filter> filters,
                                     std::span<const std::string> allowed);

// "ASC" or "DESC" in any case with blanks around; else
// "invalid sort direction %q: must be ASC or DESC" (kInvalid).
Status ValidateSortDir(std::string_view direction);

// The most rows a table page holds.
inline constexpr std::int64_t kMaxPageRows = 1000;
// What the rows of a page may weigh together, counted as the console counts
// its results (kConsoleByteLimit): a page of large values ends before it.
inline constexpr std::size_t kPageByteLimit = std::size_t{16} << 20;

struct Page {
  std::vector<std::string> columns = {};  // duplicates numbered
  std::vector<json::Value> rows = {};  // row objects, keys in byte order
  std::int64_t total = 0;         // rows matching the filters
  bool limited = false;           // the page ends early, at kPageByteLimit
};

// `table` is the catalogue's spelling (ResolveTable); `limit` at most
// kMaxPageRows. Ten seconds for the whole read. What the request got wrong
// (sort, filters, a filter value the engine refuses) is kInvalid.
Result<Page> FetchRows(Pool& pool, std::string_view table, std::string_view sort_col, std::string_view sort_dir,
                       std::int64_t limit, std::int64_t offset, std::span<const Filter> filters);

// The most rows a console result keeps.
inline constexpr std::int64_t kConsoleRowLimit = 1000;
// What the rows a console result keeps may weigh together: texts and binary
// data by their length, every value also by the size of its holder. Rows
// past it are left out as rows past the row limit are, so that a server
// holds a few times this much for a text at most, whatever its values.
inline constexpr std::size_t kConsoleByteLimit = std::size_t{16} << 20;

// How the console's error ends when the failed text had left a transaction
// open.
inline constexpr std::string_view kLeftOpenNote = "The transaction the text left open was rolled back.";

struct ConsoleResult {
  std::vector<std::string> columns = {};  // of the last statement that gave rows; duplicates numbered
  std::vector<json::Value> rows = {};     // row objects
  std::int64_t affected = 0;         // changed by all statements of the text
  bool limited = false;              // rows of that result were left out by the row or the byte limit
  bool rolled_back = false;          // the text left a transaction open, which was rolled back
  std::int64_t dropped_notifications = 0;  // received by the text's LISTEN, not kept
  double seconds = 0;
};

// Runs the user's text as written, every statement of it in order, after
// trimming blanks. Each result keeps at most kConsoleRowLimit rows of at
// most kConsoleByteLimit bytes, whatever the text. A text of several statements is one transaction. A
// transaction the text leaves open is rolled back. A failing statement ends
// the text and its error is the result, saying what of the text was rolled
// back; `timeout` cancels the text on the engine.
Result<ConsoleResult> ExecuteQuery(Pool& pool, std::string_view sql, std::chrono::milliseconds timeout);

}  // namespace plivex::db
