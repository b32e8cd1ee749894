/*
 * Turns configuration texts into Dialect values and answers, from constant tables, what each
 * engine writes differently. A reader settles the engine once from its text; later calls take the
 * Dialect, follow its rules() to RulesOf and read a field of one of four descriptions. Column
 * types come from a second table with one row per property type, whose column is picked by the
 * description's TypeSpelling or, for Go targets, by the function called. The string views handed
 * out point at literals, so they outlive the Dialect they were asked with, and nothing here holds
 * mutable state.
 */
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
  // There is no default label, since one would silence the compiler's complaint about a type
  // without a row.
  switch (type) {
    case PropertyType::kString:     return {"VARCHAR(255)", "VARCHAR(255)",     "TEXT",    "VARCHAR(255)",   "TEXT"};
    case PropertyType::kTinyInt:    return {"TINYINT",      "SMALLINT",         "INTEGER", "TINYINT",        "INTEGER"};
    case PropertyType::kInt:        return {"INT",          "INTEGER",          "INTEGER", "INT",            "INTEGER"};
    case PropertyType::kBigInt:     return {"BIGINT",       "BIGINT",           "INTEGER", "BIGINT",         "INTEGER"};
    case PropertyType::kUuid:       return {"CHAR(36)",     "UUID",             "TEXT",    "CHAR(36)",       "TEXT"};
    case PropertyType::kFloat:      return {"DOUBLE",       "DOUBLE PRECISION", "REAL",    "FLOAT",          "REAL"};
    case PropertyType::kDecimal:    return {"DECIMAL(8,2)", "DECIMAL(8,2)",     "REAL",    "DECIMAL(20,4)",  "REAL"};
    // The "(1)" matters beyond MySQL: PostgresColumnType tells a boolean from a kTinyInt by it
    // alone, so "TINYINT(1)" becomes BOOLEAN and "TINYINT" becomes SMALLINT.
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
    // The MySQL entry is the bare word ENUM: the list of values is not part of the map, so this
    // text alone is not a complete column type.
    case PropertyType::kEnum:       return {"ENUM",         "VARCHAR(50)",      "TEXT",    "VARCHAR(64)",    "TEXT"};
    case PropertyType::kEnumRef:    return {"VARCHAR(255)", "VARCHAR(255)",     "TEXT",    "VARCHAR(64)",    "TEXT"};
    // Files and points have SQL entry types but no Go ones. GoServerType returns "" for them,
    // while GoSqliteType falls back to "TEXT".
    case PropertyType::kFile:       return {"VARCHAR(255)", "VARCHAR(255)",     "TEXT",    "",               ""};
    case PropertyType::kPoint:      return {"POINT",        "POINT",            "TEXT",    "",               ""};
    // The reverse of the two rows above: SqlFileType gives "" for every engine, and only the Go
    // targets have a type.
    case PropertyType::kBinary:     return {"",             "",                 "",        "VARBINARY(255)", "BLOB"};
    case PropertyType::kCoordinates:
    case PropertyType::kAssociation:
    case PropertyType::kOther:
      break;
  }
  // Five empty views, so a type without a mapping reads as "" in each column. A value outside the
  // enumerators ends here too.
  return {};
}

// No NUL is written raw: MySQL and MariaDB read "\0" in a literal as one
// (`backslash_escapes`); elsewhere it is left out, since PostgreSQL keeps no
// NUL in a text and names may hold none.
std::string Quoted(std::string_view text, char quote, bool backslash_escapes) {
  // Parentheses, not braces: this is one copy of the quote character, where braces would make a
  // list of two characters.
  std::string out(1, quote);
  // Room for the text and its two quotes; doubled characters may still make the string grow.
  out.reserve(text.size() + 2);
  for (char c : text) {
    if (c == '\0') {
      // The quote test keeps the escape out of identifiers. With a NUL between a and b, a MySQL
      // literal becomes 'a\0b', while a literal elsewhere and an identifier on any engine just
      // lose the character.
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
  // The engine is set to kOther explicitly because a Dialect left to its default is MySQL, which
  // would turn an unknown text into a known engine. The comparisons below then replace it on a
  // match; the texts differ, so at most one applies.
  Dialect dialect{.engine = Engine::kOther, .name = std::string(text)};
  if (text == "mysql") dialect.engine = Engine::kMySQL;
  if (text == postgres[0] || text == postgres[1]) dialect.engine = Engine::kPostgreSQL;
  if (text == "sqlite") dialect.engine = Engine::kSQLite;
  return dialect;
}

// Serves MySQL and MariaDB alike. The initializers must keep the order in which EngineRules
// declares its fields. Both key type lists are positional: int, big int, ULID, UUID, string,
// other. The integer entries of key_types are UNSIGNED to agree with unsigned_integers, since
// InnoDB accepts an integer foreign key only when its size and sign match the referenced column;
// go_key_types are signed, so the two lists cannot be swapped. CHAR(26) and CHAR(36) are the text
// lengths of a ULID and of a UUID with its hyphens.
constexpr EngineRules kMySQLRules{
    .identifier_quote = '`',
    .backslash_escapes = true,
    .boolean_words = false,
    .current_time = "CURRENT_TIMESTAMP",
    .numbered_placeholders = false,
    .empty_insert = " () VALUES ()",
    .hash_comments = true,
    .dash_comments_need_blank = true,
    .nested_comments = false,
    .open_comment_ends_text = false,
    .executable_comments = true,
    .escape_strings = false,
    .backslash_names = true,
    .backtick_names = true,
    .bracket_names = false,
    .dollar_quotes = false,
    .types = TypeSpelling::kMySQL,
    .key_types = {"INT UNSIGNED", "BIGINT UNSIGNED", "CHAR(26)", "CHAR(36)", "VARCHAR(255)", "BIGINT"},
    .serial_key = SerialKey::kAutoIncrement,
    .unsigned_integers = true,
    .accepts_unsigned = true,
    .inline_enums = true,
    .native_type_attributes = true,
    .inline_comments = true,
    .table_options = " ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_unicode_ci",
    .inline_indexes = true,
    .fulltext_indexes = true,
    .table_scoped_indexes = true,
    .alters_foreign_keys = true,
    .drop_key = "FOREIGN KEY",
    .drops_constraint_if_exists = false,
    .table_named_constraints = false,
    .point_columns = true,
    .indexes_whole_texts = false,
    .gin_gist_indexes = false,
    .fulltext_spatial_index_types = true,
    .transactional_ddl = false,
    .column_change = ColumnChange::kModify,
    .drops_keys_before_columns = true,
    .tracks_column_indexes = true,
    .index_rename = IndexRename::kAlterTable,
    .key_rename = KeyRename::kDropAndAdd,
    .go_migrations = GoMigrations::kStatements,
    .go_key_types = {"BIGINT", "BIGINT", "CHAR(26)", "CHAR(36)", "VARCHAR(64)", "BIGINT"},
    .explicit_null = true,
    .on_update_current_time = true,
    .current_time_default = "CURRENT_TIMESTAMP",
    .default_keywords = true,
    .use_current_any_type = false,
    .indexes_by_name = true,
    .translation_defaults = true,
};

// The serial key has a type of its own, but key_types says INTEGER and BIGINT: SERIAL is an
// integer column with a sequence attached, and a referencing column must hold the number without
// drawing new ones. A UUID key is native UUID in an SQL entry's files and CHAR(36) in a Go
// target's, so code must ask the list that belongs to its own output.
constexpr EngineRules kPostgreSQLRules{
    .identifier_quote = '"',
    .backslash_escapes = false,
    .boolean_words = true,
    .current_time = "CURRENT_TIMESTAMP",
    .numbered_placeholders = true,
    .empty_insert = " DEFAULT VALUES",
    .hash_comments = false,
    .dash_comments_need_blank = false,
    .nested_comments = true,
    .open_comment_ends_text = false,
    .executable_comments = false,
    .escape_strings = true,
    .backslash_names = false,
    .backtick_names = false,
    .bracket_names = false,
    .dollar_quotes = true,
    .types = TypeSpelling::kPostgreSQL,
    .key_types = {"INTEGER", "BIGINT", "CHAR(26)", "UUID", "VARCHAR(255)", "BIGINT"},
    .serial_key = SerialKey::kSerialType,
    .unsigned_integers = false,
    .accepts_unsigned = false,
    .inline_enums = false,
    .native_type_attributes = true,
    .inline_comments = false,
    .table_options = "",
    .inline_indexes = false,
    .fulltext_indexes = false,
    .table_scoped_indexes = false,
    .alters_foreign_keys = true,
    .drop_key = "CONSTRAINT",
    .drops_constraint_if_exists = true,
    .table_named_constraints = true,
    .point_columns = true,
    .indexes_whole_texts = true,
    .gin_gist_indexes = true,
    .fulltext_spatial_index_types = true,
    .transactional_ddl = true,
    .column_change = ColumnChange::kAlterEach,
    .drops_keys_before_columns = false,
    .tracks_column_indexes = true,
    .index_rename = IndexRename::kAlterIndex,
    .key_rename = KeyRename::kRenameConstraint,
    .go_migrations = GoMigrations::kStatements,
    .go_key_types = {"BIGINT", "BIGINT", "CHAR(26)", "CHAR(36)", "VARCHAR(64)", "BIGINT"},
    .explicit_null = true,
    .on_update_current_time = false,
    .current_time_default = "CURRENT_TIMESTAMP",
    .default_keywords = true,
    .use_current_any_type = false,
    .indexes_by_name = true,
    .translation_defaults = true,
};

// SQLite alters little in place: a column is changed, and a key column
// added, by rebuilding the table; keys live and die with their table.
constexpr EngineRules kSQLiteRules{
    .identifier_quote = '"',
    .backslash_escapes = false,
    .boolean_words = false,
    .current_time = "datetime('now')",
    .numbered_placeholders = false,
    .empty_insert = " DEFAULT VALUES",
    .hash_comments = false,
    .dash_comments_need_blank = false,
    .nested_comments = false,
    .open_comment_ends_text = true,
    .executable_comments = false,
    .escape_strings = false,
    .backslash_names = false,
    .backtick_names = true,
    .bracket_names = true,
    .dollar_quotes = false,
    .types = TypeSpelling::kSQLite,
    .key_types = {"INTEGER", "INTEGER", "TEXT", "TEXT", "TEXT", "TEXT"},
    .serial_key = SerialKey::kRowId,
    .unsigned_integers = false,
    .accepts_unsigned = true,
    .inline_enums = false,
    .native_type_attributes = false,
    .inline_comments = false,
    .table_options = "",
    .inline_indexes = false,
    .fulltext_indexes = false,
    .table_scoped_indexes = false,
    .alters_foreign_keys = false,
    .drop_key = "CONSTRAINT",
    .drops_constraint_if_exists = false,
    .table_named_constraints = false,
    .point_columns = false,
    .indexes_whole_texts = true,
    .gin_gist_indexes = false,
    .fulltext_spatial_index_types = false,
    .transactional_ddl = true,
    .column_change = ColumnChange::kRebuild,
    .drops_keys_before_columns = false,
    .tracks_column_indexes = false,
    .index_rename = IndexRename::kRecreate,
    .key_rename = KeyRename::kNone,
    .go_migrations = GoMigrations::kTableFiles,
    .go_key_types = {"INTEGER", "INTEGER", "TEXT", "TEXT", "TEXT", "INTEGER"},
    .explicit_null = false,
    .on_update_current_time = false,
    .current_time_default = "(datetime('now'))",
    .default_keywords = false,
    .use_current_any_type = true,
    .indexes_by_name = false,
    .translation_defaults = false,
};

// An engine no reader knows: MySQL's types with standard syntax and none
// of an engine's own clauses. A Go target writes no migrations for it.
constexpr EngineRules kOtherRules{
    .identifier_quote = '"',
    .backslash_escapes = false,
    .boolean_words = false,
    .current_time = "datetime('now')",
    .numbered_placeholders = false,
    .empty_insert = " DEFAULT VALUES",
    .hash_comments = false,
    .dash_comments_need_blank = false,
    .nested_comments = false,
    .open_comment_ends_text = false,
    .executable_comments = false,
    .escape_strings = false,
    .backslash_names = false,
    .backtick_names = true,
    .bracket_names = false,
    .dollar_quotes = false,
    .types = TypeSpelling::kMySQL,
    .key_types = {"BIGINT", "BIGINT", "BIGINT", "BIGINT", "BIGINT", "BIGINT"},
    .serial_key = SerialKey::kUnmarked,
    .unsigned_integers = false,
    .accepts_unsigned = true,
    .inline_enums = false,
    .native_type_attributes = false,
    .inline_comments = false,
    .table_options = "",
    .inline_indexes = false,
    .fulltext_indexes = false,
    .table_scoped_indexes = false,
    .alters_foreign_keys = true,
    .drop_key = "CONSTRAINT",
    .drops_constraint_if_exists = false,
    .table_named_constraints = false,
    .point_columns = true,
    .indexes_whole_texts = true,
    .gin_gist_indexes = false,
    .fulltext_spatial_index_types = true,
    .transactional_ddl = true,
    .column_change = ColumnChange::kModify,
    .drops_keys_before_columns = false,
    .tracks_column_indexes = false,
    .index_rename = IndexRename::kAlterTable,
    .key_rename = KeyRename::kDropAndAdd,
    .go_migrations = GoMigrations::kNone,
    .go_key_types = {"BIGINT", "BIGINT", "CHAR(26)", "CHAR(36)", "VARCHAR(64)", "BIGINT"},
    .explicit_null = true,
    .on_update_current_time = false,
    .current_time_default = "CURRENT_TIMESTAMP",
    .default_keywords = true,
    .use_current_any_type = false,
    .indexes_by_name = true,
    .translation_defaults = true,
};

}  // namespace

// Works for both lists of a description, and the answers can differ: for an int id on PostgreSQL,
// key_types gives "INTEGER" and go_key_types gives "BIGINT". kOther leaves the switch and takes
// other_key, as would a value outside the enumerators, so the result is never missing.
std::string_view KeyTypes::Of(schema::IdType id_type) const {
  switch (id_type) {
    case schema::IdType::kInt:
      return int_key;
    case schema::IdType::kBigInt:
      return big_int_key;
    case schema::IdType::kUlid:
      return ulid_key;
    case schema::IdType::kUuid:
      return uuid_key;
    case schema::IdType::kString:
      return string_key;
    case schema::IdType::kOther:
      break;
  }
  return other_key;
}

// The reference is to a constant with static storage, so a caller may keep it. MariaDB has no
// description of its own: a field changed for MySQL changes for MariaDB as well.
const EngineRules& RulesOf(Engine engine) {
  switch (engine) {
    case Engine::kMySQL:
    case Engine::kMariaDB:
      return kMySQLRules;
    case Engine::kPostgreSQL:
      return kPostgreSQLRules;
    case Engine::kSQLite:
      return kSQLiteRules;
    case Engine::kOther:
      return kOtherRules;
  }
  // Reached only by a value that is no enumerator; it gets the engine-neutral description instead
  // of running off the end of the function.
  return kOtherRules;
}

// The text is neither trimmed nor lowered, so " MySQL " is not MySQL here, although
// GoTargetDialect takes it. comment_statements looks at the text rather than the engine:
// "postgresql" and "pgsql" give the same engine, but only the first sets the flag.
Dialect SqlEntryDialect(std::string_view text) {
  // Replaced before anything is read from it, so the name also says "mysql" and a line that shows
  // the dialect is not blank.
  if (text.empty()) text = "mysql";
  return Dialect{.engine = schema::EngineOfDriver(text),
                 .comment_statements = text == "postgresql",
                 .name = std::string(text)};
}

// Only the comparison uses the trimmed, lowered copy; the name keeps the text as written, blanks
// and case included.
Dialect GoTargetDialect(std::string_view text) {
  const std::string value = ToLower(TrimSpace(text));
  Dialect dialect{.engine = schema::EngineOfDriver(value), .name = std::string(text)};
  // The driver reading does not know this name and gives kOther, so the engine is corrected
  // afterwards; this and the next line must stay below the initialization.
  if (value == "mariadb") dialect.engine = Engine::kMariaDB;
  // A text of blanks alone is empty after trimming and so means SQLite too, whereas an empty SQL
  // entry means MySQL.
  if (value.empty() || value == "sqlite3") dialect.engine = Engine::kSQLite;
  return dialect;
}

// Does not go through EngineOfDriver, which would also accept "pgsql". An empty text matches
// nothing and stays kOther: this key has no default engine.
Dialect PrismaProviderDialect(std::string_view text) { return ExactDialect(text, {"postgresql", "postgres"}); }

// Nothing is defaulted or normalized, so an empty driver stays kOther.
Dialect ConnectionDialect(std::string_view driver) {
  return Dialect{.engine = schema::EngineOfDriver(driver), .name = std::string(driver)};
}

// Backslash doubling is off even for MySQL, because a backslash between backticks is an ordinary
// character; doubling it would name a different column.
std::string QuoteIdentifier(std::string_view name, const Dialect& dialect) {
  return Quoted(name, dialect.rules().identifier_quote, false);
}

// The quote is a single quote for every engine; only the treatment of backslashes and NULs depends
// on the dialect.
std::string QuoteLiteral(std::string_view text, const Dialect& dialect) {
  return Quoted(text, '\'', dialect.rules().backslash_escapes);
}

// For use inside a query. A column default takes current_time_default instead, since SQLite wants
// an expression after DEFAULT in parentheses: (datetime('now')).
std::string_view CurrentTime(const Dialect& dialect) { return dialect.rules().current_time; }

// In the format string the dollar sign is literal and the braces take the number, so 2 gives "$2".
// A "?" drops the number: there the parameters must be bound in the order in which they appear in
// the statement.
std::string Placeholder(const Dialect& dialect, int number) {
  return dialect.rules().numbered_placeholders ? fmt::format("${}", number) : "?";
}

// The row is a local copy, but its views point at literals, so returning one is sound. A kBoolean
// gives "TINYINT(1)", "BOOLEAN" or "INTEGER" by spelling; kOther's description asks for the MySQL
// column.
std::string_view SqlFileType(PropertyType property_type, const Dialect& dialect) {
  const TypeRow row = TypeRowOf(property_type);
  switch (dialect.rules().types) {
    case TypeSpelling::kMySQL:
      return row.mysql;
    case TypeSpelling::kPostgreSQL:
      return row.postgres;
    case TypeSpelling::kSQLite:
      return row.sqlite;
  }
  return row.mysql;
}

std::string_view GoServerType(PropertyType property_type) { return TypeRowOf(property_type).go_server; }

// Unlike GoServerType this never returns "", so a caller cannot learn from it that a type is
// unmapped: kPoint gives "TEXT" here and "" there.
std::string_view GoSqliteType(PropertyType property_type) {
  const std::string_view type = TypeRowOf(property_type).go_sqlite;
  return type.empty() ? "TEXT" : type;
}

// Compares case-sensitive prefixes, so the type must be in upper case, and what follows a matched
// prefix is dropped except for DECIMAL: "DATETIME(6)" becomes plain "TIMESTAMP". Types without a
// rule pass through unchanged, such as "VARCHAR(64)".
std::string PostgresColumnType(std::string_view type) {
  // Must come before the shorter prefix on the next line, which would otherwise make every boolean
  // a SMALLINT.
  if (type.starts_with("TINYINT(1)")) return "BOOLEAN";
  if (type.starts_with("TINYINT")) return "SMALLINT";
  if (type.starts_with("MEDIUMTEXT") || type.starts_with("LONGTEXT")) return "TEXT";
  if (type.starts_with("DATETIME")) return "TIMESTAMP";
  if (type.starts_with("JSON")) return "JSONB";
  // The longer BLOB names are listed because the test looks only at the start of the text:
  // "LONGBLOB" does not begin with "BLOB". The length goes, as BYTEA takes none, so
  // "VARBINARY(255)" becomes "BYTEA".
  for (std::string_view binary : {"VARBINARY", "BLOB", "MEDIUMBLOB", "LONGBLOB"}) {
    if (type.starts_with(binary)) return "BYTEA";
  }
  // 7 is the length of "DECIMAL"; the rest carries precision and scale over, so "DECIMAL(20,4)"
  // becomes "NUMERIC(20,4)" and a bare "DECIMAL" becomes "NUMERIC".
  if (type.starts_with("DECIMAL")) return "NUMERIC" + std::string(type.substr(7));
  return std::string(type);
}

}  // namespace plivex::dialect
