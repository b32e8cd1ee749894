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
