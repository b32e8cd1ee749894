#pragma once
// Helpers of this directory's tests: schemas from inline YAML or fixture
// directories, and the PHP checks (syntax and the call-recording harness of
// testdata/harness). Test-only; not part of the library.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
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

// The harness run of the files, in the order given, on a driver: "" when
// every up() and down() went through, else the first failure.
inline std::string RunHarness(const std::string& php, const std::string& driver,
                              const std::vector<std::string>& files) {
  std::vector<std::string> args = {std::string(PLIVEX_TESTDATA) + "/harness/run.php", driver};
  args.insert(args.end(), files.begin(), files.end());
  plivex::testing::RunResult result = plivex::testing::RunProgram(php, {.args = args});
  return result.status == 0 ? "" : result.err + result.out;
}

// One run of the harness: the files, in order, on a driver.
struct HarnessRun {
  std::string driver;
  std::vector<std::string> files;
};

// What a batch script (testdata/harness/batch.php, lint.php) printed for
// each item between its marks: "" when the item's exit status was 0, else
// its standard error and output, as one PHP start per item would have given
// them. An item the script never finished is reported as such, with all the
// script printed.
inline std::vector<std::string> SplitBatchOutput(std::size_t count, const plivex::testing::RunResult& result) {
  constexpr char kMark = '\x1e';
  std::vector<std::string> out(count), err(count);
  std::vector<int> status(count, -1);
  auto split = [&](const std::string& text, std::vector<std::string>& into, bool with_status) {
    std::size_t current = count;
    std::size_t start = 0;
    while (start < text.size()) {
      std::size_t end = text.find('\n', start);
      end = end == std::string::npos ? text.size() : end + 1;
      const std::string_view line(text.data() + start, end - start);
      start = end;
      if (!line.starts_with(kMark)) {
        if (current < count) into[current] += line;
        continue;
      }
      std::size_t index = 0;
      int code = -1;
      const int fields = std::sscanf(std::string(line.substr(1)).c_str(), "%zu %d", &index, &code);
      if (fields < 1 || index >= count) continue;
      if (fields == 2 && with_status) {
        status[index] = code;
        current = count;
      } else {
        current = index;
      }
    }
  };
  split(result.out, out, true);
  split(result.err, err, false);
  std::vector<std::string> reports(count);
  for (std::size_t i = 0; i < count; ++i) {
    if (status[i] == 0) continue;
    reports[i] = status[i] < 0 ? "the batch stopped before this item finished (exit status " +
                                     std::to_string(result.status) + "):\n" + result.err + result.out
                               : err[i] + out[i];
  }
  return reports;
}

// The harness runs of RunHarness in one PHP start, each still from the
// untouched stand-ins: for each run, "" when every up() and down() went
// through, else its first failure.
inline std::vector<std::string> RunHarnessBatch(const std::string& php, const std::vector<HarnessRun>& runs) {
  if (runs.empty()) return {};
  std::string list;
  for (const HarnessRun& run : runs) {
    list += run.driver;
    for (const std::string& file : run.files) {
      EXPECT_EQ(file.find_first_of("\t\n"), std::string::npos) << file;
      list += "\t" + file;
    }
    list += "\n";
  }
  plivex::testing::TempDir dir;
  dir.Write({{"runs.txt", list}});
  plivex::testing::RunResult result = plivex::testing::RunProgram(
      php, {.args = {std::string(PLIVEX_TESTDATA) + "/harness/batch.php", dir.Join("runs.txt")}});
  return SplitBatchOutput(runs.size(), result);
}

// `php -l` of each file in one PHP start: for each, "" when its syntax is
// valid, else PHP's message.
inline std::vector<std::string> PhpLintBatch(const std::string& php, const std::vector<std::string>& files) {
  if (files.empty()) return {};
  std::vector<std::string> args = {"-d", "opcache.enable_cli=1", "-d", "opcache.optimization_level=0",
                                   std::string(PLIVEX_TESTDATA) + "/harness/lint.php"};
  args.insert(args.end(), files.begin(), files.end());
  return SplitBatchOutput(files.size(), plivex::testing::RunProgram(php, {.args = args}));
}

// Every file passes `php -l`; a failure names its file.
inline void ExpectLintClean(const std::string& php, const std::vector<std::string>& files) {
  const std::vector<std::string> lints = PhpLintBatch(php, files);
  for (std::size_t i = 0; i < files.size(); ++i) EXPECT_EQ(lints[i], "") << files[i];
}

// Every run goes through the harness; a failure names its run by `names`.
inline void ExpectRunsPass(const std::string& php, const std::vector<HarnessRun>& runs,
                           const std::vector<std::string>& names) {
  const std::vector<std::string> results = RunHarnessBatch(php, runs);
  for (std::size_t i = 0; i < runs.size(); ++i) EXPECT_EQ(results[i], "") << names[i];
}

inline constexpr std::string_view kDrivers[] = {"mysql", "pgsql", "sqlite"};

// The text between "public function <method>(): void\n    {\n" and "\n    }"
// of a migration file; "<none>" without that method.
inline std::string MethodBody(const std::string& content, std::string_view method) {
  const std::string open = "public function " + std::string(method) + "(): void\n    {\n";
  std::size_t start = content.find(open);
  if (start == std::string::npos) return "<none>";
  start += open.size();
  return content.substr(start, content.find("\n    }", start) - start);
}

}  // namespace plivex::generator::laravel::test
