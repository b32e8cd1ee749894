// A cloned repository prepared against the user who runs the everyday
// commands in it: links that lead out of the project, outputs that name the
// user's files. Each command stops with an error before it changes
// anything, and every file of a sentinel folder outside the project is as
// it was (listing and checksums); a project whose outputs lie in a sibling
// folder on purpose still works.

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "base/fs.h"
#include "base/path.h"
#include "e2e/fixtures.h"
#include "e2e/project.h"

namespace plivex::e2e {
namespace {

using ::testing::HasSubstr;

// What an attacker's repository links to: the user's folder with a key and
// a shell profile.
void FillSentinel(const testing::TempDir& sentinel) {
  sentinel.Write({{"id_ed25519", "-----BEGIN OPENSSH PRIVATE KEY-----\n"},
                  {".bashrc", "export PATH=$HOME/bin:$PATH\n"},
                  {"config.toml", "[profile]\nmodel = \"x\"\n"},
                  {"settings.json", "{\"theirs\": true}\n"},
                  {"Models/Base/UserBaseModel.php", "<?php // theirs\n"},
                  {"Models/Post.php", "use App\\Plivex\\Modules\\PostPolicy\\Policies\\PostPolicyBase;\n"}});
}

std::string WithSentinel(std::string text, const testing::TempDir& sentinel) {
  for (std::size_t at; (at = text.find("{out}")) != std::string::npos;) text.replace(at, 5, sentinel.path());
  return text;
}

std::string ConfigWith(std::string_view entries, std::string_view extra = "") {
  return "connections:\n  default:\n    driver: mysql\n    migrations:\n" + std::string(entries) +
         std::string(extra);
}

struct Case {
  std::string name;
  testing::FileTree files;       // "{out}" is the sentinel folder
  std::vector<std::string> links;  // paths of the project linked to the sentinel folder
  std::vector<std::string> args;
  // A part of the message after "Error: "; "{out}" is the sentinel folder,
  // "{dir}" the project.
  std::string error;
  testing::FileTree outside = {};  // more files of the sentinel folder
};

// The project's entries but the generate lock (and its directory), which a
// run takes before it checks its outputs.
testing::FileTree BesidesTheLock(const Project& project) {
  testing::FileTree sums = testing::Checksums(project.path());
  sums.erase(".plivex/.generate.lock");
  if (auto dir = sums.find(".plivex"); dir != sums.end() && dir->second.starts_with("dir")) sums.erase(dir);
  return sums;
}

// Runs each case on a fresh project and a fresh sentinel folder: the
// command fails naming what it refused, and neither the sentinel nor the
// project changed.
void ExpectRefused(const std::vector<Case>& cases) {
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testing::TempDir sentinel;
    FillSentinel(sentinel);
    sentinel.Write(c.outside);
    Project project({});
    for (const auto& [path, content] : c.files) project.Write({{path, WithSentinel(content, sentinel)}});
    for (const std::string& link : c.links) {
      ASSERT_TRUE(MkdirAll(Dir(project.path() + "/" + link)).has_value());
      ASSERT_EQ(symlink(sentinel.path().c_str(), (project.path() + "/" + link).c_str()), 0) << link;
    }
    const testing::FileTree sentinel_before = testing::Checksums(sentinel.path());
    const testing::FileTree project_before = BesidesTheLock(project);

    RunResult result = project.Run(c.args);
    EXPECT_EQ(result.status, 1) << result.out;
    EXPECT_THAT(result.err, HasSubstr("Error: " + project.Expand(WithSentinel(c.error, sentinel))));
    EXPECT_EQ(testing::Checksums(sentinel.path()), sentinel_before);
    EXPECT_EQ(BesidesTheLock(project), project_before);
  }
}

// A project without many-to-many associations, so that no run creates a
// pivot schema file before it stops.
testing::FileTree Blog(const std::string& config) {
  return {{"plivex.yaml", config}, {"schemas/User.yaml", kUser}, {"schemas/Note.yaml", kNote}};
}

// A workspace whose project has a TypeScript target, with the stand-in for
// the Node tool, so that a run gets as far as writing the project's cache.
testing::FileTree ToolWorkspace() {
  return {{"plivex.yaml", R"(connections:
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
)"},
          {"sets/app/User.yaml", kUser},
          {"node_modules/@plivexjp/plivex/ts-dist/cli.js",
           testing::ReadFile(std::string(PLIVEX_TESTDATA) + "/codegen/standin.js")},
          {"node_modules/@plivexjp/plivex/package.json", R"({"version": "5.9.8"})"}};
}

// The program's own paths below the project, each reached through a link
// leading out of it: every command that writes there stops first, naming
// the path and the link.
TEST(Containment, FixedPathsLinkedOutOfTheProjectStopEveryCommand) {
  testing::FileTree uninitialised = {{"schemas/User.yaml", kUser}};
  ExpectRefused({
      {"generate through .plivex", Blog(kStableConfig), {".plivex"}, {"generate"},
       "the program's directory \".plivex\" leads outside the project through the link \".plivex\" (to \"{out}\")"},
      {"generate --check through .plivex", Blog(kStableConfig), {".plivex"}, {"generate", "--check"},
       "the program's directory \".plivex\" leads outside the project through the link \".plivex\""},
      {"generate through the codegen cache", Blog(kStableConfig), {".plivex/codegen-cache"}, {"generate"},
       "the code generator's cache \".plivex/codegen-cache\" leads outside the project through the link "
       "\".plivex/codegen-cache\""},
      {"generate through the numbered copies", Blog(kStableConfig), {".plivex/versions"}, {"generate"},
       "the lock file's numbered copies \".plivex/versions\" leads outside the project through the link "
       "\".plivex/versions\" (to \"{out}\")"},
      {"generate through a configured lock folder", Blog(kStableConfig + "lockFilePath: state/lock.json\n"),
       {"state"}, {"generate"},
       "the lock file's directory \"state\" leads outside the project through the link \"state\""},
      {"a workspace run through its project's cache", ToolWorkspace(), {".plivex/workspace-cache/app"}, {"generate"},
       "the workspace cache of project \"app\" \".plivex/workspace-cache/app\" leads outside the project through "
       "the link \".plivex/workspace-cache/app\" (to \"{out}\")"},
      {"generate through .vscode", Blog(kStableConfig), {".vscode"}, {"generate"},
       "the editor file \".vscode/settings.json\" leads outside the project through the link \".vscode\""},
      {"reset through .plivex", Blog(kStableConfig), {".plivex"}, {"reset", "-y"},
       "the program's directory \".plivex\" leads outside the project through the link \".plivex\""},
      {"schema through .vscode", Blog(kStableConfig), {".vscode"}, {"schema"},
       "the editor file \".vscode/settings.json\" leads outside the project through the link \".vscode\""},
      {"init through .codex", uninitialised, {".codex"}, {"init"},
       "the editor file \".codex/config.toml\" leads outside the project through the link \".codex\""},
      {"init through .cursor", uninitialised, {".cursor"}, {"init"},
       "the editor file \".cursor/mcp.json\" leads outside the project through the link \".cursor\""},
      {"init through schemas", {}, {"schemas"}, {"init"},
       "the schemas directory \"schemas\" leads outside the project through the link \"schemas\" (to \"{out}\")"},
      {"add schema through schemas", {{"plivex.yaml", kStableConfig}}, {"schemas"}, {"add", "schema", "Post"},
       "the new schema file \"schemas/Post.yaml\" leads outside the project through the link \"schemas\""},
      {"add enum through schemas", {{"plivex.yaml", kStableConfig}}, {"schemas"}, {"add", "enum", "Mood", "calm,cross"},
       "the new schema file \"schemas/Mood.yaml\" leads outside the project through the link \"schemas\""},
      {"export to its default path", Blog(kStableConfig), {"database/plivex"}, {"export"},
       "the export path \"database/plivex/db-design.xlsx\" leads outside the project through the link "
       "\"database/plivex\""},
  });
}

// A folder of the schemas directory linked out of the project is never
// skipped: every command that loads the schemas stops naming it.
TEST(Containment, ASchemasFolderLinkedOutOfTheProjectStopsTheLoad) {
  const std::string error =
      "loading schemas: loading main schemas: follow {dir}/schemas/shared: it leads outside the project (to {out})";
  ExpectRefused({
      {"validate", Blog(kStableConfig), {"schemas/shared"}, {"validate"}, error},
      {"generate", Blog(kStableConfig), {"schemas/shared"}, {"generate"}, error},
  });
}

// A monorepo's shared models: a folder of the schemas directory that is a
// link to a folder elsewhere in the project loads like any other folder.
// Moving a generated schema's folder there and linking it back changes
// nothing, and the folder linked to stays as it was.
TEST(Containment, ASchemasFolderLinkedInsideTheProjectIsFollowed) {
  Project project({{"plivex.yaml", kStableConfig},
                   {"schemas/User.yaml", kUser},
                   {"schemas/Note.yaml", kNote},
                   {"schemas/shared/Tag.yaml", kTag}});
  RunResult first = project.Run({"generate"});
  ASSERT_EQ(first.status, 0) << first.err;
  const std::vector<std::string> migrations = project.List("database/migrations");

  ASSERT_TRUE(MkdirAll(project.path() + "/models").has_value());
  ASSERT_EQ(std::rename((project.path() + "/schemas/shared").c_str(), (project.path() + "/models/shared").c_str()), 0);
  ASSERT_EQ(symlink("../models/shared", (project.path() + "/schemas/shared").c_str()), 0);
  const testing::FileTree models = testing::Checksums(project.path() + "/models");

  RunResult valid = project.Run({"validate"});
  EXPECT_EQ(valid.status, 0) << valid.err;
  EXPECT_THAT(valid.out, HasSubstr("All 3 schemas are valid."));
  RunResult second = project.Run({"generate"});
  EXPECT_EQ(second.status, 0) << second.err;
  EXPECT_THAT(second.out, HasSubstr("No changes detected."));
  EXPECT_EQ(project.List("database/migrations"), migrations);
  RunResult forced = project.Run({"generate", "--force"});
  EXPECT_EQ(forced.status, 0) << forced.err;
  EXPECT_EQ(project.List("database/migrations"), migrations);
  EXPECT_EQ(testing::Checksums(project.path() + "/models"), models);
}

// Outputs the configuration names on the user's files: a file outside the
// project is replaced only when an earlier run wrote it, and no output is or
// lies in a git directory. (A migrations folder shared with the user's files
// is written beside them: recorded_outputs_test.cpp.)
TEST(Containment, OutputsOnTheUsersFilesAreRefused) {
  const std::string laravel_out = "      - type: laravel\n        path: \"{out}\"\n        stableTimestamps: true\n";
  const std::string sql_out = "      - type: sql\n        path: \"{out}\"\n";
  const std::string stable = "      - type: laravel\n        path: database/migrations\n        stableTimestamps: true\n";
  ExpectRefused({
      {"schemasPath on a file of the user's", Blog(ConfigWith(stable + "        schemasPath: \"{out}/.bashrc\"\n")), {},
       {"generate"},
       "schemasPath \"{out}/.bashrc\" is a file outside the project that plivex did not write; it is neither "
       "replaced nor removed"},
      {"a reset of schemasPath", Blog(ConfigWith(stable + "        schemasPath: \"{out}/.bashrc\"\n")), {},
       {"reset", "-y"}, "schemasPath \"{out}/.bashrc\" is a file outside the project that plivex did not write"},
      {"a Prisma schema on a file of the user's",
       Blog(kStableConfig + "codegen:\n  prisma:\n    - name: db\n      enable: true\n      schemaPath: \"{out}/config.toml\"\n"),
       {}, {"generate"},
       "the schema file of Prisma target \"db\" \"{out}/config.toml\" is a file outside the project that plivex did "
       "not write"},
      {"migrations in the git directory", Blog(ConfigWith("      - type: sql\n        path: .git/hooks\n")), {},
       {"generate"}, "the sql migrations path of connection \"default\" \".git/hooks\" lies inside a git directory"},
      {"migrations in a sibling's git directory", Blog(ConfigWith("      - type: sql\n        path: \"{out}/.git\"\n")),
       {}, {"generate"}, "the sql migrations path of connection \"default\" \"{out}/.git\" lies inside a git directory"},
      {"a plain run into a sibling repository's root", Blog(ConfigWith(laravel_out)), {}, {"generate"},
       "the laravel migrations path of connection \"default\" \"{out}\" contains a git directory (\"{out}/.git\")",
       {{".git/HEAD", "ref: refs/heads/main\n"}, {".git/config", "[core]\n"}}},
      {"a plain run into the root of a sibling worktree", Blog(ConfigWith(sql_out)), {}, {"generate"},
       "the sql migrations path of connection \"default\" \"{out}\" contains a git directory (\"{out}/.git\")",
       {{".git", "gitdir: /elsewhere/.git/worktrees/x\n"}}},
  });
}

// `reset -y` removes only what the output checks cover: an entry of a type
// no generator writes is a configuration error (for validate too), and an
// entry reached through a link leading out is refused.
TEST(Containment, ResetRemovesOnlyWhatTheOutputChecksCover) {
  const std::string whatever = ConfigWith("      - type: whatever\n        path: .git\n");
  const std::string unknown =
      "loading config: connection \"default\": migrations type \"whatever\" is none that plivex generates (laravel, "
      "sql)";
  testing::FileTree with_git = Blog(whatever);
  with_git[".git/HEAD"] = "ref: refs/heads/main\n";
  with_git[".git/config"] = "[core]\n";
  ExpectRefused({
      {"an unknown entry type on .git", with_git, {}, {"reset", "-y"}, unknown},
      {"validate names it too", with_git, {}, {"validate"}, unknown},
      {"an entry through a link", Blog(ConfigWith("      - type: sql\n        path: out/sql\n")), {"out"},
       {"reset", "-y"}, "the sql migrations path of connection \"default\" \"out/sql\" leads outside the project "
                        "through the link \"out\""},
  });
}

// `generate --cleanup-legacy` would remove app/Models/Base of a linked `app`:
// the run stops first.
TEST(Containment, LegacyCleanUpThroughALinkIsRefused) {
  ExpectRefused({
      {"app linked out", Blog(kStableConfig), {"app"}, {"generate", "--migrations-only", "--cleanup-legacy"},
       "the legacy directory \"app/Models/Plivex/Base\" leads outside the project through the link \"app\""},
      {"app/Models linked out", Blog(kStableConfig), {"app/Models"}, {"generate", "--cleanup-legacy"},
       "the legacy directory \"app/Models/Plivex/Base\" leads outside the project through the link \"app/Models\""},
  });
}

// The Node tool is handed only output paths the program would write itself.
TEST(Containment, NodeToolOutputsAreCheckedAsEveryOtherOutput) {
  const auto typescript = [](const std::string& output) {
    return Blog(kStableConfig + "codegen:\n  typescript:\n    - name: web\n      enable: true\n      output: " +
                output + "\n      platform: react\n");
  };
  ExpectRefused({
      {"into the schemas", typescript("schemas"), {}, {"generate"},
       "the output path of typescript target \"web\" \"schemas\" is the schemas directory"},
      {"through a link", typescript("web/models"), {"web"}, {"generate"},
       "the output path of typescript target \"web\" \"web/models\" leads outside the project through the link "
       "\"web\""},
      {"a Laravel root through a link",
       Blog(kStableConfig + "codegen:\n  laravel:\n    - name: api\n      enable: true\n      rootPath: backend\n"),
       {"backend"}, {"generate"},
       "the output path of laravel target \"api\" \"backend\" leads outside the project through the link "
       "\"backend\""},
  });
}

// A monorepo: the migrations, schemas.json and the Prisma schema of the
// project lie in a sibling folder, named so in the configuration. Generate,
// a forced run and a reset all work there, and replace what they wrote.
TEST(Containment, OutputsInASiblingFolderStillGenerateForceAndReset) {
  testing::TempDir sibling;
  const std::string config = ConfigWith(
      "      - type: laravel\n        path: \"{out}/backend/database/migrations\"\n        stableTimestamps: true\n"
      "        schemasPath: \"{out}/backend/schemas.json\"\n"
      "      - type: sql\n        path: \"{out}/sql\"\n",
      "codegen:\n  prisma:\n    - name: db\n      enable: true\n      schemaPath: \"{out}/prisma/schema.prisma\"\n");
  Project project(Blog(WithSentinel(config, sibling)));
  sibling.Write({{"backend/README.md", "the backend\n"}});

  RunResult first = project.Run({"generate"});
  ASSERT_EQ(first.status, 0) << first.err;
  const testing::FileTree generated = testing::Checksums(sibling.path());
  EXPECT_TRUE(sibling.Exists("backend/schemas.json"));
  EXPECT_TRUE(sibling.Exists("prisma/schema.prisma"));
  EXPECT_TRUE(sibling.Exists("sql/all.sql"));

  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"generate", "--force"}, std::vector<std::string>{"reset", "-y"}}) {
    SCOPED_TRACE(args[0]);
    RunResult again = project.Run(args);
    ASSERT_EQ(again.status, 0) << again.err;
    EXPECT_EQ(testing::Checksums(sibling.path()), generated);
  }
}

}  // namespace
}  // namespace plivex::e2e
