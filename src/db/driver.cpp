#include "db/driver.h"

#include "db/driver_internal.h"

namespace plivex::db {

Result<std::unique_ptr<Connection>> Dial(Engine engine, const ConnectParams& params) {
  switch (engine) {
    case Engine::kMySQL:
    case Engine::kMariaDB:
      return DialMariaDB(params);
    case Engine::kPostgreSQL:
      return DialPostgres(params);
    case Engine::kSQLite:
      return DialSQLite(params);
    case Engine::kOther:
      break;
  }
  return Fail("unknown engine");
}

bool KeepRow(ResultSet& result, std::vector<json::Value>&& cells, const ScriptOptions& options) {
  if (result.truncated) return false;
  std::size_t bytes = cells.size() * sizeof(json::Value);
  for (const json::Value& cell : cells) {
    if (cell.is_string()) bytes += cell.as_string().size();
  }
  const bool rows_full = options.max_rows && result.rows.size() >= *options.max_rows;
  const bool bytes_full = options.max_bytes && result.bytes + bytes > *options.max_bytes;
  if (rows_full || bytes_full) {
    result.truncated = true;
    return false;
  }
  result.bytes += bytes;
  result.rows.push_back(std::move(cells));
  return true;
}

void AddResult(ScriptResult& script, ResultSet&& result) {
  // Only the latest result table holds rows, so letting go of the one
  // before it is enough: a text of many statements costs no more per
  // statement as it grows.
  if (result.has_rows) {
    for (auto earlier = script.results.rbegin(); earlier != script.results.rend(); ++earlier) {
      if (!earlier->has_rows) continue;
      earlier->rows = {};
      earlier->bytes = 0;
      break;
    }
  }
  script.results.push_back(std::move(result));
}

ErrorKind KindOfState(std::string_view sqlstate) {
  // The standard's classes of a statement the engine refused.
  static constexpr std::string_view kRefused[] = {
      "21",  // cardinality: column and value counts
      "22",  // data exception: a bad or too long value for the type
      "23",  // integrity constraint
      "42",  // syntax, an unknown table or column, access to an object
  };
  for (std::string_view refused : kRefused) {
    if (sqlstate.starts_with(refused)) return ErrorKind::kInvalid;
  }
  return ErrorKind::kOther;
}

}  // namespace plivex::db
