// Go targets whose root lies outside the project (a folder of the user's
// such as Downloads, a monorepo sibling): a run replaces and removes there
// only what the program wrote, so every other file of that folder is as it
// was (listing and checksums), while a project whose Go outputs lie in a
// sibling folder still generates, forces and follows its schemas.

#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "base/path.h"
#include "e2e/fixtures.h"
#include "e2e/project.h"

namespace plivex::e2e {
// Named, so that its helpers meet no other file's in a unity build.
namespace outside_go_target {
namespace {

using ::testing::HasSubstr;

// Users and posts, without a many-to-many association, so that no run
// creates a pivot schema file.
const std::string kSmallPost = "properties:\n  title:\n    type: String\n  author:\n    type: Association\n"
                               "    relation: ManyToOne\n    target: User\n";

testing::FileTree SmallProject(const std::string& go_targets) {
  return {{"plivex.yaml", kStableConfig + "codegen:\n  go:\n" + go_targets},
          {"schemas/User.yaml", kUser},
          {"schemas/Post.yaml", kSmallPost},
          {"schemas/Note.yaml", kNote}};
}

std::string Target(std::string_view name, std::string_view root, std::string_view blocks) {
  return "    - name: " + std::string(name) + "\n      enable: true\n      rootPath: \"" + std::string(root) +
         "\"\n      modulePath: shop/api\n" + std::string(blocks);
}

// The project's entries but the generate lock (and its directory), which a
// run takes before it checks its outputs.
testing::FileTree BesidesTheLock(const Project& project) {
  testing::FileTree sums = testing::Checksums(project.path());
  sums.erase(".plivex/.generate.lock");
  if (auto dir = sums.find(".plivex"); dir != sums.end() && dir->second.starts_with("dir")) sums.erase(dir);
  return sums;
}

// The user's folder: a database dump beside where the numbered migrations
// go, and a struct of their own where the domain structs go.
void FillDownloads(const testing::TempDir& downloads) {
  downloads.Write({{"prod-dump-2026-12-01.sql", "-- MySQL dump 10.13\nINSERT INTO users VALUES (1);\n"},
                   {"0001_init.sql", "CREATE TABLE mine (id INT);\n"},
                   {"notes.txt", "keep\n"},
                   {"internal/domain/post.go", "package domain\n\ntype Post struct{ Mine bool }\n"}});
}

// Every file of `before` is in the folder as it was.
void ExpectKept(const testing::FileTree& before, const testing::TempDir& folder) {
  const testing::FileTree now = testing::Checksums(folder.path());
  for (const auto& [path, sum] : before) {
    const auto found = now.find(path);
    EXPECT_TRUE(found != now.end() && found->second == sum) << path;
  }
}

// A target on the user's folder, named relative to the project ("../") or
// absolute: a struct of the user's at a path the target writes stops the
// run before anything is written, naming it; nothing in the folder or the
// project changes.
TEST(OutsideGoTarget, AFileOfTheUsersWhereAStructGoesStopsTheRun) {
  for (const bool absolute : {false, true}) {
    SCOPED_TRACE(absolute ? "absolute root" : "relative root");
    testing::TempDir downloads;
    FillDownloads(downloads);
    const std::string root = absolute ? downloads.path() : "../" + Base(downloads.path());
    Project project(SmallProject(Target("api", root, "      domain:\n        outputPath: internal/domain\n")));
    const testing::FileTree downloads_before = testing::Checksums(downloads.path());
    const testing::FileTree project_before = BesidesTheLock(project);

    RunResult result = project.Run({"generate"});
    EXPECT_EQ(result.status, 1) << result.out;
    EXPECT_THAT(result.err, HasSubstr("Error: Go codegen target \"api\": \"" + root +
                                      "/internal/domain/post.go\" is a file outside the project that plivex did not "
                                      "write; it is not replaced: move it away or name another path\n"));
    EXPECT_EQ(testing::Checksums(downloads.path()), downloads_before);
    EXPECT_EQ(BesidesTheLock(project), project_before);
  }
}

// Numbered migrations written straight into the user's folder
// (`outputPath: .`): the run writes its series there, and a later run that
// renumbers it, a forced run and one after a schema is gone remove only
// their own stale files; the dump and the user's own numbered file stay.
TEST(OutsideGoTarget, NumberedMigrationsInTheUsersFolderLeaveItsSqlFiles) {
  for (const bool absolute : {false, true}) {
    SCOPED_TRACE(absolute ? "absolute root" : "relative root");
    testing::TempDir downloads;
    FillDownloads(downloads);
    const std::string root = absolute ? downloads.path() : "../" + Base(downloads.path());
    Project project(SmallProject(Target("api", root, "      migrations:\n        outputPath: .\n")));
    const testing::FileTree users = testing::Checksums(downloads.path());

    RunResult first = project.Run({"generate"});
    ASSERT_EQ(first.status, 0) << first.err;
    ExpectKept(users, downloads);
    EXPECT_TRUE(downloads.Exists("001_notes.sql"));
    EXPECT_TRUE(downloads.Exists("003_posts.sql"));

    project.Remove("schemas/Note.yaml");
    for (const std::vector<std::string>& args : {std::vector<std::string>{"generate"},
                                                 std::vector<std::string>{"generate", "--force"}}) {
      SCOPED_TRACE(args.back());
      RunResult again = project.Run(args);
      ASSERT_EQ(again.status, 0) << again.err;
      ExpectKept(users, downloads);
      EXPECT_THAT(downloads.Read("001_users.sql"), HasSubstr("CREATE TABLE IF NOT EXISTS \"users\""));
      EXPECT_TRUE(downloads.Exists("002_posts.sql"));
      EXPECT_FALSE(downloads.Exists("003_posts.sql"));
    }
  }
}

// A monorepo sibling holding the Go back end, with a hand-written seed
// beside the numbered migrations: generate, a run after a schema change,
// a forced run and a reset keep the seed, and the last two end with the
// same files as the plain one.
TEST(OutsideGoTarget, ASiblingBackEndKeepsItsSeedAndStillForces) {
  testing::TempDir sibling;
  const std::string seed = "INSERT INTO users (name, email) VALUES ('admin', 'a@example.com');\n";
  sibling.Write({{"api/db/migrations/zz_seed.sql", seed}, {"api/README.md", "the back end\n"}});
  Project project(SmallProject(Target("api", sibling.Join("api"),
                                      "      database: mysql\n      migrationStyle: numbered_files\n"
                                      "      domain:\n        outputPath: internal/domain\n"
                                      "      migrations:\n        outputPath: db/migrations\n")));

  RunResult first = project.Run({"generate"});
  ASSERT_EQ(first.status, 0) << first.err;
  EXPECT_EQ(sibling.Read("api/db/migrations/zz_seed.sql"), seed);
  EXPECT_TRUE(sibling.Exists("api/db/migrations/0003_create_posts.up.sql"));
  EXPECT_TRUE(sibling.Exists("api/internal/domain/post.go"));

  project.Remove("schemas/Note.yaml");
  RunResult second = project.Run({"generate"});
  ASSERT_EQ(second.status, 0) << second.err;
  const testing::FileTree generated = testing::Checksums(sibling.path());
  EXPECT_EQ(sibling.Read("api/db/migrations/zz_seed.sql"), seed);
  EXPECT_TRUE(sibling.Exists("api/db/migrations/0002_create_posts.up.sql"));
  EXPECT_FALSE(sibling.Exists("api/db/migrations/0003_create_posts.up.sql"));

  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"generate", "--force"}, std::vector<std::string>{"reset", "-y"}}) {
    SCOPED_TRACE(args[0]);
    RunResult again = project.Run(args);
    ASSERT_EQ(again.status, 0) << again.err;
    EXPECT_EQ(testing::Checksums(sibling.path()), generated);
  }
}

}  // namespace
}  // namespace outside_go_target
}  // namespace plivex::e2e
