#pragma once
// Test-only: a project with one connection "main" whose credentials file
// points at a fresh database of a real engine (tests/README.md), shared by
// the tests of the database browser's library and of its HTTP endpoints.

#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>

#include <gtest/gtest.h>

#include "config/config.h"
#include "db/credentials.h"
#include "db/manager.h"
#include "testing/sql_engines.h"
#include "testing/testing.h"

namespace plivex::db::test {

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

}  // namespace plivex::db::test
