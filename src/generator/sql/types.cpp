#include "generator/sql/types.h"

#include "dialect/dialect.h"
#include "schema/vocabulary.h"

namespace plivex::generator::sql {

namespace {

// The text for the dialect's engine; "BIGINT" for none of the three.
std::string_view ForEngine(const dialect::Dialect& dialect, std::string_view mysql, std::string_view postgres,
                           std::string_view sqlite) {
  if (dialect.mysql_family()) return mysql;
  if (dialect.postgres()) return postgres;
  if (dialect.sqlite()) return sqlite;
  return "BIGINT";
}

}  // namespace

std::string ForeignKeyColumnType(schema::IdType id_type, const dialect::Dialect& dialect) {
  switch (id_type) {
    case schema::IdType::kInt:
      return std::string(ForEngine(dialect, "INT UNSIGNED", "INTEGER", "INTEGER"));
    case schema::IdType::kBigInt:
      return std::string(ForEngine(dialect, "BIGINT UNSIGNED", "BIGINT", "INTEGER"));
    case schema::IdType::kUlid:
      return std::string(ForEngine(dialect, "CHAR(26)", "CHAR(26)", "TEXT"));
    case schema::IdType::kUuid:
      return std::string(ForEngine(dialect, "CHAR(36)", "UUID", "TEXT"));
    case schema::IdType::kString:
      return std::string(ForEngine(dialect, "VARCHAR(255)", "VARCHAR(255)", "TEXT"));
    case schema::IdType::kOther:
      break;
  }
  return std::string(ForEngine(dialect, "BIGINT", "BIGINT", "TEXT"));
}

}  // namespace plivex::generator::sql
