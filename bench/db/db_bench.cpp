// Times what the database browser does for one page of a table: the table
// listing that checks the name, then the column probe, the count and the
// page statement of FetchRows, on a 1,000,000-row table sorted by an
// indexed column.
//
//   plivex_db_bench ENGINE [ROWS] [RUNS]
//
// ENGINE is sqlite, mysql or pgsql; the servers are found as the tests find
// them (PLIVEX_TEST_* variables, tests/README.md). The table is made once
// in a database of its own ("plivex_bench"; SQLite: a file in /tmp) and kept
// for later runs. Prints the median and the slowest of RUNS reads of the
// first page and of a page in the middle, and of the table's count alone,
// in milliseconds.

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "db/driver.h"
#include "db/catalog.h"
#include "db/pool.h"
#include "db/query.h"
#include "dialect/dialect.h"

namespace plivex::db {
namespace {

std::string Env(const char* name) {
  const char* value = std::getenv(name);
  return value == nullptr ? "" : value;
}

ConnectParams Params(const std::string& engine, const std::string& dbname) {
  if (engine == "mysql") return {.host = Env("PLIVEX_TEST_MYSQL_SOCKET"), .user = Env("PLIVEX_TEST_MYSQL_USER"), .dbname = dbname};
  if (engine == "pgsql") {
    return {.host = Env("PLIVEX_TEST_PGSQL_HOST"), .port = Env("PLIVEX_TEST_PGSQL_PORT"),
            .user = Env("PLIVEX_TEST_PGSQL_USER"), .dbname = dbname.empty() ? "postgres" : dbname};
  }
  return {.host = "/tmp/plivex_bench.sqlite"};
}

std::shared_ptr<Pool> Open(const std::string& engine, const std::string& dbname) {
  const dialect::Dialect dialect = dialect::ConnectionDialect(engine);
  const ConnectParams params = Params(engine, dbname);
  return std::make_shared<Pool>(dialect, [kind = dialect.engine, params] { return Dial(kind, params); });
}

bool Run(Pool& pool, const std::string& sql) {
  Result<ConsoleResult> result = ExecuteQuery(pool, sql, std::chrono::minutes(10));
  if (!result) std::fprintf(stderr, "%s\n", result.error().message().c_str());
  return result.has_value();
}

std::string Fill(const std::string& engine, int rows) {
  const std::string n = std::to_string(rows);
  const std::string table =
      "CREATE TABLE big (id INTEGER PRIMARY KEY, num INTEGER NOT NULL, grp INTEGER NOT NULL, name VARCHAR(40) NOT "
      "NULL, note VARCHAR(40), score DOUBLE PRECISION NOT NULL);";
  const std::string index = "CREATE INDEX big_num ON big (num);";
  if (engine == "sqlite") {
    return table + "WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c WHERE x < " + n +
           ") INSERT INTO big SELECT x, (x * 7919) % 1000003, x % 100, 'name' || x, CASE WHEN x % 10 = 0 THEN NULL "
           "ELSE 'note' || (x % 37) END, x * 0.5 FROM c;" + index;
  }
  if (engine == "mysql") {
    return table + "INSERT INTO big SELECT seq, (seq * 7919) % 1000003, seq % 100, CONCAT('name', seq), " +
           "IF(seq % 10 = 0, NULL, CONCAT('note', seq % 37)), seq * 0.5 FROM seq_1_to_" + n + ";" + index;
  }
  return table + "INSERT INTO big SELECT x, (x::bigint * 7919) % 1000003, x % 100, 'name' || x, CASE WHEN x % 10 = 0 " +
         "THEN NULL ELSE 'note' || (x % 37) END, x * 0.5 FROM generate_series(1, " + n + ") AS x;" + index;
}

// Makes the database and its table unless they are there.
bool Prepare(const std::string& engine, int rows) {
  if (engine != "sqlite") {
    std::shared_ptr<Pool> server = Open(engine, "");
    const bool exists = Run(*server, engine == "mysql" ? "USE plivex_bench" : "SELECT 1/COUNT(*) FROM pg_database WHERE datname = 'plivex_bench'");
    if (!exists && !Run(*server, "CREATE DATABASE plivex_bench")) return false;
  }
  std::shared_ptr<Pool> pool = Open(engine, "plivex_bench");
  Result<std::string> table = ResolveTable(*pool, "big");
  if (table) {
    Result<ConsoleResult> count = ExecuteQuery(*pool, "SELECT COUNT(*) AS n FROM big", std::chrono::minutes(1));
    if (count && count->rows.at(0).Find("n")->ToInt64() == rows) return true;
    if (!Run(*pool, "DROP TABLE big")) return false;
  }
  std::fprintf(stderr, "filling %d rows on %s...\n", rows, engine.c_str());
  if (!Run(*pool, Fill(engine, rows))) return false;
  // A settled table, as a database in use has it: statistics gathered and,
  // on PostgreSQL, the visibility map written (VACUUM runs outside any
  // transaction, so on its own).
  if (engine == "pgsql") return Run(*pool, "VACUUM ANALYZE big");
  if (engine == "mysql") return Run(*pool, "ANALYZE TABLE big");
  return Run(*pool, "ANALYZE");
}

double Millis(std::chrono::steady_clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

void PrintTimes(const std::string& engine, int rows, const std::string& what, std::vector<double> times) {
  std::sort(times.begin(), times.end());
  std::printf("%-7s rows %d %-11s median %7.2f ms  max %7.2f ms  (%zu runs)\n", engine.c_str(), rows, what.c_str(),
              times[times.size() / 2], times.back(), times.size());
}

}  // namespace
}  // namespace plivex::db

int main(int argc, char** argv) {
  using namespace plivex::db;
  if (argc < 2) {
    std::fprintf(stderr, "usage: plivex_db_bench sqlite|mysql|pgsql [ROWS] [RUNS]\n");
    return 2;
  }
  const std::string engine = argv[1];
  const int rows = argc > 2 ? std::atoi(argv[2]) : 1'000'000;
  const int runs = argc > 3 ? std::atoi(argv[3]) : 21;
  if (plivex::dialect::ConnectionDialect(engine).engine == Engine::kOther || !Prepare(engine, rows)) return 1;
  std::shared_ptr<Pool> pool = Open(engine, "plivex_bench");
  for (std::int64_t page : {std::int64_t{1}, std::int64_t{rows / 200}}) {
    std::vector<double> times;
    for (int i = 0; i < runs; ++i) {
      const auto start = std::chrono::steady_clock::now();
      plivex::Result<std::string> table = ResolveTable(*pool, "big");
      plivex::Result<Page> result = table ? FetchRows(*pool, *table, "num", "asc", 100, (page - 1) * 100, {})
                                          : plivex::Result<Page>(std::unexpected(table.error()));
      times.push_back(Millis(std::chrono::steady_clock::now() - start));
      if (!result || result->rows.size() != 100 || result->total != rows) {
        std::fprintf(stderr, "bad page: %s\n", result ? "wrong size" : result.error().message().c_str());
        return 1;
      }
    }
    PrintTimes(engine, rows, "page " + std::to_string(page), std::move(times));
  }
  // The exact count of the whole table alone, the part of a page that
  // grows with the table.
  std::vector<double> times;
  for (int i = 0; i < runs; ++i) {
    const auto start = std::chrono::steady_clock::now();
    plivex::Result<ConsoleResult> count = ExecuteQuery(*pool, "SELECT COUNT(*) FROM big", std::chrono::minutes(1));
    times.push_back(Millis(std::chrono::steady_clock::now() - start));
    if (!count) {
      std::fprintf(stderr, "count: %s\n", count.error().message().c_str());
      return 1;
    }
  }
  PrintTimes(engine, rows, "count alone", std::move(times));
  return 0;
}
