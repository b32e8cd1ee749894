#include "generator/sql/types.h"

#include "dialect/dialect.h"

namespace plivex::generator::sql {

std::string ForeignKeyColumnType(std::string_view id_type, const dialect::Dialect& dialect) {
  if (dialect.mysql_family()) {
    if (id_type == "Int") return "INT UNSIGNED";
    if (id_type == "BigInt") return "BIGINT UNSIGNED";
    if (id_type == "Ulid") return "CHAR(26)";
    if (id_type == "Uuid") return "CHAR(36)";
    if (id_type == "String") return "VARCHAR(255)";
    return "BIGINT";
  }
  if (dialect.postgres()) {
    if (id_type == "Int") return "INTEGER";
    if (id_type == "Ulid") return "CHAR(26)";
    if (id_type == "Uuid") return "UUID";
    if (id_type == "String") return "VARCHAR(255)";
    return "BIGINT";
  }
  if (dialect.sqlite()) {
    if (id_type == "Int" || id_type == "BigInt") return "INTEGER";
    return "TEXT";
  }
  return "BIGINT";
}

}  // namespace plivex::generator::sql
