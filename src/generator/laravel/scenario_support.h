#pragma once

// Test-only: generator runs one after another, each with the lock of the
// one before, checked against golden files and through the PHP harness.
// Shared by the join-table, system-table and translation-table tests.

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "generator/laravel/generate.h"
#include "generator/laravel/render.h"
#include "generator/laravel/test_support.h"
#include "lock/diff.h"
#include "lock/snapshot.h"
#include "testing/golden.h"

namespace plivex::generator::laravel::scenario {

namespace fs = std::filesystem;
using Names = std::vector<std::string>;
using Yaml = std::map<std::string, std::string>;  // schema name → schema file

inline schema::SchemaCollection Schemas(const Yaml& files) {
  schema::SchemaCollection schemas;
  for (const auto& [name, yaml] : files) test::Add(schemas, name, yaml);
  return schemas;
}

struct Step {
  Yaml schemas;
  std::function<void(GenerateMigrationsOptions&)> adjust = nullptr;
};

// Runs one after another, each with the lock of the one before and dated a
// month after it.
inline std::vector<MigrationFile> RunScenario(const std::vector<Step>& runs) {
  std::vector<MigrationFile> all;
  std::optional<lock::SnapshotMap> previous;
  for (std::size_t i = 0; i < runs.size(); ++i) {
    const schema::SchemaCollection schemas = Schemas(runs[i].schemas);
    GenerateMigrationsOptions options{.timestamp = fmt::format("2000_{:02d}_01_000000", i + 1),
                                      .enum_strategy = schema::EnumStrategy::kString};
    lock::DiffResult diff;
    if (previous) {
      diff = lock::DiffSnapshots(&*previous, lock::BuildSnapshot(schemas), &schemas);
      options.diff = &diff;
      options.prev_snapshots = &*previous;
    }
    if (runs[i].adjust) runs[i].adjust(options);
    Result<std::vector<MigrationFile>> files = GenerateMigrations(schemas, options);
    EXPECT_TRUE(files.has_value()) << files.error().message();
    if (files) all.insert(all.end(), files->begin(), files->end());
    previous = lock::BuildSnapshot(schemas);
  }
  return all;
}

inline std::string Manifest(const std::vector<MigrationFile>& files) {
  std::string text;
  for (const MigrationFile& file : files) {
    text += fmt::format("{}\t{}\t{}\t{}\n", file.file_name, schema::MigrationKindName(file.type),
                        fmt::join(file.tables, ","), file.schema_name);
  }
  return text;
}

// The golden directory holds the manifest of every file and the content of
// the files of the tables given.
inline void ExpectGolden(const std::string& dir_name, const std::vector<MigrationFile>& files,
                        const std::set<std::string>& tables) {
  const fs::path dir = fs::path(PLIVEX_TESTDATA) / dir_name;
  std::vector<const MigrationFile*> kept;
  for (const MigrationFile& file : files) {
    if (file.tables.size() == 1 && tables.contains(file.tables.front())) kept.push_back(&file);
  }
  plivex::testing::FileTree tree = {{"manifest.txt", Manifest(files)}};
  for (const MigrationFile* file : kept) tree.emplace(file->file_name, file->content);
  plivex::testing::ExpectGoldenDirectory(dir.string(), tree);
}

// Every file passes `php -l`; all of them, in file-name order, run up() and
// then down() through the harness on every driver.
inline void ExpectRunsInHarness(const std::vector<MigrationFile>& files) {
  std::optional<std::string> php = test::FindPhp();
  if (!php) GTEST_SKIP() << plivex::testing::MissingTool("php is not installed");
  plivex::testing::TempDir dir;
  std::set<std::string> names;
  for (const MigrationFile& file : files) {
    dir.Write({{file.file_name, file.content}});
    EXPECT_TRUE(names.insert(file.file_name).second) << "two files named " << file.file_name;
  }
  std::vector<std::string> paths;
  for (const std::string& name : names) paths.push_back(dir.Join(name));
  test::ExpectLintClean(*php, paths);
  std::vector<test::HarnessRun> runs;
  std::vector<std::string> drivers;
  for (std::string_view driver : test::kDrivers) {
    runs.push_back({std::string(driver), paths});
    drivers.emplace_back(driver);
  }
  test::ExpectRunsPass(*php, runs, drivers);
}

inline Names FileNames(const std::vector<MigrationFile>& files) {
  Names names;
  for (const MigrationFile& file : files) names.push_back(file.file_name + " " + file.schema_name);
  return names;
}

}  // namespace plivex::generator::laravel::scenario
