// The browser's library against real SQLite, MariaDB and PostgreSQL
// databases (tests/README.md): catalogue, pages, edits, console, time limits
// and hostile names and values.

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <future>
#include <map>
#include <memory>
#include <thread>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "db/catalog.h"
#include "db/query.h"
#include "db/statement.h"
#include "db/test_support.h"
#include "dialect/dialect.h"
#include "json/encode.h"

namespace plivex::db {
namespace {

using test::Project;

class BrowserOnEngine : public ::testing::TestWithParam<std::string> {
 protected:
  void SetUp() override {
    if (std::optional<std::string> why = testing::SqlEngineUnavailable(GetParam())) GTEST_SKIP() << *why;
  }

  // A fresh project and database for one test.
  std::unique_ptr<Project> Fresh(std::string_view script, Settings settings = {}) {
    auto project = std::make_unique<Project>(GetParam(), settings);
    EXPECT_EQ(project->database().Run(script), "");
    return project;
  }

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
  EXPECT_EQ(UpdateRow(pool, "items", "code", "x/y", {{"name", "c"}}, allowed), 1);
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
      "\nThe text was rolled back, except statements that MariaDB commits at once (CREATE, ALTER, DROP and the like).";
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
    EXPECT_EQ(UpdateRow(pool, table, column, values[i], {{column, values[i] + "!"}}, allowed), 1);
  }
  EXPECT_EQ(DeleteRow(pool, table, column, values[0] + "!"), 1);
  EXPECT_EQ(UpdateRow(pool, table, column, "x' OR '1'='1", {{column, "all"}}, allowed), 0);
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

INSTANTIATE_TEST_SUITE_P(Engines, BrowserOnEngine, ::testing::Values("sqlite", "mysql", "pgsql"),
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

}  // namespace
}  // namespace plivex::db
