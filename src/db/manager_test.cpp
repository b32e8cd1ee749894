/*
 * Exercises the pool registry and the helpers beside it. The helpers and the registry's refusals
 * need no server: they run on literal values, or on a manager over a temporary directory. The
 * tests that open a pool go through test::Project, whose connection is called "main", and follow
 * it from Connect to Disconnect. Several of them end by asking GetDB, which never opens anything,
 * whether a pool was left in the registry.
 */
#include "db/manager.h"

#include <gtest/gtest.h>

#include "db/catalog.h"
#include "db/test_support.h"
#include "testing/testing.h"

namespace plivex::db {
namespace {

// The cases mark where a match ends: the first swallows the host up to the space, the second stops
// at the &. "user@host" has no colon and so no password, and stays.
TEST(SanitizeDBError, RedactsCredentialsAndKeepsTheRest) {
  struct Case {
    std::string_view text;
    std::string_view want;
  } cases[] = {
      {"dial root:s3cret@tcp(db:3306)/app failed", "dial [credentials redacted] failed"},
      {"host=db password=s3cret&x dbname=a", "host=db [credentials redacted]&x dbname=a"},
      {"user@host unreachable", "user@host unreachable"},
      {"no secrets here", "no secrets here"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(SanitizeDBError(Error(std::string(c.text))).message(), c.want);
  }
}

TEST(Identifiers, ExactSpellingFirstThenTheOnlyCaseInsensitiveMatch) {
  // "straße" is here because letter case is compared character by character: ß does not equal SS,
  // so "STRASSE" finds nothing.
  const std::vector<std::string> allowed = {"Users", "users", "Orders", "straße"};
  EXPECT_EQ(ResolveIdentifier("users", allowed), "users");
  EXPECT_EQ(ResolveIdentifier("Users", allowed), "Users");
  EXPECT_EQ(ResolveIdentifier("ORDERS", allowed), "Orders");
  EXPECT_EQ(ResolveIdentifier("STRASSE", allowed).error().message(),
            "identifier \"STRASSE\" is not in the allowed set");
  // Two names that differ only in case: a third spelling is ambiguous.
  EXPECT_FALSE(ResolveIdentifier("USERS", allowed));
  // The same name that was too ambiguous to resolve still validates, since one match of any
  // spelling is enough there.
  EXPECT_TRUE(ValidateIdentifier("USERS", allowed));
  EXPECT_EQ(ValidateIdentifier("x", {}).error().message(), "identifier \"x\" is not in the allowed set");
}

TEST(DBManager, RefusesUnknownConnectionsAndDrivers) {
  testing::TempDir dir;
  config::PlivexConfig config;
  // Driver names are matched by their exact case, so "MySQL" is unknown. The directory holds no
  // credentials file, and credentials are read before the driver is checked: that the driver is
  // what gets reported shows a missing file to be no error.
  config.connections["Main"] = config::ConnectionConfig{.driver = "MySQL"};
  DBManager manager(config, dir.path());
  EXPECT_EQ(manager.Connect("other").error().message(), "connection \"other\" not found in plivex.yaml");
  EXPECT_EQ(manager.Connect("Main").error().message(), "unknown driver \"MySQL\" for connection \"Main\"");
  // The failed Connect above must have left nothing behind, and Disconnect of a name that is not
  // open must do nothing.
  EXPECT_EQ(manager.Ping("Main").error().message(), "connection \"Main\" is not open");
  manager.Disconnect("Main");
  EXPECT_EQ(manager.GetDB("Main"), nullptr);
}

TEST(DBManager, UnreadableCredentialsFileFailsTheConnect) {
  testing::TempDir dir;
  dir.Write({{".env.plivex/x", ""}});  // a directory where the file should be
  config::PlivexConfig config;
  config.connections["main"] = config::ConnectionConfig{.driver = "sqlite"};
  DBManager manager(config, dir.path());
  Result<std::shared_ptr<Pool>> pool = manager.Connect("main");
  ASSERT_FALSE(pool);
  // Only the prefix is compared, because the rest is the reason the file could not be read.
  EXPECT_TRUE(pool.error().message().starts_with("loading credentials: ")) << pool.error().message();
}

TEST(DBManager, ConnectPingDisconnectOnSQLite) {
  test::Project project("sqlite");
  ASSERT_EQ(project.database().Run("CREATE TABLE t (id INTEGER);"), "");
  Result<std::shared_ptr<Pool>> first = project.manager().Connect("main");
  ASSERT_TRUE(first) << first.error().message();
  // Open already: the same pool, without reading the credentials again.
  std::remove(project.dir().Join(".env.plivex").c_str());
  Result<std::shared_ptr<Pool>> again = project.manager().Connect("main");
  ASSERT_TRUE(again);
  // Compared by address: an equal but newly dialled pool would not do.
  EXPECT_EQ(first->get(), again->get());
  EXPECT_TRUE(project.manager().Ping("main"));
  project.manager().Disconnect("main");
  EXPECT_EQ(project.manager().GetDB("main"), nullptr);
  // A pool kept by a request after the disconnect refuses further work.
  EXPECT_EQ((*first)->Ping(std::chrono::seconds(1)).error().message(), "the connection is closed");
}

// The browser reads a driver as the migrations do, so every PostgreSQL
// spelling they take opens the connection and lists its tables.
TEST(DBManager, EveryPostgreSQLDriverSpellingBrowses) {
  if (std::optional<std::string> why = testing::SqlEngineUnavailable("pgsql")) GTEST_SKIP() << *why;
  test::Project project("pgsql");
  ASSERT_EQ(project.database().Run("CREATE TABLE shelf (id INTEGER PRIMARY KEY);\n"), "");
  for (const char* driver : {"pgsql", "postgres", "postgresql"}) {
    SCOPED_TRACE(driver);
    // The manager refers to the configuration instead of copying it, so the next Connect sees this
    // spelling.
    project.config().connections["main"].driver = driver;
    Result<std::shared_ptr<Pool>> pool = project.manager().Connect("main");
    ASSERT_TRUE(pool) << pool.error().message();
    EXPECT_EQ((*pool)->engine(), Engine::kPostgreSQL);
    Result<std::vector<TableInfo>> tables = ListTables(**pool);
    ASSERT_TRUE(tables) << tables.error().message();
    ASSERT_EQ(tables->size(), 1u);
    EXPECT_EQ(tables->front().name, "shelf");
    // Without this the next round would be handed the pool already open, and its spelling would
    // never be tried.
    project.manager().Disconnect("main");
  }
}

TEST(DBManager, SQLiteFileThatIsNoDatabaseFailsThePing) {
  test::Project project("sqlite");
  // A block of 'x' lacks the header of an SQLite file. SQLite does not look at the content when it
  // opens a file, so it is the ping that finds out.
  testing::WriteTree(project.dir().path(), {{"not.db", std::string(4096, 'x')}});
  // For SQLite the credentials' host is the path of the database file.
  ASSERT_TRUE(SaveCredentials(project.dir().path(), "main", {.host = project.dir().Join("not.db")}));
  Result<std::shared_ptr<Pool>> pool = project.manager().Connect("main");
  ASSERT_FALSE(pool);
  EXPECT_EQ(pool.error().message(), "file is not a database");
  // A pool whose first ping failed must not be registered, or later requests would be given it
  // without a new attempt.
  EXPECT_EQ(project.manager().GetDB("main"), nullptr);
}

TEST(ProjectDir, IsTheAbsoluteDirectoryOfTheConfiguration) {
  EXPECT_EQ(ProjectDir("/a/b/plivex.yaml"), "/a/b");
  Result<std::string> relative = ProjectDir("sub/plivex.yaml");
  ASSERT_TRUE(relative);
  // The working directory of the test run is not known, so only the two ends of the path are
  // checked.
  EXPECT_TRUE(relative->starts_with("/"));
  EXPECT_TRUE(relative->ends_with("/sub"));
}

}  // namespace
}  // namespace plivex::db
