#include "dialect/dialect.h"

#include <array>

#include <fmt/format.h>

#include "base/unicode.h"

namespace plivex::dialect {

using schema::Engine;
using schema::PropertyType;

namespace {

// One row of the type map: the SQL entries' three engines, then the Go
// target's server (MySQL spelling, adapted for PostgreSQL) and SQLite
// migrations. The two targets chose some types apart (wider decimals,
// bounded enum texts, BLOB for binary data) and keep them as the databases
// they created hold them. "" where a target does not map the type.
struct TypeRow {
  std::string_view mysql;
  std::string_view postgres;
  std::string_view sqlite;
  std::string_view go_server;
  std::string_view go_sqlite;
};

// Every property type has its row here, so a new type is a compiler error
// until its columns are decided.
constexpr TypeRow TypeRowOf(PropertyType type) {
  switch (type) {
    case PropertyType::kString:     return {"VARCHAR(255)", "VARCHAR(255)",     "TEXT",    "VARCHAR(255)",   "TEXT"};
    case PropertyType::kTinyInt:    return {"TINYINT",      "SMALLINT",         "INTEGER", "TINYINT",        "INTEGER"};
    case PropertyType::kInt:        return {"INT",          "INTEGER",          "INTEGER", "INT",            "INTEGER"};
    case PropertyType::kBigInt:     return {"BIGINT",       "BIGINT",           "INTEGER", "BIGINT",         "INTEGER"};
    case PropertyType::kUuid:       return {"CHAR(36)",     "UUID",             "TEXT",    "CHAR(36)",       "TEXT"};
    case PropertyType::kFloat:      return {"DOUBLE",       "DOUBLE PRECISION", "REAL",    "FLOAT",          "REAL"};
    case PropertyType::kDecimal:    return {"DECIMAL(8,2)", "DECIMAL(8,2)",     "REAL",    "DECIMAL(20,4)",  "REAL"};
    case PropertyType::kBoolean:    return {"TINYINT(1)",   "BOOLEAN",          "INTEGER", "TINYINT(1)",     "INTEGER"};
    case PropertyType::kText:       return {"TEXT",         "TEXT",             "TEXT",    "TEXT",           "TEXT"};
    case PropertyType::kMediumText: return {"MEDIUMTEXT",   "TEXT",             "TEXT",    "MEDIUMTEXT",     "TEXT"};
    case PropertyType::kLongText:   return {"LONGTEXT",     "TEXT",             "TEXT",    "LONGTEXT",       "TEXT"};
    case PropertyType::kDate:       return {"DATE",         "DATE",             "TEXT",    "DATE",           "TEXT"};
    case PropertyType::kTime:       return {"TIME",         "TIME",             "TEXT",    "TIME",           "TEXT"};
    case PropertyType::kTimestamp:  return {"TIMESTAMP",    "TIMESTAMP",        "TEXT",    "TIMESTAMP",      "TEXT"};
    case PropertyType::kDateTime:   return {"DATETIME",     "TIMESTAMP",        "TEXT",    "DATETIME",       "TEXT"};
    case PropertyType::kJson:       return {"JSON",         "JSONB",            "TEXT",    "JSON",           "TEXT"};
    case PropertyType::kEmail:      return {"VARCHAR(255)", "VARCHAR(255)",     "TEXT",    "VARCHAR(255)",   "TEXT"};
    case PropertyType::kPassword:   return {"VARCHAR(255)", "VARCHAR(255)",     "TEXT",    "VARCHAR(255)",   "TEXT"};
    case PropertyType::kEnum:       return {"ENUM",         "VARCHAR(50)",      "TEXT",    "VARCHAR(64)",    "TEXT"};
    case PropertyType::kEnumRef:    return {"VARCHAR(255)", "VARCHAR(255)",     "TEXT",    "VARCHAR(64)",    "TEXT"};
    case PropertyType::kFile:       return {"VARCHAR(255)", "VARCHAR(255)",     "TEXT",    "",               ""};
    case PropertyType::kPoint:      return {"POINT",        "POINT",            "TEXT",    "",               ""};
    case PropertyType::kBinary:     return {"",             "",                 "",        "VARBINARY(255)", "BLOB"};
    case PropertyType::kCoordinates:
    case PropertyType::kAssociation:
    case PropertyType::kOther:
      break;
  }
  return {};
}

// No NUL is written raw: MySQL and MariaDB read "\0" in a literal as one
// (`backslash_escapes`); elsewhere it is left out, since PostgreSQL keeps no
// NUL in a text and names may hold none.
std::string Quoted(std::string_view text, char quote, bool backslash_escapes) {
  std::string out(1, quote);
  out.reserve(text.size() + 2);
  for (char c : text) {
    if (c == '\0') {
      if (backslash_escapes && quote == '\'') out += "\\0";
      continue;
    }
    out += c;
    if (c == quote || (backslash_escapes && c == '\\')) out += c;
  }
  out += quote;
  return out;
}

// A text compared exactly: "mysql", "sqlite", or one of the key's two
// PostgreSQL spellings; kOther for any other.
Dialect ExactDialect(std::string_view text, std::array<std::string_view, 2> postgres) {
  Dialect dialect{.engine = Engine::kOther, .name = std::string(text)};
  if (text == "mysql") dialect.engine = Engine::kMySQL;
  if (text == postgres[0] || text == postgres[1]) dialect.engine = Engine::kPostgreSQL;
  if (text == "sqlite") dialect.engine = Engine::kSQLite;
  return dialect;
}

}  // namespace

Dialect SqlEntryDialect(std::string_view text) {
  if (text.empty()) text = "mysql";
  return Dialect{.engine = schema::EngineOfDriver(text),
                 .comment_statements = text == "postgresql",
                 .name = std::string(text)};
}

Dialect GoTargetDialect(std::string_view text) {
  const std::string value = ToLower(TrimSpace(text));
  Dialect dialect{.engine = schema::EngineOfDriver(value), .name = std::string(text)};
  if (value == "mariadb") dialect.engine = Engine::kMariaDB;
  if (value.empty() || value == "sqlite3") dialect.engine = Engine::kSQLite;
  return dialect;
}

Dialect PrismaProviderDialect(std::string_view text) { return ExactDialect(text, {"postgresql", "postgres"}); }

Dialect ConnectionDialect(std::string_view driver) {
  return Dialect{.engine = schema::EngineOfDriver(driver), .name = std::string(driver)};
}

std::string QuoteIdentifier(std::string_view name, const Dialect& dialect) {
  return Quoted(name, dialect.mysql_family() ? '`' : '"', false);
}

std::string QuoteLiteral(std::string_view text, const Dialect& dialect) {
  return Quoted(text, '\'', dialect.mysql_family());
}

std::string_view CurrentTime(const Dialect& dialect) {
  return dialect.mysql_family() || dialect.postgres() ? "CURRENT_TIMESTAMP" : "datetime('now')";
}

std::string Placeholder(const Dialect& dialect, int number) {
  return dialect.postgres() ? fmt::format("${}", number) : "?";
}

std::string_view SqlFileType(PropertyType property_type, const Dialect& dialect) {
  const TypeRow row = TypeRowOf(property_type);
  if (dialect.postgres()) return row.postgres;
  if (dialect.sqlite()) return row.sqlite;
  return row.mysql;
}

std::string_view GoServerType(PropertyType property_type) { return TypeRowOf(property_type).go_server; }

std::string_view GoSqliteType(PropertyType property_type) {
  const std::string_view type = TypeRowOf(property_type).go_sqlite;
  return type.empty() ? "TEXT" : type;
}

std::string PostgresColumnType(std::string_view type) {
  if (type.starts_with("TINYINT(1)")) return "BOOLEAN";
  if (type.starts_with("TINYINT")) return "SMALLINT";
  if (type.starts_with("MEDIUMTEXT") || type.starts_with("LONGTEXT")) return "TEXT";
  if (type.starts_with("DATETIME")) return "TIMESTAMP";
  if (type.starts_with("JSON")) return "JSONB";
  for (std::string_view binary : {"VARBINARY", "BLOB", "MEDIUMBLOB", "LONGBLOB"}) {
    if (type.starts_with(binary)) return "BYTEA";
  }
  if (type.starts_with("DECIMAL")) return "NUMERIC" + std::string(type.substr(7));
  return std::string(type);
}

}  // namespace plivex::dialect
