// A team's ordinary history never gets a table's create twice: a merge
// that takes either side's record, a deleted lock, a renamed connection, a
// project split into a workspace and a schema moved between its projects.
// Before writing a create the run asks the folder: the create already
// there is taken as written when it is what the run would write, and the
// run stops before writing anything when it is not. Every history left
// migrates on SQLite, on a fresh database and on one that ran the older
// files; the user's files in the folders stay as they were.

#include <algorithm>
#include <optional>
#include <regex>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "base/fs.h"
#include "e2e/fixtures.h"
#include "e2e/project.h"
#include "testing/engines.h"
#include "testing/sql_engines.h"

namespace plivex::e2e {
namespace team_history {
namespace {

using ::testing::HasSubstr;

const std::string kLaravelDir = "database/migrations";
const std::string kSqlDir = "database/sql";

// Files of the user's beside the program's in every migrations folder.
const testing::FileTree kUsersFiles = {
    {"README.md", "# How we migrate\n"},
    {".gitkeep", ""},
    {"helpers.php", "<?php // mine\n"},
};

const std::string kCoupon = "properties:\n  code:\n    type: String\n";
const std::string kLoyalty = "properties:\n  points:\n    type: Int\n";

// One SQLite connection writing Laravel migrations and SQL files.
std::string Config(std::string_view connection = "default") {
  return fmt::format("{}connections:\n  {}:\n    driver: sqlite\n    migrations:\n      - type: laravel\n"
                     "        path: {}\n      - type: sql\n        path: {}\n",
                     connection == "default" ? "" : fmt::format("default: {}\n", connection), connection,
                     kLaravelDir, kSqlDir);
}

RunResult MustSucceed(const Project& project, std::vector<std::string> args) {
  RunResult result = project.Run(std::move(args));
  EXPECT_EQ(result.status, 0) << result.out << result.err;
  return result;
}

void PlantUsersFiles(const Project& project) {
  for (const std::string& dir : {kLaravelDir, kSqlDir}) testing::WriteTree(project.path() + "/" + dir, kUsersFiles);
}

// The user's files of the folders, with their checksums: what a run must
// leave as it was.
testing::FileTree UsersFiles(const Project& project, const std::vector<std::string>& dirs = {kLaravelDir, kSqlDir}) {
  testing::FileTree sums;
  for (const std::string& dir : dirs) {
    for (const auto& [name, sum] : testing::Checksums(project.path() + "/" + dir)) {
      if (kUsersFiles.contains(name)) sums[dir + "/" + name] = sum;
    }
  }
  return sums;
}

// How many files of the folder create `table`, Laravel's or SQL's.
std::size_t Creates(const Project& project, const std::string& dir, const std::string& table) {
  const std::regex sql("[0-9]+_create_" + table + "\\.sql");
  return static_cast<std::size_t>(std::ranges::count_if(project.List(dir), [&](const std::string& name) {
    return name.ends_with("_create_" + table + "_table.php") || std::regex_match(name, sql);
  }));
}

void ExpectOneCreateEach(const Project& project, const std::vector<std::string>& dirs,
                         const std::vector<std::string>& tables) {
  for (const std::string& dir : dirs) {
    for (const std::string& table : tables) EXPECT_EQ(Creates(project, dir, table), 1u) << dir << " " << table;
  }
}

// The program's Laravel migrations of a folder, by name, with their text.
testing::FileTree Migrations(const Project& project, const std::string& dir = kLaravelDir) {
  testing::FileTree files;
  for (const std::string& name : project.List(dir)) {
    if (name.ends_with(".php") && !kUsersFiles.contains(name)) files[name] = project.Read(dir + "/" + name);
  }
  return files;
}

// The folder's history migrates through the project's Laravel runner on
// SQLite: whole on a fresh database, and on a database that ran `ran`
// (the older files, as they were; none: no such database) the files added
// since.
void ExpectMigrates(const Project& project, const testing::FileTree& ran, const std::string& dir = kLaravelDir) {
  if (std::optional<std::string> why = testing::EngineUnavailable("sqlite")) {
    GTEST_LOG_(INFO) << "skipped: " << *why;
    return;
  }
  const testing::FileTree now = Migrations(project, dir);
  std::vector<std::string> all, added;
  for (const auto& [name, text] : now) {
    all.push_back(project.path() + "/" + dir + "/" + name);
    if (!ran.contains(name)) added.push_back(all.back());
  }
  EXPECT_EQ(testing::RunLaravelMigrations("sqlite", {all}, /*redo=*/false), "") << "fresh database";
  if (ran.empty()) return;

  testing::TempDir older;
  older.Write(ran);
  std::vector<std::string> before;
  for (const auto& [name, text] : ran) before.push_back(older.path() + "/" + name);
  testing::SqlDatabase database("sqlite");
  ASSERT_EQ(testing::MigrateLaravelBatch("sqlite", database.SqlitePath(), before, /*redo=*/false), "");
  if (!added.empty()) {
    EXPECT_EQ(testing::MigrateLaravelBatch("sqlite", database.SqlitePath(), added, /*redo=*/false), "")
        << "database that ran the older files";
  }
}

// Two branches each add a schema and generate; the merge takes one side's
// .plivex whole (main's, or the branch's), both sides' migrations and
// schemas. The next run, as CI's check demands, takes the other side's
// create as written: no second create, and the check passes.
TEST(TeamHistory, AMergeTakingEitherSidesRecordWritesNoSecondCreate) {
  struct Case {
    std::string name;
    bool mains_side;
  };
  const Case cases[] = {{"main's side taken", true}, {"the branch's side taken", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Project base({{"plivex.yaml", Config()}, {"schemas/User.yaml", kUser}});
    PlantUsersFiles(base);
    MustSucceed(base, {"generate"});
    Project main(base.Files()), branch(base.Files());
    main.Write({{"schemas/Coupon.yaml", kCoupon}});
    MustSucceed(main, {"generate"});
    branch.Write({{"schemas/Loyalty.yaml", kLoyalty}});
    MustSucceed(branch, {"generate"});

    const Project& taken = c.mains_side ? main : branch;
    const Project& other = c.mains_side ? branch : main;
    Project merged(taken.Files());
    for (const std::string& dir : {kLaravelDir, kSqlDir}) {
      for (const std::string& name : other.List(dir)) {
        if (!merged.Exists(dir + "/" + name)) merged.Write({{dir + "/" + name, other.Read(dir + "/" + name)}});
      }
    }
    merged.Write({{"schemas/Coupon.yaml", kCoupon}, {"schemas/Loyalty.yaml", kLoyalty}});
    const testing::FileTree ran = Migrations(taken);
    const testing::FileTree users = UsersFiles(merged);

    MustSucceed(merged, {"generate"});
    ExpectOneCreateEach(merged, {kLaravelDir, kSqlDir}, {"users", "coupons", "loyalties"});
    MustSucceed(merged, {"generate", "--check"});
    EXPECT_EQ(UsersFiles(merged), users);
    ExpectMigrates(merged, ran);
  }
}

// A deleted lock (a common way out of a merge conflict), alone or with
// the whole .plivex folder: the next run writes no create again, Laravel
// or SQL. A create that is no longer what the run would write stops it
// before anything is written, naming the file and the table.
TEST(TeamHistory, ALostLockWritesNoCreateAgain) {
  struct Case {
    std::string name;
    std::string removed;
    bool changed = false;  // a schema changed after the lock was lost
    // Whether the change stops the run: without the run records beside
    // the lock nothing tells the create apart from a changed one.
    bool stops = false;
  };
  const Case cases[] = {
      {"lock.json deleted", ".plivex/lock.json"},
      {"the .plivex folder deleted", ".plivex"},
      {"lock.json deleted, then a schema changed", ".plivex/lock.json", true},
      {"the .plivex folder deleted, then a schema changed", ".plivex", true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Project project({{"plivex.yaml", Config()}, {"schemas/User.yaml", kUser}, {"schemas/Note.yaml", kNote}});
    PlantUsersFiles(project);
    MustSucceed(project, {"generate"});
    project.Write({{"schemas/Coupon.yaml", kCoupon}});
    MustSucceed(project, {"generate"});
    project.Remove(c.removed);
    const testing::FileTree ran = Migrations(project);
    const testing::FileTree users = UsersFiles(project);

    if (c.changed) project.Write({{"schemas/Note.yaml", kNote + "  title:\n    type: String\n    nullable: true\n"}});
    if (c.stops) {
      const testing::FileTree before = testing::Checksums(project.path() + "/database");
      RunResult result = project.Run({"generate"});
      EXPECT_EQ(result.status, 1);
      EXPECT_THAT(result.err, HasSubstr("_create_notes_table.php\" already creates table \"notes\", but not as this "
                                        "run would"));
      EXPECT_EQ(testing::Checksums(project.path() + "/database"), before);
      EXPECT_FALSE(project.Exists(".plivex/lock.json"));
      continue;
    }
    MustSucceed(project, {"generate"});
    ExpectOneCreateEach(project, {kLaravelDir, kSqlDir}, {"users", "notes", "coupons"});
    MustSucceed(project, {"generate", "--check"});
    EXPECT_EQ(UsersFiles(project), users);
    ExpectMigrates(project, ran);
  }
}

// A connection renamed in plivex.yaml, its folders the same: the plain run
// continues them, and a later forced run replaces what the old name wrote
// instead of leaving a second set beside it.
TEST(TeamHistory, ARenamedConnectionContinuesItsFolders) {
  Project project({{"plivex.yaml", Config()}, {"schemas/User.yaml", kUser}, {"schemas/Note.yaml", kNote}});
  PlantUsersFiles(project);
  MustSucceed(project, {"generate"});
  project.Write({{"schemas/Note.yaml", kNote + "  title:\n    type: String\n    nullable: true\n"}});
  MustSucceed(project, {"generate"});
  project.Write({{"plivex.yaml", Config("mysql")}});
  const testing::FileTree ran = Migrations(project);
  const testing::FileTree users = UsersFiles(project);

  MustSucceed(project, {"generate"});
  ExpectOneCreateEach(project, {kLaravelDir, kSqlDir}, {"users", "notes"});
  MustSucceed(project, {"generate", "--check"});
  ExpectMigrates(project, ran);

  MustSucceed(project, {"generate", "--force"});
  ExpectOneCreateEach(project, {kLaravelDir, kSqlDir}, {"users", "notes"});
  for (const std::string& dir : {kLaravelDir, kSqlDir}) {
    for (const std::string& name : project.List(dir)) EXPECT_THAT(name, ::testing::Not(HasSubstr("alter"))) << dir;
  }
  EXPECT_EQ(UsersFiles(project), users);
  ExpectMigrates(project, {});
}

const std::string kSingleConfig =
    "connections:\n  default:\n    driver: sqlite\n    migrations:\n      - type: laravel\n        path: " +
    kLaravelDir + "\n";

// Projects a and b, each on a connection of its own writing into `a_dir`
// and `b_dir`.
std::string WorkspaceConfig(std::string_view a_dir, std::string_view b_dir) {
  const auto project = [](std::string_view name, std::string_view dir) {
    return fmt::format("    {0}:\n      schemas: {0}\n      connections:\n        default:\n          driver: sqlite\n"
                       "          migrations:\n            - type: laravel\n              path: {1}\n",
                       name, dir);
  };
  return "workspace:\n  schemas:\n    a:\n      path: sets/a\n    b:\n      path: sets/b\n  projects:\n" +
         project("a", a_dir) + project("b", b_dir);
}

// A single project split into a two-project workspace that shares its
// folder, run first for one project (as the run's own tip says) and then
// for all: each table keeps its one create. Moved on to a folder of its
// own, b takes its creates along, and a forced run of all writes each of
// a's tables once.
TEST(TeamHistory, ASingleProjectSplitIntoAWorkspaceKeepsOneCreateATable) {
  Project project({{"plivex.yaml", kSingleConfig}, {"schemas/User.yaml", kUser}, {"schemas/Note.yaml", kNote}});
  testing::WriteTree(project.path() + "/" + kLaravelDir, kUsersFiles);
  MustSucceed(project, {"generate"});
  const testing::FileTree ran = Migrations(project);
  const testing::FileTree users = UsersFiles(project, {kLaravelDir});

  project.Remove("schemas");
  project.Write({{"plivex.yaml", WorkspaceConfig(kLaravelDir, kLaravelDir)},
                 {"sets/a/User.yaml", kUser},
                 {"sets/b/Note.yaml", kNote}});
  MustSucceed(project, {"generate", "--project", "a"});
  MustSucceed(project, {"generate"});
  ExpectOneCreateEach(project, {kLaravelDir}, {"users", "notes"});
  MustSucceed(project, {"generate", "--check"});
  EXPECT_EQ(UsersFiles(project, {kLaravelDir}), users);
  ExpectMigrates(project, ran);

  // b's history goes with it to its own folder.
  const std::string b_dir = "database/b";
  for (const std::string& name : project.List(kLaravelDir)) {
    if (!name.ends_with("_notes_table.php")) continue;
    project.Write({{b_dir + "/" + name, project.Read(kLaravelDir + "/" + name)}});
    project.Remove(kLaravelDir + "/" + name);
  }
  project.Write({{"plivex.yaml", WorkspaceConfig(kLaravelDir, b_dir)}});
  MustSucceed(project, {"generate", "--force"});
  ExpectOneCreateEach(project, {kLaravelDir}, {"users"});
  ExpectOneCreateEach(project, {b_dir}, {"notes"});
  EXPECT_EQ(Creates(project, kLaravelDir, "notes"), 0u);
  EXPECT_EQ(UsersFiles(project, {kLaravelDir}), users);
  ExpectMigrates(project, {});
  ExpectMigrates(project, {}, b_dir);
}

// A schema moved from project a's set to b's, the two sharing a folder,
// generated first for b alone and then for all: b takes a's create of the
// table as its own, and a does not drop it. The table and its rows stay.
TEST(TeamHistory, ASchemaMovedBetweenProjectsRunProjectByProjectStays) {
  Project project({{"plivex.yaml", WorkspaceConfig(kLaravelDir, kLaravelDir)},
                   {"sets/a/User.yaml", kUser},
                   {"sets/a/Coupon.yaml", kCoupon},
                   {"sets/b/Note.yaml", kNote}});
  testing::WriteTree(project.path() + "/" + kLaravelDir, kUsersFiles);
  MustSucceed(project, {"generate"});
  const testing::FileTree ran = Migrations(project);
  const testing::FileTree users = UsersFiles(project, {kLaravelDir});

  project.Remove("sets/a/Coupon.yaml");
  project.Write({{"sets/b/Coupon.yaml", kCoupon}});
  MustSucceed(project, {"generate", "--project", "b"});
  MustSucceed(project, {"generate"});
  ExpectOneCreateEach(project, {kLaravelDir}, {"users", "notes", "coupons"});
  for (const std::string& name : project.List(kLaravelDir)) EXPECT_THAT(name, ::testing::Not(HasSubstr("_drop_")));
  MustSucceed(project, {"generate", "--check"});
  EXPECT_EQ(UsersFiles(project, {kLaravelDir}), users);
  ExpectMigrates(project, ran);
}

}  // namespace
}  // namespace team_history
}  // namespace plivex::e2e
