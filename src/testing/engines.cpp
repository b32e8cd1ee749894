/*
 * Decides whether a database engine can be used for tests and runs Laravel migrations on it
 * through a PHP script. EngineUnavailable checks php, its PDO driver and the server variables, and
 * gives the first reason found. The three migration functions only differ in the arguments they
 * build; RunPhp starts the process and turns its result into a report.
 */
#include "testing/engines.h"

#include <cstdlib>
#include <map>

#include "base/path.h"
#include "testing/testing.h"

namespace plivex::testing {
namespace {

// A variable set to empty text counts as not set.
bool Set(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr && *value != '\0';
}

// The PDO drivers of the php on PATH; empty when there is none.
const std::string& PhpModules() {
  // Initialized on the first call, so `php -m` runs at most once per process and a later change of
  // PATH is not noticed.
  static const std::string modules = [] {
    Result<std::string> php = LookPath("php");
    if (!php) return std::string();
    return RunProgram(*php, {.args = {"-m"}}).out;
  }();
  return modules;
}

}  // namespace

std::optional<std::string> EngineUnavailable(std::string_view engine) {
  static const std::map<std::string_view, std::pair<std::string_view, std::vector<const char*>>> needs = {
      {"sqlite", {"pdo_sqlite", {}}},
      {"mysql", {"pdo_mysql", {"PLIVEX_TEST_MYSQL_SOCKET", "PLIVEX_TEST_MYSQL_USER"}}},
      {"pgsql",
       {"pdo_pgsql", {"PLIVEX_TEST_PGSQL_HOST", "PLIVEX_TEST_PGSQL_PORT", "PLIVEX_TEST_PGSQL_USER"}}},
  };
  auto it = needs.find(engine);
  // A name not in the table is reported directly, without MissingTool: no installed tool would
  // make it work.
  if (it == needs.end()) return "unknown engine " + std::string(engine);
  const auto& [module, variables] = it->second;
  if (PhpModules().empty()) return MissingTool("php is not installed");
  // The line breaks on both sides make the name match a whole line of the list, not a part of a
  // longer module name. The first module still matches, as `php -m` prints a heading above it.
  if (PhpModules().find("\n" + std::string(module) + "\n") == std::string::npos) {
    return MissingTool("php lacks " + std::string(module));
  }
  for (const char* variable : variables) {
    if (!Set(variable)) {
      return MissingTool(std::string(variable) +
                         " is not set: run the tests through make test or scripts/test-engines.sh run");
    }
  }
  return std::nullopt;
}

namespace {

std::string RunPhp(const std::vector<std::string>& args) {
  Result<std::string> php = LookPath("php");
  if (!php) return "php is not installed";
  RunResult result = RunProgram(*php, {.args = args});
  // Standard error goes first, so the error leads the report; output of a successful run is
  // dropped.
  return result.status == 0 ? "" : result.err + result.out;
}

}  // namespace

std::string RunLaravelMigrations(std::string_view runner, std::string_view engine,
                                 const std::vector<std::vector<std::string>>& batches, bool redo,
                                 const std::vector<std::string>& sql_scripts) {
  std::vector<std::string> args = {std::string(runner)};
  if (redo) args.emplace_back("--redo");
  args.emplace_back(engine);
  // "--batch" only separates batches, so the first has none before it. With redo, "sqlite",
  // batches {a, b} and {c} and script s, the arguments after the runner are: --redo sqlite a b
  // --batch c --sql s.
  for (std::size_t i = 0; i < batches.size(); ++i) {
    if (i > 0) args.emplace_back("--batch");
    args.insert(args.end(), batches[i].begin(), batches[i].end());
  }
  for (const std::string& script : sql_scripts) {
    args.emplace_back("--sql");
    args.push_back(script);
  }
  return RunPhp(args);
}

std::string MigrateLaravelBatch(std::string_view runner, std::string_view engine, std::string_view database,
                                const std::vector<std::string>& batch, bool redo) {
  // An empty batch counts as done without starting php.
  if (batch.empty()) return "";
  std::vector<std::string> args = {std::string(runner)};
  if (redo) args.emplace_back("--redo");
  args.insert(args.end(), {"--keep", std::string(database), std::string(engine)});
  args.insert(args.end(), batch.begin(), batch.end());
  return RunPhp(args);
}

std::string RollBackLaravelBatch(std::string_view runner, std::string_view engine, std::string_view database,
                                 const std::vector<std::string>& batch) {
  if (batch.empty()) return "";
  std::vector<std::string> args = {std::string(runner), "--down", "--keep", std::string(database), std::string(engine)};
  args.insert(args.end(), batch.begin(), batch.end());
  return RunPhp(args);
}

}  // namespace plivex::testing
