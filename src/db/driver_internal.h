#pragma once
// The three clients behind Dial (driver.h).

#include <memory>

#include "db/driver.h"

namespace plivex::db {

Result<std::unique_ptr<Connection>> DialSQLite(const ConnectParams& params);
Result<std::unique_ptr<Connection>> DialMariaDB(const ConnectParams& params);
Result<std::unique_ptr<Connection>> DialPostgres(const ConnectParams& params);

}  // namespace plivex::db
