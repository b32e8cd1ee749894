#pragma once

// The description of a database engine that every layer writing SQL shares:
// how it quotes identifiers and literals, names the current time, numbers
// placeholders and maps property types to column types. A configuration text
// is read into a Dialect once, where it enters the program, by the reader of
// its own key (an SQL entry's `dialect`, a Go target's `database`, a Prisma
// `provider`, a connection's `driver`); the readers
// accept different spellings, since each key has its own users. Past them no
// code compares engine texts. The name-length limit of an engine is
// schema::MaxIdentifierLength. Values are small and thread-safe to share.

#include <string>
#include <string_view>

#include "schema/vocabulary.h"

namespace plivex::dialect {

struct Dialect {
  schema::Engine engine = schema::Engine::kMySQL;
  // COMMENT ON statements, and CASCADE on the commented drop line of a
  // create file: written for the documented "postgresql" spelling of an SQL
  // entry alone, which is what existing migration directories hold.
  bool comment_statements = false;
  std::string name = {};  // the text as written, for the lines that show it

  bool mysql_family() const { return schema::MySQLFamily(engine); }
  bool postgres() const { return engine == schema::Engine::kPostgreSQL; }
  bool sqlite() const { return engine == schema::Engine::kSQLite; }

  friend bool operator==(const Dialect&, const Dialect&) = default;
};

// The dialect of an SQL entry's text, compared exactly: "mysql",
// "postgresql", "sqlite", and "pgsql" or "postgres" for PostgreSQL; an
// empty text is "mysql"; anything else (MariaDB's name too) is kOther:
// MySQL's types with standard syntax (double-quoted names, no engine
// options).
Dialect SqlEntryDialect(std::string_view text);

// The dialect of a Go target's `database`, with blanks around it and letter
// case ignored: "mysql", "mariadb", "postgres" (also "pgsql" and
// "postgresql"), "sqlite" (also "sqlite3" and an empty text); anything
// else is kOther, for which the target writes no migrations.
Dialect GoTargetDialect(std::string_view text);

// The dialect of a Prisma `provider`, exact and case-sensitive as Prisma
// reads it: "mysql", "postgresql" or its alias "postgres", "sqlite";
// anything else ("pgsql" too) is kOther, which gets no native-type
// annotations.
Dialect PrismaProviderDialect(std::string_view text);

// The dialect of a connection's driver, whose engine is read as the
// migrations read it (schema::EngineOfDriver): "mysql" (MySQL and MariaDB
// servers alike), "pgsql", "postgres" or "postgresql", "sqlite"; kOther for
// any other text, which the database browser does not open.
Dialect ConnectionDialect(std::string_view driver);

// `name` as one identifier: between backticks for MySQL and MariaDB,
// between double quotes otherwise, the quote character doubled inside, so a
// name is always one identifier. A NUL is left out: no engine keeps one in
// a name, and PostgreSQL's client would end the statement's text there.
std::string QuoteIdentifier(std::string_view name, const Dialect& dialect);

// `text` as one string literal: between single quotes, inner single quotes
// doubled; backslashes doubled too for MySQL and MariaDB, which read them as
// escapes. A NUL is MySQL's and MariaDB's "\0" escape, and left out
// elsewhere (PostgreSQL keeps none in a text).
std::string QuoteLiteral(std::string_view text, const Dialect& dialect);

// The expression of the current time in a query: SQLite's function where
// the engine is not a server's.
std::string_view CurrentTime(const Dialect& dialect);

// The placeholder of the statement's `number`th parameter (from 1): "$n" on
// PostgreSQL, "?" elsewhere.
std::string Placeholder(const Dialect& dialect, int number);

// The column type of a built-in property type in an SQL entry's files:
// PostgreSQL's, SQLite's, else MySQL's; "" for a type the map does not hold
// (Binary, Coordinates, custom names).
std::string_view SqlFileType(schema::PropertyType property_type, const Dialect& dialect);

// The column type of a built-in property type in a Go target's server
// migrations, in MySQL's spelling (PostgresColumnType adapts it); "" for a
// type the map does not hold.
std::string_view GoServerType(schema::PropertyType property_type);

// The column type of a built-in property type in a Go target's SQLite
// migrations; "TEXT" for a type the map does not hold.
std::string_view GoSqliteType(schema::PropertyType property_type);

// The PostgreSQL form of a MySQL column type.
std::string PostgresColumnType(std::string_view mysql_type);

}  // namespace plivex::dialect
