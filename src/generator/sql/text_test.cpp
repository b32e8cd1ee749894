/*
 * Pins the exact text the SQL formatters give for each dialect. The quoting and column tests run
 * tables of cases, each with its input, a dialect and the expected text; the others compare whole
 * statements or files, or look for a clause that must be there or missing. Dialects are made from
 * their text names through the helper in test_support.h, so the spellings that name PostgreSQL are
 * exercised too. A change of spacing or of the order of attributes fails here even where the SQL
 * would mean the same.
 */
#include "generator/sql/text.h"

#include <gtest/gtest.h>

#include <string>

#include "generator/sql/test_support.h"

namespace plivex::generator::sql {
namespace {

using test::Dialect;

// The same text is checked as a name and as a value, since the two follow different rules: a name
// doubles its own quote character, a value doubles the single quote.
TEST(SqlQuoting, NamesAndValuesStayOneTokenInEveryDialect) {
  struct Case {
    std::string_view text;
    std::string_view dialect;
    std::string identifier;
    std::string value;
  };
  // MySQL reads a backslash in a string as an escape, so it is doubled there and left alone under
  // PostgreSQL. The texts with a NUL give their length of 3, because a plain literal would end at
  // the NUL. Names lose that character; a MySQL value keeps it as an escape.
  const Case cases[] = {
      {"users", "mysql", "`users`", "'users'"},
      {"users", "postgresql", "\"users\"", "'users'"},
      {"users", "oracle", "\"users\"", "'users'"},
      {"we`ird", "mysql", "`we``ird`", "'we`ird'"},
      {"we\"ird", "sqlite", "\"we\"\"ird\"", "'we\"ird'"},
      {"it's", "sqlite", "\"it's\"", "'it''s'"},
      {"a\\b'", "mysql", "`a\\b'`", "'a\\\\b'''"},
      {"a\\b", "postgresql", "\"a\\b\"", "'a\\b'"},
      {std::string_view("a\0b", 3), "mysql", "`ab`", "'a\\0b'"},
      {std::string_view("a\0b", 3), "postgresql", "\"ab\"", "'ab'"},
  };
  for (const Case& c : cases) {
    // Names the failing case, as the expectations share one line for all of them.
    SCOPED_TRACE(std::string(c.text) + " / " + std::string(c.dialect));
    EXPECT_EQ(QuoteIdentifier(c.text, Dialect(c.dialect)), c.identifier);
    EXPECT_EQ(QuoteLiteral(c.text, Dialect(c.dialect)), c.value);
  }
}

// A name that reaches a comment line cannot end it: the rest of the name
// would otherwise run as a statement.
TEST(SqlComment, NamesCannotEndTheCommentLine) {
  // The line break in the name would start a second, live line if it reached the file's heading or
  // its down line unchanged.
  SqlTable table{.name = "widgets\nDROP TABLE users; --", .columns = {{.name = "id", .type = "INT"}}};
  const std::string text = GenerateCreateTableSql(table, Dialect("postgresql"));
  EXPECT_TRUE(text.starts_with("-- Migration: Create widgets DROP TABLE users; -- table\n")) << text;
  // The name inside the quotes is flattened as well, because the whole drop line goes through
  // SqlComment.
  EXPECT_TRUE(text.ends_with("\n-- DROP TABLE IF EXISTS \"widgets DROP TABLE users; --\" CASCADE;")) << text;
  // CR and LF become a space each, hence the two spaces after "a"; the tab becomes one.
  EXPECT_EQ(SqlComment("-- a\r\nb\tc"), "-- a  b c");
}

// Each case differs from a plain column in the few fields it sets, so a failure points at one
// attribute.
TEST(SqlColumnText, AttributesInTheirOrderPerDialect) {
  struct Case {
    std::string_view name;
    std::string_view dialect;
    SqlColumn column;
    std::string want;
  };
  // The type holds UNSIGNED already and is_unsigned stays unset, so nothing is added to it.
  const SqlColumn id_mysql{.name = "id", .type = "BIGINT UNSIGNED", .primary_key = true, .auto_increment = true};
  const SqlColumn id_sqlite{.name = "id", .type = "INTEGER", .primary_key = true, .auto_increment = true};
  // Shared by several dialects: the default has to read TRUE for each PostgreSQL spelling and 1
  // under MySQL and SQLite.
  const SqlColumn flag{.name = "active", .type = "BOOLEAN", .default_value = true};
  // The oracle case sets is_unsigned and auto_increment, yet neither may show in its text. The two
  // text keys show the NOT NULL rule: SQLite needs it written out, MySQL takes it from PRIMARY
  // KEY. A list has no literal, so its DEFAULT clause is missing altogether.
  const Case cases[] = {
      {"mysql id", "mysql", id_mysql, "`id` BIGINT UNSIGNED AUTO_INCREMENT PRIMARY KEY"},
      {"sqlite id", "sqlite", id_sqlite, "\"id\" INTEGER PRIMARY KEY AUTOINCREMENT"},
      {"postgres id", "postgresql", {.name = "id", .type = "BIGSERIAL", .primary_key = true},
       "\"id\" BIGSERIAL PRIMARY KEY"},
      {"other dialect keeps no mysql syntax", "oracle",
       {.name = "id", .type = "BIGINT", .primary_key = true, .is_unsigned = true, .auto_increment = true},
       "\"id\" BIGINT PRIMARY KEY"},
      {"nullable", "mysql", {.name = "a", .type = "TEXT", .nullable = true}, "`a` TEXT NULL"},
      {"not null", "mysql", {.name = "a", .type = "TEXT"}, "`a` TEXT NOT NULL"},
      // The table's unique index is the column's one key.
      {"unique", "sqlite", {.name = "a", .type = "TEXT", .unique = true}, "\"a\" TEXT NOT NULL"},
      {"unique mysql", "mysql", {.name = "a", .type = "TEXT", .unique = true}, "`a` TEXT NOT NULL"},
      // SQLite's PRIMARY KEY takes NULLs but on the row id's INTEGER key.
      {"sqlite text key", "sqlite", {.name = "id", .type = "TEXT", .primary_key = true},
       "\"id\" TEXT NOT NULL PRIMARY KEY"},
      {"mysql text key", "mysql", {.name = "id", .type = "CHAR(26)", .primary_key = true},
       "`id` CHAR(26) PRIMARY KEY"},
      {"boolean postgresql", "postgresql", flag, "\"active\" BOOLEAN NOT NULL DEFAULT TRUE"},
      {"boolean pgsql", "pgsql", flag, "\"active\" BOOLEAN NOT NULL DEFAULT TRUE"},
      {"boolean postgres", "postgres", {.name = "b", .type = "BOOLEAN", .default_value = false},
       "\"b\" BOOLEAN NOT NULL DEFAULT FALSE"},
      {"boolean mysql", "mysql", flag, "`active` BOOLEAN NOT NULL DEFAULT 1"},
      {"boolean sqlite", "sqlite", flag, "\"active\" BOOLEAN NOT NULL DEFAULT 1"},
      {"text default quoted", "sqlite", {.name = "a", .type = "TEXT", .default_value = "it's"},
       "\"a\" TEXT NOT NULL DEFAULT 'it''s'"},
      {"integer default", "mysql", {.name = "n", .type = "INT", .default_value = 42}, "`n` INT NOT NULL DEFAULT 42"},
      {"float default", "mysql", {.name = "n", .type = "DOUBLE", .default_value = 1000000.0},
       "`n` DOUBLE NOT NULL DEFAULT 1e+06"},
      {"list default is left out", "mysql", {.name = "n", .type = "JSON", .default_value = yaml::Value::List{1}},
       "`n` JSON NOT NULL"},
      {"mysql enum", "mysql", {.name = "s", .type = "ENUM", .enum_values = {"open", "it's"}},
       "`s` ENUM('open', 'it''s') NOT NULL"},
      {"enum elsewhere", "postgresql", {.name = "s", .type = "VARCHAR(50)", .enum_values = {"open"}},
       "\"s\" VARCHAR(50) NOT NULL"},
      {"unsigned once", "mysql", {.name = "k", .type = "BIGINT UNSIGNED", .is_unsigned = true},
       "`k` BIGINT UNSIGNED NOT NULL"},
      {"unsigned added", "mysql", {.name = "k", .type = "INT", .is_unsigned = true}, "`k` INT UNSIGNED NOT NULL"},
      {"mysql comment inline", "mysql", {.name = "a", .type = "TEXT", .comment = "Name's"},
       "`a` TEXT NOT NULL COMMENT 'Name''s'"},
      {"comment not inline elsewhere", "postgresql", {.name = "a", .type = "TEXT", .comment = "Name"},
       "\"a\" TEXT NOT NULL"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(FormatColumn(Dialect(c.dialect), c.column), c.want);
  }
}

// Covers the order of a full file: heading, table, table comment, indexes, column comments, down
// line.
TEST(SqlCreateText, CreateFileWithIndexesCommentsAndDownLine) {
  // The update action is kNoAction, so the expected key ends after ON DELETE SET NULL. Of the
  // columns, title alone has a comment and so gets the one COMMENT ON COLUMN.
  SqlTable table{.name = "posts",
                 .columns = {{.name = "id", .type = "BIGSERIAL", .primary_key = true},
                             {.name = "title", .type = "VARCHAR(255)", .unique = true, .comment = "Title"},
                             {.name = "author_id", .type = "BIGINT", .nullable = true}},
                 .foreign_keys = {{.name = "fk_posts_author_id", .column = "author_id", .ref_table = "authors",
                                   .ref_column = "id", .on_delete = schema::ReferentialAction::kSetNull,
                                   .on_update = schema::ReferentialAction::kNoAction}},
                 .indexes = {{.name = "idx_posts_title_unique", .columns = {"title"}, .unique = true}},
                 .primary_key = {"id"},
                 .comment = "Post's"};
  // The expected text has no line break at its end.
  EXPECT_EQ(GenerateCreateTableSql(table, Dialect("postgresql")),
            "-- Migration: Create posts table\n"
            "-- Generated by @kavrel/plivex-sql\n"
            "\n"
            "CREATE TABLE IF NOT EXISTS \"posts\" (\n"
            "  \"id\" BIGSERIAL PRIMARY KEY,\n"
            "  \"title\" VARCHAR(255) NOT NULL,\n"
            "  \"author_id\" BIGINT NULL,\n"
            "  CONSTRAINT \"fk_posts_author_id\" FOREIGN KEY (\"author_id\") REFERENCES \"authors\" (\"id\") "
            "ON DELETE SET NULL\n"
            ");\n"
            "\n"
            "COMMENT ON TABLE \"posts\" IS 'Post''s';\n"
            "\n"
            "-- Indexes\n"
            "CREATE UNIQUE INDEX \"idx_posts_title_unique\" ON \"posts\" (\"title\");\n"
            "\n"
            "-- Column comments\n"
            "COMMENT ON COLUMN \"posts\".\"title\" IS 'Title';\n"
            "\n"
            "-- Down migration\n"
            "-- DROP TABLE IF EXISTS \"posts\" CASCADE;");
}

TEST(SqlCreateText, MysqlTableOptionsAndNoTableComment) {
  // The table has a comment but neither indexes nor column comments. MySQL has no COMMENT ON
  // statement, so "Tag" appears nowhere and both headings are missing.
  SqlTable table{.name = "tags", .columns = {{.name = "name", .type = "TEXT"}}, .comment = "Tag"};
  EXPECT_EQ(GenerateCreateTableSql(table, Dialect("mysql")),
            "-- Migration: Create tags table\n"
            "-- Generated by @kavrel/plivex-sql\n"
            "\n"
            "CREATE TABLE IF NOT EXISTS `tags` (\n"
            "  `name` TEXT NOT NULL\n"
            ") ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_unicode_ci;\n"
            "\n"
            "-- Down migration\n"
            "-- DROP TABLE IF EXISTS `tags`;");
}

TEST(SqlCreateText, KeyOfSeveralColumnsIsATableKey) {
  // Neither column is flagged as primary key, so both keep NOT NULL and the key gets a line of its
  // own.
  SqlTable table{.name = "post_tag",
                 .columns = {{.name = "post_id", .type = "INTEGER"}, {.name = "tag_id", .type = "INTEGER"}},
                 .primary_key = {"post_id", "tag_id"}};
  // With the last argument false, IF NOT EXISTS is left out.
  EXPECT_EQ(FormatCreateTable(table, Dialect("sqlite"), false),
            "CREATE TABLE \"post_tag\" (\n"
            "  \"post_id\" INTEGER NOT NULL,\n"
            "  \"tag_id\" INTEGER NOT NULL,\n"
            "  PRIMARY KEY (\"post_id\", \"tag_id\")\n"
            ");");
}

TEST(SqlCreateText, CycleKeyStaysInlineOnlyUnderSqlite) {
  // The key is marked as closing a cycle, and that mark alone decides whether it is written
  // inline.
  SqlTable table{.name = "a",
                 .columns = {{.name = "b_id", .type = "INTEGER", .nullable = true}},
                 .foreign_keys = {{.name = "fk_a_b_id", .column = "b_id", .ref_table = "b", .ref_column = "id",
                                   .on_delete = schema::ReferentialAction::kCascade,
                                   .on_update = schema::ReferentialAction::kCascade, .closes_cycle = true}}};
  // SQLite cannot add a foreign key later, so the key has to be in the CREATE statement.
  EXPECT_NE(FormatCreateTable(table, Dialect("sqlite"), true).find("FOREIGN KEY"), std::string::npos);
  // MySQL and PostgreSQL take the key in a later ALTER TABLE, once both tables exist.
  EXPECT_EQ(FormatCreateTable(table, Dialect("mysql"), true).find("FOREIGN KEY"), std::string::npos);
  EXPECT_EQ(FormatCreateTable(table, Dialect("postgresql"), true).find("FOREIGN KEY"), std::string::npos);
}

TEST(SqlIndexText, FulltextOnlyUnderMysql) {
  // The index is not unique, so without fulltext support it becomes a plain INDEX.
  SqlIndex index{.name = "idx_posts_body", .columns = {"body"}, .fulltext = true};
  EXPECT_EQ(FormatIndex("posts", index, Dialect("mysql")),
            "CREATE FULLTEXT INDEX `idx_posts_body` ON `posts` (`body`);");
  EXPECT_EQ(FormatIndex("posts", index, Dialect("sqlite")), "CREATE INDEX \"idx_posts_body\" ON \"posts\" (\"body\");");
}

}  // namespace
}  // namespace plivex::generator::sql
