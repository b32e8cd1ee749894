/*
 * Pins down how SQL text is read, engine by engine: where statements end, which words and tokens
 * they yield, and which words a server might run. Each test walks a table of inputs, flattens the
 * result into one string (or a bool) and compares it with the expected form, so a failure prints
 * both readings side by side. No database is opened; the functions are given only an engine and a
 * text, and the cases share no state.
 */
#include "db/sql_text.h"

#include <gtest/gtest.h>

namespace plivex::db {
namespace {

// The statements as "[...]" each, or "open" when the text leaves a quote or
// comment open.
std::string Split(Engine engine, std::string_view sql) {
  std::optional<std::vector<StatementSpan>> spans = SplitStatements(engine, sql);
  // Cannot be mistaken for a split: that yields either an empty string or text starting with "[".
  if (!spans) return "open";
  std::string out;
  // The brackets expose the exact span, so a trailing blank, comment or ";" wrongly kept in it
  // fails the comparison.
  for (const StatementSpan& span : *spans) out += "[" + std::string(sql.substr(span.begin, span.end - span.begin)) + "]";
  return out;
}

TEST(SplitStatements, EndsStatementsOnlyWhereTheEngineDoes) {
  // A case listed under these must read the same on all three, hence "-- x" with its blank: on
  // MySQL "--x" opens no comment, so in the MySQL case below the ";" after it ends the statement.
  const std::vector<Engine> all = {Engine::kMySQL, Engine::kPostgreSQL, Engine::kSQLite};
  struct Case {
    std::vector<Engine> engines;
    std::string sql;
    std::string want;
  } cases[] = {
      {all, " select 1 ;; select 2 -- x; y\n", "[select 1][select 2]"},
      {all, "select 'a;--''b' /* c; */ ;", "[select 'a;--''b']"},
      {all, "-- only\n/* comments */ ;", ""},
      {all, "select 'open", "open"},
      {{Engine::kMySQL}, "select 'a\\';' # b; c\n; d", "[select 'a\\';'][d]"},
      {{Engine::kMySQL}, "select \"a\\\";\" --x; 1", "[select \"a\\\";\" --x][1]"},
      {{Engine::kMySQL}, "select 1 /*!50000 ; */", "[select 1 /*!50000 ; */]"},
      {{Engine::kMySQL, Engine::kPostgreSQL}, "select 1 /* open", "open"},
      {{Engine::kPostgreSQL}, "select 'a\\'; select 2", "[select 'a\\'][select 2]"},
      {{Engine::kPostgreSQL}, "select e'a\\';' ; x", "[select e'a\\';'][x]"},
      {{Engine::kPostgreSQL}, "select $f$;$x$;$f$, $1, a$b; c", "[select $f$;$x$;$f$, $1, a$b][c]"},
      {{Engine::kPostgreSQL}, "select 1 /* a /* b */ ; */ ; c", "[select 1][c]"},
      {{Engine::kPostgreSQL}, "select \"a;\"\"\", `b; c`", "[select \"a;\"\"\", `b][c`]"},
      {{Engine::kSQLite}, "select [a;b], `c;``d` /* open ; x", "[select [a;b], `c;``d`]"},
  };
  for (const Case& c : cases) {
    for (Engine engine : c.engines) {
      // One row runs on several engines, so the text alone would not tell which of them failed.
      SCOPED_TRACE(c.sql + " on " + std::to_string(static_cast<int>(engine)));
      EXPECT_EQ(Split(engine, c.sql), c.want);
    }
  }
}

// What a statement is cannot be hidden by a comment between its words, nor
// made up by a word in a string, a quoted name or a comment.
TEST(StatementWords, ReadsOnlyTheWordsTheEngineReads) {
  // A prefix is a word apart from its string: e'transaction' gives E and then the empty token,
  // while $1 is a plain word because "$" is a word character.
  struct Case {
    Engine engine;
    std::string sql;
    std::string want;
  } cases[] = {
      {Engine::kPostgreSQL, "prepare /* a /* nested */ b */ transaction 'x'", "PREPARE TRANSACTION ''"},
      {Engine::kPostgreSQL, "PREPARE -- c\n\tTRANSACTION $t$x$t$", "PREPARE TRANSACTION ''"},
      {Engine::kPostgreSQL, "prepare \"transaction\" as select e'transaction', $1", "PREPARE '' AS SELECT E '' $1"},
      {Engine::kSQLite, "PRAGMA \"main\".temp_store_directory = '/tmp'", "PRAGMA '' TEMP_STORE_DIRECTORY ''"},
      {Engine::kSQLite, "pragma [x] /* open", "PRAGMA ''"},
      {Engine::kMySQL, "xa /*!50000 start */ 'r' # start", "XA START ''"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.sql);
    std::string got;
    // An empty token is shown as '' because it would otherwise vanish from the joined text.
    for (const std::string& word : StatementWords(c.engine, c.sql)) got += (got.empty() ? "" : " ") + (word.empty() ? "''" : word);
    EXPECT_EQ(got, c.want);
  }
}

// A name is read unquoted, whatever quotes the engine takes it in.
TEST(StatementTokens, ReadsQuotedNamesUnquoted) {
  struct Case {
    Engine engine;
    std::string sql;
    std::string want;
  } cases[] = {
      {Engine::kSQLite, "PRAGMA [main] . \"hard_heap_limit\" = 5 -- x", "PRAGMA|MAIN|.|HARD_HEAP_LIMIT|=|5"},
      {Engine::kSQLite, "pragma 'soft''s'(`a``b`)", "PRAGMA|SOFT'S|(|A`B|)"},
      {Engine::kMySQL, "select 'a\\'b' /* c */ #d", "SELECT|A'B"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.sql);
    std::string got;
    for (const std::string& token : StatementTokens(c.engine, c.sql)) got += (got.empty() ? "" : "|") + token;
    EXPECT_EQ(got, c.want);
  }
}

// The words a MariaDB server may run: past comments, inside executable
// comments (on a condition where a version is named) and inside strings.
TEST(CodeWords, ReadsEveryWordTheServerMayRun) {
  struct Case {
    std::string sql;
    std::string want;  // a conditional word in brackets
  } cases[] = {
      {"XA /* x */ START 'k'", "XA START K"},
      {"xa #c\nstart", "XA START"},
      {"XA /*!99999 x */ START", "XA [X] START"},
      {"XA /*! x */ /*M!100000 y */ START", "XA X [Y] START"},
      {"EXECUTE IMMEDIATE 'XA /* c */ START ''k'''", "EXECUTE IMMEDIATE XA START K"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.sql);
    std::string got;
    for (const CodeWord& word : CodeWords(Engine::kMySQL, c.sql)) {
      got += (got.empty() ? "" : " ") + (word.conditional ? "[" + word.word + "]" : word.word);
    }
    EXPECT_EQ(got, c.want);
  }
}

// A label moves the check two tokens on: "lbl: BEGIN" reads as LBL, ":", BEGIN.
TEST(StartsCompoundStatement, TellsABlockFromATransaction) {
  struct Case {
    std::string sql;
    bool compound;
  } cases[] = {
      {"BEGIN NOT ATOMIC INSERT INTO t VALUES (1)", true},
      {"lbl: BEGIN NOT ATOMIC SELECT 1", true},
      {"IF 1 THEN SELECT 1", true},
      {"BEGIN", false},
      {"BEGIN WORK", false},
      {"/* x */ begin not atomic select 1", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.sql);
    EXPECT_EQ(StartsCompoundStatement(Engine::kMySQL, c.sql), c.compound);
  }
  // Refused by engine before any token is read.
  EXPECT_FALSE(StartsCompoundStatement(Engine::kPostgreSQL, "BEGIN NOT ATOMIC"));
}

}  // namespace
}  // namespace plivex::db
