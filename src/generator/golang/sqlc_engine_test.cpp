// The sqlc queries on the engines they are written for: after the same
// target's migrations, every statement of every query file prepares, and
// all but the inserts run once with NULL parameters (matching no row). The
// fixture is the migrations' own: every column type, pivots, a translation
// table, string and integer keys, and a table name holding both quote
// characters; with translations emitted and kept in the main table.

#include <gtest/gtest.h>

#include <fmt/format.h>

#include "generator/golang/generate.h"
#include "generator/golang/test_support.h"
#include "testing/sql_engines.h"

namespace plivex::generator::golang {
namespace {

using test::PrintTarget;
using test::Target;

class SqlcOnEngine : public ::testing::TestWithParam<Target> {
 protected:
  void SetUp() override {
    if (auto why = testing::SqlEngineUnavailable(GetParam().engine)) GTEST_SKIP() << *why;
  }
};

// The statements of a query file: what follows each "-- name:" line up to
// the first ";" at a line end.
std::vector<std::string> Statements(const std::string& text) {
  std::vector<std::string> out;
  std::size_t at = 0;
  while ((at = text.find("-- name: ", at)) != std::string::npos) {
    const std::size_t start = text.find('\n', at) + 1;
    const std::size_t end = text.find(";\n", start) + 1;
    out.push_back(text.substr(start, end - start));
    at = end;
  }
  return out;
}

TEST_P(SqlcOnEngine, EveryQueryPreparesAfterTheMigrations) {
  const auto [engine, database] = GetParam();
  const schema::SchemaCollection schemas = test::LoadDir(std::string(PLIVEX_TESTDATA) + "/migrations");
  ASSERT_FALSE(schemas.empty());
  for (bool translations : {true, false}) {
    SCOPED_TRACE(translations ? "translations emitted" : "translations in the main table");
    GoGenerateOptions options;
    options.dialect = dialect::GoTargetDialect(database);
    options.migration_style = "numbered_files";
    options.migrations_dir = "db/migrations";
    options.sqlc_dir = "db/queries";
    options.emit_translations = translations;
    const std::vector<GeneratedFile> files = Generate(schemas, options);

    testing::SqlDatabase db(engine);
    int queries = 0;
    for (const GeneratedFile& file : files) {
      if (file.path.starts_with("db/migrations/") && !file.path.ends_with(".down.sql")) {
        ASSERT_EQ(db.Run(file.content), "") << file.path << ":\n" << file.content;
      }
    }
    for (const GeneratedFile& file : files) {
      if (!file.path.starts_with("db/queries/")) continue;
      // One client run per file; the engine's report quotes the failing statement.
      std::string script;
      for (const std::string& statement : Statements(file.content)) {
        ++queries;
        script += db.PrepareScript(statement, !statement.starts_with("INSERT"));
      }
      EXPECT_EQ(db.Run(script), "") << file.path << ":\n" << script;
    }
    EXPECT_GT(queries, 0);
  }
}

INSTANTIATE_TEST_SUITE_P(Engines, SqlcOnEngine,
                         ::testing::Values(Target{"sqlite", "sqlite"}, Target{"mysql", "mysql"},
                                           Target{"mysql", "mariadb"}, Target{"pgsql", "postgres"}),
                         PrintTarget);

}  // namespace
}  // namespace plivex::generator::golang
