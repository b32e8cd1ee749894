// A cloned repository prepared against the user who runs the everyday
// commands in it: links that lead out of the project, outputs that name the
// user's files. Each command stops with an error before it changes
// anything, and every file of a sentinel folder outside the project is as
// it was (listing and checksums); a project whose outputs lie in a sibling
// folder on purpose still works.

#include <sys/stat.h>
#include <unistd.h>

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
  std::string error;  // a part of the message after "Error: "; "{out}" is the sentinel folder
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
    EXPECT_THAT(result.err, HasSubstr("Error: " + WithSentinel(c.error, sentinel)));
    EXPECT_EQ(testing::Checksums(sentinel.path()), sentinel_before);
    EXPECT_EQ(BesidesTheLock(project), project_before);
  }
}

// A project without many-to-many associations, so that no run creates a
// pivot schema file before it stops.
testing::FileTree Blog(const std::string& config) {
  return {{"plivex.yaml", config}, {"schemas/User.yaml", kUser}, {"schemas/Note.yaml", kNote}};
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
      {"export to its default path", Blog(kStableConfig), {"database/plivex"}, {"export"},
       "the export path \"database/plivex/db-design.xlsx\" leads outside the project through the link "
       "\"database/plivex\""},
  });
}

// Outputs the configuration names on the user's files: a file outside the
// project is replaced only when an earlier run wrote it, and no output is or
// lies in a git directory. (A migrations folder shared with the user's files
// is written beside them: recorded_outputs_test.cpp.)
TEST(Containment, OutputsOnTheUsersFilesAreRefused) {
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
