#pragma once
// Helpers of this directory's tests: schemas from inline YAML or fixture
// directories, and the PHP checks (syntax and the call-recording harness of
// testdata/harness). Test-only; not part of the library.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/path.h"
#include "generator/tables/test_support.h"
#include "naming/naming.h"
#include "schema/definition.h"
#include "testing/testing.h"

namespace plivex::generator::laravel::test {

using tables::test::Add;
using tables::test::ParseSchema;

// Every *.yaml of a fixture directory below testdata/schemas, named after
// its file.
inline schema::SchemaCollection LoadSchemaSet(std::string_view set) {
  namespace fs = std::filesystem;
  schema::SchemaCollection schemas;
  const fs::path dir = fs::path(PLIVEX_TESTDATA) / "schemas" / set;
  for (const fs::directory_entry& entry : fs::directory_iterator(dir)) {
    if (entry.path().extension() != ".yaml") continue;
    std::string name = naming::FileNameToSchemaName(entry.path().filename().string());
    schemas[name] = ParseSchema(name, plivex::testing::ReadFile(entry.path().string()));
  }
  EXPECT_FALSE(schemas.empty()) << dir;
  return schemas;
}

// The php program, or none where PHP is not installed.
inline std::optional<std::string> FindPhp() {
  Result<std::string> php = LookPath("php");
  if (!php) return std::nullopt;
  return *php;
}

// `php -l` of one file: "" when the syntax is valid, else PHP's message.
inline std::string PhpLint(const std::string& php, const std::string& file) {
  plivex::testing::RunResult result = plivex::testing::RunProgram(php, {.args = {"-l", file}});
  return result.status == 0 ? "" : result.out + result.err;
}

// The harness run of the files, in the order given, on a driver: "" when
// every up() and down() went through, else the first failure.
inline std::string RunHarness(const std::string& php, const std::string& driver,
                              const std::vector<std::string>& files) {
  std::vector<std::string> args = {std::string(PLIVEX_TESTDATA) + "/harness/run.php", driver};
  args.insert(args.end(), files.begin(), files.end());
  plivex::testing::RunResult result = plivex::testing::RunProgram(php, {.args = args});
  return result.status == 0 ? "" : result.err + result.out;
}

inline constexpr std::string_view kDrivers[] = {"mysql", "pgsql", "sqlite"};

}  // namespace plivex::generator::laravel::test
