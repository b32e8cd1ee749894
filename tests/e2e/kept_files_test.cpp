// A run with changes takes a Go target's files of an unchanged schema as the
// last run left them, without rendering them again: whatever was edited,
// added, renamed, removed or changed behind the program's back, a run
// leaves the bytes a forced run (which keeps nothing) writes.

#include <fcntl.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "e2e/fixtures.h"
#include "e2e/project.h"
#include "testing/testing.h"

namespace plivex::e2e {
namespace {

// Every output on: the Laravel entry, SQL entries for three dialects, a Go
// target with every block for each database (migrations.go for two, table
// files for SQLite), a Prisma schema and schemas.json.
std::string EveryTargetConfig(std::string_view go_extra = "") {
  std::string config = kStableConfig + R"(        schemasPath: database/plivex/schemas.json
      - type: sql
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
)";
  for (const char* database : {"mysql", "postgres", "sqlite"}) {
    config += std::string("    - name: ") + database + "\n      enable: true\n      rootPath: go/" + database +
              "\n      modulePath: shop/" + database + "\n      database: " + database + "\n" +
              std::string(go_extra) +
              "      domain:\n        outputPath: internal/domain\n      enums:\n        outputPath: internal/enums\n"
              "      sqlc:\n        outputPath: internal/store\n      repo:\n        outputPath: internal/repo\n"
              "      migrations:\n        outputPath: migrations\n      bun:\n        enable: true\n";
  }
  return config;
}

// The outputs made from the whole model, which a forced run writes anew.
testing::FileTree ModelFiles(const Project& project) {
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
// expects the same files with the same bytes.
void ExpectSameAsForced(const Project& project, const std::string& step) {
  SCOPED_TRACE(step);
  RunResult run = project.Run({"generate"});
  ASSERT_EQ(run.status, 0) << run.out << run.err;
  Project forced(project.Files());
  RunResult whole = forced.Run({"generate", "--force"});
  ASSERT_EQ(whole.status, 0) << whole.out << whole.err;
  const testing::FileTree got = ModelFiles(project);
  const testing::FileTree want = ModelFiles(forced);
  for (const auto& [path, content] : want) {
    auto found = got.find(path);
    if (found == got.end()) {
      ADD_FAILURE() << path << " is missing";
      continue;
    }
    EXPECT_TRUE(found->second == content) << path << " differs from a forced run's";
  }
  for (const auto& [path, content] : got) EXPECT_TRUE(want.contains(path)) << path << " is left over";
}

const std::string kComment = R"(properties:
  body:
    type: Text
  post:
    type: Association
    relation: ManyToOne
    target: Post
)";

TEST(KeptFiles, EditsAdditionsRenamesAndRemovalsGiveTheBytesOfAForcedRun) {
  Project project(BlogProject(EveryTargetConfig()));
  ASSERT_EQ(project.Run({"generate"}).status, 0);
  ASSERT_TRUE(project.Exists("go/mysql/internal/domain/note.go"));
  ASSERT_TRUE(project.Exists("go/mysql/internal/repo/post_repo.go"));

  project.Write({{"schemas/User.yaml", "properties:\n  name:\n    type: String\n    length: 150\n  email:\n    type: Email\n"
                                       "    unique: true\n"}});
  ExpectSameAsForced(project, "a property of one schema changed");

  // Post's key to users (its Go type), its table and its status field
  // read these.
  project.Write({{"schemas/User.yaml",
                  "options:\n  id: Uuid\n  tableName: members\nproperties:\n  name:\n    type: String\n"}});
  project.Write({{"schemas/PostStatus.yaml", "kind: enum\nvalues: [draft, published, hidden]\n"}});
  ExpectSameAsForced(project, "schemas that others name changed");

  project.Write({{"schemas/Comment.yaml", kComment}});
  ExpectSameAsForced(project, "a schema added that names another");

  project.Write({{"schemas/Memo.yaml", project.Read("schemas/Note.yaml")}});
  project.Remove("schemas/Note.yaml");
  ExpectSameAsForced(project, "a schema renamed");

  project.Remove("schemas/Comment.yaml");
  ExpectSameAsForced(project, "a schema removed");

  // SQLite's table files are numbered by their place in the order: a
  // schema that comes first moves every other file to the number another
  // table's file had. A schema with a translatable property gives two
  // files, its table's and its translation table's, next to another
  // schema's file.
  project.Write({{"schemas/Item.yaml", "properties:\n  title:\n    type: String\n    translatable: true\n"},
                 {"schemas/ItemText.yaml", "properties:\n  label:\n    type: String\n"}});
  ExpectSameAsForced(project, "a translation table's file beside another schema's");
  const std::string first = "properties:\n  name:\n    type: String\n";
  project.Write({{"schemas/Aardvark.yaml", first}});
  ExpectSameAsForced(project, "a schema added before every other in the order");
  project.Remove("schemas/Aardvark.yaml");
  ExpectSameAsForced(project, "the first schema removed");
  // Item's translation table file takes the number ItemText's file had.
  project.Write({{"schemas/Aardvark.yaml", first}});
  project.Remove("schemas/ItemText.yaml");
  ExpectSameAsForced(project, "a schema added first and the schema after Item removed");

  // Every file of every schema renders otherwise.
  project.Write({{"plivex.yaml", EveryTargetConfig("      jsonTags: false\n")}});
  project.Write({{"schemas/Tag.yaml", "properties:\n  name:\n    type: String\n    length: 40\n"}});
  ExpectSameAsForced(project, "the configuration changed with a schema");
}

// A file is taken as it stands only when nothing touched it since the last
// run: one edited (keeping the program's header) or removed by hand comes
// back with the next run, though its schema did not change.
TEST(KeptFiles, AGoFileChangedOrRemovedBehindTheProgramsBackIsWrittenAgain) {
  Project project(BlogProject(EveryTargetConfig()));
  ASSERT_EQ(project.Run({"generate"}).status, 0);
  const std::string edited = "go/mysql/internal/domain/note.go";
  const std::string removed = "go/postgres/internal/store/note.sql";
  const std::string repo = "go/sqlite/internal/repo/note_repo.go";
  ASSERT_TRUE(project.Exists(removed));
  ASSERT_TRUE(project.Exists(repo));
  const std::string struct_text = project.Read(edited);
  const std::string repo_text = project.Read(repo);
  project.Write({{edited, struct_text + "\n// an edit by hand\n"}, {repo, repo_text.substr(0, repo_text.size() / 2)}});
  project.Remove(removed);
  // An unrelated schema changes, so that the run has something to do.
  project.Write({{"schemas/Tag.yaml", "properties:\n  name:\n    type: String\n    length: 40\n"}});
  ExpectSameAsForced(project, "after the changes by hand");
  EXPECT_EQ(project.Read(edited), struct_text);
  EXPECT_EQ(project.Read(repo), repo_text);
  EXPECT_TRUE(project.Exists(removed));
}

// A file's time set back by a tool (`touch -d`) hides an edit from the
// kept path, as from make; but a program put in place since the last run
// makes every file again, even when its package kept the older time the
// file had when it was built.
TEST(KeptFiles, AProgramInstalledSinceTheLastRunWritesEveryFileAgain) {
  namespace fs = std::filesystem;
  Project project(BlogProject(EveryTargetConfig()));
  ASSERT_EQ(project.Run({"generate"}).status, 0);
  const std::string edited = "go/mysql/internal/domain/note.go";
  const std::string struct_text = project.Read(edited);
  const std::string edited_path = project.path() + "/" + edited;
  struct stat before {};
  ASSERT_EQ(stat(edited_path.c_str(), &before), 0);
  project.Write({{edited, struct_text + "\n// an edit by hand\n"}});
  const struct timespec old_times[2] = {before.st_atim, before.st_mtim};
  ASSERT_EQ(utimensat(AT_FDCWD, edited_path.c_str(), old_times, 0), 0);

  testing::TempDir installed;
  const std::string program = installed.Join("plivex");
  fs::copy_file(PLIVEX_BINARY, program);
  fs::permissions(program, fs::perms::owner_all);
  const struct timespec built[2] = {{.tv_sec = 946684800, .tv_nsec = 0}, {.tv_sec = 946684800, .tv_nsec = 0}};
  ASSERT_EQ(utimensat(AT_FDCWD, program.c_str(), built, 0), 0);

  project.Write({{"schemas/Tag.yaml", "properties:\n  name:\n    type: String\n    length: 40\n"}});
  const RunResult run = testing::RunProgram(program, {.args = {"generate"},
                                                      .dir = project.path(),
                                                      .env = {{"PLIVEX_NO_GENERATE_LOCK", ""}}});
  ASSERT_EQ(run.status, 0) << run.out << run.err;
  EXPECT_EQ(project.Read(edited), struct_text);
}

// A schema whose one key points at `target`.
std::string KeyTo(std::string_view target) {
  return std::string("properties:\n  name:\n    type: String\n  next:\n    type: Association\n"
                     "    relation: ManyToOne\n    target: ") +
         std::string(target) + "\n    nullable: true\n";
}

// all.sql takes the part of an unchanged schema's table from the last
// run's file. Which key closes a cycle is a matter of the whole order, so
// a part made with or without one is never taken once that changes; nor is
// a part of a file edited by hand, or one its note no longer describes.
TEST(KeptFiles, AllSqlPartsFollowCyclesAndEditsByHand) {
  Project project(BlogProject(EveryTargetConfig()));
  ASSERT_EQ(project.Run({"generate"}).status, 0);
  const std::string plain = "properties:\n  name:\n    type: String\n";
  project.Write({{"schemas/Ant.yaml", KeyTo("Bee")},
                 {"schemas/Bee.yaml", KeyTo("Cat")},
                 {"schemas/Cat.yaml", KeyTo("Dog")},
                 {"schemas/Dog.yaml", plain}});
  ExpectSameAsForced(project, "a chain of four tables");
  project.Write({{"schemas/Dog.yaml", KeyTo("Ant")}});
  ExpectSameAsForced(project, "the chain closed into a cycle at its end");
  // The cycle opens two tables away from the key that closed it.
  project.Write({{"schemas/Bee.yaml", plain}});
  ExpectSameAsForced(project, "the cycle opened in its middle");
  project.Write({{"schemas/Bee.yaml", KeyTo("Cat")}});
  ExpectSameAsForced(project, "the cycle closed again in its middle");

  const std::string all = "database/sql/postgresql/all.sql";
  project.Write({{all, project.Read(all) + "-- an edit by hand\n"}});
  project.Write({{"schemas/Tag.yaml", "properties:\n  name:\n    type: String\n    length: 40\n"}});
  ExpectSameAsForced(project, "all.sql edited by hand");

  // Notes that do not fit the file they describe are not read.
  for (const auto& [path, content] : project.Files()) {
    if (!path.starts_with(".plivex/cache/parts-")) continue;
    std::string shifted = content;
    const std::size_t head = shifted.find("\nhead ");
    ASSERT_NE(head, std::string::npos);
    shifted.insert(head + 6, "1");
    project.Write({{path, shifted}});
  }
  project.Write({{"schemas/Tag.yaml", "properties:\n  name:\n    type: String\n    length: 41\n"}});
  ExpectSameAsForced(project, "the notes changed by hand");
}

// A run limited to one connection writes the record the other connections'
// all.sql is judged by without writing that file: the next run makes it
// whole, not from its parts.
TEST(KeptFiles, AllSqlOfAConnectionARunDidNotVisitIsMadeWhole) {
  const std::string config = R"(connections:
  default:
    driver: mysql
    migrations:
      - type: sql
        path: database/sql/main
        dialect: mysql
  analytics:
    driver: pgsql
    migrations:
      - type: sql
        path: database/sql/analytics
        dialect: postgresql
)";
  Project project({{"plivex.yaml", config},
                   {"schemas/Post.yaml", "properties:\n  title:\n    type: String\n"},
                   {"schemas/Visit.yaml", "connection: analytics\nproperties:\n  hits:\n    type: Int\n"}});
  ASSERT_EQ(project.Run({"generate"}).status, 0);
  project.Write({{"schemas/Visit.yaml", "connection: analytics\nproperties:\n  hits:\n    type: BigInt\n"}});
  const RunResult limited = project.Run({"generate", "--connection", "default"});
  ASSERT_EQ(limited.status, 0) << limited.out << limited.err;
  project.Write({{"schemas/Post.yaml", "properties:\n  title:\n    type: String\n    length: 80\n"}});
  ExpectSameAsForced(project, "after a run of the other connection");
}

}  // namespace
}  // namespace plivex::e2e
