#pragma once

// The words that several layers compare, as types: the database engine, the
// kind of a schema, the enum strategy of a Laravel migration entry and the
// kind of a generated migration. Each text
// form is read in one place, so that a spelling accepted by one layer means
// the same in every other. Header-only apart from the readers; thread-safe.

#include <cstddef>
#include <string>
#include <string_view>

namespace plivex::schema {

// The database engine: of a connection's driver, an SQL entry's dialect, a Go
// target's database, a Prisma provider and the browser's connections. Each
// configuration text has its own reader (EngineOfDriver here, the rest in
// dialect/dialect.h); past them no code compares engine texts.
enum class Engine {
  kMySQL,       // "mysql"
  kMariaDB,     // "mariadb", where a reader tells it apart from MySQL
  kPostgreSQL,  // "pgsql", "postgres", "postgresql"
  kSQLite,      // "sqlite"
  kOther,       // any other text: no engine-specific rules apply
};

// The engine a connection's driver names; never kMariaDB (MariaDB connects
// with driver "mysql").
Engine EngineOfDriver(std::string_view driver);

// The driver as the rest of the program writes it: "pgsql" for each
// PostgreSQL spelling, any other driver unchanged. Lock files and
// schemas.json record this form.
std::string NormalizeDriver(std::string_view driver);

// Whether the driver is one of the PostgreSQL spellings.
bool IsPostgresDriver(std::string_view driver);

// Whether the engine speaks MySQL's SQL (backtick names, backslash escapes).
bool MySQLFamily(Engine engine);

// The longest identifier the engine takes, in bytes; 0 when no limit is
// checked.
std::size_t MaxIdentifierLength(Engine engine);

// The dialect text of the SQL generator: "postgresql", "sqlite", else
// "mysql".
std::string_view SqlDialectName(Engine engine);

// The kind of a schema, from its `kind` (SchemaDefinition::Kind()).
enum class SchemaKind {
  kObject,   // "object" or no kind
  kEnum,     // "enum"
  kPartial,  // "partial" or "extend"
  kPivot,    // "pivot"
  kOther,    // any other text (validation reports it)
};

// The kind a `kind` text names.
SchemaKind SchemaKindOf(std::string_view kind);

// How a Laravel migration entry writes enum columns.
enum class EnumStrategy {
  kString,       // string columns; the default
  kNative,       // enum columns
  kConditional,  // enum columns, with string columns on SQLite
};

// "native" and "conditional" as written; anything else is kString.
EnumStrategy EnumStrategyOf(std::string_view text);
std::string_view EnumStrategyName(EnumStrategy strategy);

// What a generated migration does to its tables.
enum class MigrationKind { kCreate, kAlter, kDrop };

// "create", "alter", "drop".
std::string_view MigrationKindName(MigrationKind kind);

}  // namespace plivex::schema
