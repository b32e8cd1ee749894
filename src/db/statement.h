#pragma once
// The pieces every statement of the browser is built from: quoted names and
// placeholders (dialect::QuoteIdentifier and dialect::Placeholder, with the
// pool's dialect), and one statement run on a pool under a time limit.

#include <chrono>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "base/error.h"
#include "db/driver.h"
#include "db/pool.h"

namespace plivex::db {

// Runs one statement within `limit`, its rows within the row and byte
// limits of `rows`; errors pass through SanitizeDBError.
Result<ResultSet> RunStatement(Pool& pool, std::chrono::milliseconds limit, std::string_view sql,
                               std::span<const Param> params = {}, const ScriptOptions& rows = {});

// A cell read as text: strings as they are, numbers in decimal, null as "".
std::string CellText(const json::Value& cell);
// A cell read as an integer (a number, or decimal text); 0 otherwise.
std::int64_t CellInt(const json::Value& cell);

}  // namespace plivex::db
