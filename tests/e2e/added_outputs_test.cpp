// Outputs a project gains after its last schema change: a migration entry
// added to a connection, or a whole file that is switched on or gone from
// disk. The next run writes them although no schema changed, and touches
// nothing else of the project's history.

#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "e2e/fixtures.h"
#include "e2e/project.h"
#include "testing/engines.h"
#include "testing/sql_engines.h"

namespace plivex::e2e {
namespace {

using ::testing::EndsWith;
using ::testing::HasSubstr;

constexpr std::string_view kNothingToDo = "No changes detected. Use --force to regenerate all migrations.\n";
constexpr std::string_view kCheckPassed = "Check passed: all generated files are up to date.\n";

// The tables of the blog fixture.
const std::vector<std::string> kBlogTables = {"notes", "users", "posts", "tags", "post_tag_pivot"};

bool HasCreateOf(const std::vector<std::string>& files, const std::string& table) {
  return std::ranges::any_of(files, [&](const std::string& name) {
    return name.ends_with("_create_" + table + "_table.php") || name.ends_with("_create_" + table + ".sql");
  });
}

// The files of a directory of the project with their contents.
FileTree DirectoryFiles(const Project& project, const std::string& dir) {
  FileTree files;
  for (const std::string& name : project.List(dir)) files[name] = project.Read(dir + "/" + name);
  return files;
}

RunResult Succeeding(const Project& project, std::vector<std::string> args) {
  RunResult result = project.Run(std::move(args));
  EXPECT_EQ(result.status, 0) << result.out << result.err;
  return result;
}

// A migration entry added beside the project's Laravel one has none of the
// tables the lock records: it gets the create migration of each, as the
// entry would have on the project's first run, and a later change gives it
// the same alter as the older entry.
TEST(AddedOutputs, AMigrationEntryAddedLaterGetsEveryTableFirst) {
  struct Case {
    std::string name;
    std::string entry;  // added after the Laravel entry of kStableConfig
    std::string dir;
    std::string line;  // the run's line for the entry
  };
  const std::vector<Case> cases = {
      {"an SQL entry", "      - type: sql\n        path: database/sql\n        dialect: sqlite\n", "database/sql",
       "SQL: 6 file(s) written to database/sql\n"},
      {"a Laravel entry dated by the clock", "      - type: laravel\n        path: database/more\n", "database/more",
       "Laravel: 5 migration(s) written to database/more\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Project project(BlogProject());
    Succeeding(project, {"generate"});
    const FileTree laravel_before = DirectoryFiles(project, "database/migrations");
    const std::string lock_before = project.Read(".plivex/lock.json");
    project.Write({{"plivex.yaml", kStableConfig + c.entry}});

    RunResult check = project.Run({"generate", "--check"});
    EXPECT_EQ(check.status, 1);
    EXPECT_THAT(check.out, HasSubstr("  Added:    6 schema(s)\n  Modified: 0 schema(s)\n"));

    RunResult added = Succeeding(project, {"generate"});
    EXPECT_THAT(added.out, HasSubstr(c.line));
    EXPECT_THAT(added.out, EndsWith("Lock file unchanged (v1).\n"));
    const std::vector<std::string> files = project.List(c.dir);
    for (const std::string& table : kBlogTables) EXPECT_TRUE(HasCreateOf(files, table)) << table;
    // The older entry and the lock, with its create dates, stay as they were.
    EXPECT_EQ(DirectoryFiles(project, "database/migrations"), laravel_before);
    EXPECT_EQ(project.Read(".plivex/lock.json"), lock_before);
    EXPECT_EQ(project.List(".plivex/versions"), std::vector<std::string>{"v1.json"});
    EXPECT_EQ(Succeeding(project, {"generate", "--check"}).out, kCheckPassed);
    EXPECT_EQ(Succeeding(project, {"generate"}).out, kNothingToDo);

    // The next change alters the table in both entries.
    project.Write({{"schemas/Tag.yaml", kTag + "  slug:\n    type: String\n    nullable: true\n"}});
    Succeeding(project, {"generate"});
    const std::vector<std::string> after = project.List(c.dir);
    EXPECT_EQ(after.size(), files.size() + 1);
    EXPECT_EQ(project.List("database/migrations").size(), laravel_before.size() + 1);

    // The new entry's own files build the database.
    std::vector<std::string> paths;
    for (const std::string& name : after) {
      if (name != "all.sql") paths.push_back(project.path() + "/" + c.dir + "/" + name);
    }
    const bool sql = c.dir == "database/sql";
    if (std::optional<std::string> why =
            sql ? testing::SqlEngineUnavailable("sqlite") : testing::EngineUnavailable("sqlite")) {
      GTEST_LOG_(INFO) << "skipped: " << *why;
      continue;
    }
    if (!sql) {
      EXPECT_EQ(testing::RunLaravelMigrations("sqlite", {paths}, /*redo=*/true), "");
      continue;
    }
    testing::SqlDatabase numbered("sqlite"), whole("sqlite");
    for (const std::string& path : paths) EXPECT_EQ(numbered.Run(testing::ReadFile(path)), "") << path;
    EXPECT_EQ(whole.Run(project.Read(c.dir + "/all.sql")), "");
    EXPECT_EQ(numbered.Catalog(), whole.Catalog());
  }
}

// A whole-file output switched on, or gone from disk, is written by the
// next run, which leaves the migrations and the lock as they were.
TEST(AddedOutputs, AMissingWholeFileIsWrittenWithoutASchemaChange) {
  struct Case {
    std::string name;
    std::string config;          // the configuration after the first run; empty: unchanged
    std::string removed;         // a file taken away after the first run
    std::string missing;         // what the check names
    std::string written;         // a file the run then writes
  };
  const std::string go = "codegen:\n  go:\n    - name: api\n      enable: true\n      rootPath: api\n      domain:\n"
                         "        outputPath: d\n";
  const std::vector<Case> cases = {
      {"schemas.json removed", "", "database/plivex/schemas.json", "database/plivex/schemas.json",
       "database/plivex/schemas.json"},
      {"a Prisma target switched on", kStableConfig + "codegen:\n  prisma:\n    - name: db\n      enable: true\n", "",
       "prisma/schema.prisma", "prisma/schema.prisma"},
      {"a Go target switched on", kStableConfig + go, "", "api/d", "api/d/user.go"},
      {"a rules file removed", "", ".cursor/rules/plivex.mdc", ".cursor/rules/plivex.mdc", ".cursor/rules/plivex.mdc"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Project project(BlogProject());
    project.Write({{"api/go.mod", "module shop/app\n\ngo 1.19\n"}});
    Succeeding(project, {"generate"});
    const FileTree migrations = DirectoryFiles(project, "database/migrations");
    const std::string lock = project.Read(".plivex/lock.json");
    if (!c.config.empty()) project.Write({{"plivex.yaml", c.config}});
    if (!c.removed.empty()) project.Remove(c.removed);

    RunResult check = project.Run({"generate", "--check"});
    EXPECT_EQ(check.status, 1);
    EXPECT_EQ(check.out, "Check failed: schema changes detected but not yet generated.\n"
                         "  Added:    0 schema(s)\n"
                         "  Modified: 0 schema(s)\n"
                         "  Removed:  0 schema(s)\n"
                         "  Missing:  1 output(s): " +
                             c.missing +
                             "\n"
                             "\n"
                             "Run 'plivex generate' to apply changes.\n");
    EXPECT_FALSE(project.Exists(c.written));

    RunResult written = Succeeding(project, {"generate"});
    EXPECT_THAT(written.out, EndsWith("Lock file unchanged (v1).\n"));
    EXPECT_TRUE(project.Exists(c.written));
    EXPECT_EQ(DirectoryFiles(project, "database/migrations"), migrations);
    EXPECT_EQ(project.Read(".plivex/lock.json"), lock);
    EXPECT_EQ(Succeeding(project, {"generate", "--check"}).out, kCheckPassed);
    EXPECT_EQ(Succeeding(project, {"generate"}).out, kNothingToDo);
  }
}

}  // namespace
}  // namespace plivex::e2e
