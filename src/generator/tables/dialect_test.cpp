/*
 * Pins down, in two tables of cases, how engine spellings are read and how each engine's SQL is
 * then spelled. The first feeds one text to both SqlEntryDialect and GoTargetDialect; the second
 * builds a Dialect from an engine directly, so it does not depend on either reader.
 */
#include "generator/tables/dialect.h"

#include <gtest/gtest.h>

namespace plivex::generator::tables {
namespace {

// An SQL entry's text is compared exactly; a Go target's `database` is read
// leniently. The same text can so name different engines in the two places.
TEST(Dialect, ReadersNameTheEngineOfEachSpelling) {
  struct Case {
    std::string_view text;
    Engine sql_entry;
    bool comment_statements;
    Engine go_target;
  };
  // The padded, mixed-case " MySQL " separates the two readers: the exact one yields kOther, the
  // lenient one kMySQL. Of the three PostgreSQL spellings, only "postgresql" turns on
  // comment_statements.
  const Case cases[] = {
      {"mysql", Engine::kMySQL, false, Engine::kMySQL},
      {"", Engine::kMySQL, false, Engine::kSQLite},
      {" MySQL ", Engine::kOther, false, Engine::kMySQL},
      {"mariadb", Engine::kOther, false, Engine::kMariaDB},
      {"postgresql", Engine::kPostgreSQL, true, Engine::kPostgreSQL},
      {"pgsql", Engine::kPostgreSQL, false, Engine::kPostgreSQL},
      {"postgres", Engine::kPostgreSQL, false, Engine::kPostgreSQL},
      {"sqlite", Engine::kSQLite, false, Engine::kSQLite},
      {"sqlite3", Engine::kOther, false, Engine::kSQLite},
      {"oracle", Engine::kOther, false, Engine::kOther},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const Dialect entry = SqlEntryDialect(c.text);
    EXPECT_EQ(entry.engine, c.sql_entry);
    EXPECT_EQ(entry.comment_statements, c.comment_statements);
    EXPECT_EQ(GoTargetDialect(c.text).engine, c.go_target);
  }
  EXPECT_EQ(SqlEntryDialect("").name, "mysql");
}

TEST(Dialect, QueriesSpellTimeAndPlaceholdersByEngine) {
  struct Case {
    Engine engine;
    std::string_view now, second_placeholder, quoted;
  };
  // The identifier a`b contains a backtick, which must be doubled where backticks are the quotes
  // and left alone inside double quotes.
  const Case cases[] = {
      {Engine::kMySQL, "CURRENT_TIMESTAMP", "?", "`a``b`"},
      {Engine::kMariaDB, "CURRENT_TIMESTAMP", "?", "`a``b`"},
      {Engine::kPostgreSQL, "CURRENT_TIMESTAMP", "$2", "\"a`b\""},
      {Engine::kSQLite, "datetime('now')", "?", "\"a`b\""},
      {Engine::kOther, "datetime('now')", "?", "\"a`b\""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.engine));
    // Only the engine is set, so the expected spellings must follow from it alone.
    const Dialect dialect{.engine = c.engine};
    EXPECT_EQ(CurrentTime(dialect), c.now);
    // Asks for the second placeholder because its position is visible only in the numbered form,
    // $2.
    EXPECT_EQ(Placeholder(dialect, 2), c.second_placeholder);
    EXPECT_EQ(QuoteIdentifier("a`b", dialect), c.quoted);
  }
}

}  // namespace
}  // namespace plivex::generator::tables
