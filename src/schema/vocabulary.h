#pragma once

// The words that several layers compare, as types: the database engine a
// connection's driver names, the kind of a schema, the enum strategy of a
// Laravel migration entry and the kind of a generated migration. Each text
// form is read in one place, so that a spelling accepted by one layer means
// the same in every other. Header-only apart from the readers; thread-safe.

#include <cstddef>
#include <string>
#include <string_view>

namespace plivex::schema {

// The engine of a connection. Drivers name it in several spellings.
enum class Dialect {
  kMySQL,       // "mysql"
  kPostgreSQL,  // "pgsql", "postgres", "postgresql"
  kSQLite,      // "sqlite"
  kOther,       // any other driver: no engine-specific rules apply
};

// The engine a driver names.
Dialect DialectOfDriver(std::string_view driver);

// The driver as the rest of the program writes it: "pgsql" for each
// PostgreSQL spelling, any other driver unchanged. Lock files and
// schemas.json record this form.
std::string NormalizeDriver(std::string_view driver);

// Whether the driver is one of the PostgreSQL spellings.
bool IsPostgresDriver(std::string_view driver);

// The longest identifier the engine takes, in bytes; 0 when no limit is
// checked.
std::size_t MaxIdentifierLength(Dialect dialect);

// The dialect text of the SQL generator: "postgresql", "sqlite", else
// "mysql".
std::string_view SqlDialectName(Dialect dialect);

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
