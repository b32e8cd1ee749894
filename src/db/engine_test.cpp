// The browser's library against real SQLite, MariaDB and PostgreSQL
// databases (tests/README.md): catalogue, pages, edits, console, time limits
// and hostile names and values.

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <thread>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "db/catalog.h"
#include "db/query.h"
#include "db/row_edit.h"
#include "db/statement.h"
#include "db/test_support.h"
#include "dialect/dialect.h"
#include "json/encode.h"
#include "testing/testing.h"

namespace plivex::db {
namespace {

using test::Project;

class BrowserOnEngine : public test::OnEngine {
 protected:
  // The 100,000-row table, made once per engine and process.
  static Project& Big() {
    static std::map<std::string, std::unique_ptr<Project>> projects;
    const std::string engine = GetParam();
    std::unique_ptr<Project>& project = projects[engine];
    if (!project) {
      project = std::make_unique<Project>(engine);
      EXPECT_EQ(project->database().Run(test::BigTableScript(engine, 100'000)), "");
    }
    return *project;
  }

  std::string Quoted(std::string_view name) const {
    return dialect::QuoteIdentifier(name, dialect::ConnectionDialect(GetParam()));
  }
};

std::string Lines(const std::vector<std::string>& items) {
  std::string out;
  for (const std::string& item : items) out += item + "\n";
  return out;
}

std::string Encoded(const json::Value& value) { return *json::Encode(value); }

// The grid's writers as these tests call them: a row addressed by one key
// column, the table's columns read from the catalogue (the names the tests
// pass are all of them).
std::vector<ColumnInfo> ColumnsOf(Pool& pool, std::string_view table) {
  return GetColumns(pool, table).value_or(std::vector<ColumnInfo>{});
}
Result<std::int64_t> InsertRow(Pool& pool, std::string_view table, const RowValues& values,
                               const std::vector<std::string>&) {
  return db::InsertRow(pool, table, values, ColumnsOf(pool, table));
}
Result<std::int64_t> UpdateRow(Pool& pool, std::string_view table, const std::string& key_col, const std::string& key,
                               const RowValues& values, const std::vector<std::string>&) {
  return db::UpdateRow(pool, table, {{key_col, key}}, values, ColumnsOf(pool, table));
}
Result<std::int64_t> DeleteRow(Pool& pool, std::string_view table, const std::string& key_col, const std::string& key) {
  return db::DeleteRow(pool, table, {{key_col, key}}, ColumnsOf(pool, table));
}

using test::HeapInUse;

TEST_P(BrowserOnEngine, CatalogueMatchesTheEngines) {
  auto project = Fresh(
      "CREATE TABLE parent (a INTEGER NOT NULL, b INTEGER NOT NULL, label VARCHAR(20) DEFAULT 'x', "
      "PRIMARY KEY (a, b));\n"
      "CREATE TABLE child (id INTEGER PRIMARY KEY, pa INTEGER, pb INTEGER, note VARCHAR(10), "
      "CONSTRAINT child_parent FOREIGN KEY (pa, pb) REFERENCES parent (a, b));\n"
      "CREATE UNIQUE INDEX child_note ON child (note, pa);\n");
  Pool& pool = project->Connect();
  Result<std::vector<TableInfo>> tables = ListTables(pool);
  ASSERT_TRUE(tables) << tables.error().message();
  std::vector<std::string> names;
  for (const TableInfo& table : *tables) names.push_back(table.name);
  std::sort(names.begin(), names.end());
  EXPECT_EQ(Lines(names), project->database().Tables());

  // Columns and their nullability as the catalogue lists them; indexes by
  // name and uniqueness; foreign keys by constraint name (SQLite: column and target).
  const std::string catalog = project->database().Catalog();
  std::vector<std::string> lines;
  for (const std::string& table : names) {
    Result<std::vector<ColumnInfo>> columns = GetColumns(pool, table);
    ASSERT_TRUE(columns) << columns.error().message();
    for (const ColumnInfo& column : *columns) {
      std::string type = column.type;
      if (GetParam() == "pgsql" && type == "character varying") type += "(" + std::string(column.name == "label" ? "20" : "10") + ")";
      lines.push_back(fmt::format("{}.{} {} {}", table, column.name, type, column.nullable ? "YES" : "NO"));
    }
    Result<std::vector<IndexInfo>> indexes = GetIndexes(pool, table);
    ASSERT_TRUE(indexes) << indexes.error().message();
    for (const IndexInfo& index : *indexes) lines.push_back(table + " index " + index.name + (index.unique ? " unique" : ""));
    Result<std::vector<ForeignKeyInfo>> keys = GetForeignKeys(pool, table);
    ASSERT_TRUE(keys) << keys.error().message();
    for (const ForeignKeyInfo& key : *keys) {
      lines.push_back(GetParam() == "sqlite" ? table + " key " + key.column + " " + key.referenced_table
                                             : table + " key " + key.constraint_name);
    }
  }
  std::sort(lines.begin(), lines.end());
  lines.erase(std::unique(lines.begin(), lines.end()), lines.end());
  // The client sorts in the server's collation; compare in byte order.
  std::vector<std::string> want;
  for (std::size_t start = 0, end; start < catalog.size(); start = end + 1) {
    end = catalog.find('\n', start);
    want.push_back(catalog.substr(start, end - start));
  }
  std::sort(want.begin(), want.end());
  EXPECT_EQ(Lines(lines), Lines(want));

  // Every column of a composite primary key is marked, a two-column foreign
  // key is one key (two pairs under one name), and a unique index keeps its
  // column order.
  Result<std::vector<ColumnInfo>> parent = GetColumns(pool, "parent");
  ASSERT_TRUE(parent);
  EXPECT_TRUE((*parent)[0].primary_key && (*parent)[1].primary_key && !(*parent)[2].primary_key);
  EXPECT_FALSE((*parent)[0].default_value.has_value());
  ASSERT_TRUE((*parent)[2].default_value.has_value());
  EXPECT_NE((*parent)[2].default_value->find('x'), std::string::npos);
  Result<std::vector<ForeignKeyInfo>> keys = GetForeignKeys(pool, "child");
  ASSERT_TRUE(keys);
  ASSERT_EQ(keys->size(), 2u);
  EXPECT_EQ((*keys)[0].column + ">" + (*keys)[0].referenced_table + "." + (*keys)[0].referenced_column, "pa>parent.a");
  EXPECT_EQ((*keys)[1].column + ">" + (*keys)[1].referenced_table + "." + (*keys)[1].referenced_column, "pb>parent.b");
  EXPECT_EQ((*keys)[0].constraint_name, (*keys)[1].constraint_name);
  Result<std::vector<IndexInfo>> indexes = GetIndexes(pool, "child");
  ASSERT_TRUE(indexes);
  auto unique = std::find_if(indexes->begin(), indexes->end(), [](const IndexInfo& i) { return i.name == "child_note"; });
  ASSERT_NE(unique, indexes->end());
  EXPECT_TRUE(unique->unique);
  EXPECT_EQ(Lines(unique->columns), "note\npa\n");

  // Names resolve exactly first, then by the catalogue's spelling.
  EXPECT_EQ(ResolveTable(pool, "PARENT"), "parent");
  EXPECT_EQ(ResolveTable(pool, "nope").error().kind(), ErrorKind::kNotFound);
}

TEST_P(BrowserOnEngine, PagesSortsAndFiltersAsTheEngineDoes) {
  Project& project = Big();
  Pool& pool = project.Connect();
  for (const test::PageCase& c : test::PageCases()) {
    SCOPED_TRACE(c.Trace());
    Result<Page> page = FetchRows(pool, "big", c.sort, c.dir, c.per_page, (c.page - 1) * c.per_page, c.filters);
    ASSERT_TRUE(page) << page.error().message();
    EXPECT_EQ(Lines(page->columns), "id\nnum\ngrp\nname\nnote\nscore\n");
    EXPECT_EQ(std::to_string(page->total) + "\n", c.EngineTotal(project.database()));
    EXPECT_EQ(test::Column(page->rows, c.key), c.EngineKeys(project.database()));
  }

  // One row whole, with a NULL, an integer and a whole double.
  const Filter ten[] = {{"id", "=", "10"}};
  Result<Page> row = FetchRows(pool, "big", "id", "asc", 1, 0, ten);
  ASSERT_TRUE(row);
  ASSERT_EQ(row->rows.size(), 1u);
  EXPECT_EQ(Encoded(row->rows[0]), R"({"grp":10,"id":10,"name":"name10","note":null,"num":79190,"score":5})");
}

TEST_P(BrowserOnEngine, PageRequestsThatCannotRunSayWhy) {
  Project& project = Big();
  Pool& pool = project.Connect();
  struct Case {
    std::string sort;
    std::string dir;
    std::vector<Filter> filters;
    std::string want;
  } cases[] = {
      {"id", "up", {}, "invalid sort direction \"up\": must be ASC or DESC"},
      {"nope", "asc", {}, "identifier \"nope\" is not in the allowed set"},
      {"id; DROP TABLE big", "asc", {}, "identifier \"id; DROP TABLE big\" is not in the allowed set"},
      {"id", "asc", {{"nope", "=", "1"}}, "invalid filter column: identifier \"nope\" is not in the allowed set"},
      {"id", "asc", {{"id", "between", "1"}}, "invalid filter operator \"between\""},
      {"id", "asc", {{"id", "", ""}}, "invalid filter operator \"\""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.want);
    Result<Page> page = FetchRows(pool, "big", c.sort, c.dir, 10, 0, c.filters);
    ASSERT_FALSE(page);
    EXPECT_EQ(page.error().message(), c.want);
    EXPECT_EQ(page.error().kind(), ErrorKind::kInvalid);
  }
  EXPECT_EQ(project.database().Query("SELECT COUNT(*) FROM big;"), "100000\n");
}

// What the engine refused is kInvalid, on both ways a statement runs (bound
// values, and the console's text); a lost session and a failed login are
// kOther; a statement stopped on the engine is kCancelled.
TEST_P(BrowserOnEngine, FailuresCarryTheKindOfWhatHappened) {
  auto project = Fresh("CREATE TABLE t (id INTEGER PRIMARY KEY, name VARCHAR(5) NOT NULL);\n"
                       "INSERT INTO t VALUES (1, 'a');\n");
  Pool& pool = project->Connect();
  const std::string p1 = dialect::Placeholder(pool.dialect(), 1);
  struct Case {
    std::string sql;
    std::vector<Param> params;
  } refused[] = {
      {"SELEC 1", {}},
      {"SELECT * FROM nope", {}},
      {"SELECT nope FROM t", {}},
      {"INSERT INTO t (id, name) VALUES (1, 'b')", {}},
      {"INSERT INTO t (id, name) VALUES (2, NULL)", {}},
      {"INSERT INTO t (id, name) VALUES (" + p1 + ", 'b')", {"abc"}},
  };
  for (const Case& c : refused) {
    SCOPED_TRACE(c.sql);
    Result<ResultSet> run = RunStatement(pool, std::chrono::seconds(5), c.sql, c.params);
    ASSERT_FALSE(run);
    EXPECT_EQ(run.error().kind(), ErrorKind::kInvalid) << run.error().message();
    if (!c.params.empty()) continue;
    Result<ConsoleResult> console = ExecuteQuery(pool, c.sql, std::chrono::seconds(5));
    ASSERT_FALSE(console);
    EXPECT_EQ(console.error().kind(), ErrorKind::kInvalid) << console.error().message();
  }
  EXPECT_EQ(project->database().Query("SELECT COUNT(*) FROM t;"), "1\n");

  // The session ends under the statement (SQLite: the file is not a database).
  const CredentialsUpdate admin = test::AdminCredentials(GetParam(), project->database());
  const ConnectParams reach{.host = admin.host,
                            .port = admin.port,
                            .user = admin.user,
                            .pass = admin.pass.value_or(""),
                            .dbname = admin.dbname};
  ConnectParams params = reach;
  const Engine engine = pool.engine();
  std::string ends_session = GetParam() == "pgsql" ? "SELECT pg_terminate_backend(pg_backend_pid())"
                                                   : "KILL CONNECTION CONNECTION_ID()";
  if (GetParam() == "sqlite") {
    params.host = project->dir().Join("garbage.sqlite");
    project->dir().Write({{"garbage.sqlite", std::string(4096, 'x')}});
    ends_session = "SELECT 1 FROM sqlite_master";
  }
  Result<std::unique_ptr<Connection>> session = Dial(engine, params);
  ASSERT_TRUE(session) << session.error().message();
  Result<ResultSet> ended = (*session)->Execute(ends_session, {});
  ASSERT_FALSE(ended);
  EXPECT_EQ(ended.error().kind(), ErrorKind::kOther) << ended.error().message();

  // A database that is not there, though the engine files that under its
  // class of refused statements.
  params.dbname = "plivex_no_such_database";
  if (GetParam() == "sqlite") params.host = project->dir().Join("no/such/dir/db.sqlite");
  Result<std::unique_ptr<Connection>> missing = Dial(engine, params);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().kind(), ErrorKind::kOther) << missing.error().message();

  // Cancelled from another thread, as long as it takes to reach the engine,
  // within a deadline far off.
  Result<std::unique_ptr<Connection>> victim = Dial(engine, reach);
  ASSERT_TRUE(victim) << victim.error().message();
  std::atomic<bool> done = false;
  std::thread canceller([&] {
    while (!done) {
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
      if (!done) (*victim)->Cancel();
    }
  });
  Result<ResultSet> cancelled = (*victim)->Execute(test::EndlessStatement(GetParam()), {});
  done = true;
  canceller.join();
  ASSERT_FALSE(cancelled);
  EXPECT_EQ(cancelled.error().kind(), ErrorKind::kCancelled) << cancelled.error().message();
}

TEST_P(BrowserOnEngine, RowEditsReportTheEnginesCounts) {
  auto project = Fresh(
      "CREATE TABLE items (id INTEGER PRIMARY KEY, name VARCHAR(50) NOT NULL, qty INTEGER, code VARCHAR(50));\n");
  Pool& pool = project->Connect();
  Result<std::vector<ColumnInfo>> info = GetColumns(pool, "items");
  ASSERT_TRUE(info);
  std::vector<std::string> allowed;
  for (const ColumnInfo& column : *info) allowed.push_back(column.name);

  EXPECT_EQ(InsertRow(pool, "items", {{"id", "1"}, {"NAME", "a"}, {"qty", "3"}, {"code", std::nullopt}}, allowed), 1);
  EXPECT_EQ(InsertRow(pool, "items", {{"id", "2"}, {"name", "b"}, {"code", "x/y"}}, allowed), 1);
  EXPECT_EQ(project->database().Query("SELECT id FROM items WHERE code IS NULL;"), "1\n");
  EXPECT_EQ(UpdateRow(pool, "items", "id", "1", {{"qty", "4"}}, allowed), 1);
  // The same values again still match the row.
  EXPECT_EQ(UpdateRow(pool, "items", "id", "1", {{"qty", "4"}}, allowed), 1);
  EXPECT_EQ(UpdateRow(pool, "items", "id", "999", {{"qty", "4"}}, allowed), 0);
  EXPECT_EQ(UpdateRow(pool, "items", "id", "2", {{"name", "c"}}, allowed), 1);
  EXPECT_EQ(project->database().Query("SELECT name FROM items WHERE id = 2;"), "c\n");
  EXPECT_EQ(DeleteRow(pool, "items", "id", "999"), 0);
  EXPECT_EQ(DeleteRow(pool, "items", "id", "1"), 1);

  EXPECT_EQ(InsertRow(pool, "items", {}, allowed).error().message(), "no data provided for insert");
  EXPECT_EQ(UpdateRow(pool, "items", "id", "2", {}, allowed).error().message(), "no data provided for update");
  EXPECT_EQ(InsertRow(pool, "items", {{"id", "3"}, {"nope", "1"}}, allowed).error().message(),
            "identifier \"nope\" is not in the allowed set");
  EXPECT_FALSE(InsertRow(pool, "items", {{"id", "2"}, {"name", "dup"}}, allowed));
  EXPECT_EQ(project->database().Query("SELECT COUNT(*) FROM items;"), "1\n");
}

TEST_P(BrowserOnEngine, ConsoleRunsQueriesChangesDefinitionsAndScripts) {
  std::string fill = test::BigTableScript(GetParam(), 1200);
  auto project = Fresh(fill);
  Pool& pool = project->Connect();
  const auto ten_s = std::chrono::seconds(10);

  Result<ConsoleResult> all = ExecuteQuery(pool, "  select id from big\n", ten_s);
  ASSERT_TRUE(all) << all.error().message();
  EXPECT_EQ(all->rows.size(), 1000u);
  EXPECT_TRUE(all->limited);
  // A limit of the text's own does not lift the console's.
  Result<ConsoleResult> own = ExecuteQuery(pool, "SELECT id FROM big LIMIT 1100;", ten_s);
  ASSERT_TRUE(own) << own.error().message();
  EXPECT_EQ(own->rows.size(), 1000u);
  EXPECT_TRUE(own->limited);
  // The added limit goes before the trailing semicolon.
  Result<ConsoleResult> few = ExecuteQuery(pool, "SELECT id FROM big WHERE id <= 999;", ten_s);
  ASSERT_TRUE(few) << few.error().message();
  EXPECT_EQ(few->rows.size(), 999u);
  EXPECT_FALSE(few->limited);

  Result<ConsoleResult> update = ExecuteQuery(pool, "UPDATE big SET grp = grp WHERE id <= 10", ten_s);
  ASSERT_TRUE(update) << update.error().message();
  EXPECT_EQ(update->affected, 10);
  EXPECT_TRUE(update->columns.empty());
  EXPECT_TRUE(update->rows.empty());

  Result<ConsoleResult> create = ExecuteQuery(pool, "CREATE TABLE made (x INTEGER)", ten_s);
  ASSERT_TRUE(create) << create.error().message();
  EXPECT_EQ(create->affected, 0);
  Result<std::string> made = ResolveTable(pool, "made");
  EXPECT_TRUE(made);

  Result<ConsoleResult> syntax = ExecuteQuery(pool, "SELEC 1", ten_s);
  ASSERT_FALSE(syntax);
  EXPECT_NE(syntax.error().message().find("syntax"), std::string::npos) << syntax.error().message();

  // Every statement of a text runs and its result is read; the rows are
  // the last result table's, the count that of all changes.
  Result<ConsoleResult> script = ExecuteQuery(
      pool, "INSERT INTO made VALUES (1); INSERT INTO made VALUES (2);\nSELECT x FROM made ORDER BY x;", ten_s);
  ASSERT_TRUE(script) << script.error().message();
  EXPECT_EQ(script->affected, 2);
  EXPECT_EQ(Lines(script->columns), "x\n");
  EXPECT_EQ(test::Column(script->rows, "x"), "1\n2\n");
  // A failing statement ends the text, and what ran before it is undone.
  EXPECT_FALSE(ExecuteQuery(pool, "INSERT INTO made VALUES (3); SELEC oops; INSERT INTO made VALUES (4)", ten_s));
  EXPECT_EQ(project->database().Query("SELECT COUNT(*) FROM made;"), "2\n");

  Result<ConsoleResult> twice = ExecuteQuery(pool, "SELECT 1 AS a, 2 AS a", ten_s);
  ASSERT_TRUE(twice) << twice.error().message();
  EXPECT_EQ(Lines(twice->columns), "a\na (2)\n");
  EXPECT_EQ(Encoded(json::Value(json::Array(twice->rows))), R"j([{"a":1,"a (2)":2}])j");

  EXPECT_EQ(ExecuteQuery(pool, std::string("SELECT 1; \0 DROP TABLE made", 27), ten_s).error().message(),
            "the query holds a NUL character");
}

// The row limit holds whatever follows the statement or the text holds
// besides, and "limited" says whether rows were left out.
TEST_P(BrowserOnEngine, ConsoleRowLimitHoldsWhateverTheTextHolds) {
  auto project = Fresh(test::BigTableScript(GetParam(), 1200) + "CREATE TABLE made (x INTEGER);\n");
  Pool& pool = project->Connect();
  struct Case {
    std::string sql;
    std::size_t rows;
    bool limited;
    std::string engine = "";  // "" for every engine
  } cases[] = {
      {"select id from big -- all of them", 1000, true},
      {"select id from big /* all */", 1000, true},
      {"select id from big -- all\n;\n-- of them", 1000, true},
      {"select id from big where name <> 'a;-- b' /* c; */ ;", 1000, true},
      {"select id from big where id <= 1000", 1000, false},
      {"select id from big where id <= 1001 -- one more", 1000, true},
      {"select id from big where id < 3; select id from big -- all", 1000, true},
      {"select id from big; select id from big where id < 3", 2, false},
      {"select id from big # all", 1000, true, "mysql"},
      {"select id from big where name <> $x$;--$x$ -- all", 1000, true, "pgsql"},
      {"select id from big where name <> E'\\';--' -- all", 1000, true, "pgsql"},
      {"select id from big /* all", 1000, true, "sqlite"},
  };
  for (const Case& c : cases) {
    if (!c.engine.empty() && c.engine != GetParam()) continue;
    SCOPED_TRACE(c.sql);
    Result<ConsoleResult> result = ExecuteQuery(pool, c.sql, std::chrono::seconds(10));
    ASSERT_TRUE(result) << result.error().message();
    EXPECT_EQ(result->rows.size(), c.rows);
    EXPECT_EQ(result->limited, c.limited);
  }
  // A text of several statements runs as written, the limit added nowhere.
  Result<ConsoleResult> script = ExecuteQuery(pool, "select 1 as one; insert into made values (1)", std::chrono::seconds(10));
  ASSERT_TRUE(script) << script.error().message();
  EXPECT_EQ(script->affected, 1);
  EXPECT_EQ(Encoded(json::Value(json::Array(script->rows))), R"([{"one":1}])");
}

// A text of several statements is one transaction on every engine: all of
// it or, at a failure, none of it, and the answer says so.
TEST_P(BrowserOnEngine, ConsoleTextOfSeveralStatementsIsAllOrNothing) {
  auto project = Fresh("CREATE TABLE t (id INTEGER PRIMARY KEY);\nINSERT INTO t VALUES (1);\n");
  Pool& pool = project->Connect();
  const std::string undone = "\nNothing of the text was applied.";
  const std::string partly =
      "\nThe text was rolled back, except what MariaDB had committed of it: a statement it commits at once (CREATE, "
      "ALTER, DROP and the like) commits what went before it, also when it then fails, and writes to tables without "
      "transactions stay.";
  struct Case {
    std::string sql;
    std::string note;  // after the engine's error; "" when the text goes through
    std::string ids;
  } cases[] = {
      {"INSERT INTO t VALUES (9); SELEC broken", undone, "1\n"},
      {"INSERT INTO t VALUES (9); INSERT INTO t VALUES (1)", undone, "1\n"},
      {"SELEC broken; INSERT INTO t VALUES (9)", undone, "1\n"},
      {"CREATE TABLE u (x INTEGER); INSERT INTO t VALUES (9); SELEC broken", GetParam() == "mysql" ? partly : undone,
       "1\n"},
      {"INSERT INTO t VALUES (2); UPDATE t SET id = id + 10 WHERE id = 2", "", "1\n12\n"},
      // The text's own transaction takes over what ran before it.
      {"INSERT INTO t VALUES (3); BEGIN; INSERT INTO t VALUES (4); COMMIT", "", "1\n3\n4\n12\n"},
      // MariaDB commits what went before a CREATE, also one that fails.
      {"INSERT INTO t VALUES (5); CREATE TABLE t (x INTEGER)", GetParam() == "mysql" ? partly : undone,
       GetParam() == "mysql" ? "1\n3\n4\n5\n12\n" : "1\n3\n4\n12\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.sql);
    Result<ConsoleResult> result = ExecuteQuery(pool, c.sql, std::chrono::seconds(10));
    if (c.note.empty()) {
      EXPECT_TRUE(result) << result.error().message();
    } else {
      ASSERT_FALSE(result);
      EXPECT_TRUE(result.error().message().ends_with(c.note)) << result.error().message();
    }
    EXPECT_EQ(project->database().Query("SELECT id FROM t ORDER BY id;"), c.ids);
  }
  // MariaDB commits a CREATE TABLE at once; the other engines undo it.
  EXPECT_EQ(ResolveTable(pool, "u").has_value(), GetParam() == "mysql");
  // A text that opens a transaction of its own and fails in it leaves no
  // pooled session behind that could run nothing more.
  EXPECT_FALSE(ExecuteQuery(pool, "BEGIN; INSERT INTO t VALUES (1)", std::chrono::seconds(10)));
  for (int i = 0; i < 3; ++i) {
    Result<ConsoleResult> after = ExecuteQuery(pool, "SELECT 1 AS one", std::chrono::seconds(10));
    EXPECT_TRUE(after) << after.error().message();
  }
}

// A text whose first statement reads keeps the writes after it, and a text
// of reads only has nothing to roll back: neither says it was rolled back.
TEST_P(BrowserOnEngine, ConsoleTextThatBeginsWithAReadKeepsItsWrites) {
  auto project = Fresh("CREATE TABLE t (id INTEGER PRIMARY KEY, n INTEGER);\nINSERT INTO t VALUES (1, 0);\n");
  Pool& pool = project->Connect();
  struct Case {
    std::string sql;
    std::string counts;  // of t afterwards, by id
  } cases[] = {
      {"SELECT count(*) FROM t; UPDATE t SET n = n + 1 WHERE id = 1", "1\n"},
      {"SELECT 1; INSERT INTO t VALUES (2, 0)", "1\n0\n"},
      {"SELECT count(*) FROM t; SELECT n FROM t", "1\n0\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.sql);
    Result<ConsoleResult> result = ExecuteQuery(pool, c.sql, std::chrono::seconds(10));
    ASSERT_TRUE(result) << result.error().message();
    EXPECT_FALSE(result->rolled_back);
    EXPECT_EQ(project->database().Query("SELECT n FROM t ORDER BY id;"), c.counts);
  }
}

TEST_P(BrowserOnEngine, ConsoleStatementPastItsLimitIsCancelledOnTheEngine) {
  auto project = Fresh("CREATE TABLE t (x INTEGER);\n", Settings{.console_timeout = std::chrono::seconds(1)});
  Pool& pool = project->Connect();
  const std::string slow = test::EndlessStatement(GetParam());
  auto running = std::async(std::launch::async, [&] {
    return ExecuteQuery(pool, slow, project->manager().settings().console_timeout);
  });
  // Other work on the same connection goes on meanwhile.
  Result<ConsoleResult> other = ExecuteQuery(pool, "SELECT 1 AS one", std::chrono::seconds(5));
  ASSERT_TRUE(other) << other.error().message();
  Result<ConsoleResult> timed_out = running.get();
  ASSERT_FALSE(timed_out);
  EXPECT_EQ(timed_out.error().message(), "query timed out after 1s and was cancelled");
  EXPECT_EQ(timed_out.error().kind(), ErrorKind::kTimeout);
  // Nothing of it keeps running on the server (the engine may take a moment
  // to wind the cancelled statement down).
  std::string still_running;
  if (GetParam() == "pgsql") {
    still_running = "SELECT COUNT(*) FROM pg_stat_activity WHERE query LIKE 'SELECT pg_sleep%' "
                    "AND state = 'active' AND datname = current_database();";
  } else if (GetParam() == "mysql") {
    still_running = "SELECT COUNT(*) FROM information_schema.processlist WHERE info LIKE 'SELECT COUNT(*) FROM seq%';";
  }
  if (!still_running.empty()) {
    std::string count;
    for (int i = 0; i < 50 && (count = project->database().Query(still_running)) != "0\n"; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    EXPECT_EQ(count, "0\n");
  }
  EXPECT_TRUE(ExecuteQuery(pool, "SELECT 1", std::chrono::seconds(5)));
}

// Sessions left idle close on time though no request comes to find them;
// the pool then dials afresh.
TEST_P(BrowserOnEngine, IdleSessionsCloseOnTimeWithoutARequest) {
  Settings settings;
  settings.limits.idle_time = std::chrono::seconds(2);
  auto project = Fresh("CREATE TABLE t (id INTEGER PRIMARY KEY);\n", settings);
  Pool& pool = project->Connect();
  // The sessions the engine holds for the pool: the server's own count, or
  // for SQLite the files of the process open on the database.
  auto open = [&]() -> int {
    if (GetParam() == "sqlite") {
      int count = 0;
      for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
        std::error_code error;
        count += std::filesystem::read_symlink(entry.path(), error) == project->database().SqlitePath();
      }
      return count;
    }
    const std::string sql =
        GetParam() == "mysql"
            ? fmt::format("SELECT COUNT(*) FROM information_schema.processlist WHERE db = '{}' AND id <> CONNECTION_ID();",
                          project->database().name())
            : "SELECT COUNT(*) FROM pg_stat_activity WHERE datname = current_database() AND pid <> pg_backend_pid();";
    return std::stoi(project->database().Query(sql));
  };
  ASSERT_TRUE(FetchRows(pool, "t", "id", "asc", 10, 0, {}));
  EXPECT_GT(open(), 0);
  int count = 0;
  for (int i = 0; i < 100 && (count = open()) != 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_EQ(count, 0);
  Result<Page> again = FetchRows(pool, "t", "id", "asc", 10, 0, {});
  EXPECT_TRUE(again) << again.error().message();
}

// Names and values with quotes, backticks, semicolons, comments and NUL go
// through every operation; only the statements asked for run.
TEST_P(BrowserOnEngine, HostileNamesAndValuesStayData) {
  const std::string table = "in`j\"e'ct;-- x /* y */";
  const std::string column = "co`l\"'; DROP TABLE canary; --";
  auto project = Fresh(fmt::format(
      "CREATE TABLE canary (id INTEGER PRIMARY KEY, v VARCHAR(20));\nINSERT INTO canary VALUES (1, 'alive');\n"
      "CREATE TABLE {} (id INTEGER PRIMARY KEY, {} VARCHAR(100));\nCREATE INDEX {} ON {} ({});\n",
      Quoted(table), Quoted(column), Quoted("ix`\"" + column), Quoted(table), Quoted(column)));
  Pool& pool = project->Connect();
  const std::string tables_before = project->database().Tables();

  ASSERT_EQ(ResolveTable(pool, table), table);
  EXPECT_EQ(ResolveTable(pool, "canary; DROP TABLE canary").error().message(), "table not found");
  Result<std::vector<ColumnInfo>> columns = GetColumns(pool, table);
  ASSERT_TRUE(columns) << columns.error().message();
  ASSERT_EQ(columns->size(), 2u);
  EXPECT_EQ((*columns)[1].name, column);
  Result<std::vector<IndexInfo>> indexes = GetIndexes(pool, table);
  ASSERT_TRUE(indexes) << indexes.error().message();
  bool found = false;
  for (const IndexInfo& index : *indexes) found |= index.columns == std::vector<std::string>{column};
  EXPECT_TRUE(found);
  EXPECT_TRUE(GetForeignKeys(pool, table));
  const std::vector<std::string> allowed = {"id", column};

  const std::vector<std::string> values = {"x'); DROP TABLE canary; --", "a`b\"c\\", "/* c */ ; -- d", "' OR '1'='1"};
  for (std::size_t i = 0; i < values.size(); ++i) {
    SCOPED_TRACE(values[i]);
    EXPECT_EQ(InsertRow(pool, table, {{"id", std::to_string(i + 1)}, {column, values[i]}}, allowed), 1);
    const Filter filter[] = {{column, "=", values[i]}};
    Result<Page> page = FetchRows(pool, table, column, "desc", 10, 0, filter);
    ASSERT_TRUE(page) << page.error().message();
    ASSERT_EQ(page->rows.size(), 1u);
    EXPECT_EQ(*page->rows[0].Find(column), json::Value(values[i]));
    EXPECT_EQ(UpdateRow(pool, table, "id", std::to_string(i + 1), {{column, values[i] + "!"}}, allowed), 1);
  }
  EXPECT_EQ(DeleteRow(pool, table, "id", "1"), 1);
  const Filter sneaky[] = {{column + "` = 1 OR 1=1 --", "=", "1"}};
  EXPECT_FALSE(FetchRows(pool, table, "id", "asc", 10, 0, sneaky));

  // NUL: kept with its length on MariaDB and SQLite, refused on PostgreSQL,
  // whose text would end at it.
  const std::string nul("nul\0byte", 8);
  Result<std::int64_t> stored = InsertRow(pool, table, {{"id", "9"}, {column, nul}}, allowed);
  if (GetParam() == "pgsql") {
    ASSERT_FALSE(stored);
    EXPECT_EQ(stored.error().kind(), ErrorKind::kInvalid);
  } else {
    EXPECT_EQ(stored, 1);
    const std::string length = GetParam() == "sqlite" ? "length(CAST(" + Quoted(column) + " AS BLOB))"
                                                        : "LENGTH(" + Quoted(column) + ")";
    EXPECT_EQ(project->database().Query("SELECT " + length + " FROM " + Quoted(table) + " WHERE id = 9;"), "8\n");
  }

  EXPECT_EQ(project->database().Query("SELECT v FROM canary;"), "alive\n");
  EXPECT_EQ(project->database().Tables(), tables_before);
  EXPECT_EQ(project->database().Query(fmt::format("SELECT COUNT(*) FROM {};", Quoted(table))),
            GetParam() == "pgsql" ? "3\n" : "4\n");
}

TEST_P(BrowserOnEngine, ValuesKeepTheirKindsAndStayValidJSON) {
  std::string script;
  std::string select;
  if (GetParam() == "sqlite") {
    script =
        "CREATE TABLE v (big INTEGER, d DATETIME, b BLOB, r REAL, flag BOOLEAN);\n"
        "INSERT INTO v VALUES (9007199254740993, '2024-01-02 03:04:05.500', x'00ff', 1e999, 1);\n";
  } else if (GetParam() == "mysql") {
    script =
        "CREATE TABLE v (big BIGINT UNSIGNED, d DATETIME(3), ts TIMESTAMP NULL, b VARBINARY(4), dec1 DECIMAL(30,10), "
        "j JSON, t TEXT);\nSET time_zone = '+05:00';\n"
        "INSERT INTO v VALUES (18446744073709551615, '2024-01-02 03:04:05.500', '2024-01-02 10:00:00', x'00ff', "
        "12345678901234567890.0123456789, '{\"k\": [1]}', 'héllo');\n";
  } else {
    script =
        "CREATE TABLE v (big BIGINT, d TIMESTAMP(3), ts TIMESTAMPTZ, b BYTEA, dec1 NUMERIC(30,10), r DOUBLE PRECISION, "
        "flag BOOLEAN, day DATE);\nSET TimeZone = 'Asia/Tokyo';\n"
        "INSERT INTO v VALUES (9007199254740993, '2024-01-02 03:04:05.500', '2024-01-02 10:00:00+09', '\\x00ff', "
        "12345678901234567890.0123456789, 'NaN', true, '2024-03-04');\n";
  }
  auto project = Fresh(script);
  Pool& pool = project->Connect();
  for (bool console : {false, true}) {
    SCOPED_TRACE(console ? "console" : "page");
    json::Value row;
    if (console) {
      Result<ConsoleResult> result = ExecuteQuery(pool, "SELECT * FROM v", std::chrono::seconds(5));
      ASSERT_TRUE(result) << result.error().message();
      row = result->rows.at(0);
    } else {
      Result<std::vector<ColumnInfo>> columns = GetColumns(pool, "v");
      ASSERT_TRUE(columns);
      const Filter any[] = {{(*columns)[0].name, "is not null", ""}};
      Result<Page> page = FetchRows(pool, "v", (*columns)[0].name, "asc", 10, 0, any);
      ASSERT_TRUE(page) << page.error().message();
      row = page->rows.at(0);
    }
    std::string want;
    if (GetParam() == "sqlite") {
      want = R"({"b":"AP8=","big":"9007199254740993","d":"2024-01-02T03:04:05.5Z","flag":true,"r":null})";
    } else if (GetParam() == "mysql") {
      want = R"({"b":"AP8=","big":"18446744073709551615","d":"2024-01-02T03:04:05.5Z",)"
             R"("dec1":"12345678901234567890.0123456789","j":"{\"k\": [1]}","t":"héllo","ts":"2024-01-02T05:00:00Z"})";
    } else {
      want = R"({"b":"AP8=","big":"9007199254740993","d":"2024-01-02T03:04:05.5Z","day":"2024-03-04T00:00:00Z",)"
             R"("dec1":"12345678901234567890.0123456789","flag":true,"r":null,"ts":"2024-01-02T01:00:00Z"})";
    }
    EXPECT_EQ(Encoded(row), want);
  }
}

// A page of `items` and an edit of its row, a few times so that more than
// one pooled session serves them: the page shows the row as `want` (its
// name "café"), and the edit lands in the configured database's table.
void PagesAndEditsLand(Project& project, Pool& pool, const std::string& want) {
  Result<std::vector<ColumnInfo>> columns = GetColumns(pool, "items");
  ASSERT_TRUE(columns) << columns.error().message();
  std::vector<std::string> allowed;
  for (const ColumnInfo& column : *columns) allowed.push_back(column.name);
  for (int i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    Result<Page> page = FetchRows(pool, "items", "id", "asc", 10, 0, {});
    ASSERT_TRUE(page) << page.error().message();
    EXPECT_EQ(Encoded(json::Value(json::Array(page->rows))), want);
    const std::string name = fmt::format("edit {}", i);
    Result<std::int64_t> edited = UpdateRow(pool, "items", "id", "1", {{"name", name}}, allowed);
    ASSERT_TRUE(edited) << edited.error().message();
    EXPECT_EQ(project.database().Query("SELECT name FROM items WHERE id = 1;"), name + "\n");
    ASSERT_EQ(project.database().Run("UPDATE items SET name = 'café' WHERE id = 1;"), "");
  }
}

// `blobs`: rows 1 to `count` whose value `v` is a text of about one MB
// that ends in the row's id, and `items`: one row for PagesAndEditsLand.
std::string LargeValuesScript(std::string_view engine, int count) {
  std::string fill;
  if (engine == "sqlite") {
    fill = fmt::format("CREATE TABLE blobs (id INTEGER PRIMARY KEY, v TEXT);\n"
                       "WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c WHERE x < {}) "
                       "INSERT INTO blobs SELECT x, hex(zeroblob(500000)) || x FROM c;\n",
                       count);
  } else if (engine == "mysql") {
    fill = fmt::format("CREATE TABLE blobs (id INTEGER PRIMARY KEY, v LONGTEXT);\n"
                       "INSERT INTO blobs SELECT seq, CONCAT(REPEAT('0', 1000000), seq) FROM seq_1_to_{};\n",
                       count);
  } else {
    fill = fmt::format("CREATE TABLE blobs (id INTEGER PRIMARY KEY, v TEXT);\n"
                       "INSERT INTO blobs SELECT x, repeat('0', 1000000) || x FROM generate_series(1, {}) AS x;\n",
                       count);
  }
  return fill + "CREATE TABLE items (id INTEGER PRIMARY KEY, name VARCHAR(50));\n"
                "INSERT INTO items VALUES (1, 'café');\n";
}

// A console result keeps rows up to a weight in bytes as it keeps them up
// to a count: large values end it early with "limited", whatever the text,
// and a later statement's result is answered whole.
TEST_P(BrowserOnEngine, ConsoleResultIsBoundedInBytesAsInRows) {
  const int count = 24;  // of one MB each: past the limit
  auto project = Fresh(LargeValuesScript(GetParam(), count));
  Pool& pool = project->Connect();
  const std::size_t most = kConsoleByteLimit / 1'000'000;
  struct Case {
    std::string sql;
    std::size_t rows;  // 0: cut by the byte limit
  } cases[] = {
      {"SELECT id, v FROM blobs ORDER BY id", 0},
      {"SELECT v, id FROM blobs ORDER BY id LIMIT 100", 0},
      {"SELECT id FROM blobs WHERE id <= 3; SELECT id, v FROM blobs ORDER BY id", 0},
      {"SELECT id, v FROM blobs ORDER BY id; SELECT id, v FROM blobs WHERE id <= 3 ORDER BY id", 3},
      {"SELECT id, substr(v, 1, 10) AS v FROM blobs ORDER BY id", static_cast<std::size_t>(count)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.sql);
    Result<ConsoleResult> result = ExecuteQuery(pool, c.sql, std::chrono::seconds(30));
    ASSERT_TRUE(result) << result.error().message();
    EXPECT_EQ(result->limited, c.rows == 0);
    if (c.rows == 0) {
      EXPECT_GE(result->rows.size(), most - 1);
      EXPECT_LE(result->rows.size(), most);
    } else {
      EXPECT_EQ(result->rows.size(), c.rows);
    }
    // The rows kept are the first ones, whole.
    for (std::size_t i = 0; i < result->rows.size(); ++i) {
      EXPECT_EQ(CellInt(*result->rows[i].Find("id")), static_cast<std::int64_t>(i + 1));
      if (c.rows != static_cast<std::size_t>(count)) {
        EXPECT_TRUE(CellText(*result->rows[i].Find("v")).ends_with(std::to_string(i + 1)));
      }
    }
  }
  PagesAndEditsLand(*project, pool, R"([{"id":1,"name":"café"}])");
}

// A table page is bounded in bytes too: a page of large values ends
// early, its rows the first ones whole, and says so; a page within the
// limit is whole. With a filter the values are bound (MariaDB's prepared
// statements), without one they are not.
TEST_P(BrowserOnEngine, PageOfLargeValuesIsCutByBytes) {
  const int count = 24;  // of one MB each: past the limit
  auto project = Fresh(LargeValuesScript(GetParam(), count));
  Pool& pool = project->Connect();
  const std::size_t most = kPageByteLimit / 1'000'000;
  struct Case {
    std::string dir;
    std::int64_t per_page;
    std::vector<Filter> filters;
    std::int64_t first;  // id of the first row
    std::size_t rows;    // 0: cut by the byte limit
  } cases[] = {
      {"asc", 50, {}, 1, 0},
      {"desc", 1000, {}, count, 0},
      {"asc", 50, {{"id", ">=", "5"}}, 5, 0},
      {"asc", 3, {}, 1, 3},
      {"asc", 50, {{"id", ">", "20"}}, 21, 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(fmt::format("{} {} {} filters", c.dir, c.per_page, c.filters.size()));
    Result<Page> page = FetchRows(pool, "blobs", "id", c.dir, c.per_page, 0, c.filters);
    ASSERT_TRUE(page) << page.error().message();
    EXPECT_EQ(page->limited, c.rows == 0);
    EXPECT_EQ(page->total, c.filters.empty() ? count : count - c.first + 1);
    if (c.rows == 0) {
      EXPECT_GE(page->rows.size(), most - 1);
      EXPECT_LE(page->rows.size(), most);
    } else {
      EXPECT_EQ(page->rows.size(), c.rows);
    }
    const std::int64_t step = c.dir == "desc" ? -1 : 1;
    for (std::size_t i = 0; i < page->rows.size(); ++i) {
      const std::int64_t id = c.first + step * static_cast<std::int64_t>(i);
      EXPECT_EQ(CellInt(*page->rows[i].Find("id")), id);
      EXPECT_TRUE(CellText(*page->rows[i].Find("v")).ends_with(std::to_string(id)));
    }
  }
  PagesAndEditsLand(*project, pool, R"([{"id":1,"name":"café"}])");
}

INSTANTIATE_TEST_SUITE_P(Engines, BrowserOnEngine, ::testing::Values("sqlite", "mysql", "pgsql"),
                         [](const ::testing::TestParamInfo<std::string>& info) { return info.param; });

// What PostgreSQL alone gives a session: output forms that the server, a
// database or a role set, copies, notifications.
class PostgresSessions : public BrowserOnEngine {
 protected:
  // The row of `items` as every page shows it, whatever forms are set.
  static constexpr const char* kItemsScript =
      "CREATE TABLE items (id INTEGER PRIMARY KEY, name VARCHAR(50), at TIMESTAMPTZ, day DATE, b BYTEA, "
      "r DOUBLE PRECISION, span INTERVAL);\n"
      "INSERT INTO items VALUES (1, 'café', '2026-01-02 03:04:05+00', '2026-01-02', '\\x00ff', "
      "0.30000000000000004, '1 day 02:03:04');\n";
  static constexpr const char* kItemsRow =
      R"([{"at":"2026-01-02T03:04:05Z","b":"AP8=","day":"2026-01-02T00:00:00Z","id":1,"name":"café",)"
      R"("r":0.30000000000000004,"span":"1 day 02:03:04"}])";
};

// A login of the project's connection of its own, which may read and change
// `items` and nothing more; dropped, its sessions closed first, when the
// object goes.
class OwnLogin {
 public:
  explicit OwnLogin(Project& project)
      : project_(project), name_("plivex_login_" + project.database().name().substr(11)) {
    EXPECT_EQ(project.database().Run(fmt::format("CREATE ROLE {0} LOGIN;\nGRANT SELECT, UPDATE ON items TO {0};\n", name_)),
              "");
    CredentialsUpdate credentials = test::AdminCredentials("pgsql", project.database());
    credentials.user = name_;
    EXPECT_TRUE(SaveCredentials(project.dir().path(), "main", credentials));
  }
  ~OwnLogin() {
    project_.manager().Close();
    project_.database().Run(fmt::format("DROP OWNED BY {0};\nDROP ROLE {0};\n", name_));
  }
  OwnLogin(const OwnLogin&) = delete;
  OwnLogin& operator=(const OwnLogin&) = delete;

  const std::string& name() const { return name_; }

 private:
  Project& project_;
  std::string name_;
};

// The forms the value reader parses are the session's own, fixed when it
// opens: neither what the database or the login sets for its sessions nor
// what a console text sets reaches a page, and what a text sets for itself
// is read right too where the reader can tell the form.
TEST_P(PostgresSessions, OutputFormsAreFixedForEverySession) {
  auto project = Fresh(kItemsScript);
  const OwnLogin own(*project);
  const std::string& login = own.name();
  ASSERT_EQ(project->database().Run(fmt::format(
                "ALTER DATABASE {0} SET bytea_output = 'escape';\nALTER DATABASE {0} SET DateStyle = 'SQL, DMY';\n"
                "ALTER DATABASE {0} SET extra_float_digits = 0;\nALTER DATABASE {0} SET TimeZone = 'Asia/Tokyo';\n"
                "ALTER ROLE {1} SET IntervalStyle = 'sql_standard';\nALTER ROLE {1} SET DateStyle = 'German';\n",
                project->database().name(), login)),
            "");
  Pool& pool = project->Connect();
  Result<ConsoleResult> as = ExecuteQuery(pool, "SELECT current_user AS who", std::chrono::seconds(5));
  ASSERT_TRUE(as) << as.error().message();
  EXPECT_EQ(Encoded(json::Value(json::Array(as->rows))), fmt::format(R"([{{"who":"{}"}}])", login));
  PagesAndEditsLand(*project, pool, kItemsRow);
  struct Case {
    std::string text;
    std::string rows;  // what the text answers; "" for nothing to compare
  } cases[] = {
      {"SELECT * FROM items", kItemsRow},
      {"SET bytea_output = 'escape'; SELECT b FROM items", R"([{"b":"AP8="}])"},
      {"SET DateStyle = 'SQL, DMY'", ""},
      {"SET DateStyle = 'Postgres'; SET IntervalStyle = 'iso_8601'", ""},
      {"SET extra_float_digits = 0", ""},
      {"SET TimeZone = 'America/New_York'; SET bytea_output = 'escape'", ""},
      {"RESET ALL", ""},
      {"DISCARD ALL", ""},
      {"SELECT set_config('DateStyle', 'SQL, DMY', false) AS style", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    Result<ConsoleResult> result = ExecuteQuery(pool, c.text, std::chrono::seconds(5));
    ASSERT_TRUE(result) << result.error().message();
    if (!c.rows.empty()) {
      EXPECT_EQ(Encoded(json::Value(json::Array(result->rows))), c.rows);
    }
    PagesAndEditsLand(*project, pool, kItemsRow);
  }
}

// Notifications a text receives are freed with the reset after it, so a
// session that goes back to the pool holds none of them, text after text.
TEST_P(PostgresSessions, NotificationsATextReceivedAreFreedWithTheReset) {
  auto project = Fresh(kItemsScript);
  Pool& pool = project->Connect();
  // About 16 MB of notifications each.
  const std::string text =
      "LISTEN ch; SELECT count(pg_notify('ch', repeat('x', 7990) || g)) AS sent FROM generate_series(1, 2000) AS g";
  ASSERT_TRUE(ExecuteQuery(pool, "SELECT 1", std::chrono::seconds(5)));
  const std::size_t before = HeapInUse();
  for (int i = 0; i < 3; ++i) {
    Result<ConsoleResult> result = ExecuteQuery(pool, text, std::chrono::seconds(30));
    ASSERT_TRUE(result) << result.error().message();
    EXPECT_EQ(Encoded(json::Value(json::Array(result->rows))), R"([{"sent":2000}])");
  }
  const std::size_t after = HeapInUse();
  EXPECT_LT(after, before + (8u << 20)) << "grew by " << (after - before) / (1 << 20) << " MiB";
  PagesAndEditsLand(*project, pool, kItemsRow);
}

// COPY ends in the console: TO STDOUT answers its rows, within the limits
// and the deadline; FROM STDIN, which would wait for data the console has
// none of, is refused naming it. Either way the session goes back healthy.
TEST_P(PostgresSessions, ConsoleCopyEndsWithAnAnswer) {
  auto project = Fresh(std::string(kItemsScript) + test::BigTableScript("pgsql", 1200),
                       Settings{.console_timeout = std::chrono::seconds(2)});
  Pool& pool = project->Connect();
  const std::string refused =
      "COPY FROM STDIN cannot run in the console, which has no data to send to it; insert the rows with INSERT, or "
      "copy them from a file on the server";
  struct Case {
    std::string text;
    std::string rows = "";   // the answer's rows, or
    std::string error = "";  // the answer's error, or
    std::size_t count = 0;  // how many rows, and "limited", or
    std::string first = "";  // how the first row begins
  } cases[] = {
      {"COPY (SELECT id, name FROM big WHERE id <= 2 ORDER BY id) TO STDOUT", R"([{"COPY":"1\tname1"},{"COPY":"2\tname2"}])"},
      {"COPY (SELECT id FROM big WHERE id = 3) TO STDOUT WITH (FORMAT csv, HEADER)", R"([{"COPY":"id"},{"COPY":"3"}])"},
      // Binary rows in base64, from the format's signature "PGCOPY".
      {"COPY (SELECT 1 AS n) TO STDOUT (FORMAT binary)", "", "", 0, "UEdDT1BZ"},
      {"COPY big TO STDOUT", "", "", 1000},
      {"COPY big (id) TO STDOUT; SELECT 7 AS n", R"([{"n":7}])"},
      {"COPY items FROM STDIN", "", refused},
      {"COPY items FROM STDIN; SELECT 1 AS n", "", refused + "\nNothing of the text was applied."},
      {"SELECT 1 AS n; COPY items FROM STDIN WITH (FORMAT csv)", "", refused + "\nNothing of the text was applied."},
      {"BEGIN; COPY items FROM STDIN", "", refused},
      {"COPY (SELECT g FROM generate_series(1, 1000000000) AS g) TO STDOUT", "",
       "query timed out after 2s and was cancelled"},
      {"COPY (SELECT pg_sleep(60)) TO STDOUT", "", "query timed out after 2s and was cancelled"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    Result<ConsoleResult> result = ExecuteQuery(pool, c.text, project->manager().settings().console_timeout);
    if (!c.error.empty()) {
      ASSERT_FALSE(result);
      EXPECT_EQ(result.error().message(), c.error);
    } else {
      ASSERT_TRUE(result) << result.error().message();
      EXPECT_EQ(result->limited, c.count != 0);
      if (c.count != 0) {
        EXPECT_EQ(result->rows.size(), c.count);
      }
      if (!c.rows.empty()) {
        EXPECT_EQ(Encoded(json::Value(json::Array(result->rows))), c.rows);
      }
      if (!c.first.empty()) {
        ASSERT_FALSE(result->rows.empty());
        EXPECT_TRUE(CellText(*result->rows[0].Find("COPY")).starts_with(c.first)) << Encoded(result->rows[0]);
      }
    }
    EXPECT_EQ(project->database().Query("SELECT COUNT(*) FROM items;"), "1\n");
    PagesAndEditsLand(*project, pool, kItemsRow);
  }
}

INSTANTIATE_TEST_SUITE_P(Engines, PostgresSessions, ::testing::Values("pgsql"),
                         [](const ::testing::TestParamInfo<std::string>& info) { return info.param; });


}  // namespace
}  // namespace plivex::db

namespace plivex::db {
namespace {

// Connection facts travel as separate parameters: a password full of
// quoting and option syntax is only a password.
TEST_P(BrowserOnEngine, PasswordsWithQuotesAndOptionSyntaxAreJustPasswords) {
  if (GetParam() == "sqlite") GTEST_SKIP() << "SQLite has no login";
  const std::string pass = "p'w=;x y\"`\\ dbname=postgres password=x";
  auto project = Fresh("CREATE TABLE t (x INTEGER);\n");
  CredentialsUpdate credentials = test::AdminCredentials(GetParam(), project->database());
  if (GetParam() == "mysql") {
    const std::string user = "plivex_odd_" + project->database().name().substr(11);
    std::string literal;
    for (char c : pass) {
      if (c == '\'' || c == '\\') literal += c;
      literal += c;
    }
    ASSERT_EQ(project->database().Run(fmt::format("CREATE USER '{0}'@'localhost' IDENTIFIED BY '{1}';\n"
                                                  "GRANT ALL ON `{2}`.* TO '{0}'@'localhost';\n",
                                                  user, literal, project->database().name())),
              "");
    credentials.user = user;
  }
  credentials.pass = pass;
  ASSERT_TRUE(SaveCredentials(project->dir().path(), "main", credentials));
  Pool& pool = project->Connect();
  Result<ConsoleResult> where =
      ExecuteQuery(pool, GetParam() == "mysql" ? "SELECT DATABASE() AS db" : "SELECT current_database() AS db",
                   std::chrono::seconds(5));
  ASSERT_TRUE(where) << where.error().message();
  EXPECT_EQ(*where->rows.at(0).Find("db"), json::Value(project->database().name()));
  if (GetParam() == "mysql") {
    // A wrong password is refused, and the refusal does not repeat it.
    project->manager().Disconnect("main");
    credentials.pass = "wrong-secret";
    ASSERT_TRUE(SaveCredentials(project->dir().path(), "main", credentials));
    Result<std::shared_ptr<Pool>> refused = project->manager().Connect("main");
    ASSERT_FALSE(refused);
    EXPECT_NE(refused.error().message().find("Access denied"), std::string::npos) << refused.error().message();
    EXPECT_EQ(refused.error().message().find("wrong-secret"), std::string::npos);
    project->database().Run(fmt::format("DROP USER '{}'@'localhost';\n", credentials.user));
  }
}


// A login of the test's own on the MariaDB server, made by `setup` (each
// "{login}", "{db}" and "{tag}" filled in), that the project's "main"
// connects as from now on; dropped with what `teardown` names.
class Login {
 public:
  Login(Project& project, std::string_view setup, std::string_view teardown)
      : project_(project), tag_(project.database().name().substr(11)), teardown_(Fill(teardown)) {
    EXPECT_EQ(project_.database().Run(Fill(setup)), "");
    CredentialsUpdate credentials = test::AdminCredentials("mysql", project_.database());
    credentials.user = "plivex_login_" + tag_;
    EXPECT_TRUE(SaveCredentials(project_.dir().path(), "main", credentials));
    project_.manager().Disconnect("main");
  }
  ~Login() {
    project_.manager().Disconnect("main");
    project_.database().Run(teardown_);
  }

  std::string Fill(std::string_view text) const {
    return fmt::format(fmt::runtime(text), fmt::arg("login", "'plivex_login_" + tag_ + "'@'localhost'"),
                       fmt::arg("db", "`" + project_.database().name() + "`"), fmt::arg("tag", tag_));
  }

 private:
  Project& project_;
  std::string tag_;
  std::string teardown_;
};

using test::PageAndEditLand;

// A role that a console text sets ends with the text: the pages and edits
// after it run with the login's own rights (its default role, or none).
TEST_P(BrowserOnEngine, ARoleAConsoleTextSetsEndsWithTheText) {
  if (GetParam() != "mysql") GTEST_SKIP() << "roles of a session are MariaDB's here";
  auto project = Fresh("CREATE TABLE t (id INTEGER PRIMARY KEY, name VARCHAR(20));\nINSERT INTO t VALUES (1, 'a');\n");
  struct Case {
    std::string name;
    std::string grants;    // what the login may do besides its roles
    std::string own_role;  // CURRENT_ROLE() as the login starts, "" for none
  } cases[] = {
      {"no default role", "GRANT SELECT, INSERT ON {db}.t TO {login};\n", ""},
      {"a default role", "GRANT reader_{tag} TO {login};\nSET DEFAULT ROLE reader_{tag} FOR {login};\n",
       "reader_{tag}"},
  };
  int id = 10;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Login login(*project,
                "CREATE ROLE editor_{tag};\nGRANT ALL ON {db}.* TO editor_{tag};\n"
                "CREATE ROLE reader_{tag};\nGRANT SELECT, INSERT ON {db}.t TO reader_{tag};\n"
                "CREATE USER {login};\nGRANT editor_{tag} TO {login};\n" + c.grants,
                "DROP USER {login};\nDROP ROLE editor_{tag};\nDROP ROLE reader_{tag};\n");
    const std::string own_role = login.Fill(c.own_role);
    Pool& pool = project->Connect();
    for (const std::string& text : {login.Fill("SET ROLE editor_{tag}"), std::string("SET ROLE NONE")}) {
      SCOPED_TRACE(text);
      Result<ConsoleResult> set = ExecuteQuery(pool, text, std::chrono::seconds(5));
      ASSERT_TRUE(set) << set.error().message();
      Result<ConsoleResult> role = ExecuteQuery(pool, "SELECT CURRENT_ROLE() AS r", std::chrono::seconds(5));
      ASSERT_TRUE(role) << role.error().message();
      EXPECT_EQ(CellText(*role->rows.at(0).Find("r")), own_role);
      // The login may not change rows, only add them.
      const std::vector<std::string> names = {"name"};
      Result<std::int64_t> updated = UpdateRow(pool, "t", "id", "1", {{"name", "edited"}}, names);
      ASSERT_FALSE(updated);
      EXPECT_EQ(updated.error().kind(), ErrorKind::kInvalid) << updated.error().message();
      PageAndEditLand(*project, pool, ++id);
    }
    EXPECT_EQ(project->database().Query("SELECT name FROM t WHERE id = 1;"), "a\n");
  }
}

// A text that asks for an XA transaction is refused before anything of it
// runs: a prepared one would stay on the server with its locks.
TEST_P(BrowserOnEngine, XATransactionsAreRefusedByTheConsole) {
  if (GetParam() != "mysql") GTEST_SKIP() << "XA transactions are MariaDB's here";
  auto project = Fresh("CREATE TABLE t (id INTEGER PRIMARY KEY, name VARCHAR(20));\nINSERT INTO t VALUES (1, 'a');\n");
  Pool& pool = project->Connect();
  const std::string texts[] = {
      "XA START 'plivex'; UPDATE t SET name = 'xa' WHERE id = 1; XA END 'plivex'; XA PREPARE 'plivex'",
      "xa begin 'plivex'",
      "EXECUTE IMMEDIATE 'XA START ''plivex'''",
  };
  int id = 10;
  for (const std::string& text : texts) {
    SCOPED_TRACE(text);
    Result<ConsoleResult> refused = ExecuteQuery(pool, text, std::chrono::seconds(5));
    ASSERT_FALSE(refused);
    EXPECT_TRUE(refused.error().message().starts_with("XA transactions cannot be run from the console"))
        << refused.error().message();
    EXPECT_EQ(refused.error().kind(), ErrorKind::kInvalid);
    // (Another test's prepared transaction may be listed meanwhile.)
    EXPECT_EQ(project->database().Query("XA RECOVER;").find("plivex"), std::string::npos);
    // Another client changes the row at once.
    EXPECT_EQ(project->database().Run("SET SESSION innodb_lock_wait_timeout = 2;\n"
                                      "UPDATE t SET name = 'a' WHERE id = 1;\n"),
              "");
    PageAndEditLand(*project, pool, ++id);
  }
  EXPECT_EQ(project->database().Query("SELECT name FROM t WHERE id = 1;"), "a\n");
}

// A transaction that a text begins where its words do not show it (a
// string it runs, a procedure it calls) is the text's own: one left open
// is rolled back and said, as the engine's own client does at its end,
// rather than committed as the console's transaction around the text.
TEST_P(BrowserOnEngine, ATransactionATextBeginsOutOfSightIsRolledBack) {
  if (GetParam() != "mysql") GTEST_SKIP() << "EXECUTE IMMEDIATE and procedures are MariaDB's here";
  auto project = Fresh("CREATE TABLE t (id INTEGER PRIMARY KEY, name VARCHAR(20));\nINSERT INTO t VALUES (1, 'a');\n"
                       "CREATE PROCEDURE begins() START TRANSACTION;\n"
                       "CREATE PROCEDURE manual() SET autocommit = 0;\n");
  Pool& pool = project->Connect();
  const std::string texts[] = {
      "EXECUTE IMMEDIATE 'START TRANSACTION'; UPDATE t SET name = 'hidden' WHERE id = 1",
      "CALL begins(); UPDATE t SET name = 'called' WHERE id = 1; SELECT name FROM t",
      "SELECT name FROM t; CALL manual(); UPDATE t SET name = 'manual' WHERE id = 1",
  };
  int id = 10;
  for (const std::string& text : texts) {
    SCOPED_TRACE(text);
    Result<ConsoleResult> result = ExecuteQuery(pool, text, std::chrono::seconds(10));
    ASSERT_TRUE(result) << result.error().message();
    EXPECT_TRUE(result->rolled_back);
    EXPECT_EQ(project->database().Query("SELECT name FROM t WHERE id = 1;"), "a\n");
    PageAndEditLand(*project, pool, ++id);
  }
}

// Whether a text left a prepared XA transaction is asked of the server,
// whatever the text's words: the session's own is rolled back and said,
// and one that another client prepared stays as it was.
TEST_P(BrowserOnEngine, APreparedXATransactionATextLeavesIsRolledBack) {
  if (GetParam() != "mysql") GTEST_SKIP() << "XA transactions are MariaDB's here";
  auto project = Fresh("CREATE TABLE t (id INTEGER PRIMARY KEY, name VARCHAR(20));\nINSERT INTO t VALUES (1, 'a');\n");
  Pool& pool = project->Connect();
  // Names of this test's own, since the server's list is shared.
  const std::string tag = project->database().name().substr(11);
  const std::string other = "other_" + tag;
  ASSERT_EQ(project->database().Run(fmt::format("XA START '{0}';\nXA END '{0}';\nXA PREPARE '{0}';\n", other)), "");
  struct Case {
    std::string xid;
    std::string text;  // "{0}" stands for the xid
  } cases[] = {
      {"a_" + tag,
       "PREPARE s FROM CONCAT('X', 'A START ''{0}'''); EXECUTE s; UPDATE t SET name = 'xa' WHERE id = 1; "
       "XA END '{0}'; XA PREPARE '{0}'"},
      {"b_" + tag,
       "EXECUTE IMMEDIATE CONCAT('X', 'A START ''{0}'''); UPDATE t SET name = 'xa' WHERE id = 1; "
       "EXECUTE IMMEDIATE CONCAT('X', 'A END ''{0}'''); EXECUTE IMMEDIATE CONCAT('X', 'A PREPARE ''{0}''')"},
  };
  int id = 10;
  for (const Case& c : cases) {
    const std::string text = fmt::format(fmt::runtime(c.text), c.xid);
    SCOPED_TRACE(text);
    Result<ConsoleResult> result = ExecuteQuery(pool, text, std::chrono::seconds(10));
    ASSERT_TRUE(result) << result.error().message();
    EXPECT_TRUE(result->rolled_back);
    const std::string prepared = project->database().Query("XA RECOVER;");
    EXPECT_EQ(prepared.find("\t" + c.xid + "\n"), std::string::npos) << prepared;
    EXPECT_NE(prepared.find("\t" + other + "\n"), std::string::npos) << prepared;
    // Another client changes the row at once.
    EXPECT_EQ(project->database().Run("SET SESSION innodb_lock_wait_timeout = 2;\n"
                                      "UPDATE t SET name = 'a' WHERE id = 1;\n"),
              "");
    PageAndEditLand(*project, pool, ++id);
  }
  EXPECT_EQ(project->database().Query("SELECT name FROM t WHERE id = 1;"), "a\n");
  project->database().Run(fmt::format("XA ROLLBACK '{}';\n", other));
}

// A text that asks for a file of this machine (LOAD DATA LOCAL INFILE)
// gets none: the session sends no local file, whoever names it.
TEST_P(BrowserOnEngine, NoLocalFileIsSentToTheServer) {
  if (GetParam() != "mysql") GTEST_SKIP() << "LOAD DATA LOCAL INFILE is MariaDB's";
  testing::TempDir dir;
  dir.Write({{"secret.txt", "not for the server\n"}});
  auto project = Fresh("CREATE TABLE t (id INTEGER PRIMARY KEY, name VARCHAR(20));\n"
                       "CREATE TABLE loaded (line TEXT);\n");
  Pool& pool = project->Connect();
  const std::string text = fmt::format("LOAD DATA LOCAL INFILE '{}' INTO TABLE loaded", dir.Join("secret.txt"));
  Result<ConsoleResult> refused = ExecuteQuery(pool, text, std::chrono::seconds(5));
  ASSERT_FALSE(refused);
  EXPECT_EQ(project->database().Query("SELECT COUNT(*) FROM loaded;"), "0\n");
  PageAndEditLand(*project, pool, 10);
}

// The console's deadline holds for a login that has no session to spare
// for cancelling: the statement ends at the deadline, and so do the locks
// the text took.
TEST_P(BrowserOnEngine, ConsoleDeadlineHoldsForALoginAtItsConnectionLimit) {
  if (GetParam() != "mysql") GTEST_SKIP() << "connection limits of a login are MariaDB's here";
  Settings settings{.console_timeout = std::chrono::seconds(1)};
  settings.limits.max_open = 1;
  auto project = Fresh("CREATE TABLE t (id INTEGER PRIMARY KEY, name VARCHAR(20));\n", settings);
  Login login(*project, "CREATE USER {login} WITH MAX_USER_CONNECTIONS 1;\nGRANT ALL ON {db}.* TO {login};\n",
              "DROP USER {login};\n");
  Pool& pool = project->Connect();
  // Sleeps far past the deadline, so that a loaded machine cannot blur the
  // bounds below: the text ends at about a second, or only after 20.
  const std::string texts[] = {"SELECT SLEEP(20)", "LOCK TABLES t WRITE; SELECT SLEEP(20)"};
  int id = 10;
  for (const std::string& text : texts) {
    SCOPED_TRACE(text);
    const Clock::time_point start = Clock::now();
    Result<ConsoleResult> timed_out = ExecuteQuery(pool, text, settings.console_timeout);
    ASSERT_FALSE(timed_out);
    EXPECT_EQ(timed_out.error().message(), "query timed out after 1s and was cancelled");
    EXPECT_LT(Clock::now() - start, std::chrono::seconds(8));
    // Another client writes the table without waiting out the text.
    EXPECT_EQ(project->database().Query(fmt::format(
                  "SET SESSION lock_wait_timeout = 15;\nINSERT INTO t VALUES ({}, 'other');\nSELECT 'done';", 100 + id)),
              "done\n");
    EXPECT_LT(Clock::now() - start, std::chrono::seconds(12));
    // The server lets the login in again once the cancelled session is gone.
    for (int i = 0; i < 30 && !FetchRows(pool, "t", "id", "asc", 1, 0, {}); ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    PageAndEditLand(*project, pool, ++id);
  }
}

// A transaction prepared for two-phase commit would outlive the text and
// its session, holding its locks: the console runs none of such a text,
// whatever comment stands between the words. The server refuses one in a
// DO block by itself.
TEST_P(BrowserOnEngine, PreparedTransactionsAreRefusedByTheConsole) {
  if (GetParam() != "pgsql") GTEST_SKIP() << "PREPARE TRANSACTION is PostgreSQL's";
  auto project = Fresh("CREATE TABLE t (id INTEGER PRIMARY KEY, name VARCHAR(20));\nINSERT INTO t VALUES (1, 'a');\n");
  ASSERT_NE(project->database().Query("SHOW max_prepared_transactions;"), "0\n")
      << "the test bed's PostgreSQL runs with prepared transactions allowed (scripts/test-engines.sh)";
  Pool& pool = project->Connect();
  struct Case {
    std::string sql;
    bool refused;  // by the console itself, before the server sees it
  } cases[] = {
      {"BEGIN; UPDATE t SET name = 'p' WHERE id = 1; PREPARE TRANSACTION 'plivex'", true},
      {"begin; update t set name = 'p' where id = 1; prepare /* two-phase */ transaction 'plivex'", true},
      {"BEGIN; UPDATE t SET name = 'p' WHERE id = 1; PREPARE -- two-phase\nTRANSACTION 'plivex';", true},
      {"DO $$ BEGIN UPDATE t SET name = 'p' WHERE id = 1; EXECUTE 'PREPARE TRANSACTION ''plivex'''; END $$", false},
  };
  int id = 10;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.sql);
    Result<ConsoleResult> refused = ExecuteQuery(pool, c.sql, std::chrono::seconds(5));
    const std::string left =
        project->database().Query("SELECT gid FROM pg_prepared_xacts WHERE database = current_database();");
    // Whatever went wrong, the database can still be dropped after the test.
    if (!left.empty()) project->database().Run("ROLLBACK PREPARED 'plivex';");
    EXPECT_EQ(left, "");
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().message().starts_with("PREPARE TRANSACTION cannot be run from the console"), c.refused)
        << refused.error().message();
    // Another client changes the row at once.
    EXPECT_EQ(project->database().Run("SET lock_timeout = '2s';\nUPDATE t SET name = 'a' WHERE id = 1;\n"), "");
    PageAndEditLand(*project, pool, ++id);
  }
  EXPECT_EQ(project->database().Query("SELECT name FROM t WHERE id = 1;"), "a\n");
}

// A long text of many statements (a pasted dump) costs each statement its
// own length, not the rest of the text: 70,000 of them are answered well
// within the deadline. Past a deadline that comes first the text ends,
// rolled back. Either way the file is free for another writer at once.
TEST_P(BrowserOnEngine, ConsoleTextOfManyStatementsEndsByItsDeadline) {
  if (GetParam() != "sqlite") GTEST_SKIP() << "statements are prepared one by one from the text on SQLite";
  auto project = Fresh("CREATE TABLE t (id INTEGER PRIMARY KEY, name TEXT);\n");
  Pool& pool = project->Connect();
  const int count = 70'000;
  std::string text;
  for (int i = 1; i <= count; ++i) text += fmt::format("INSERT INTO t VALUES ({0}, 'row {0}');\n", i);
  struct Case {
    std::chrono::milliseconds deadline;
    std::string error;  // "" for success
    std::string rows;
  } cases[] = {
      {std::chrono::milliseconds(50), "query timed out after 0.05s and was cancelled", "0\n"},
      {std::chrono::seconds(30), "", std::to_string(count) + "\n"},
  };
  int id = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.deadline.count());
    Result<ConsoleResult> result = ExecuteQuery(pool, text, c.deadline);
    if (c.error.empty()) {
      ASSERT_TRUE(result) << result.error().message();
      EXPECT_EQ(result->affected, count);
    } else {
      ASSERT_FALSE(result);
      EXPECT_EQ(result.error().message().substr(0, c.error.size()), c.error);
    }
    EXPECT_EQ(project->database().Query(".timeout 3000\nSELECT count(*) FROM t WHERE id > 0;"), c.rows);
    EXPECT_EQ(project->database().Run(fmt::format(".timeout 3000\nINSERT INTO t VALUES ({}, 'other');\n", --id)), "");
  }
}

// SQLite sessions enforce foreign keys as the application's connections
// do: a grid delete follows the constraint's action, and an edit that would
// leave a row pointing at nothing is refused. Every engine does the same.
TEST_P(BrowserOnEngine, RowEditsFollowForeignKeys) {
  auto project = Fresh(
      "CREATE TABLE parent (id INTEGER PRIMARY KEY);\n"
      "CREATE TABLE child (id INTEGER PRIMARY KEY, parent_id INTEGER,\n"
      "  FOREIGN KEY (parent_id) REFERENCES parent (id) ON DELETE CASCADE);\n"
      "CREATE TABLE pinned (id INTEGER PRIMARY KEY, parent_id INTEGER, FOREIGN KEY (parent_id) REFERENCES parent (id));\n"
      "INSERT INTO parent VALUES (1), (2), (3);\n"
      "INSERT INTO child VALUES (10, 1), (11, 1), (12, 2);\n"
      "INSERT INTO pinned VALUES (20, 3);\n");
  Pool& pool = project->Connect();
  const std::vector<std::string> allowed = {"id", "parent_id"};
  struct Case {
    std::string what;
    std::function<Result<std::int64_t>()> edit;
    bool refused;
  } cases[] = {
      {"delete of a parent", [&] { return DeleteRow(pool, "parent", "id", "1"); }, false},
      {"delete of a parent a row still needs", [&] { return DeleteRow(pool, "parent", "id", "3"); }, true},
      {"insert of an orphan", [&] { return InsertRow(pool, "child", {{"id", "13"}, {"parent_id", "9"}}, allowed); },
       true},
      {"update to an orphan", [&] { return UpdateRow(pool, "pinned", "id", "20", {{"parent_id", "9"}}, allowed); },
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Result<std::int64_t> edited = c.edit();
    EXPECT_EQ(!edited, c.refused);
    if (!edited) {
      EXPECT_EQ(edited.error().kind(), ErrorKind::kInvalid) << edited.error().message();
    }
    EXPECT_EQ(project->database().Query("SELECT 'child', id, parent_id FROM child UNION ALL "
                                        "SELECT 'pinned', id, parent_id FROM pinned ORDER BY 2;"),
              project->database().Query("SELECT 'child', 12, 2 UNION ALL SELECT 'pinned', 20, 3;"));
  }
}

// A SQLite path that names no file is an error that names it, and no empty
// database is made there.
TEST_P(BrowserOnEngine, ConnectingToAMissingDatabaseFileFails) {
  if (GetParam() != "sqlite") GTEST_SKIP() << "a database file is SQLite's";
  auto project = Fresh("CREATE TABLE t (id INTEGER PRIMARY KEY);\n");
  const std::string paths[] = {
      project->dir().Join("mistyped.sqlite"),
      project->dir().Join("no-such-dir/db.sqlite"),
  };
  for (const std::string& path : paths) {
    SCOPED_TRACE(path);
    ASSERT_TRUE(SaveCredentials(project->dir().path(), "main", {.host = path}));
    Result<std::shared_ptr<Pool>> pool = project->manager().Connect("main");
    ASSERT_FALSE(pool);
    EXPECT_NE(pool.error().message().find(path), std::string::npos) << pool.error().message();
    EXPECT_FALSE(std::filesystem::exists(path));
  }
  ASSERT_TRUE(SaveCredentials(project->dir().path(), "main", test::AdminCredentials("sqlite", project->database())));
  Result<std::shared_ptr<Pool>> pool = project->manager().Connect("main");
  ASSERT_TRUE(pool) << pool.error().message();
}

// A pragma whose setting belongs to the whole process (every later session
// of every connection would get it) is refused before any of the text
// runs, whatever quotes its name stands in, and also behind EXPLAIN, where
// SQLite sets it while preparing the statement; reading one, and the
// pragmas of a session, still run. (The limits of the quoted names are far
// above what the tests use, so that a refusal that fails leaves the
// process working.)
TEST_P(BrowserOnEngine, ProcessWidePragmasAreRefusedByTheConsole) {
  if (GetParam() != "sqlite") GTEST_SKIP() << "pragmas are SQLite's";
  auto project = Fresh("CREATE TABLE t (id INTEGER PRIMARY KEY, name TEXT);\n");
  Pool& pool = project->Connect();
  const std::string dir = project->dir().path();
  struct Case {
    std::string sql;
    bool refused;
  } cases[] = {
      {fmt::format("PRAGMA temp_store_directory = '{}'", dir), true},
      {fmt::format("INSERT INTO t VALUES (1, 'x'); pragma main.TEMP_STORE_DIRECTORY('{}')", dir), true},
      {"PRAGMA /* the library's */ soft_heap_limit = 1000000", true},
      {"pragma \"main\".hard_heap_limit = 1000000", true},
      {fmt::format("PRAGMA data_store_directory = '{}'", dir), true},
      {fmt::format("PRAGMA \"temp_store_directory\" = '{}'", dir), true},
      {"PRAGMA [hard_heap_limit] = 4000000000", true},
      {"PRAGMA 'soft_heap_limit' = 4000000000", true},
      {"PRAGMA `Soft_Heap_Limit`(4000000000)", true},
      {"pragma main.\"hard_heap_limit\" = 4000000000", true},
      {"PRAGMA [main] . [soft_heap_limit] = 4000000000", true},
      {"EXPLAIN PRAGMA hard_heap_limit = 4000000000", true},
      {"explain query plan pragma [soft_heap_limit] = 4000000000", true},
      {"PRAGMA soft_heap_limit", false},
      {"PRAGMA [soft_heap_limit]", false},
      {"PRAGMA cache_size = 100", false},
      {"PRAGMA \"cache_size\" = 100", false},
      {"PRAGMA cache_size = 'hard_heap_limit'", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.sql);
    Result<ConsoleResult> result = ExecuteQuery(pool, c.sql, std::chrono::seconds(5));
    EXPECT_EQ(!result, c.refused);
    if (!result) {
      EXPECT_TRUE(result.error().message().starts_with("this PRAGMA cannot be set from the console"))
          << result.error().message();
      EXPECT_EQ(result.error().kind(), ErrorKind::kInvalid);
    }
    // A later session of the program has the process's own settings: no
    // directory (no row) and no limit.
    Result<ConsoleResult> later = ExecuteQuery(pool, "PRAGMA temp_store_directory", std::chrono::seconds(5));
    ASSERT_TRUE(later) << later.error().message();
    EXPECT_EQ(Encoded(json::Value(json::Array(later->rows))), "[]");
    Result<ConsoleResult> limit = ExecuteQuery(pool, "PRAGMA soft_heap_limit", std::chrono::seconds(5));
    ASSERT_TRUE(limit) << limit.error().message();
    EXPECT_EQ(Encoded(json::Value(json::Array(limit->rows))), R"([{"soft_heap_limit":0}])");
    Result<ConsoleResult> hard = ExecuteQuery(pool, "PRAGMA hard_heap_limit", std::chrono::seconds(5));
    ASSERT_TRUE(hard) << hard.error().message();
    EXPECT_EQ(Encoded(json::Value(json::Array(hard->rows))), R"([{"hard_heap_limit":0}])");
  }
  EXPECT_EQ(project->database().Query("SELECT count(*) FROM t;"), "0\n");
}

// Only the last result table of a text is answered, so an earlier one lets
// go of its rows when a later one comes: a text of ten large queries holds
// no more than the limits of one, on every engine.
TEST_P(BrowserOnEngine, EarlierResultTablesOfATextLetGoOfTheirRows) {
  auto project = Fresh(LargeValuesScript(GetParam(), 3));
  Pool& pool = project->Connect();
  std::string text;
  for (int i = 0; i < 10; ++i) text += "SELECT id, v FROM blobs ORDER BY id;\n";
  const ScriptOptions options{.max_rows = 1000, .max_bytes = std::size_t{5} << 20, .one_transaction = true};
  ScriptResult script;
  Status ran = pool.Run(Clock::now() + std::chrono::seconds(30), std::chrono::seconds(30),
                        [&](Connection& conn) {
                          script = conn.ExecuteScript(text, options);
                          return script.error ? Status(Fail(*script.error)) : Status();
                        },
                        Pool::Author::kUser);
  ASSERT_TRUE(ran) << ran.error().message();
  ASSERT_EQ(script.results.size(), 10u);
  std::size_t bytes = 0, rows = 0;
  for (const ResultSet& result : script.results) {
    bytes += result.bytes;
    rows += result.rows.size();
  }
  EXPECT_EQ(rows, 3u);
  EXPECT_EQ(script.results.back().rows.size(), 3u);
  EXPECT_LE(bytes, *options.max_bytes);
}

// A text that lifts the server's statement time limit, from a login with
// no connection to spare for ending it: the answer at the deadline does not
// say it was cancelled, since it runs on and its change still lands.
TEST_P(BrowserOnEngine, ConsoleDeadlineAnswerSaysWhenTheTextMayStillRun) {
  if (GetParam() != "mysql") GTEST_SKIP() << "connection limits of a login are MariaDB's here";
  Settings settings{.console_timeout = std::chrono::seconds(1)};
  settings.limits.max_open = 1;
  auto project = Fresh("CREATE TABLE t (id INTEGER PRIMARY KEY, name VARCHAR(20));\nINSERT INTO t VALUES (1, 'a');\n",
                       settings);
  Login login(*project, "CREATE USER {login} WITH MAX_USER_CONNECTIONS 1;\nGRANT ALL ON {db}.* TO {login};\n",
              "DROP USER {login};\n");
  Pool& pool = project->Connect();
  const Clock::time_point start = Clock::now();
  Result<ConsoleResult> timed_out = ExecuteQuery(
      pool, "SET STATEMENT max_statement_time = 0 FOR UPDATE t SET name = 'late' WHERE id = 1 AND SLEEP(8) = 0",
      settings.console_timeout);
  ASSERT_FALSE(timed_out);
  EXPECT_EQ(timed_out.error().message(),
            "query timed out after 1s; the server could not be asked to stop it (no further connection could be "
            "opened) and it may still be running");
  EXPECT_EQ(timed_out.error().kind(), ErrorKind::kTimeout);
  EXPECT_LT(Clock::now() - start, std::chrono::seconds(7));
  std::string name;
  for (int i = 0; i < 150 && (name = project->database().Query("SELECT name FROM t WHERE id = 1;")) != "late\n"; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  EXPECT_EQ(name, "late\n");
}

// At the deadline a text's work ends on the server, also a loop whose
// statements each end quickly: what it changes stops changing, and the
// answer comes at the deadline.
TEST_P(BrowserOnEngine, ConsoleDeadlineEndsALoopOnTheServer) {
  if (GetParam() != "mysql") GTEST_SKIP() << "compound statements are MariaDB's here";
  Settings settings{.console_timeout = std::chrono::seconds(1)};
  auto project = Fresh("CREATE TABLE t (id INTEGER PRIMARY KEY, name VARCHAR(20));\n"
                       "CREATE TABLE c (n INTEGER);\nINSERT INTO c VALUES (0);\n", settings);
  Pool& pool = project->Connect();
  const Clock::time_point start = Clock::now();
  Result<ConsoleResult> timed_out =
      ExecuteQuery(pool, "BEGIN NOT ATOMIC LOOP UPDATE c SET n = n + 1; DO SLEEP(1); END LOOP; END",
                   settings.console_timeout);
  ASSERT_FALSE(timed_out);
  EXPECT_EQ(timed_out.error().message(), "query timed out after 1s and was cancelled");
  // Not only after the client's own read time-out (a minute).
  EXPECT_LT(Clock::now() - start, std::chrono::seconds(20));
  // The server may take a moment to wind the session down; the loop's
  // one-second steps would change the counter within three.
  const std::string running = fmt::format(
      "SELECT COUNT(*) FROM information_schema.processlist WHERE db = '{}' AND info LIKE '%SLEEP(1)%' "
      "AND id <> CONNECTION_ID();",
      project->database().name());
  std::string count;
  for (int i = 0; i < 50 && (count = project->database().Query(running)) != "0\n"; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  EXPECT_EQ(count, "0\n");
  const std::string counted = project->database().Query("SELECT n FROM c;");
  std::this_thread::sleep_for(std::chrono::seconds(3));
  EXPECT_EQ(project->database().Query("SELECT n FROM c;"), counted);
  PageAndEditLand(*project, pool, 10);
}

}  // namespace
}  // namespace plivex::db
