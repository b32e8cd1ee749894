#pragma once
// The three clients behind Dial (driver.h), and what they share.

#include <memory>
#include <string_view>

#include "db/driver.h"

namespace plivex::db {

Result<std::unique_ptr<Connection>> DialSQLite(const ConnectParams& params);
Result<std::unique_ptr<Connection>> DialMariaDB(const ConnectParams& params);
Result<std::unique_ptr<Connection>> DialPostgres(const ConnectParams& params);

// The kind of a failed statement by its SQLSTATE's class, as the standard
// gives the classes: kInvalid for a statement or values the engine refused
// (cardinality, data, integrity constraint, syntax or access), else
// kOther. An engine's own codes that say more are looked at first.
ErrorKind KindOfState(std::string_view sqlstate);

}  // namespace plivex::db
