/*
 * Runs one SQL statement on a pooled connection under a time limit, and reads single result cells
 * as text or as integers. The integer reader falls back on the text reader for cells that are
 * neither integer nor boolean.
 */
#include "db/statement.h"

#include <charconv>

#include "base/format.h"
#include "db/manager.h"

namespace plivex::db {

Result<ResultSet> RunStatement(Pool& pool, std::chrono::milliseconds limit, std::string_view sql,
                               std::span<const Param> params, const ScriptOptions& rows) {
  Result<ResultSet> result;
  Status status = pool.Run(Clock::now() + limit, limit, [&](Connection& conn) -> Status {
    result = conn.Execute(sql, params, rows);
    // The error has to leave the callback as its status, because the rows travel separately
    // through the captured `result`.
    if (!result) return Fail(result.error());
    return {};
  });
  if (!status) return Fail(SanitizeDBError(status.error()));
  return result;
}

std::string CellText(const json::Value& cell) {
  switch (cell.type()) {
    case json::Value::Type::kString:
      return cell.as_string();
    case json::Value::Type::kInt:
      return std::to_string(cell.as_int());
    case json::Value::Type::kUint:
      return std::to_string(cell.as_uint());
    case json::Value::Type::kDouble:
      return FormatFloat(cell.as_double());
    case json::Value::Type::kBool:
      return cell.as_bool() ? "1" : "0";
    default:
      return "";
  }
}

std::int64_t CellInt(const json::Value& cell) {
  if (cell.is_int()) return cell.as_int();
  if (cell.is_bool()) return cell.as_bool() ? 1 : 0;
  const std::string text = CellText(cell);
  std::int64_t value = 0;
  // from_chars leaves `value` untouched when it finds no number or one out of range, so the 0 set
  // above is the answer then.
  std::from_chars(text.data(), text.data() + text.size(), value);
  return value;
}

}  // namespace plivex::db
