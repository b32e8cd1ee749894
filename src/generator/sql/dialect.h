#pragma once

// How a dialect text is read. A dialect is compared exactly: "mysql",
// "postgresql" and "sqlite" are the documented values, "pgsql" and
// "postgres" are PostgreSQL too, and any other text is accepted and written
// with MySQL's types but none of MySQL's own syntax (backticks, ENUM,
// UNSIGNED, AUTO_INCREMENT, inline comments, table options).

#include <string_view>

namespace plivex::generator::sql {

inline bool IsMySQL(std::string_view dialect) { return dialect == "mysql"; }
inline bool IsSQLite(std::string_view dialect) { return dialect == "sqlite"; }
inline bool IsPostgresFamily(std::string_view dialect) {
  return dialect == "pgsql" || dialect == "postgres" || dialect == "postgresql";
}
// Table and column comments as COMMENT ON statements, and CASCADE in the
// down line of a create file, belong to the documented spelling alone.
inline bool WritesCommentStatements(std::string_view dialect) { return dialect == "postgresql"; }

}  // namespace plivex::generator::sql
