// A workspace project's TypeScript and Laravel targets through the built
// program, against the stand-in for the external Node tool
// (testdata/codegen/standin.js): what each target is handed, where the
// project's document and synthetic configurations go, and a failing target.

#include <sstream>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "base/path.h"
#include "e2e/project.h"
#include "testing/testing.h"

namespace plivex::e2e {
namespace {

using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;
using ::testing::StartsWith;

const std::string kToolWorkspace = R"(connections:
  default:
    driver: sqlite
    migrations:
      - type: laravel
        path: database/migrations
        stableTimestamps: true
workspace:
  schemas:
    app:
      path: sets/app
  projects:
    app:
      schemas: app
      targets:
        typescript:
          - name: web
            enable: true
            output: resources/ts
            excludeSchemas: [Note]
          - name: off
            enable: false
            output: off/ts
        laravel:
          - name: api
            enable: true
            rootPath: backend
)";

constexpr std::string_view kToolCache = ".plivex/workspace-cache/app";

FileTree ToolWorkspace() {
  return FileTree({{"plivex.yaml", kToolWorkspace},
                  {"sets/app/User.yaml", "properties:\n  name:\n    type: String\n"},
                  {"sets/app/Note.yaml", "properties:\n  body:\n    type: Text\n"},
                  {"node_modules/@plivexjp/plivex/ts-dist/cli.js",
                   testing::ReadFile(std::string(PLIVEX_TESTDATA) + "/codegen/standin.js")},
                  {"node_modules/@plivexjp/plivex/package.json", R"({"version": "5.9.8"})"}});
}

RunResult RunToolWorkspace(const Project& project, std::map<std::string, std::string> env = {},
                           std::vector<std::string> args = {"generate"}) {
  Result<std::string> node = LookPath("node");
  env["PATH"] = (node ? Dir(*node) : std::string("/usr/bin")) + ":/usr/bin:/bin";
  env["STANDIN_RECORD"] = project.path() + "/standin.jsonl";
  env["PLIVEX_NO_HINTS"] = "1";
  return project.Run(std::move(args), env);
}

std::vector<nlohmann::json> ToolRecords(const Project& project) {
  std::vector<nlohmann::json> records;
  if (!project.Exists("standin.jsonl")) return records;
  std::istringstream lines(project.Read("standin.jsonl"));
  for (std::string line; std::getline(lines, line);) records.push_back(nlohmann::json::parse(line));
  return records;
}

TEST(WorkspaceTool, EachTargetReadsTheProjectsWholeDocument) {
  if (!LookPath("node")) GTEST_SKIP() << testing::MissingTool("node is not installed");
  Project project(ToolWorkspace());
  RunResult result = RunToolWorkspace(project);
  ASSERT_EQ(result.status, 0) << result.out << result.err;
  EXPECT_THAT(result.out, HasSubstr("\n  TypeScript [web] → resources/ts\n  Laravel PHP [api] → backend\n"));

  const std::string document = project.path() + "/" + std::string(kToolCache) + "/schemas.json";
  const std::vector<nlohmann::json> records = ToolRecords(project);
  ASSERT_EQ(records.size(), 2u);
  // The TypeScript target: the document and its output directory, without
  // its schema filter.
  EXPECT_EQ(records[0]["args"], nlohmann::json({"--input", document, "--output", "resources/ts"}));
  EXPECT_EQ(records[0]["schemas"], nlohmann::json({"Note", "User"}));
  EXPECT_EQ(records[0]["cwd"], project.path());
  // The Laravel target: a synthetic configuration in the project's cache,
  // naming its root path absolute and the same document.
  ASSERT_EQ(records[1]["args"].size(), 4u);
  EXPECT_EQ(records[1]["args"][0], "--config");
  EXPECT_THAT(records[1]["args"][1].get<std::string>(),
              StartsWith(std::string(kToolCache) + "/.plivex.codegen-target-laravel-api-"));
  EXPECT_EQ(records[1]["args"][3], document);
  EXPECT_EQ(records[1]["config"]["codegen"]["laravel"]["rootPath"], project.path() + "/backend");
  EXPECT_EQ(records[1]["cwd"], project.path());

  // The document stays for the next run; the synthetic configuration goes.
  EXPECT_EQ(project.List(std::string(kToolCache)), std::vector<std::string>{"schemas.json"});
}

TEST(WorkspaceTool, AFailingTargetFailsTheRunAndLeavesNoSyntheticConfiguration) {
  if (!LookPath("node")) GTEST_SKIP() << testing::MissingTool("node is not installed");
  Project project(ToolWorkspace());
  RunResult result = RunToolWorkspace(project, {{"STANDIN_FAIL_MATCH", "backend"}});
  EXPECT_EQ(result.status, 1);
  EXPECT_THAT(result.err, HasSubstr("Error: project \"app\" laravel \"api\" PHP: plivex-ts failed"));
  EXPECT_EQ(project.List(std::string(kToolCache)), std::vector<std::string>{"schemas.json"});
  EXPECT_FALSE(project.Exists(".plivex/lock.json"));
}

// Only the migrations: neither target runs, and the project's document for
// the tool is not written.
TEST(WorkspaceTool, MigrationsOnlyRunsNoTarget) {
  if (!LookPath("node")) GTEST_SKIP() << testing::MissingTool("node is not installed");
  Project project(ToolWorkspace());
  RunResult result = RunToolWorkspace(project, {}, {"generate", "--migrations-only"});
  ASSERT_EQ(result.status, 0) << result.out << result.err;
  EXPECT_THAT(ToolRecords(project), IsEmpty());
  EXPECT_THAT(result.out, Not(HasSubstr("TypeScript")));
  EXPECT_THAT(result.out, Not(HasSubstr("Laravel PHP")));
  EXPECT_FALSE(project.Exists(std::string(kToolCache)));
  EXPECT_EQ(project.List("database/migrations").size(), 2u);
  EXPECT_TRUE(project.Exists(".plivex/lock.json"));
}

}  // namespace
}  // namespace plivex::e2e
