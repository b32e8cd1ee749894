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

ErrorKind KindOfState(std::span<const StateKind> table, std::string_view sqlstate) {
  for (const StateKind& row : table) {
    if (sqlstate.starts_with(row.state)) return row.kind;
  }
  return ErrorKind::kOther;
}

}  // namespace plivex::db
