#pragma once

// The description of a database engine that every layer writing SQL shares:
// how it quotes identifiers and literals, names the current time, numbers
// placeholders and maps property types to column types. A configuration text
// is read into a Dialect once, where it enters the program, by the reader of
// its own key (an SQL entry's `dialect`, a Go target's `database`, a Prisma
// `provider`, a connection's `driver`); the readers
// accept different spellings, since each key has its own users. Past them no
// code compares engine texts. Everything the engines write differently is
// in each engine's one description (EngineRules, RulesOf), which code asks
// instead of asking which engine it is. The name-length limit of an engine
// is schema::MaxIdentifierLength. Values are small and thread-safe to share.

#include <string>
#include <string_view>

#include "schema/vocabulary.h"

namespace plivex::dialect {

// The column of the type map whose spellings an engine's files use.
enum class TypeSpelling { kMySQL, kPostgreSQL, kSQLite };

// How an auto-numbered integer key is declared.
enum class SerialKey {
  kSerialType,     // a type of its own: SERIAL, BIGSERIAL
  kAutoIncrement,  // an integer type with AUTO_INCREMENT before PRIMARY KEY
  kRowId,          // INTEGER PRIMARY KEY AUTOINCREMENT, the table's row id
  kUnmarked,       // an integer type with no numbering clause
};

// How a column is changed in place.
enum class ColumnChange {
  kModify,     // MODIFY COLUMN with the whole definition
  kAlterEach,  // one ALTER COLUMN per attribute: default, type, nullability
  kRebuild,    // not in place: the table is made anew and its rows copied
};

// How an index is renamed.
enum class IndexRename {
  kAlterTable,  // ALTER TABLE t RENAME INDEX a TO b
  kAlterIndex,  // ALTER INDEX a RENAME TO b
  kRecreate,    // dropped and created again under the new name
};

// How a foreign key is renamed.
enum class KeyRename {
  kDropAndAdd,        // dropped and added again
  kRenameConstraint,  // ALTER TABLE t RENAME CONSTRAINT a TO b
  kNone,              // the engine alters no key (alters_foreign_keys)
};

// The migrations a Go target writes for the engine.
enum class GoMigrations {
  kStatements,  // up and down statements per table, inline in Go or in numbered files
  kTableFiles,  // one numbered file per table, no down
  kNone,        // none
};

// The column types of a key that references a table with each id type (the
// last for an id type no reader knows).
struct KeyTypes {
  std::string_view int_key;
  std::string_view big_int_key;
  std::string_view ulid_key;
  std::string_view uuid_key;
  std::string_view string_key;
  std::string_view other_key;

  std::string_view Of(schema::IdType id_type) const;
};

// One engine's description: every spelling and capability in which SQL
// differs between engines, as the generators write it and the database
// browser reads it. Code asks these fields and never which engine it is.
// A new engine is one more description, reached by RulesOf's switch, which
// the compiler makes name every engine; each description gives every field
// (one left out is a compiler warning, an error in the checked builds).
struct EngineRules {
  // Quoting, literals, expressions.
  char identifier_quote;         // '`' or '"'
  bool backslash_escapes;        // a literal's backslashes are escapes
  bool boolean_words;            // a boolean default is TRUE/FALSE, not 1/0
  std::string_view current_time; // the current time in a query
  bool numbered_placeholders;    // "$n" rather than "?"
  std::string_view empty_insert; // the tail of an INSERT of defaults alone

  // Reading a text of statements (the database browser splits one).
  bool hash_comments;             // "#" starts a comment to the end of the line
  bool dash_comments_need_blank;  // "--" starts one only before a blank
  bool nested_comments;           // block comments nest
  bool open_comment_ends_text;    // a block comment left open runs to the end
  bool executable_comments;       // /*! ... */ and /*M! ... */ are code
  bool escape_strings;            // E'...' reads backslash escapes
  bool backslash_names;           // "..." reads backslash escapes (a string there)
  bool backtick_names;            // `...` quotes a name
  bool bracket_names;             // [...] quotes a name
  bool dollar_quotes;             // $tag$...$tag$ quotes a string

  // Types.
  TypeSpelling types;        // the SQL entries' column of the type map
  KeyTypes key_types;        // an SQL entry's foreign key columns
  SerialKey serial_key;      // an auto-numbered key
  bool unsigned_integers;    // key and counter integers are written UNSIGNED
  bool accepts_unsigned;     // an UNSIGNED type word is taken at all
  bool inline_enums;         // an enum column is ENUM('a', ...)
  bool native_type_attributes;  // a Prisma schema names native types (@db.VarChar)

  // Tables, keys and indexes.
  bool inline_comments;          // a column's comment is a COMMENT clause
  std::string_view table_options;  // after CREATE TABLE's closing parenthesis
  bool inline_indexes;           // a Go table's KEY lines sit inside CREATE TABLE
  bool fulltext_indexes;         // FULLTEXT INDEX exists
  bool table_scoped_indexes;     // DROP INDEX name ON table, no IF EXISTS
  bool alters_foreign_keys;      // a key can be added or dropped after the table
  std::string_view drop_key;     // the word of ALTER TABLE ... DROP <word> name
  bool drops_constraint_if_exists;  // a Go target drops a key IF EXISTS
  bool table_named_constraints;  // the key and unique constraints carry the table's name
  // What a schema may ask of the engine (validation refuses the rest).
  bool point_columns;            // a Point column exists
  bool indexes_whole_texts;      // a TEXT column is indexed without a key length
  bool gin_gist_indexes;         // an index may be of type gin or gist
  bool fulltext_spatial_index_types;  // an index may be of type fulltext or spatial

  // Changing columns.
  bool transactional_ddl;  // a rolled-back transaction takes its DDL back too
  ColumnChange column_change;
  bool drops_keys_before_columns;  // a column's foreign key goes before it
  bool tracks_column_indexes;      // renaming or changing a column carries its index names and unique index
  IndexRename index_rename;
  KeyRename key_rename;

  // A Go target's migrations. Some differ by what the first files of each
  // engine wrote, kept as the databases they made hold them.
  GoMigrations go_migrations;
  KeyTypes go_key_types;                  // a key column (and a text id)
  bool explicit_null;                     // a nullable column says NULL
  bool on_update_current_time;            // ON UPDATE CURRENT_TIMESTAMP exists
  std::string_view current_time_default;  // the current time after DEFAULT
  bool default_keywords;      // a CURRENT_TIMESTAMP or NULL default text stays a word
  bool use_current_any_type;  // useCurrent dates any column, not time columns alone
  bool indexes_by_name;       // a table's index statements by name, not by column
  bool translation_defaults;  // a translation table's columns keep their defaults
};

// The description of an engine.
const EngineRules& RulesOf(schema::Engine engine);

struct Dialect {
  schema::Engine engine = schema::Engine::kMySQL;
  // COMMENT ON statements, and CASCADE on the commented drop line of a
  // create file: written for the documented "postgresql" spelling of an SQL
  // entry alone, which is what existing migration directories hold.
  bool comment_statements = false;
  std::string name = {};  // the text as written, for the lines that show it

  // What the engine writes differently; code that writes SQL asks this
  // and never which engine it is.
  const EngineRules& rules() const { return RulesOf(engine); }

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
