#pragma once

// The words that several layers compare, as types: the database engine a
// connection's driver names, the kind of a schema, a property's type and
// relation, an id type, the type of a migration entry, the enum strategy of
// a Laravel migration entry and the kind of a generated migration. Each text
// form is read in one place, so that a spelling accepted by one layer means
// the same in every other; the records keep the words as written, for
// printing and for the lock and JSON forms, and read them through these
// functions. Code outside this file switches over the types without a
// `default:`, so that a new value is a list of compiler errors.
// Header-only apart from the readers; thread-safe.

#include <cstddef>
#include <cstdint>
#include <optional>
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
// PostgreSQL spelling, any other driver unchanged. Lock files record this
// form.
std::string NormalizeDriver(std::string_view driver);

// The driver as schemas.json records it: NormalizeDriver's form, except
// that "postgresql" stays as written, as that file has always held it for
// the runtime that reads it.
std::string ExportedDriver(std::string_view driver);

// Whether the driver is one of the PostgreSQL spellings.
bool IsPostgresDriver(std::string_view driver);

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

// An index's `type`, as written (exact letter case).
enum class IndexType : std::uint8_t {
  kDefault,   // no type: the engine's own
  kBtree,     // "btree"
  kHash,      // "hash"
  kFulltext,  // "fulltext"
  kSpatial,   // "spatial"
  kGin,       // "gin" (PostgreSQL only)
  kGist,      // "gist" (PostgreSQL only)
  kOther,     // any other text (validation reports it)
};

// The index type a `type` text names.
IndexType IndexTypeOf(std::string_view type);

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

// A property's `type`: the built-in type names, as written.
enum class PropertyType : std::uint8_t {
  kString,
  kTinyInt,
  kInt,
  kBigInt,
  kFloat,
  kDecimal,
  kBoolean,
  kText,
  kMediumText,
  kLongText,
  kDate,
  kTime,
  kTimestamp,
  kDateTime,
  kJson,
  kBinary,
  kEmail,
  kPassword,
  kFile,
  kPoint,
  kCoordinates,
  kEnum,
  kEnumRef,
  kAssociation,
  kUuid,
  kOther,  // a compound type, or a name validation reports
};

// The type a `type` text names; letter case counts.
PropertyType PropertyTypeOf(std::string_view type);
// The built-in name; "" for kOther.
std::string_view PropertyTypeName(PropertyType type);

// An association's `relation`.
enum class Relation : std::uint8_t {
  kOneToOne,
  kOneToMany,
  kManyToOne,
  kManyToMany,
  kMorphTo,
  kMorphOne,
  kMorphMany,
  kMorphToMany,
  kMorphedByMany,
  kOther,  // none written, or a name validation reports
};

Relation RelationOf(std::string_view relation);
// The name as written; "" for kOther.
std::string_view RelationName(Relation relation);

// The type of a primary key: `options.id` or a property's `idType`.
enum class IdType : std::uint8_t {
  kBigInt,
  kInt,
  kUuid,
  kUlid,
  kString,
  kOther,  // a name validation reports
};

// An empty text is kBigInt, the type of a key nobody named.
IdType IdTypeOf(std::string_view id_type);
// The name as written; "" for kOther.
std::string_view IdTypeName(IdType id_type);
// Whether keys of the type are texts (Uuid, Ulid, String) rather than
// numbers; kOther counts as a number, the BigInt every generator falls
// back to.
bool IsTextId(IdType id_type);

// What a foreign key does when the row it refers to is deleted or its key
// changes: an association's `onDelete` and `onUpdate`. kNoAction stays
// last: ReferentialActionOf tries every value up to it.
enum class ReferentialAction : std::uint8_t {
  kCascade,     // "CASCADE"
  kSetNull,     // "SET NULL"
  kSetDefault,  // "SET DEFAULT"
  kRestrict,    // "RESTRICT"
  kNoAction,    // "NO ACTION"
};

// The action a text names, spelt exactly as its name (upper case, one
// blank); none for any other text, which validation refuses.
std::optional<ReferentialAction> ReferentialActionOf(std::string_view text);
// The name as validation accepts it and SQL writes it: "CASCADE", ...
std::string_view ReferentialActionName(ReferentialAction action);

// The `type` of a connection's migration entry.
enum class MigrationEntryType : std::uint8_t {
  kLaravel,  // "laravel": Laravel migrations
  kSql,      // "sql": plain SQL files
  kOther,    // any other text: skipped by generate
};

MigrationEntryType MigrationEntryTypeOf(std::string_view type);

}  // namespace plivex::schema
