/*
 * Checks the text readers and the spelling functions against tables of literal expectations. The
 * first test sends every text through all four readers, so one row shows where the keys disagree;
 * the other two build a Dialect straight from an Engine and so do not depend on the readers. The
 * checks are EXPECTs under a SCOPED_TRACE, so a failing row is named and the later rows still run.
 */
#include "dialect/dialect.h"

#include <gtest/gtest.h>

namespace plivex::dialect {
namespace {

using schema::Engine;

// Each configuration key is read with its own spellings: an SQL entry's
// text and a Prisma provider exactly, a Go target's `database` leniently,
// a connection's driver as the configuration reads it. The same text can so
// name different engines in different places.
TEST(Dialect, ReadersNameTheEngineOfEachSpelling) {
  // Rows are positional, with one expected engine per reader. The empty text shows why they are
  // separate: MySQL for an SQL entry, SQLite for a Go target, kOther for the other two.
  struct Case {
    std::string_view text;
    Engine sql_entry;
    bool comment_statements;
    Engine go_target;
    Engine prisma;
    Engine connection;
  };
  const Case cases[] = {
      {"mysql", Engine::kMySQL, false, Engine::kMySQL, Engine::kMySQL, Engine::kMySQL},
      {"", Engine::kMySQL, false, Engine::kSQLite, Engine::kOther, Engine::kOther},
      {" MySQL ", Engine::kOther, false, Engine::kMySQL, Engine::kOther, Engine::kOther},
      {"mariadb", Engine::kOther, false, Engine::kMariaDB, Engine::kOther, Engine::kOther},
      {"postgresql", Engine::kPostgreSQL, true, Engine::kPostgreSQL, Engine::kPostgreSQL, Engine::kPostgreSQL},
      {"pgsql", Engine::kPostgreSQL, false, Engine::kPostgreSQL, Engine::kOther, Engine::kPostgreSQL},
      {"postgres", Engine::kPostgreSQL, false, Engine::kPostgreSQL, Engine::kPostgreSQL, Engine::kPostgreSQL},
      {"sqlite", Engine::kSQLite, false, Engine::kSQLite, Engine::kSQLite, Engine::kSQLite},
      {"sqlite3", Engine::kOther, false, Engine::kSQLite, Engine::kOther, Engine::kOther},
      {"oracle", Engine::kOther, false, Engine::kOther, Engine::kOther, Engine::kOther},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const Dialect entry = SqlEntryDialect(c.text);
    EXPECT_EQ(entry.engine, c.sql_entry);
    EXPECT_EQ(entry.comment_statements, c.comment_statements);
    EXPECT_EQ(GoTargetDialect(c.text).engine, c.go_target);
    EXPECT_EQ(PrismaProviderDialect(c.text).engine, c.prisma);
    EXPECT_EQ(ConnectionDialect(c.text).engine, c.connection);
  }
  // Checked apart because the rows hold no expected name: the default must replace the stored
  // name, not just choose the engine.
  EXPECT_EQ(SqlEntryDialect("").name, "mysql");
}

TEST(Dialect, QueriesSpellTimeAndPlaceholdersByEngine) {
  struct Case {
    Engine engine;
    std::string_view now, second_placeholder, quoted;
  };
  const Case cases[] = {
      {Engine::kMySQL, "CURRENT_TIMESTAMP", "?", "`a``b`"},
      {Engine::kMariaDB, "CURRENT_TIMESTAMP", "?", "`a``b`"},
      {Engine::kPostgreSQL, "CURRENT_TIMESTAMP", "$2", "\"a`b\""},
      {Engine::kSQLite, "datetime('now')", "?", "\"a`b\""},
      {Engine::kOther, "datetime('now')", "?", "\"a`b\""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.engine));
    // The other members keep their defaults; the functions called below look only at the engine's
    // rules.
    const Dialect dialect{.engine = c.engine};
    EXPECT_EQ(CurrentTime(dialect), c.now);
    EXPECT_EQ(Placeholder(dialect, 2), c.second_placeholder);
    // One name covers both quoting styles: its backtick is doubled between backticks and left
    // alone between double quotes.
    EXPECT_EQ(QuoteIdentifier("a`b", dialect), c.quoted);
  }
}

// Names are written literally here, not through the function under test:
// the database browser's hostile-name tests build their fixtures with it.
TEST(Dialect, QuoteIdentifierDoublesOnlyTheEnginesQuoteCharacter) {
  // The fields own their strings because some rows are built from temporaries, which a view would
  // outlive. Those rows pass the length 3 since a plain literal would be cut at the NUL, leaving
  // "a" and testing nothing.
  struct Case {
    Engine engine;
    std::string name;
    std::string want;
  } cases[] = {
      {Engine::kPostgreSQL, "plain", "\"plain\""},
      {Engine::kPostgreSQL, "a\"b", "\"a\"\"b\""},
      {Engine::kPostgreSQL, "a`b", "\"a`b\""},
      {Engine::kPostgreSQL, std::string("a\0b", 3), "\"ab\""},
      {Engine::kMySQL, "a`b", "`a``b`"},
      {Engine::kMySQL, "a\"b'", "`a\"b'`"},
      {Engine::kMySQL, std::string("a\0b", 3), "`ab`"},
      {Engine::kSQLite, "``", "\"``\""},
      {Engine::kSQLite, "a\"b", "\"a\"\"b\""},
      {Engine::kSQLite, std::string("a\0b", 3), "\"ab\""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(QuoteIdentifier(c.name, Dialect{.engine = c.engine}), c.want);
  }
}

}  // namespace
}  // namespace plivex::dialect
