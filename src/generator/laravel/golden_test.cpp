// Whole migration runs over the fixture schema sets of testdata/schemas,
// compared with the files kept in testdata/golden/<case>/ (manifest.txt
// lists the files in emission order with their type, tables and schema).
// After a deliberate change, regenerate with PLIVEX_UPDATE_GOLDEN=1 and
// review the diff. Every golden file must also pass `php -l` and run, up()
// and down(), through the harness of testdata/harness on every driver.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "compound/registry.h"
#include "generator/laravel/generate.h"
#include "generator/laravel/test_support.h"
#include "lock/diff.h"
#include "lock/snapshot.h"
#include "testing/golden.h"

namespace plivex::generator::laravel {
namespace {

namespace fs = std::filesystem;

struct GoldenCase {
  std::string name = {};      // directory below testdata/golden
  std::string schemas = {};   // schema set below testdata/schemas
  std::string previous = {};  // schema set of the previous lock; "": a full run
  GenerateMigrationsOptions options = {};
  std::map<std::string, std::string> existing = {};  // ExistingTimestamps; empty: none
  bool japan = false;                                // register the "japan" type pack
};

std::vector<GoldenCase> Cases() {
  const GenerateMigrationsOptions fixed{.timestamp = "2000_01_01_000000", .enum_strategy = schema::EnumStrategy::kString};
  auto with = [&](auto change) {
    GenerateMigrationsOptions options = fixed;
    change(options);
    return options;
  };
  return {
      {.name = "user_post", .schemas = "user_post", .options = fixed},
      {.name = "user_team_cycle", .schemas = "user_team", .options = fixed},
      {.name = "ant_bee_cat_ring", .schemas = "ring", .options = fixed},
      {.name = "self_referencing_category", .schemas = "category", .options = fixed},
      {.name = "long_table_name", .schemas = "long_name", .options = fixed},
      {.name = "compound_types", .schemas = "compound", .options = fixed, .japan = true},
      {.name = "pivot_kind_schema", .schemas = "pivot_kind", .options = fixed},
      {.name = "other_connection", .schemas = "reporting", .options = with([](auto& o) {
                                                             o.enum_strategy = schema::EnumStrategy::kNative;
                                                           })},
      {.name = "column_kinds_string", .schemas = "kitchen", .options = fixed},
      {.name = "column_kinds_conditional", .schemas = "kitchen", .options = with([](auto& o) {
                                                                   o.enum_strategy = schema::EnumStrategy::kConditional;
                                                                 })},
      {.name = "quoting", .schemas = "quoting", .options = with([](auto& o) { o.enum_strategy = schema::EnumStrategy::kConditional; })},
      // A kept create timestamp, and a dependant lifted past it.
      {.name = "kept_and_lifted_timestamps",
       .schemas = "user_post",
       .options = with([](auto& o) { o.timestamp = "2024_05_01_120000"; }),
       .existing = {{"users", "2030_01_01_000000"}}},
      // Only the last of ten sorted schemas is new: its create keeps its place.
      {.name = "incremental_tenth_schema", .schemas = "ten", .previous = "ten_previous", .options = fixed},
      // Drops are dated lock version + 1 days after the base.
      {.name = "drops_lock_version_0", .schemas = "user_post", .previous = "removal_previous", .options = fixed},
      {.name = "drops_lock_version_2",
       .schemas = "user_post",
       .previous = "removal_previous",
       .options = with([](auto& o) { o.lock_version = 2; })},
      // Forced with nothing changed: every create again, kept timestamps
      // kept, and the circular keys after the latest of their tables.
      {.name = "forced_without_changes",
       .schemas = "user_team",
       .previous = "user_team",
       .options = with([](auto& o) { o.force = true; }),
       .existing = {{"teams", "2000_01_01_000010"}}},
  };
}

std::string Manifest(const std::vector<MigrationFile>& files) {
  std::string text;
  for (const MigrationFile& file : files) {
    std::string tables;
    for (const std::string& table : file.tables) tables += (tables.empty() ? "" : ",") + table;
    text += file.file_name + "\t" + std::string(schema::MigrationKindName(file.type)) + "\t" + tables + "\t" + file.schema_name + "\n";
  }
  return text;
}

std::vector<fs::path> GoldenPhpFiles(const fs::path& dir) {
  std::vector<fs::path> files;
  if (!fs::exists(dir)) return files;
  for (const fs::directory_entry& entry : fs::directory_iterator(dir)) {
    if (entry.path().extension() == ".php") files.push_back(entry.path());
  }
  std::sort(files.begin(), files.end());
  return files;
}

fs::path GoldenDir(const std::string& name) { return fs::path(PLIVEX_TESTDATA) / "golden" / name; }

TEST(GoldenTest, RunsMatchTheirGoldenFiles) {
  for (GoldenCase& c : Cases()) {
    SCOPED_TRACE(c.name);
    const schema::SchemaCollection schemas = test::LoadSchemaSet(c.schemas);
    compound::Registry registry;
    if (c.japan) {
      registry.RegisterBuiltIn("japan");
      c.options.registry = &registry;
    }
    if (!c.existing.empty()) c.options.existing_timestamps = &c.existing;
    lock::SnapshotMap previous;
    lock::DiffResult diff;
    if (!c.previous.empty()) {
      previous = lock::BuildSnapshot(test::LoadSchemaSet(c.previous));
      diff = lock::DiffSnapshots(&previous, lock::BuildSnapshot(schemas), &schemas);
      c.options.diff = &diff;
      c.options.prev_snapshots = &previous;
    }

    Result<std::vector<MigrationFile>> files = GenerateMigrations(schemas, c.options);
    ASSERT_TRUE(files.has_value()) << files.error().message();
    plivex::testing::FileTree tree = {{"manifest.txt", Manifest(*files)}};
    for (const MigrationFile& file : *files) tree.emplace(file.file_name, file.content);
    plivex::testing::ExpectGoldenDirectory(GoldenDir(c.name).string(), tree);
  }
}

TEST(GoldenTest, GoldenFilesAreValidPhpAndRunInTheHarness) {
  std::optional<std::string> php = test::FindPhp();
  if (!php) GTEST_SKIP() << plivex::testing::MissingTool("php is not installed");
  std::vector<std::string> all_files;
  std::vector<test::HarnessRun> runs;
  std::vector<std::string> run_names;
  for (const GoldenCase& c : Cases()) {
    std::vector<std::string> files;
    for (const fs::path& file : GoldenPhpFiles(GoldenDir(c.name))) files.push_back(file.string());
    ASSERT_FALSE(files.empty()) << c.name;
    all_files.insert(all_files.end(), files.begin(), files.end());
    // By file name, the order in which Laravel runs them.
    for (std::string_view driver : test::kDrivers) {
      runs.push_back({std::string(driver), files});
      run_names.push_back(c.name + " on " + std::string(driver));
    }
  }
  test::ExpectLintClean(*php, all_files);
  test::ExpectRunsPass(*php, runs, run_names);
}

}  // namespace
}  // namespace plivex::generator::laravel
