#pragma once
// Test-only: a project with one connection "main" whose credentials file
// points at a fresh database of a real engine (tests/README.md), shared by
// the tests of the database browser's library and of its HTTP endpoints.

#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>

#include <gtest/gtest.h>

#include "config/config.h"
#include "db/catalog.h"
#include "db/credentials.h"
#include "db/manager.h"
#include "db/query.h"
#include "db/row_edit.h"
#include "db/statement.h"
#include "testing/sql_engines.h"
#include "testing/testing.h"

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
// The sanitizers' allocator reports what is in use; their headers are not
// installed here.
extern "C" std::size_t __sanitizer_get_current_allocated_bytes();
#else
#include <malloc.h>
#endif

namespace plivex::db::test {

// The bytes the process has allocated and not freed.
inline std::size_t HeapInUse() {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  return __sanitizer_get_current_allocated_bytes();
#else
  return mallinfo2().uordblks;
#endif
}

inline std::string Env(const char* name) {
  const char* value = std::getenv(name);
  return value == nullptr ? "" : value;
}

// What connects to the database as the servers' administrator.
inline CredentialsUpdate AdminCredentials(std::string_view engine, const testing::SqlDatabase& database) {
  if (engine == "mysql") {
    return {.host = Env("PLIVEX_TEST_MYSQL_SOCKET"), .port = "", .user = Env("PLIVEX_TEST_MYSQL_USER"),
            .pass = "", .dbname = database.name()};
  }
  if (engine == "pgsql") {
    return {.host = Env("PLIVEX_TEST_PGSQL_HOST"), .port = Env("PLIVEX_TEST_PGSQL_PORT"),
            .user = Env("PLIVEX_TEST_PGSQL_USER"), .pass = "", .dbname = database.name()};
  }
  return {.host = database.SqlitePath(), .port = "", .user = "", .pass = "", .dbname = ""};
}

// A project directory, its configuration (connection "main" of the engine's
// driver) and a fresh database, with the credentials stored.
class Project {
 public:
  explicit Project(std::string_view engine, Settings settings = {})
      : engine_(engine), database_(engine) {
    config_.connections["main"] = config::ConnectionConfig{.driver = std::string(engine)};
    Status saved = SaveCredentials(dir_.path(), "main", AdminCredentials(engine, database_));
    EXPECT_TRUE(saved) << saved.error().message();
    manager_ = std::make_unique<DBManager>(config_, dir_.path(), settings);
  }

  const std::string& engine() const { return engine_; }
  testing::SqlDatabase& database() { return database_; }
  config::PlivexConfig& config() { return config_; }
  const testing::TempDir& dir() const { return dir_; }
  DBManager& manager() { return *manager_; }

  // The pool of "main"; fails the test when it cannot be opened.
  Pool& Connect() {
    Result<std::shared_ptr<Pool>> pool = manager_->Connect("main");
    EXPECT_TRUE(pool) << pool.error().message();
    pool_ = pool ? *pool : nullptr;
    return *pool_;
  }

 private:
  std::string engine_;
  testing::TempDir dir_;
  testing::SqlDatabase database_;
  config::PlivexConfig config_;
  std::unique_ptr<DBManager> manager_;
  std::shared_ptr<Pool> pool_;
};

// Tests on the engine the parameter names ("sqlite", "mysql", "pgsql"),
// skipped where it is not at hand.
class OnEngine : public ::testing::TestWithParam<std::string> {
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
};

// The large table of the paging tests: `count` rows with a unique key, a
// unique indexed permutation `num`, a repeating group, texts, a text that is
// NULL in every tenth row and a double; filled on the engine itself.
inline std::string BigTableScript(std::string_view engine, int count) {
  const std::string columns =
      "(id INTEGER PRIMARY KEY, num INTEGER NOT NULL, grp INTEGER NOT NULL, name VARCHAR(40) NOT NULL, "
      "note VARCHAR(40), score DOUBLE PRECISION NOT NULL);\nCREATE INDEX big_num ON big (num);\n";
  const std::string n = std::to_string(count);
  if (engine == "sqlite") {
    return "CREATE TABLE big " + columns + "WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c WHERE x < " +
           n +
           ") INSERT INTO big SELECT x, (x * 7919) % 100003, x % 100, 'name' || x, "
           "CASE WHEN x % 10 = 0 THEN NULL ELSE 'note' || (x % 37) END, x * 0.5 FROM c;\n";
  }
  if (engine == "mysql") {
    return "CREATE TABLE big " + columns + "INSERT INTO big SELECT seq, (seq * 7919) % 100003, seq % 100, " +
           "CONCAT('name', seq), IF(seq % 10 = 0, NULL, CONCAT('note', seq % 37)), seq * 0.5 FROM seq_1_to_" + n +
           ";\n";
  }
  return "CREATE TABLE big " + columns + "INSERT INTO big SELECT x, (x * 7919) % 100003, x % 100, 'name' || x, " +
         "CASE WHEN x % 10 = 0 THEN NULL ELSE 'note' || (x % 37) END, x * 0.5 FROM generate_series(1, " + n +
         ") AS x;\n";
}

// A statement that runs for minutes unless it is stopped.
inline std::string EndlessStatement(std::string_view engine) {
  if (engine == "sqlite") return "WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c) SELECT count(*) FROM c";
  if (engine == "mysql") return "SELECT COUNT(*) FROM seq_1_to_100000000000 WHERE seq % 7 = 3";
  return "SELECT pg_sleep(60)";
}

// One page request on the large table with the same conditions written for
// the engine, so that the page can be compared with the engine's own.
struct PageCase {
  std::string sort;
  std::string dir;
  std::vector<Filter> filters;
  std::int64_t page;
  std::int64_t per_page;
  std::string where;
  std::string order;
  std::string key = "id";  // the compared column (the sort column where it repeats)

  std::string Trace() const { return fmt::format("sort {} {} {} page {}", sort, dir, where, page); }
  std::string EngineTotal(testing::SqlDatabase& database) const {
    return database.Query(fmt::format("SELECT COUNT(*) FROM big {};", where));
  }
  std::string EngineKeys(testing::SqlDatabase& database) const {
    return database.Query(fmt::format("SELECT {} FROM big {} ORDER BY {} LIMIT {} OFFSET {};", key, where, order,
                                      per_page, (page - 1) * per_page));
  }
};

// Every sort direction spelling and every filter operator, alone and
// together, and a page past the end.
inline std::vector<PageCase> PageCases() {
  return {
      {"id", "asc", {}, 1, 50, "", "id"},
      {"num", " DESC ", {}, 3, 100, "", "num DESC"},
      {"NAME", "asc", {{"grp", "=", "7"}}, 2, 100, "WHERE grp = 7", "name"},
      {"id", "desc", {{"grp", "!=", "7"}}, 10, 100, "WHERE grp <> 7", "id DESC"},
      {"num", "asc", {{"num", ">", "99000"}}, 1, 100, "WHERE num > 99000", "num"},
      {"score", "desc", {{"num", "<", "500"}}, 1, 100, "WHERE num < 500", "score DESC"},
      {"id", "asc", {{"id", ">=", "99990"}}, 1, 100, "WHERE id >= 99990", "id"},
      {"id", "desc", {{"id", "<=", "15"}}, 1, 100, "WHERE id <= 15", "id DESC"},
      {"name", "desc", {{"name", "like", "name99%"}}, 2, 100, "WHERE name LIKE 'name99%'", "name DESC"},
      {"id", "asc", {{"name", " NOT like ", "%1%"}}, 7, 100, "WHERE name NOT LIKE '%1%'", "id"},
      {"id", "desc", {{"note", "is null", "ignored"}}, 2, 100, "WHERE note IS NULL", "id DESC"},
      {"grp", "asc", {{"note", "IS NOT NULL", ""}}, 4, 100, "WHERE note IS NOT NULL", "grp", "grp"},
      {"num", "asc", {{"name", "LIKE", "name1%"}, {"note", "is null", ""}, {"num", ">=", "50000"}}, 1, 100,
       "WHERE name LIKE 'name1%' AND note IS NULL AND num >= 50000", "num"},
      {"id", "asc", {{"grp", "=", "7"}}, 100, 100, "WHERE grp = 7", "id"},
  };
}

// One column of row objects as text, a line each.
inline std::string Column(const std::vector<json::Value>& rows, std::string_view column) {
  std::string out;
  for (const json::Value& row : rows) out += CellText(*row.Find(column)) + "\n";
  return out;
}

// A page of `t` (columns id and name) and an insert of row `id` through the
// pool land in the configured table.
inline void PageAndEditLand(Project& project, Pool& pool, int id) {
  Result<Page> page = FetchRows(pool, "t", "id", "asc", 10, 0, {});
  ASSERT_TRUE(page) << page.error().message();
  Result<std::vector<ColumnInfo>> columns = GetColumns(pool, "t");
  ASSERT_TRUE(columns) << columns.error().message();
  Result<std::int64_t> inserted = InsertRow(pool, "t", {{"id", std::to_string(id)}, {"name", "page"}}, *columns);
  ASSERT_TRUE(inserted) << inserted.error().message();
  EXPECT_EQ(project.database().Query(fmt::format("SELECT name FROM t WHERE id = {};", id)), "page\n");
}

}  // namespace plivex::db::test
