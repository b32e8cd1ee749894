// The parts of the project-wide files (all.sql, the Go migrations, the
// Prisma schema, schemas.json) that an edit leaves alone come from the
// cache beside the lock: whatever the cache holds, a run writes the bytes a
// forced run (which reads no cache) writes.

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "e2e/fixtures.h"
#include "e2e/project.h"

namespace plivex::e2e {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kCache = ".plivex/cache/parts";

// Every output on: the Laravel entry, SQL entries for three dialects, a Go
// target with the migrations of each (migrations.go for two, table files
// for SQLite), a Prisma schema and schemas.json.
const std::string kEveryTargetConfig = kStableConfig + R"(      - type: sql
        path: database/sql/mysql
        dialect: mysql
      - type: sql
        path: database/sql/postgresql
        dialect: postgresql
      - type: sql
        path: database/sql/sqlite
        dialect: sqlite
codegen:
  prisma:
    - name: db
      enable: true
      schemaPath: prisma/schema.prisma
  go:
)" + [] {
  std::string targets;
  for (const char* database : {"mysql", "postgres", "sqlite"}) {
    targets += std::string("    - name: ") + database + "\n      enable: true\n      rootPath: go/" + database +
               "\n      modulePath: shop/" + database + "\n      database: " + database +
               "\n      domain:\n        outputPath: internal/domain\n      migrations:\n        outputPath: migrations\n";
  }
  return targets;
}();

// The files made from the whole model, which a forced run writes anew.
testing::FileTree WholeModelFiles(const Project& project) {
  testing::FileTree files;
  for (auto& [path, content] : project.Files()) {
    if (path.ends_with("all.sql") || path.starts_with("go/") || path == "prisma/schema.prisma" ||
        path == "database/plivex/schemas.json") {
      files.emplace(path, std::move(content));
    }
  }
  return files;
}

// Runs generate in the project, then a forced run on a copy of it, and
// expects the same bytes in every file made from the whole model.
void ExpectSameAsForced(const Project& project, const std::string& step) {
  SCOPED_TRACE(step);
  RunResult run = project.Run({"generate"});
  ASSERT_EQ(run.status, 0) << run.out << run.err;
  Project forced(project.Files());
  forced.Remove(kCache);
  RunResult whole = forced.Run({"generate", "--force"});
  ASSERT_EQ(whole.status, 0) << whole.out << whole.err;
  const testing::FileTree got = WholeModelFiles(project);
  const testing::FileTree want = WholeModelFiles(forced);
  ASSERT_EQ(got.size(), want.size());
  for (const auto& [path, content] : want) {
    auto found = got.find(path);
    ASSERT_NE(found, got.end()) << path;
    EXPECT_TRUE(found->second == content) << path << " differs from a forced run's";
  }
}

const std::string kComment = R"(properties:
  body:
    type: Text
  post:
    type: Association
    relation: ManyToOne
    target: Post
)";

TEST(KeptParts, EditsAdditionsRenamesAndRemovalsGiveTheBytesOfAForcedRun) {
  Project project(BlogProject(kEveryTargetConfig));
  ASSERT_EQ(project.Run({"generate"}).status, 0);
  ASSERT_TRUE(project.Exists(kCache));

  project.Write({{"schemas/User.yaml", "properties:\n  name:\n    type: String\n    length: 150\n  email:\n    type: Email\n"
                                       "    unique: true\n"}});
  ExpectSameAsForced(project, "a property of one schema changed");

  // Post's key to users and the pivot of posts and tags read these.
  project.Write({{"schemas/User.yaml", "options:\n  tableName: members\nproperties:\n  name:\n    type: String\n"}});
  project.Write({{"schemas/PostStatus.yaml", "kind: enum\nvalues: [draft, published, hidden]\n"}});
  ExpectSameAsForced(project, "schemas that others name changed");

  project.Write({{"schemas/Comment.yaml", kComment}});
  ExpectSameAsForced(project, "a schema added");

  project.Write({{"schemas/Memo.yaml", project.Read("schemas/Note.yaml")}});
  project.Remove("schemas/Note.yaml");
  ExpectSameAsForced(project, "a schema renamed");

  project.Remove("schemas/Comment.yaml");
  ExpectSameAsForced(project, "a schema removed");
}

TEST(KeptParts, ADamagedOrMissingCacheGivesTheSameBytes) {
  struct Case {
    std::string name;
    std::function<void(const Project&)> damage;
  };
  const auto rewrite = [](std::function<std::string(std::string)> change) {
    return [change](const Project& project) {
      project.Write({{std::string(kCache), change(project.Read(kCache))}});
    };
  };
  const Case cases[] = {
      {"missing", [](const Project& project) { project.Remove(kCache); }},
      {"cut short", rewrite([](std::string bytes) { return bytes.substr(0, bytes.size() * 2 / 3); })},
      {"a part's text changed", rewrite([](std::string bytes) {
         // The first line of a create, changed in every part.
         for (std::size_t at = bytes.find("CREATE TABLE"); at != std::string::npos;
              at = bytes.find("CREATE TABLE", at + 1)) {
           bytes[at] = 'X';
         }
         return bytes;
       })},
      {"of another form", rewrite([](std::string) { return std::string("not a cache\n"); })},
      {"empty", rewrite([](std::string) { return std::string(); })},
      {"a directory", [](const Project& project) {
         project.Remove(kCache);
         fs::create_directories(project.path() + "/" + std::string(kCache));
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Project project(BlogProject(kEveryTargetConfig));
    ASSERT_EQ(project.Run({"generate"}).status, 0);
    c.damage(project);
    project.Write({{"schemas/Tag.yaml", "properties:\n  name:\n    type: String\n    length: 40\n"}});
    ExpectSameAsForced(project, "after the damage");
    // The next run finds a cache it can use again.
    project.Write({{"schemas/Tag.yaml", "properties:\n  name:\n    type: String\n    length: 60\n"}});
    ExpectSameAsForced(project, "the run after");
  }
}

// The cache is nothing to commit, and says so to git itself.
TEST(KeptParts, TheCacheFolderKeepsItselfOutOfGit) {
  Project project(BlogProject(kEveryTargetConfig));
  ASSERT_EQ(project.Run({"generate"}).status, 0);
  EXPECT_EQ(project.Read(".plivex/cache/.gitignore"), "*\n");
}

}  // namespace
}  // namespace plivex::e2e
