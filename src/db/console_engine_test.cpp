// The SQL console against real engines (tests/README.md): what a text may
// leave behind on the server or in the process, and what the answer says
// about it.

#include <atomic>
#include <chrono>
#include <filesystem>
#include <future>
#include <memory>
#include <thread>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "db/query.h"
#include "db/test_support.h"
#include "json/encode.h"
#include "testing/testing.h"

namespace plivex::db::console_test {
namespace {

using test::HeapInUse;
using test::PageAndEditLand;
using test::Project;

class ConsoleOnEngine : public test::OnEngine {};

constexpr const char* kTable = "CREATE TABLE t (id INTEGER PRIMARY KEY, name VARCHAR(20));\nINSERT INTO t VALUES (1, 'a');\n";

std::string Encoded(const json::Value& value) { return *json::Encode(value); }

// --- SQLite ---

// A database that lives only as long as one session would lose what a text
// made before the next request: an empty path and ":memory:" are refused
// at the connect, naming what is wrong.
TEST_P(ConsoleOnEngine, SqliteDatabaseThatVanishesIsRefused) {
  if (GetParam() != "sqlite") GTEST_SKIP() << "a database file is SQLite's";
  auto project = Fresh("CREATE TABLE t (id INTEGER PRIMARY KEY);\n");
  struct Case {
    std::string path;
    std::string names;  // what the error names
  } cases[] = {
      {"", "\"Database file\""},
      {":memory:", "\":memory:\""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    ASSERT_TRUE(SaveCredentials(project->dir().path(), "main", {.host = c.path}));
    Result<std::shared_ptr<Pool>> pool = project->manager().Connect("main");
    ASSERT_FALSE(pool) << "connected";
    EXPECT_NE(pool.error().message().find(c.names), std::string::npos) << pool.error().message();
  }
}

// --- MariaDB ---

// A failed text's answer says what the server kept of it: nothing only
// when nothing stayed. A compound statement runs inside the console's
// transaction, and a statement that MariaDB commits at once (a dump's
// /*!40000 ... */ line among them) keeps what went before it, also when it
// then fails.
TEST_P(ConsoleOnEngine, FailedTextSaysWhatTheServerKept) {
  if (GetParam() != "mysql") GTEST_SKIP() << "compound statements and implicit commits are MariaDB's";
  auto project = Fresh("CREATE TABLE t (id INTEGER PRIMARY KEY);\nINSERT INTO t VALUES (1);\n"
                       "CREATE TABLE m (id INTEGER) ENGINE = MyISAM;\n");
  Pool& pool = project->Connect();
  const std::string nothing = "\nNothing of the text was applied.";
  const std::string kept = "\nThe text was rolled back, except what MariaDB had committed of it";
  struct Case {
    std::string sql;
    std::string note;  // how the error's note begins
    std::string ids;   // of t afterwards
  } cases[] = {
      {"BEGIN NOT ATOMIC INSERT INTO t VALUES (9); INSERT INTO t VALUES (1); END", nothing, "1\n"},
      {"INSERT INTO t VALUES (8);\n/*!40000 ALTER TABLE nosuch DISABLE KEYS */;", kept, "1\n8\n"},
      {"INSERT INTO t VALUES (7); ALTER TABLE nosuch ADD COLUMN x INTEGER", kept, "1\n7\n8\n"},
      {"BEGIN NOT ATOMIC INSERT INTO t VALUES (6); CREATE TABLE v (x INTEGER); INSERT INTO t VALUES (1); END", kept,
       "1\n6\n7\n8\n"},
      {"INSERT INTO t VALUES (5); INSERT INTO m VALUES (5); SELEC broken", kept, "1\n6\n7\n8\n"},
      {"lbl: BEGIN NOT ATOMIC INSERT INTO t VALUES (4); SELEC broken; END lbl", "", "1\n6\n7\n8\n"},
  };
  std::string before = "1\n";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.sql);
    Result<ConsoleResult> result = ExecuteQuery(pool, c.sql, std::chrono::seconds(10));
    ASSERT_FALSE(result);
    const std::string& message = result.error().message();
    if (!c.note.empty()) {
      EXPECT_NE(message.find(c.note), std::string::npos) << message;
    }
    const std::string ids = project->database().Query("SELECT id FROM t ORDER BY id;");
    EXPECT_EQ(ids, c.ids);
    // Whatever the text, the answer never says nothing stayed when
    // something did.
    if (ids != before) {
      EXPECT_EQ(message.find(nothing), std::string::npos) << message;
    }
    before = ids;
  }
}

// The words of an XA transaction are read past comments, also one that the
// server reads as code for another version than its own.
TEST_P(ConsoleOnEngine, XARefusalReadsPastComments) {
  if (GetParam() != "mysql") GTEST_SKIP() << "XA transactions are MariaDB's here";
  auto project = Fresh(kTable);
  Pool& pool = project->Connect();
  const std::string xid = "k_" + project->database().name().substr(11);
  const std::string texts[] = {
      "XA /* x */ START '{0}'; UPDATE t SET name = 'xa' WHERE id = 1; XA END '{0}'; XA PREPARE '{0}'",
      "XA #c\nSTART '{0}'; UPDATE t SET name = 'xa' WHERE id = 1; XA END '{0}'; XA PREPARE '{0}'",
      "XA /*!99999 x */ START '{0}'; UPDATE t SET name = 'xa' WHERE id = 1; XA END '{0}'; XA PREPARE '{0}'",
      "xa -- c\nbegin '{0}'",
      "EXECUTE IMMEDIATE 'XA /* c */ START ''{0}'''",
  };
  int id = 10;
  for (const std::string& pattern : texts) {
    const std::string text = fmt::format(fmt::runtime(pattern), xid);
    SCOPED_TRACE(text);
    Result<ConsoleResult> refused = ExecuteQuery(pool, text, std::chrono::seconds(5));
    const std::string prepared = project->database().Query("XA RECOVER;");
    if (prepared.find(xid) != std::string::npos) project->database().Run(fmt::format("XA ROLLBACK '{}';\n", xid));
    ASSERT_FALSE(refused) << "ran";
    EXPECT_TRUE(refused.error().message().starts_with("XA transactions cannot be run from the console"))
        << refused.error().message();
    EXPECT_EQ(project->database().Query("SELECT name FROM t WHERE id = 1;"), "a\n");
    PageAndEditLand(*project, pool, ++id);
  }
}

// An XA transaction a text prepares where its words do not show it stays on
// the server when the text's session dies (the text ends it itself, or the
// deadline does): it is found by the name the server reported when the
// text began it and rolled back from another session, and only it.
TEST_P(ConsoleOnEngine, PreparedXAOfADeadSessionIsRolledBack) {
  if (GetParam() != "mysql") GTEST_SKIP() << "XA transactions are MariaDB's here";
  auto project = Fresh(kTable);
  Pool& pool = project->Connect();
  const std::string tag = project->database().name().substr(11);
  const std::string other = "other_" + tag;
  ASSERT_EQ(project->database().Run(fmt::format("XA START '{0}';\nXA END '{0}';\nXA PREPARE '{0}';\n", other)), "");
  // "{0}" stands for the xid as XA statements name it, in a string.
  const std::string prepare =
      "EXECUTE IMMEDIATE CONCAT('X', 'A START {0}'); UPDATE t SET name = 'xa' WHERE id = 1; "
      "EXECUTE IMMEDIATE CONCAT('X', 'A END {0}'); EXECUTE IMMEDIATE CONCAT('X', 'A PREPARE {0}'); ";
  struct Case {
    std::string xid;     // as a string holds it
    std::string ending;  // of the text
    std::chrono::milliseconds deadline;
    std::string error;  // how the answer begins
  } cases[] = {
      {"''a_" + tag + "''", "KILL CONNECTION_ID()", std::chrono::seconds(10), "Error 1927"},
      {"X''00ff'',''b''''q_" + tag + "'',7", "KILL CONNECTION_ID()", std::chrono::seconds(10), "Error 1927"},
      {"''c_" + tag + "''", "SELECT SLEEP(20)", std::chrono::seconds(1), "query timed out after 1s"},
  };
  int id = 10;
  for (const Case& c : cases) {
    const std::string text = fmt::format(fmt::runtime(prepare), c.xid) + c.ending;
    SCOPED_TRACE(text);
    Result<ConsoleResult> result = ExecuteQuery(pool, text, c.deadline);
    ASSERT_FALSE(result);
    EXPECT_TRUE(result.error().message().starts_with(c.error)) << result.error().message();
    EXPECT_EQ(result.error().message().find("could not be rolled back"), std::string::npos)
        << result.error().message();
    // The other client's alone is left.
    const std::string prepared = project->database().Query("XA RECOVER;");
    const std::size_t first = prepared.find(tag);
    EXPECT_NE(first, std::string::npos) << prepared;
    EXPECT_EQ(prepared.find(tag, first + 1), std::string::npos) << prepared;
    EXPECT_NE(prepared.find(other), std::string::npos) << prepared;
    // Another client changes the row at once.
    EXPECT_EQ(project->database().Run("SET SESSION innodb_lock_wait_timeout = 2;\n"
                                      "UPDATE t SET name = 'a' WHERE id = 1;\n"),
              "");
    PageAndEditLand(*project, pool, ++id);
  }
  project->database().Run(fmt::format("XA ROLLBACK '{}';\n", other));
}

// --- PostgreSQL ---

// A text that catches the cancellation and goes on is ended with its
// backend shortly after the deadline: the answer says so, its lock goes,
// and its pool slot serves the next request.
TEST_P(ConsoleOnEngine, TextThatCatchesTheCancellationIsEnded) {
  if (GetParam() != "pgsql") GTEST_SKIP() << "a DO block catching query_canceled is PostgreSQL's";
  Settings settings{.console_timeout = std::chrono::seconds(1)};
  settings.limits.max_open = 1;
  auto project = Fresh(kTable, settings);
  Pool& pool = project->Connect();
  const std::string text =
      "UPDATE t SET name = 'held' WHERE id = 1; DO $$ BEGIN LOOP BEGIN PERFORM pg_sleep(0.1); "
      "EXCEPTION WHEN query_canceled THEN NULL; END; END LOOP; END $$";
  const Clock::time_point start = Clock::now();
  std::future<Result<ConsoleResult>> running =
      std::async(std::launch::async, [&] { return ExecuteQuery(pool, text, settings.console_timeout); });
  if (running.wait_for(std::chrono::seconds(30)) != std::future_status::ready) {
    project->database().Run(
        "SELECT pg_terminate_backend(pid) FROM pg_stat_activity WHERE datname = current_database() "
        "AND pid <> pg_backend_pid();");
    FAIL() << "no answer 30 s after a deadline of 1 s";
  }
  Result<ConsoleResult> ended = running.get();
  // Within a few seconds of the deadline.
  EXPECT_LT(Clock::now() - start, std::chrono::seconds(10));
  ASSERT_FALSE(ended);
  EXPECT_EQ(ended.error().message(),
            "query timed out after 1s and went on when cancelled; its session was ended on the server, which rolled "
            "back its transaction");
  EXPECT_EQ(ended.error().kind(), ErrorKind::kTimeout);
  const std::string running_query =
      "SELECT COUNT(*) FROM pg_stat_activity WHERE datname = current_database() AND query LIKE 'UPDATE t SET%';";
  std::string count;
  for (int i = 0; i < 50 && (count = project->database().Query(running_query)) != "0\n"; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  EXPECT_EQ(count, "0\n");
  EXPECT_EQ(project->database().Query("SELECT name FROM t WHERE id = 1;"), "a\n");
  EXPECT_EQ(project->database().Run("SET lock_timeout = '2s';\nUPDATE t SET name = 'b' WHERE id = 1;\n"), "");
  PageAndEditLand(*project, pool, 10);
}

// Notifications a text sends to its own LISTEN are not held while it runs:
// they are read and dropped as they come, and the answer counts them.
TEST_P(ConsoleOnEngine, NotificationsOfATextAreNotHeld) {
  if (GetParam() != "pgsql") GTEST_SKIP() << "LISTEN is PostgreSQL's";
  auto project = Fresh(kTable);
  Pool& pool = project->Connect();
  ASSERT_TRUE(ExecuteQuery(pool, "SELECT 1", std::chrono::seconds(5)));
  // About 160 MB of notifications.
  const std::string text =
      "LISTEN ch; SELECT count(pg_notify('ch', repeat('x', 7990) || g)) AS sent FROM generate_series(1, 20000) AS g";
  const std::size_t before = HeapInUse();
  std::atomic<bool> done = false;
  std::size_t peak = before;
  std::thread sampler([&] {
    while (!done) {
      peak = std::max(peak, HeapInUse());
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  });
  Result<ConsoleResult> result = ExecuteQuery(pool, text, std::chrono::seconds(30));
  done = true;
  sampler.join();
  ASSERT_TRUE(result) << result.error().message();
  EXPECT_EQ(Encoded(json::Value(json::Array(result->rows))), R"([{"sent":20000}])");
  EXPECT_EQ(result->dropped_notifications, 20000);
  EXPECT_LT(peak, before + (32u << 20)) << "grew by " << (peak - before) / (1 << 20) << " MiB";
  PageAndEditLand(*project, pool, 10);
}

INSTANTIATE_TEST_SUITE_P(Engines, ConsoleOnEngine, ::testing::Values("sqlite", "mysql", "pgsql"),
                         [](const ::testing::TestParamInfo<std::string>& info) { return info.param; });

}  // namespace
}  // namespace plivex::db::console_test
