#include "db/driver.h"

#include "db/driver_internal.h"

namespace plivex::db {

std::optional<Engine> EngineOfDriver(std::string_view driver) {
  if (driver == "mysql") return Engine::kMySQL;
  if (driver == "pgsql" || driver == "postgres") return Engine::kPostgres;
  if (driver == "sqlite") return Engine::kSQLite;
  return std::nullopt;
}

Result<std::unique_ptr<Connection>> Dial(Engine engine, const ConnectParams& params) {
  switch (engine) {
    case Engine::kMySQL:
      return DialMariaDB(params);
    case Engine::kPostgres:
      return DialPostgres(params);
    case Engine::kSQLite:
      return DialSQLite(params);
  }
  return Fail("unknown engine");
}

}  // namespace plivex::db
