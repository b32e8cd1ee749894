#pragma once
// SQL scripts on real engines, through each engine's own command-line
// client: SQLite (a file in a temporary directory), MariaDB ("mysql") and
// PostgreSQL ("pgsql") through the private servers of
// scripts/test-engines.sh (tests/README.md).

#include <optional>
#include <string>
#include <string_view>

#include "testing/testing.h"

namespace plivex::testing {

// Why raw SQL cannot be run on the engine here (for GTEST_SKIP), or none. A
// missing client or server fails the test under `make test` (MissingTool).
std::optional<std::string> SqlEngineUnavailable(std::string_view engine);

// A fresh, empty database of one engine under a name of its own, dropped
// when the object goes, so that tests may run side by side.
class SqlDatabase {
 public:
  explicit SqlDatabase(std::string_view engine);
  ~SqlDatabase();
  SqlDatabase(const SqlDatabase&) = delete;
  SqlDatabase& operator=(const SqlDatabase&) = delete;

  // Runs the script, stopping at its first failing statement. "" when it
  // went through, else the client's report. SQLite scripts run with
  // foreign keys enforced.
  std::string Run(std::string_view script);

  // A script that prepares one statement (ending with ";") whose
  // parameters are written "?" (SQLite, MariaDB) or "$1", "$2", ...
  // (PostgreSQL) and, with `run`, executes it once with NULL for every
  // parameter. Scripts of several statements may be joined and given to Run.
  std::string PrepareScript(std::string_view statement, bool run) const;

  // Every column of every table ("table.column type nullable"), index
  // ("table index name", followed by " unique" for a unique one) and foreign key ("table key name"; SQLite, which
  // keeps no key names, "table key column target"), one a line, sorted, as
  // the engine's catalog reports them.
  std::string Catalog();

  // What each foreign key does when the row it refers to changes or goes
  // ("table key name on update RULE on delete RULE"; SQLite: the column for
  // the name), one a line, sorted.
  std::string KeyActions();

  // The names of the tables, sorted, one per line.
  std::string Tables();

  // What a query prints, one row a line (as the engine's client writes it).
  std::string Query(std::string_view sql);

  // The database's name on a server; for SQLite, its file's path.
  const std::string& name() const { return name_; }
  std::string SqlitePath() const { return dir_.Join("db.sqlite"); }

 private:
  RunResult Client(std::string_view database, std::string_view script, bool query);

  std::string engine_;
  std::string name_;
  TempDir dir_;
};

}  // namespace plivex::testing
