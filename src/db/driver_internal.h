#pragma once
// The three clients behind Dial (driver.h), and what they share.

#include <memory>
#include <span>
#include <string_view>

#include "db/driver.h"

namespace plivex::db {

Result<std::unique_ptr<Connection>> DialSQLite(const ConnectParams& params);
Result<std::unique_ptr<Connection>> DialMariaDB(const ConnectParams& params);
Result<std::unique_ptr<Connection>> DialPostgres(const ConnectParams& params);

// One row of an engine's table from SQLSTATE to the kind of a failed
// statement: `state` is a whole code or its two-letter class.
struct StateKind {
  std::string_view state;
  ErrorKind kind;
};

// The kind of the first row whose state begins `sqlstate`; kOther when none
// does.
ErrorKind KindOfState(std::span<const StateKind> table, std::string_view sqlstate);

}  // namespace plivex::db
