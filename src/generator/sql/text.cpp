/*
 * Turns the table model into SQL text for one dialect: columns, keys, indexes, comments, single
 * ALTER statements and whole migration files. The small formatters return fragments;
 * FormatCreateTable joins them into one statement, and GenerateCreateTableSql stacks that
 * statement, the indexes and the column comments into a file whose down step is a comment line.
 * What differs between engines is read from the dialect's rules and flags, not from its name.
 * Names go through QuoteIdentifier, text values through QuoteLiteral and comment lines through
 * SqlComment, so that a stray quote or line break stays inside its token.
 */
#include "generator/sql/text.h"

#include <algorithm>

#include <fmt/format.h>

#include "base/format.h"
#include "dialect/dialect.h"
#include "generator/tables/emitter.h"

namespace plivex::generator::sql {
namespace {

// Each name is quoted before the join, so a comma inside a name stays within its quotes.
std::string QuotedList(const std::vector<std::string>& names, const dialect::Dialect& dialect) {
  std::vector<std::string> quoted;
  quoted.reserve(names.size());
  for (const std::string& name : names) quoted.push_back(QuoteIdentifier(name, dialect));
  return fmt::format("{}", fmt::join(quoted, ", "));
}

}  // namespace

// The empty text means "no literal", and DefaultClause drops its whole clause on it. A new value
// type needs a case here, or its default silently vanishes from the column.
std::string ValueLiteral(const yaml::Value& value, const dialect::Dialect& dialect) {
  switch (value.type()) {
    case yaml::Value::Type::kString:
      return QuoteLiteral(value.as_string(), dialect);
    case yaml::Value::Type::kBool:
      // PostgreSQL refuses 1 and 0 for a BOOLEAN column, whichever spelling
      // names the dialect.
      if (dialect.rules().boolean_words) return value.as_bool() ? "TRUE" : "FALSE";
      return value.as_bool() ? "1" : "0";
    case yaml::Value::Type::kInt:
      return FormatInt(value.as_int());
    case yaml::Value::Type::kUint:
      return FormatUint(value.as_uint());
    case yaml::Value::Type::kDouble:
      // The number may come out in exponent form: 1000000.0 is written as 1e+06.
      return FormatFloat(value.as_double());
    default:
      return "";
  }
}

namespace {

// The DEFAULT clause of a value decoded from YAML; "" for a value that has
// no SQL literal (lists, maps, null).
std::string DefaultClause(const yaml::Value& value, const dialect::Dialect& dialect) {
  std::string literal = ValueLiteral(value, dialect);
  return literal.empty() ? literal : "DEFAULT " + literal;
}

// NO ACTION is every engine's default: the clause is left out.
std::string Action(std::string_view keyword, std::optional<schema::ReferentialAction> action) {
  // Any other action comes back with a leading space, so FormatForeignKey can put the two results
  // side by side without separators of its own.
  if (!action || *action == schema::ReferentialAction::kNoAction) return "";
  return fmt::format(" {} {}", keyword, schema::ReferentialActionName(*action));
}

// A column flagged this way already carries PRIMARY KEY in its own line. FormatCreateTable must
// then leave out the table-level key, as a table takes one primary key.
bool HasInlineKey(const SqlTable& table) {
  return std::ranges::any_of(table.columns, &SqlColumn::primary_key);
}

}  // namespace

// Each control character becomes one space, so the text keeps its length: a CR LF pair leaves two
// spaces.
std::string SqlComment(std::string_view line) {
  std::string out(line);
  for (char& c : out) {
    // Without the cast, a signed char would make the bytes of UTF-8 letters negative, and they
    // would be blanked too.
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) c = ' ';
  }
  return out;
}

// The parts are joined by spaces in the order they are pushed, so the order of the blocks below is
// the order in the SQL. MySQL's AUTO_INCREMENT comes before PRIMARY KEY, SQLite's AUTOINCREMENT
// after it.
std::string FormatColumn(const dialect::Dialect& dialect, const SqlColumn& column) {
  const dialect::EngineRules& rules = dialect.rules();
  std::vector<std::string> parts = {QuoteIdentifier(column.name, dialect)};
  std::string type = column.type;
  // The value list replaces the type given by the column. Dialects without inline enums keep that
  // type, such as VARCHAR(50), and the values leave no trace in the line.
  if (rules.inline_enums && !column.enum_values.empty()) {
    std::vector<std::string> values;
    for (const std::string& value : column.enum_values) values.push_back(QuoteLiteral(value, dialect));
    type = fmt::format("ENUM({})", fmt::join(values, ", "));
  }
  // The type may carry the word already, as "BIGINT UNSIGNED" does, and a second one would not
  // parse.
  if (rules.unsigned_integers && column.is_unsigned && type.find("UNSIGNED") == std::string::npos) type += " UNSIGNED";
  parts.push_back(std::move(type));
  // PRIMARY KEY implies NOT NULL, but where keys are row ids (SQLite) only
  // for the INTEGER key that stands for the row id: any other key there
  // would take NULLs.
  const bool row_id = rules.serial_key == dialect::SerialKey::kRowId;
  if (column.nullable) {
    parts.emplace_back("NULL");
  } else if (!column.primary_key || (row_id && !column.auto_increment)) {
    parts.emplace_back("NOT NULL");
  }
  if (column.auto_increment && rules.serial_key == dialect::SerialKey::kAutoIncrement) {
    parts.emplace_back("AUTO_INCREMENT");
  }
  if (column.primary_key) {
    parts.emplace_back("PRIMARY KEY");
    // SQLite accepts this word only directly after PRIMARY KEY.
    if (row_id && column.auto_increment) parts.emplace_back("AUTOINCREMENT");
  }
  if (std::string clause = DefaultClause(column.default_value, dialect); !clause.empty()) {
    parts.push_back(std::move(clause));
  }
  // Other dialects leave the comment out here; FormatColumnComments writes it where the dialect
  // has comment statements.
  if (rules.inline_comments && !column.comment.empty()) {
    parts.push_back("COMMENT " + QuoteLiteral(column.comment, dialect));
  }
  return fmt::format("{}", fmt::join(parts, " "));
}

// An unnamed key is called after its column, fk_author_id for author_id. FormatDropForeignKey has
// no such fallback, so its caller must pass the name the key was made with.
std::string FormatForeignKey(const dialect::Dialect& dialect, const SqlForeignKey& key) {
  const std::string name = key.name.empty() ? "fk_" + key.column : key.name;
  return fmt::format("CONSTRAINT {} FOREIGN KEY ({}) REFERENCES {} ({}){}{}", QuoteIdentifier(name, dialect),
                     QuoteIdentifier(key.column, dialect), QuoteIdentifier(key.ref_table, dialect),
                     QuoteIdentifier(key.ref_column, dialect), Action("ON DELETE", key.on_delete),
                     Action("ON UPDATE", key.on_update));
}

// Reuses the clause FormatCreateTable writes inline, so a key reads the same whichever way it is
// made.
std::string FormatAddForeignKey(std::string_view table, const dialect::Dialect& dialect, const SqlForeignKey& key) {
  return fmt::format("ALTER TABLE {} ADD {};", QuoteIdentifier(table, dialect), FormatForeignKey(dialect, key));
}

// The words after DROP come from the dialect, since engines name the thing to drop differently.
std::string FormatDropForeignKey(std::string_view table, const dialect::Dialect& dialect, std::string_view key_name) {
  return fmt::format("ALTER TABLE {} DROP {} {};", QuoteIdentifier(table, dialect),
                     dialect.rules().drop_key, QuoteIdentifier(key_name, dialect));
}

// An unnamed index is called after the table and its columns: posts with title and author_id gives
// idx_posts_title_author_id.
std::string FormatIndex(std::string_view table, const SqlIndex& index, const dialect::Dialect& dialect) {
  const std::string name =
      index.name.empty() ? fmt::format("idx_{}_{}", table, fmt::join(index.columns, "_")) : index.name;
  std::string_view kind = index.unique ? "UNIQUE INDEX" : "INDEX";
  // Fulltext wins over unique where the engine has such indexes; elsewhere the index falls back to
  // the unique or plain kind chosen above.
  if (index.fulltext && dialect.rules().fulltext_indexes) kind = "FULLTEXT INDEX";
  return fmt::format("CREATE {} {} ON {} ({});", kind, QuoteIdentifier(name, dialect),
                     QuoteIdentifier(table, dialect), QuotedList(index.columns, dialect));
}

std::vector<std::string> FormatIndexes(const SqlTable& table, const dialect::Dialect& dialect) {
  std::vector<std::string> statements;
  statements.reserve(table.indexes.size());
  for (const SqlIndex& index : table.indexes) statements.push_back(FormatIndex(table.name, index, dialect));
  return statements;
}

std::string FormatCreateTable(const SqlTable& table, const dialect::Dialect& dialect, bool if_not_exists) {
  std::vector<std::string> lines;
  for (const SqlColumn& column : table.columns) lines.push_back("  " + FormatColumn(dialect, column));
  // This line serves keys that no column carries inline, such as a key of several columns.
  if (!table.primary_key.empty() && !HasInlineKey(table)) {
    lines.push_back(fmt::format("  PRIMARY KEY ({})", QuotedList(table.primary_key, dialect)));
  }
  for (const SqlForeignKey& key : table.foreign_keys) {
    // Such a key may refer to a table that does not exist yet, so where the dialect defers it, it
    // has to be added later by FormatAddForeignKey. SQLite keeps it inline, having no ALTER TABLE
    // that adds a foreign key.
    if (key.closes_cycle && DefersCycleKeys(dialect)) continue;
    lines.push_back("  " + FormatForeignKey(dialect, key));
  }
  std::string statement = fmt::format("CREATE TABLE {}{} (\n{}\n)", if_not_exists ? "IF NOT EXISTS " : "",
                                      QuoteIdentifier(table.name, dialect), fmt::join(lines, ",\n"));
  // Appended directly to the closing parenthesis, so the rule's text must bring its own leading
  // space.
  statement += dialect.rules().table_options;
  statement += ";";
  // With a table comment the returned text holds two statements, not one.
  if (dialect.comment_statements && !table.comment.empty()) {
    statement += fmt::format("\n\nCOMMENT ON TABLE {} IS {};", QuoteIdentifier(table.name, dialect),
                             QuoteLiteral(table.comment, dialect));
  }
  return statement;
}

std::vector<std::string> FormatColumnComments(const SqlTable& table, const dialect::Dialect& dialect) {
  std::vector<std::string> statements;
  if (!dialect.comment_statements) return statements;
  for (const SqlColumn& column : table.columns) {
    if (column.comment.empty()) continue;
    statements.push_back(fmt::format("COMMENT ON COLUMN {}.{} IS {};", QuoteIdentifier(table.name, dialect),
                                     QuoteIdentifier(column.name, dialect), QuoteLiteral(column.comment, dialect)));
  }
  return statements;
}

// The flag for comment statements also decides on CASCADE, so changing it for a dialect changes
// both. In PostgreSQL, CASCADE lets the drop succeed while foreign keys of other tables still
// refer to this one.
std::string FormatDropTable(std::string_view table, const dialect::Dialect& dialect) {
  return fmt::format("DROP TABLE IF EXISTS {}{};", QuoteIdentifier(table, dialect),
                     dialect.comment_statements ? " CASCADE" : "");
}

// The up lines are written as they are. The header and the down lines are flattened by SqlComment
// but get no comment mark here, so callers pass them with their own leading "-- ". The file ends
// without a line break.
std::string MigrationFileText(std::string_view header, const std::vector<std::string>& up,
                              const std::vector<std::string>& down) {
  tables::Emitter out;
  out.Print("@{header}\n@{generated}\n\n", {{"header", SqlComment(header)}, {"generated", kGeneratedBy}});
  for (const std::string& line : up) out.Print("@{line}\n", {{"line", line}});
  out.Print("\n-- Down migration");
  for (const std::string& line : down) out.Print("\n@{line}", {{"line", SqlComment(line)}});
  return out.Take();
}

std::string GenerateCreateTableSql(const SqlTable& table, const dialect::Dialect& dialect) {
  tables::Emitter out;
  out.Print("-- Migration: Create @{table} table\n@{generated}\n\n@{create}\n\n",
            {{"table", SqlComment(table.name)},
             {"generated", kGeneratedBy},
             {"create", FormatCreateTable(table, dialect, true)}});
  // Heading and closing blank line depend on the same test, so a table without indexes leaves no
  // empty section.
  out.PrintIf(!table.indexes.empty(), "-- Indexes\n");
  for (const std::string& index : FormatIndexes(table, dialect)) out.Print("@{index}\n", {{"index", index}});
  out.PrintIf(!table.indexes.empty(), "\n");
  const std::vector<std::string> comments = FormatColumnComments(table, dialect);
  out.PrintIf(!comments.empty(), "-- Column comments\n");
  for (const std::string& comment : comments) out.Print("@{comment}\n", {{"comment", comment}});
  out.PrintIf(!comments.empty(), "\n");
  // The mark is put in front before SqlComment runs over the whole statement, so a line break in
  // the table name cannot split the down line.
  out.Print("-- Down migration\n@{drop}", {{"drop", SqlComment("-- " + FormatDropTable(table.name, dialect))}});
  return out.Take();
}

}  // namespace plivex::generator::sql
