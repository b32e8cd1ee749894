#pragma once

// A model edited run after run, with rows in its tables, migrated on a real
// engine by the Laravel and the SQL outputs: after each generate run the
// database gets that run's new migrations (Laravel: one batch, the last one
// rolled back and migrated again; SQL: the run's numbered files in order),
// then the run's rows, and rows its constraints must refuse; and in the end
// it must hold what a fresh project of the final model builds in one
// generate (Laravel: every file at once; SQL: all.sql), table for table,
// column for column, index and key for key, with each key's actions.
//
// A test file of its own states its histories and runs each on every engine:
//
//   TEST_P(MyEdits, MatchFreshModel) {
//     for (const ModelHistory& history : {Edit1(), Edit2()}) ExpectMigratedMatchesFresh(history, GetParam());
//   }
//   INSTANTIATE_TEST_SUITE_P(Engines, MyEdits, ::testing::ValuesIn(testing::kEngines), ...);

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "testing/testing.h"

namespace plivex::e2e {

// One generate run: files written and removed before it, then rows inserted
// once its migrations ran.
struct ModelRun {
  testing::FileTree write = {};
  std::vector<std::string> remove = {};
  // Statements run before the run's migrations, as a user does what a
  // warning of generate asks (rows moved off a value the edit takes away).
  std::string before = {};
  // A text generate must print for this run (a warning), when not empty.
  std::string warns = {};
  // Statements each ending with ";", written so that all three engines take
  // them (plain INSERTs with literal values).
  std::string rows = {};
  // Statements of the same kind run one at a time after the rows, each of
  // which the engine must refuse (a row a constraint forbids).
  std::vector<std::string> refused = {};
};

// A query on the migrated database after the last run, and what the
// engine's client prints for it (one row a line): rows the edits must keep.
// One column: the clients separate columns each their own way.
struct KeptRows {
  std::string query;
  std::string want;
};

struct ModelHistory {
  std::string name = {};
  // The schemas (paths under "schemas/"); plivex.yaml comes from the harness.
  testing::FileTree start = {};
  std::vector<ModelRun> runs = {};  // the first run generates the start as it is
  // Top-level sections added to plivex.yaml (locale, audit, ...).
  std::string config = {};
  std::vector<KeptRows> kept = {};
  // The Laravel migrations of every run are also run batch by batch on a
  // database of their own and then all rolled back, the last run first.
  bool rolled_back = false;
  // The last run's migrations, once run, are rolled back (Laravel: its
  // down(); SQL: the down lines of its files, the last file first), which
  // must give back the database the run found, catalog for catalog; then
  // the run migrates again.
  bool restored = false;
  // Columns ("table.column") that rollback gives back nullable though they
  // were required: their values are gone.
  std::vector<std::string> restored_nullable = {};
};

// Runs the history on the engine ("sqlite", "mysql" or "pgsql") for both
// outputs and reports every difference as a test failure (generate or a
// migration failing, a catalog line missing or extra, a kept query's rows).
// Skips nothing itself: the caller skips an engine that is unavailable
// (EngineUnavailable, SqlEngineUnavailable).
void ExpectMigratedMatchesFresh(const ModelHistory& history, std::string_view engine);

// A property of a schema file ("  <name>:" and the body's lines, each
// indented four blanks), and the body of an association.
std::string ModelProperty(std::string_view name, std::string_view body);
std::string ModelAssociation(std::string_view relation, std::string_view target, std::string_view extra = "");

// The engine is unavailable for either output: why, for GTEST_SKIP.
std::optional<std::string> ModelEngineUnavailable(std::string_view engine);

}  // namespace plivex::e2e
