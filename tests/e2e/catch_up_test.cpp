// The outputs besides the migrations follow the model: a run that left them
// out (--migrations-only) leaves them behind, the next plain run writes
// them and a check fails until then; a removed schema's Go files go with
// it. The user's own files stay as they were (listing and checksums).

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

const std::string kTargets = R"(codegen:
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
testing::FileTree BlogWithTargets() {
  testing::FileTree files = BlogProject(kStableConfig + kTargets);
  files["api/internal/domain/helpers.go"] = "package domain\n\n// mine\n";
  files["app/Keep/notes.txt"] = "the user's own\n";
  files["app/Keep/Report.php"] = "<?php\n// mine\n";
  return files;
}

TEST(CatchUp, AnOutputAMigrationsOnlyRunLeftOutIsWrittenByTheNextRun) {
  Project project(BlogWithTargets());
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
    Project project(BlogWithTargets());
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
