// Every golden migration set run through Laravel's own schema builder on
// SQLite, MariaDB and PostgreSQL: up() in name order, the set rolled back and
// migrated again, then down() of all in reverse. A set the engine must
// refuse names the reason and the error it gives.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "testing/engines.h"
#include "testing/testing.h"

namespace plivex::generator::laravel {
namespace {

namespace fs = std::filesystem;

// (golden set, engine) → a part of the error that the engine must give.
const std::map<std::pair<std::string, std::string>, std::string>& ExpectedRefusals() {
  static const std::map<std::pair<std::string, std::string>, std::string> refusals = {
      // The fixture's BigInt default 18446744073709551615 exceeds the
      // signed 64-bit range of the column, which both servers enforce.
      {{"column_kinds_string", "mysql"}, "Invalid default value for 'huge'"},
      {{"column_kinds_string", "pgsql"}, "invalid input syntax for type bigint"},
      {{"column_kinds_conditional", "mysql"}, "Invalid default value for 'huge'"},
      {{"column_kinds_conditional", "pgsql"}, "invalid input syntax for type bigint"},
      // The fixture's own generated-column expression calls concat(), which
      // SQLite has only from 3.44 (Debian 12 ships 3.40).
      {{"column_kinds_string", "sqlite"}, "no such function: concat"},
      {{"column_kinds_conditional", "sqlite"}, "no such function: concat"},
      // Laravel writes enum and check lists without escaping, so the
      // fixture's enum value it's ends the literal early; SQLite's string
      // column has no list.
      {{"quoting", "mysql"}, "1064 You have an error in your SQL syntax"},
      {{"quoting", "pgsql"}, "syntax error at or near"},
      // These sets hold only a second run's drops, whose down() makes the
      // tables again as the first run made them: rolled back, they stay.
      {{"drops_lock_version_0", "sqlite"}, "tables left after rolling everything back: [\"legacy_items\",\"tags\"]"},
      {{"drops_lock_version_0", "mysql"}, "tables left after rolling everything back: [\"legacy_items\",\"tags\"]"},
      {{"drops_lock_version_0", "pgsql"}, "tables left after rolling everything back: [\"legacy_items\",\"tags\"]"},
      {{"drops_lock_version_2", "sqlite"}, "tables left after rolling everything back: [\"legacy_items\",\"tags\"]"},
      {{"drops_lock_version_2", "mysql"}, "tables left after rolling everything back: [\"legacy_items\",\"tags\"]"},
      {{"drops_lock_version_2", "pgsql"}, "tables left after rolling everything back: [\"legacy_items\",\"tags\"]"},
  };
  return refusals;
}

std::vector<std::string> PhpFiles(const fs::path& dir) {
  std::vector<std::string> files;
  for (const fs::directory_entry& entry : fs::directory_iterator(dir)) {
    if (entry.path().extension() == ".php") files.push_back(entry.path().string());
  }
  std::ranges::sort(files);
  return files;
}

class GoldenOnEngine : public ::testing::TestWithParam<std::string_view> {};

TEST_P(GoldenOnEngine, EverySetMigratesRedoesAndRollsBack) {
  const std::string engine(GetParam());
  if (std::optional<std::string> why = plivex::testing::EngineUnavailable(engine)) GTEST_SKIP() << *why;
  const fs::path golden = fs::path(PLIVEX_TESTDATA) / "golden";
  std::vector<fs::path> sets;
  for (const fs::directory_entry& entry : fs::directory_iterator(golden)) sets.push_back(entry.path());
  std::ranges::sort(sets);
  ASSERT_FALSE(sets.empty());
  for (const fs::path& set : sets) {
    SCOPED_TRACE(set.filename().string());
    const std::string report = plivex::testing::RunLaravelMigrations(engine, {PhpFiles(set)}, /*redo=*/true);
    auto refusal = ExpectedRefusals().find({set.filename().string(), engine});
    if (refusal == ExpectedRefusals().end()) {
      EXPECT_EQ(report, "");
    } else {
      EXPECT_NE(report.find(refusal->second), std::string::npos) << report;
    }
  }
}

std::string Migration(const std::string& up, const std::string& down = "") {
  return "<?php\n"
         "use Illuminate\\Database\\Migrations\\Migration;\n"
         "use Illuminate\\Database\\Schema\\Blueprint;\n"
         "use Illuminate\\Support\\Facades\\Schema;\n"
         "return new class extends Migration {\n"
         "    public function up(): void {\n" +
         up + "\n    }\n    public function down(): void {\n" + down + "\n    }\n};\n";
}

const std::string kItems = Migration(
    "Schema::create('items', function (Blueprint $table) { $table->id(); $table->string('code', 20)->index(); });",
    "Schema::dropIfExists('items');");

// The runner must refuse what Laravel or the engine refuses, or a set that
// passes through it proves nothing.
class RunnerOnEngine : public ::testing::TestWithParam<std::string_view> {};

TEST_P(RunnerOnEngine, RefusesWhatLaravelOrTheEngineRefuses) {
  const std::string engine(GetParam());
  if (std::optional<std::string> why = plivex::testing::EngineUnavailable(engine)) GTEST_SKIP() << *why;
  struct Case {
    std::string name;
    std::vector<std::string> files;  // named 1.php, 2.php, ... in this order
    std::map<std::string, std::string> want;  // engine → part of the report; "" for success
  };
  const std::string any = "*";
  const std::vector<Case> cases = {
      {"a valid migration", {kItems}, {{any, ""}}},
      {"a column type Laravel lacks",
       {Migration("Schema::create('t', function (Blueprint $table) { $table->strin('x'); });")},
       {{any, "1.php up(): BadMethodCallException: Method PlivexTest\\Blueprint::strin does not exist."}}},
      {"a key column of another type than the key it refers to",
       {kItems, Migration("Schema::create('t', function (Blueprint $table) { $table->uuid('item_id');"
                          " $table->foreign('item_id')->references('id')->on('items'); });",
                          "Schema::dropIfExists('t');")},
       {{"mysql", "2.php up(): Illuminate\\Database\\QueryException: SQLSTATE[HY000]: General error: 1005"},
        {"pgsql", "incompatible types: uuid and bigint"},
        // SQLite compares key values, not declared types.
        {"sqlite", ""}}},
      {"a table that does not exist",
       {Migration("Schema::table('missing', function (Blueprint $table) { $table->string('x')->nullable(); });")},
       {{"mysql", "Table 'plivex_"}, {"pgsql", "relation \"missing\" does not exist"}, {"sqlite", "no such table: missing"}}},
      {"an index that exists already",
       {kItems, Migration("Schema::table('items', function (Blueprint $table) { $table->index('code'); });")},
       {{"mysql", "Duplicate key name 'items_code_index'"},
        {"pgsql", "relation \"items_code_index\" already exists"},
        {"sqlite", "index items_code_index already exists"}}},
      {"a down() that leaves a table",
       {Migration("Schema::create('kept', function (Blueprint $table) { $table->id(); });")},
       {{any, "after the last down(): RuntimeException: tables left after rolling everything back: [\"kept\"]"}}},
      {"a down() that fails",
       {kItems, Migration("", "Schema::table('items', function (Blueprint $table) { $table->dropColumn('nope'); });")},
       {{any, "2.php down(): Illuminate\\Database\\QueryException"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    plivex::testing::TempDir dir;
    std::vector<std::string> files;
    for (std::size_t i = 0; i < c.files.size(); ++i) {
      const std::string name = std::to_string(i + 1) + ".php";
      dir.Write({{name, c.files[i]}});
      files.push_back(dir.Join(name));
    }
    auto want = c.want.contains(engine) ? c.want.at(engine) : c.want.at(any);
    const std::string report = plivex::testing::RunLaravelMigrations(engine, {files}, /*redo=*/false);
    if (want.empty()) {
      EXPECT_EQ(report, "");
    } else {
      EXPECT_NE(report.find(want), std::string::npos) << "want: " << want << "\ngot: " << report;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Engines, RunnerOnEngine, ::testing::ValuesIn(plivex::testing::kEngines),
                         [](const auto& info) { return std::string(info.param); });

INSTANTIATE_TEST_SUITE_P(Engines, GoldenOnEngine, ::testing::ValuesIn(plivex::testing::kEngines),
                         [](const auto& info) { return std::string(info.param); });

}  // namespace
}  // namespace plivex::generator::laravel
