#pragma once
// Real database engines for the tests: SQLite always, MariaDB ("mysql") and
// PostgreSQL ("pgsql") through the private servers that
// scripts/test-engines.sh starts for `make test` and describes in the
// PLIVEX_TEST_* variables (tests/README.md). Laravel migrations run through
// our runner in tests/laravel, which uses Laravel's own schema builder.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace plivex::testing {

// The engine names, as Laravel's drivers spell them.
inline constexpr std::string_view kEngines[] = {"sqlite", "mysql", "pgsql"};

// Why the engine cannot be used here (for GTEST_SKIP), or none when it can:
// PHP with the engine's PDO driver, and for a server its PLIVEX_TEST_*
// variables. A missing one fails the test under `make test` (MissingTool).
std::optional<std::string> EngineUnavailable(std::string_view engine);

// Runs Laravel migration files on a fresh database of the engine, batch by
// batch (each batch in file-name order, as one `php artisan migrate`), then
// with `redo` rolls the last batch back and migrates it again, then rolls
// every batch back, the last first. Each of `sql_scripts` (files of
// statements each ending with ";" at a line's end) runs on the migrated
// database before the rollbacks. "" when all went through, else the
// runner's report: the file, the method or statement, and the engine's
// error.
std::string RunLaravelMigrations(std::string_view runner, std::string_view engine,
                                 const std::vector<std::vector<std::string>>& batches, bool redo,
                                 const std::vector<std::string>& sql_scripts = {});

// Runs one batch of Laravel migration files (in file-name order) on an
// existing database of the engine (a server database's name, or SQLite's
// file path), which keeps what they made; with `redo` the batch is then
// rolled back and migrated again. "" or the runner's report, as above.
std::string MigrateLaravelBatch(std::string_view runner, std::string_view engine, std::string_view database,
                                const std::vector<std::string>& batch, bool redo);

// Rolls one batch of Laravel migration files back on an existing database
// (down() of each, in reverse file-name order), which keeps what that
// leaves. "" or the runner's report, as above.
std::string RollBackLaravelBatch(std::string_view runner, std::string_view engine, std::string_view database,
                                 const std::vector<std::string>& batch);

#ifdef PLIVEX_SOURCE_DIR
inline std::string RollBackLaravelBatch(std::string_view engine, std::string_view database,
                                        const std::vector<std::string>& batch) {
  return RollBackLaravelBatch(PLIVEX_SOURCE_DIR "/tests/laravel/run.php", engine, database, batch);
}

inline std::string MigrateLaravelBatch(std::string_view engine, std::string_view database,
                                       const std::vector<std::string>& batch, bool redo) {
  return MigrateLaravelBatch(PLIVEX_SOURCE_DIR "/tests/laravel/run.php", engine, database, batch, redo);
}

inline std::string RunLaravelMigrations(std::string_view engine, const std::vector<std::vector<std::string>>& batches,
                                        bool redo, const std::vector<std::string>& sql_scripts = {}) {
  return RunLaravelMigrations(PLIVEX_SOURCE_DIR "/tests/laravel/run.php", engine, batches, redo, sql_scripts);
}
#endif

}  // namespace plivex::testing
