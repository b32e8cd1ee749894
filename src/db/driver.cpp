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

}  // namespace plivex::db
