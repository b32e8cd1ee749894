// The migrations of the fixture in testdata/migrations as they land on disk
// (Go files formatted), compared byte for byte with testdata/golden/<case>.
// PLIVEX_UPDATE_GOLDEN=1 rewrites the golden directories instead.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "base/path.h"
#include "generator/golang/format/format.h"
#include "generator/golang/generate.h"
#include "generator/golang/test_support.h"
#include "testing/testing.h"
#include "testing/golden.h"

namespace plivex::generator::golang {
namespace {

void ExpectGoldenDirectory(std::string_view database, std::string_view style, std::string_view golden) {
  SCOPED_TRACE(golden);
  GoGenerateOptions options;
  options.dialect = dialect::GoTargetDialect(database);
  options.migration_style = style;
  options.migrations_dir = "db/migrations";
  const std::vector<GeneratedFile> files =
      Generate(test::LoadDir(std::string(PLIVEX_TESTDATA) + "/migrations"), options);
  plivex::testing::FileTree tree;
  for (const GeneratedFile& file : files) {
    ASSERT_TRUE(file.path.starts_with("db/migrations/")) << file.path;
    std::string content = file.content;
    if (file.path.ends_with(".go")) {
      Result<std::string> formatted = format::Format(content);
      ASSERT_TRUE(formatted.has_value()) << formatted.error().message() << "\n" << content;
      // Produced in its final layout, an unchanged file is kept unformatted.
      EXPECT_EQ(content, *formatted) << file.path << " is not in the formatter's layout as produced";
      content = *formatted;
    }
    ASSERT_TRUE(tree.emplace(Base(file.path), std::move(content)).second) << file.path;
  }
  plivex::testing::ExpectGoldenDirectory(std::string(PLIVEX_TESTDATA) + "/golden/" + std::string(golden), tree);
}

TEST(MigrationsGolden, MySQLNumberedFiles) { ExpectGoldenDirectory("mysql", "numbered_files", "migrations_mysql"); }

TEST(MigrationsGolden, PostgresInlineFile) { ExpectGoldenDirectory("postgres", "", "migrations_postgres"); }

TEST(MigrationsGolden, SQLiteFiles) { ExpectGoldenDirectory("sqlite", "", "migrations_sqlite"); }

}  // namespace
}  // namespace plivex::generator::golang
