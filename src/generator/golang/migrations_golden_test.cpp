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

namespace plivex::generator::golang {
namespace {

void ExpectGoldenDirectory(std::string_view database, std::string_view style, std::string_view golden) {
  SCOPED_TRACE(golden);
  GoGenerateOptions options;
  options.dialect = tables::GoTargetDialect(database);
  options.migration_style = style;
  options.migrations_dir = "db/migrations";
  const std::vector<GeneratedFile> files =
      Generate(test::LoadDir(std::string(PLIVEX_TESTDATA) + "/migrations"), options);
  const std::filesystem::path dir = std::filesystem::path(PLIVEX_TESTDATA) / "golden" / std::string(golden);
  const bool update = std::getenv("PLIVEX_UPDATE_GOLDEN") != nullptr;
  if (update) {
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
  }
  std::vector<std::string> names;
  for (const GeneratedFile& file : files) {
    ASSERT_TRUE(file.path.starts_with("db/migrations/")) << file.path;
    std::string content = file.content;
    if (file.path.ends_with(".go")) {
      Result<std::string> formatted = format::Format(content);
      ASSERT_TRUE(formatted.has_value()) << formatted.error().message() << "\n" << content;
      content = *formatted;
    }
    const std::string name = Base(file.path);
    names.push_back(name);
    if (update) {
      std::ofstream(dir / name, std::ios::binary) << content;
    } else {
      EXPECT_EQ(content, plivex::testing::ReadFile((dir / name).string())) << name;
    }
  }
  std::vector<std::string> on_disk;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) on_disk.push_back(entry.path().filename());
  std::ranges::sort(on_disk);
  std::ranges::sort(names);
  EXPECT_EQ(names, on_disk);
}

TEST(MigrationsGolden, MySQLNumberedFiles) { ExpectGoldenDirectory("mysql", "numbered_files", "migrations_mysql"); }

TEST(MigrationsGolden, PostgresInlineFile) { ExpectGoldenDirectory("postgres", "", "migrations_postgres"); }

TEST(MigrationsGolden, SQLiteFiles) { ExpectGoldenDirectory("sqlite", "", "migrations_sqlite"); }

}  // namespace
}  // namespace plivex::generator::golang
