#include "generator/sql/types.h"

#include <array>

#include "generator/sql/dialect.h"

namespace plivex::generator::sql {
namespace {

struct TypeRow {
  std::string_view property_type;
  std::string_view mysql;
  std::string_view postgres;
  std::string_view sqlite;
};

constexpr std::array<TypeRow, 22> kTypes = {{
    {"String", "VARCHAR(255)", "VARCHAR(255)", "TEXT"},
    {"TinyInt", "TINYINT", "SMALLINT", "INTEGER"},
    {"Int", "INT", "INTEGER", "INTEGER"},
    {"BigInt", "BIGINT", "BIGINT", "INTEGER"},
    {"Uuid", "CHAR(36)", "UUID", "TEXT"},
    {"Float", "DOUBLE", "DOUBLE PRECISION", "REAL"},
    {"Decimal", "DECIMAL(8,2)", "DECIMAL(8,2)", "REAL"},
    {"Boolean", "TINYINT(1)", "BOOLEAN", "INTEGER"},
    {"Text", "TEXT", "TEXT", "TEXT"},
    {"MediumText", "MEDIUMTEXT", "TEXT", "TEXT"},
    {"LongText", "LONGTEXT", "TEXT", "TEXT"},
    {"Date", "DATE", "DATE", "TEXT"},
    {"Time", "TIME", "TIME", "TEXT"},
    {"Timestamp", "TIMESTAMP", "TIMESTAMP", "TEXT"},
    {"DateTime", "DATETIME", "TIMESTAMP", "TEXT"},
    {"Json", "JSON", "JSONB", "TEXT"},
    {"Email", "VARCHAR(255)", "VARCHAR(255)", "TEXT"},
    {"Password", "VARCHAR(255)", "VARCHAR(255)", "TEXT"},
    {"Enum", "ENUM", "VARCHAR(50)", "TEXT"},
    {"EnumRef", "VARCHAR(255)", "VARCHAR(255)", "TEXT"},
    {"File", "VARCHAR(255)", "VARCHAR(255)", "TEXT"},
    {"Point", "POINT", "POINT", "TEXT"},
}};

}  // namespace

std::string_view MappedType(std::string_view property_type, std::string_view dialect) {
  for (const TypeRow& row : kTypes) {
    if (row.property_type != property_type) continue;
    if (IsPostgresFamily(dialect)) return row.postgres;
    if (IsSQLite(dialect)) return row.sqlite;
    return row.mysql;
  }
  return {};
}

std::string ForeignKeyColumnType(std::string_view id_type, std::string_view dialect) {
  if (IsMySQL(dialect)) {
    if (id_type == "Int") return "INT UNSIGNED";
    if (id_type == "BigInt") return "BIGINT UNSIGNED";
    if (id_type == "Ulid") return "CHAR(26)";
    if (id_type == "Uuid") return "CHAR(36)";
    if (id_type == "String") return "VARCHAR(255)";
    return "BIGINT";
  }
  if (IsPostgresFamily(dialect)) {
    if (id_type == "Int") return "INTEGER";
    if (id_type == "Ulid") return "CHAR(26)";
    if (id_type == "Uuid") return "UUID";
    if (id_type == "String") return "VARCHAR(255)";
    return "BIGINT";
  }
  if (IsSQLite(dialect)) {
    if (id_type == "Int" || id_type == "BigInt") return "INTEGER";
    return "TEXT";
  }
  return "BIGINT";
}

}  // namespace plivex::generator::sql
