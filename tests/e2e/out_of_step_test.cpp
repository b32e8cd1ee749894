// Outputs whose files are not as the record says the program wrote them,
// or not as the schemas make them now, while no schema changed: a check
// names each file with its output, and a plain run writes again what it can
// make from the schemas and names what it cannot (a migration).

#include <functional>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "e2e/fixtures.h"
#include "e2e/project.h"

namespace plivex::e2e {
namespace {

using ::testing::EndsWith;
using ::testing::HasSubstr;
using ::testing::Not;

constexpr std::string_view kAllInStep = "Check passed: all generated files are up to date.\n";

// The blog's Laravel migrations (stable names), an SQL entry, and a Go
// target with repositories and a Prisma target.
const std::string kEveryOutput = kStableConfig + R"(      - type: sql
        path: database/sql
        dialect: sqlite
codegen:
  go:
    - name: api
      enable: true
      rootPath: api
      modulePath: shop/app
      database: sqlite
      domain:
        outputPath: internal/domain
      repo:
        outputPath: internal/repo
  prisma:
    - name: web
      enable: true
      rootPath: web
      provider: postgresql
)";

constexpr std::string_view kUsersCreate = "database/migrations/2000_01_01_000001_create_users_table.php";

RunResult Passing(const Project& project, std::vector<std::string> args) {
  RunResult result = project.Run(std::move(args));
  EXPECT_EQ(result.status, 0) << result.out << result.err;
  return result;
}

TEST(OutOfStep, ACheckNamesEachFileNotAsWrittenAndARunWritesAgainWhatItCan) {
  struct Case {
    std::string name;
    std::function<void(const Project&)> change;
    std::string named;  // the check's line
    // The run makes the files again from the schemas; else it names the
    // migration in a warning and leaves it as it is.
    bool derived;
    std::string warning = {};
  };
  const std::vector<Case> cases = {
      {"a migration the record lists is missing (a forgotten git add)",
       [](const Project& p) { p.Remove(kUsersCreate); },
       "  Lost:     1 file(s): " + std::string(kUsersCreate) + " (laravel database/migrations)\n", false,
       std::string(kUsersCreate) + " (laravel database/migrations), which plivex wrote, is missing"},
      {"a generated migration was edited",
       [](const Project& p) { p.Write({{std::string(kUsersCreate), p.Read(kUsersCreate) + "// tuned\n"}}); },
       "  Changed:  1 file(s): " + std::string(kUsersCreate) + " (laravel database/migrations)\n", false,
       std::string(kUsersCreate) + " (laravel database/migrations), which plivex wrote, was changed since"},
      {"all.sql was edited",
       [](const Project& p) {
         p.Write({{"database/sql/all.sql", p.Read("database/sql/all.sql") + "DROP TABLE x;\n"}});
       },
       "  Changed:  1 file(s): database/sql/all.sql (sql database/sql)\n", true},
      {"schemas.json is stale (a placeholder, which no migration follows)",
       [](const Project& p) { p.Write({{"schemas/Tag.yaml", kTag + "    placeholder: A tag\n"}}); },
       "  Changed:  1 file(s): database/plivex/schemas.json (schemas.json)\n", true},
      {"the Go repositories were deleted", [](const Project& p) { p.Remove("api/internal/repo"); },
       "  Lost:     5 file(s): api/internal/repo/errors.go (Go), api/internal/repo/note_repo.go (Go), "
       "api/internal/repo/post_repo.go (Go), api/internal/repo/tag_repo.go (Go), api/internal/repo/user_repo.go (Go)\n",
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Project project(BlogProject(kEveryOutput));
    Passing(project, {"generate"});
    ASSERT_EQ(Passing(project, {"generate", "--check"}).out, kAllInStep);
    const FileTree generated = project.Files();
    c.change(project);
    const FileTree changed = project.Files();

    RunResult check = project.Run({"generate", "--check"});
    EXPECT_EQ(check.status, 1);
    EXPECT_THAT(check.out, HasSubstr("  Added:    0 schema(s)\n  Modified: 0 schema(s)\n  Removed:  0 schema(s)\n" +
                                     c.named));
    EXPECT_EQ(project.Files(), changed) << "a check writes nothing";

    RunResult run = Passing(project, {"generate"});
    EXPECT_THAT(run.out, EndsWith("Lock file unchanged (v1).\n"));
    EXPECT_EQ(project.Read(".plivex/lock.json"), generated.at(".plivex/lock.json"));
    if (c.derived) {
      EXPECT_THAT(run.out, HasSubstr("Not as the schemas make them, written again: "));
      EXPECT_EQ(run.err, kBannerText);
      // Back as the schemas make them: what the first run wrote, or the
      // stale document made anew (and the note of where its parts lie).
      for (const auto& [path, content] : generated) {
        if (path != "database/plivex/schemas.json" && !path.starts_with("schemas/") && path != ".plivex/outputs.json" &&
            !path.starts_with(".plivex/cache/")) {
          EXPECT_EQ(project.Read(path), content) << path;
        }
      }
      if (c.name.starts_with("schemas.json")) {
        EXPECT_THAT(project.Read("database/plivex/schemas.json"), HasSubstr("A tag"));
      }
    } else {
      // A migration is not made again: named, and left as it is.
      EXPECT_THAT(run.out, HasSubstr(c.warning));
      EXPECT_EQ(project.Exists(kUsersCreate), changed.contains(std::string(kUsersCreate)));
      if (project.Exists(kUsersCreate)) {
        EXPECT_EQ(project.Read(kUsersCreate), changed.at(std::string(kUsersCreate)));
      }
    }
    // Named once: the next check passes, and a run has nothing to do.
    EXPECT_EQ(Passing(project, {"generate", "--check"}).out, kAllInStep);
    RunResult again = Passing(project, {"generate"});
    EXPECT_THAT(again.out, HasSubstr("No changes detected."));
    EXPECT_EQ(again.err, kBannerText);
  }
}

// A --migrations-only run leaves the Go and Prisma outputs behind; with the
// record (and its mark) removed, as its own errors advise, the files
// themselves still show it: the check fails on them, the next run writes
// them.
TEST(OutOfStep, OutputsLeftBehindStayBehindWithoutTheRecord) {
  Project project(BlogProject(kEveryOutput));
  Passing(project, {"generate"});
  project.Write({{"schemas/Tag.yaml", kTag + "  slug:\n    type: String\n    nullable: true\n"}});
  Passing(project, {"generate", "--migrations-only"});
  const std::string domain = project.Read("api/internal/domain/tag.go");
  EXPECT_THAT(domain, Not(HasSubstr("Slug")));
  project.Remove(".plivex/outputs.json");

  RunResult check = project.Run({"generate", "--check"});
  EXPECT_EQ(check.status, 1);
  EXPECT_THAT(check.out, HasSubstr("  Changed:  "));
  EXPECT_THAT(check.out, HasSubstr("api/internal/domain/tag.go (Go)"));
  EXPECT_THAT(check.out, HasSubstr("web/prisma/schema.prisma (Prisma)"));

  RunResult run = Passing(project, {"generate"});
  EXPECT_THAT(run.out, EndsWith("Lock file unchanged (v2).\n"));
  EXPECT_THAT(project.Read("api/internal/domain/tag.go"), HasSubstr("Slug"));
  EXPECT_THAT(project.Read("web/prisma/schema.prisma"), HasSubstr("slug"));
  EXPECT_EQ(Passing(project, {"generate", "--check"}).out, kAllInStep);
}

}  // namespace
}  // namespace plivex::e2e
