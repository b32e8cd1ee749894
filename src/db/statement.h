#pragma once
// The pieces every statement of the browser is built from: quoted names,
// placeholders, and one statement run on a pool under a time limit.

#include <chrono>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "base/error.h"
#include "db/driver.h"
#include "db/pool.h"

namespace plivex::db {

// The name in double quotes (PostgreSQL) or backticks (MySQL, SQLite), the
// quote character doubled inside it. Only names checked against the live
// catalogue reach a statement; the doubling keeps even those inert.
std::string QuoteIdentifier(Engine engine, std::string_view name);

// "$n" on PostgreSQL, "?" elsewhere; n counts from 1.
std::string Placeholder(Engine engine, int n);

// Runs one statement within `limit`; errors pass through SanitizeDBError.
Result<ResultSet> RunStatement(Pool& pool, std::chrono::milliseconds limit, std::string_view sql,
                               std::span<const Param> params = {});

// A cell read as text: strings as they are, numbers in decimal, null as "".
std::string CellText(const json::Value& cell);
// A cell read as an integer (a number, or decimal text); 0 otherwise.
std::int64_t CellInt(const json::Value& cell);

}  // namespace plivex::db
