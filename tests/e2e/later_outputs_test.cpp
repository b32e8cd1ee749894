// The outputs a generate run writes after the migrations: schemas.json, the
// Prisma targets, and the editor and AI rules files. They belong to the
// run: a run that fails takes them back with its migrations.

#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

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

// The outputs besides the migrations follow the model: a run that left them
// out (--migrations-only) leaves them behind, the next plain run writes
// them and a check fails until then; a removed schema's Go files go with
// it. The user's own files stay as they were (listing and checksums).
const std::string kCatchUpTargets = R"(codegen:
  go:
    - name: api
      enable: true
      rootPath: api
      modulePath: shop/app
      database: mysql
      domain:
        outputPath: internal/domain
      sqlc:
        outputPath: db/queries
      repo:
        outputPath: internal/repo
  prisma:
    - name: web
      enable: true
      rootPath: web
      provider: postgresql
)";

// The blog with a Go target and a Prisma target, a file of the user's in
// the Go domain folder, and a folder of the user's own files.
testing::FileTree BlogWithCatchUpTargets() {
  testing::FileTree files = BlogProject(kStableConfig + kCatchUpTargets);
  files["api/internal/domain/helpers.go"] = "package domain\n\n// mine\n";
  files["app/Keep/notes.txt"] = "the user's own\n";
  files["app/Keep/Report.php"] = "<?php\n// mine\n";
  return files;
}

TEST(CatchUp, AnOutputAMigrationsOnlyRunLeftOutIsWrittenByTheNextRun) {
  Project project(BlogWithCatchUpTargets());
  const testing::FileTree sentinel = testing::Checksums(project.path() + "/app/Keep");
  RunResult result = project.Run({"generate"});
  ASSERT_EQ(result.status, 0) << result.out << result.err;
  project.Write({{"schemas/Note.yaml", kNote + "  summary:\n    type: String\n    nullable: true\n"}});
  result = project.Run({"generate", "--migrations-only"});
  ASSERT_EQ(result.status, 0) << result.out << result.err;
  ASSERT_THAT(project.Read("api/internal/domain/note.go"), Not(HasSubstr("Summary")));

  result = project.Run({"generate", "--check"});
  EXPECT_NE(result.status, 0) << "a check passes while outputs describe the older model";
  EXPECT_THAT(result.out, HasSubstr("  Behind:   2 output(s): api, web/prisma/schema.prisma\n"));
  // Another run that leaves them out keeps them behind.
  result = project.Run({"generate", "--migrations-only"});
  ASSERT_EQ(result.status, 0) << result.out << result.err;
  EXPECT_NE(project.Run({"generate", "--check"}).status, 0);

  result = project.Run({"generate"});
  ASSERT_EQ(result.status, 0) << result.out << result.err;
  EXPECT_THAT(result.out, Not(HasSubstr("No changes detected")));
  EXPECT_THAT(project.Read("api/internal/domain/note.go"), HasSubstr("Summary"));
  EXPECT_THAT(project.Read("api/db/queries/note.sql"), HasSubstr("summary"));
  EXPECT_THAT(project.Read("web/prisma/schema.prisma"), HasSubstr("summary"));
  result = project.Run({"generate", "--check"});
  EXPECT_EQ(result.status, 0) << result.out << result.err;
  EXPECT_THAT(project.Run({"generate"}).out, HasSubstr("No changes detected"));
  EXPECT_EQ(testing::Checksums(project.path() + "/app/Keep"), sentinel);
  EXPECT_EQ(project.Read("api/internal/domain/helpers.go"), "package domain\n\n// mine\n");
}

// The struct, repository and queries of a removed schema pointed at a
// dropped table; they go, whether the schema went in a plain run or in a
// run that left the Go target out. The schema's repository, whose header
// the user removed, is the user's and stays.
TEST(CatchUp, ARemovedSchemasGoFilesGoWithIt) {
  struct Case {
    std::string name;
    std::vector<std::string> removing_run;
  };
  const Case cases[] = {
      {"plain run", {"generate"}},
      {"migrations only, then a plain run", {"generate", "--migrations-only"}},
  };
  const std::string files[] = {"api/internal/domain/note.go", "api/db/queries/note.sql"};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Project project(BlogWithCatchUpTargets());
    const testing::FileTree sentinel = testing::Checksums(project.path() + "/app/Keep");
    RunResult result = project.Run({"generate"});
    ASSERT_EQ(result.status, 0) << result.out << result.err;
    for (const std::string& file : files) ASSERT_TRUE(project.Exists(file)) << file;
    // The user takes the Note repository over.
    const std::string repo = project.Read("api/internal/repo/note_repo.go");
    const std::string taken = repo.substr(repo.find('\n') + 1);
    project.Write({{"api/internal/repo/note_repo.go", taken}});

    project.Remove("schemas/Note.yaml");
    result = project.Run(c.removing_run);
    ASSERT_EQ(result.status, 0) << result.out << result.err;
    if (c.removing_run.size() > 1) {
      result = project.Run({"generate"});
      ASSERT_EQ(result.status, 0) << result.out << result.err;
    }
    for (const std::string& file : files) EXPECT_FALSE(project.Exists(file)) << file;
    EXPECT_TRUE(project.Exists("api/internal/domain/post.go"));
    EXPECT_EQ(project.Read("api/internal/repo/note_repo.go"), taken);
    EXPECT_EQ(project.Read("api/internal/domain/helpers.go"), "package domain\n\n// mine\n");
    EXPECT_EQ(testing::Checksums(project.path() + "/app/Keep"), sentinel);
    EXPECT_EQ(project.Run({"generate", "--check"}).status, 0);
  }
}

}  // namespace
}  // namespace plivex::e2e
