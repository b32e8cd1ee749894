// The outputs a generate run writes after the migrations: schemas.json, the
// Prisma targets, and the editor and AI rules files. They belong to the
// run: a run that fails takes them back with its migrations.

#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "e2e/fixtures.h"
#include "e2e/project.h"

namespace plivex::e2e {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

TEST(EditorFiles, EveryRunWritesThemWithTheConfiguredPathsAndDoesNotCountThem) {
  Project project({
      {"plivex.yaml", kStableConfig + "schemasDir: defs\nlockFilePath: state/lock.json\n"},
      {"defs/Note.yaml", kNote},
  });
  RunResult result = project.Run({"generate", "--migrations-only"});
  ASSERT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(result.out,
            "Laravel: 1 migration(s) written to database/migrations\n"
            "Schemas: database/plivex/schemas.json\n"
            "Generated 2 file(s). Lock file updated (v1).\n");

  EXPECT_THAT(project.Read(".plivex/plivex-schema.json"), HasSubstr("\"$schema\""));
  EXPECT_THAT(project.Read(".vscode/settings.json"), HasSubstr("\"defs/**/*.yaml\""));
  const std::string rules = project.Read(".plivex/rules.md");
  EXPECT_THAT(rules, HasSubstr("`defs`"));
  EXPECT_THAT(rules, HasSubstr("`state/lock.json`"));
  EXPECT_THAT(rules, Not(HasSubstr("{{")));
  EXPECT_THAT(project.Read(".cursor/rules/plivex.mdc"), HasSubstr(rules));
}

// The user's settings file is merged where it really is: through its link
// to a file of the project, with its own permission bits. (A link leading
// out of the project is replaced instead: see the safety tests.)
TEST(EditorFiles, TheSettingsFileIsWrittenThroughItsLinkWithItsBits) {
  Project project(BlogProject());
  project.Write({{"shared/settings.json", "{\n  // mine\n  \"editor.tabSize\": 2,\n}\n"}});
  const std::string target = project.path() + "/shared/settings.json";
  ASSERT_EQ(chmod(target.c_str(), 0600), 0);
  ASSERT_EQ(mkdir((project.path() + "/.vscode").c_str(), 0755), 0);
  ASSERT_EQ(symlink("../shared/settings.json", (project.path() + "/.vscode/settings.json").c_str()), 0);

  RunResult result = project.Run({"generate"});
  ASSERT_EQ(result.status, 0) << result.err;
  struct stat link = {};
  ASSERT_EQ(lstat((project.path() + "/.vscode/settings.json").c_str(), &link), 0);
  EXPECT_TRUE(S_ISLNK(link.st_mode));
  struct stat file = {};
  ASSERT_EQ(stat(target.c_str(), &file), 0);
  EXPECT_EQ(file.st_mode & 07777, 0600u);
  const std::string merged = project.Read("shared/settings.json");
  EXPECT_THAT(merged, HasSubstr("\"editor.tabSize\": 2"));
  EXPECT_THAT(merged, HasSubstr("\"schemas/**/*.yaml\""));
}

// A settings file that is no JSON stops the run at the last output step,
// after schemas.json, the Prisma schema and the first editor file were
// written: the run takes all of them back, so the project is as before, and
// says so after its progress lines.
TEST(FailingRun, TakesBackSchemasJsonThePrismaSchemaAndTheEditorFiles) {
  Project project(BlogProject(kStableConfig + "codegen:\n  prisma:\n    - name: db\n      enable: true\n"));
  ASSERT_EQ(project.Run({"generate"}).status, 0);
  project.Write({{".plivex/plivex-schema.json", "an older program's schema\n"},
                 {".vscode/settings.json", "{ not json"},
                 {"schemas/Memo.yaml", kNote}});
  const testing::FileTree before = project.Files();

  RunResult result = project.Run({"generate"});
  EXPECT_EQ(result.status, 1);
  EXPECT_THAT(result.err, HasSubstr("Error: writing .vscode/settings.json: "));
  EXPECT_THAT(result.out, HasSubstr("Schemas: database/plivex/schemas.json\n"));
  EXPECT_THAT(result.out, HasSubstr("Prisma [db]: schema written to "));
  // What the lines above reported is gone again, and the output says so.
  EXPECT_THAT(result.out, ::testing::EndsWith("\nRun rolled back: nothing was written.\n"));
  testing::FileTree after = project.Files();
  // Created again by the run, before anything is written.
  after.erase(".plivex/.generate.lock");
  testing::FileTree want = before;
  want.erase(".plivex/.generate.lock");
  EXPECT_EQ(after, want);
}

}  // namespace
}  // namespace plivex::e2e
