// A workspace's branches make one history, as a single project's do: each
// run leaves a record in .plivex/runs, and after git combines two branches
// that generated apart (one edits a project's table, the other adds a
// table) the next run diffs against the state the records come to,
// whichever side of .plivex the merge took. It writes no migration again,
// `diff` shows nothing pending, and every project's folder migrates on
// SQLite, on a fresh database and on each side's.

#include <chrono>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "base/path.h"
#include "e2e/project.h"
#include "testing/engines.h"
#include "testing/sql_engines.h"

namespace plivex::e2e {
namespace workspace_branches {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

const std::string kShopDir = "database/shop";
const std::string kBlogDir = "database/blog";

// Two projects, each writing Laravel migrations into a folder of its own
// on SQLite: shop through the root's connection, blog through its own.
const std::string kConfig = "connections:\n  default:\n    driver: sqlite\n    migrations:\n      - type: laravel\n"
                            "        path: " + kShopDir + "\n"
                            "workspace:\n  schemas:\n    shop:\n      path: sets/shop\n    blog:\n      path: sets/blog\n"
                            "  projects:\n    shop:\n      schemas: shop\n    blog:\n      schemas: blog\n"
                            "      connections:\n        default:\n          driver: sqlite\n          migrations:\n"
                            "            - type: laravel\n              path: " + kBlogDir + "\n";

const std::string kProduct = "properties:\n  title:\n    type: String\n";
const std::string kProductEdited =
    "options:\n  indexes:\n    - columns: [sku]\n      unique: true\n"
    "properties:\n  title:\n    type: String\n  sku:\n    type: String\n    nullable: true\n";
const std::string kPost = "properties:\n  title:\n    type: String\n";
const std::string kCoupon = "properties:\n  code:\n    type: String\n";

const std::map<std::string, std::string> kQuiet = {{"PLIVEX_NO_HINTS", "1"}};

RunResult Git(const Project& project, std::vector<std::string> args, bool may_fail = false) {
  Result<std::string> git = LookPath("git");
  EXPECT_TRUE(git.has_value()) << "git is not installed";
  std::vector<std::string> all = {"-C", project.path(), "-c", "user.name=Test", "-c", "user.email=test@example.com",
                                  "-c", "core.editor=true"};
  all.insert(all.end(), args.begin(), args.end());
  RunResult result = testing::RunProgram(git ? *git : "git", {.args = all, .env = {{"GIT_MERGE_AUTOEDIT", "no"}}});
  if (!may_fail) {
    EXPECT_EQ(result.status, 0) << "git " << fmt::format("{}", fmt::join(args, " ")) << "\n" << result.out << result.err;
  }
  return result;
}

RunResult MustRun(const Project& project, std::vector<std::string> args) {
  RunResult result = project.Run(std::move(args), kQuiet);
  EXPECT_EQ(result.status, 0) << result.out << result.err;
  return result;
}

void Commit(const Project& project, std::string_view message) {
  Git(project, {"add", "-A"});
  Git(project, {"commit", "-q", "--allow-empty", "-m", std::string(message)});
}

// Two runs in one second on two branches would date their files alike.
void NextSecond() {
  const auto second = std::chrono::floor<std::chrono::seconds>(std::chrono::system_clock::now());
  std::this_thread::sleep_until(second + std::chrono::seconds(1) + std::chrono::milliseconds(20));
}

// Each project's migrations, by folder, with their text.
using Migrations = std::map<std::string, testing::FileTree>;

Migrations MigrationsOf(const Project& project) {
  Migrations all;
  for (const std::string& dir : {kShopDir, kBlogDir}) {
    for (const std::string& name : project.List(dir)) {
      if (name.ends_with(".php")) all[dir][name] = project.Read(dir + "/" + name);
    }
  }
  return all;
}

std::vector<std::string> Conflicted(const Project& project) {
  const std::string out = Git(project, {"diff", "--name-only", "--diff-filter=U"}).out;
  std::vector<std::string> paths;
  std::size_t start = 0;
  for (std::size_t end; (end = out.find('\n', start)) != std::string::npos; start = end + 1) {
    if (end > start) paths.push_back(out.substr(start, end - start));
  }
  return paths;
}

enum class Resolution { kOurs, kTheirs, kLockDeleted, kConflictLeft };

std::string_view NameOf(Resolution resolution) {
  switch (resolution) {
    case Resolution::kOurs:
      return "main's .plivex taken";
    case Resolution::kTheirs:
      return "the branch's .plivex taken";
    case Resolution::kLockDeleted:
      return "lock.json deleted";
    case Resolution::kConflictLeft:
      return "the conflict left in";
  }
  return "";
}

// Each folder migrates through the project's Laravel runner on SQLite: on
// a fresh database, and on the database of each side (which ran that
// side's files as they were) the files the merge added.
void ExpectMigrates(const Project& project, const std::vector<Migrations>& sides) {
  if (std::optional<std::string> why = testing::EngineUnavailable("sqlite")) {
    GTEST_LOG_(INFO) << "skipped: " << *why;
    return;
  }
  for (const auto& [dir, files] : MigrationsOf(project)) {
    SCOPED_TRACE(dir);
    std::vector<std::string> all;
    for (const auto& [name, text] : files) all.push_back(project.path() + "/" + dir + "/" + name);
    EXPECT_EQ(testing::RunLaravelMigrations("sqlite", {all}, /*redo=*/false), "") << "fresh database";
    for (std::size_t i = 0; i < sides.size(); ++i) {
      SCOPED_TRACE(fmt::format("the database of side {}", i + 1));
      const testing::FileTree ran = sides[i].contains(dir) ? sides[i].at(dir) : testing::FileTree();
      testing::TempDir older;
      older.Write(ran);
      std::vector<std::string> before, added;
      for (const auto& [name, text] : ran) before.push_back(older.path() + "/" + name);
      for (const auto& [name, text] : files) {
        if (!ran.contains(name)) added.push_back(project.path() + "/" + dir + "/" + name);
      }
      testing::SqlDatabase database("sqlite");
      if (!before.empty()) {
        ASSERT_EQ(testing::MigrateLaravelBatch("sqlite", database.SqlitePath(), before, /*redo=*/false), "");
      }
      if (!added.empty()) {
        EXPECT_EQ(testing::MigrateLaravelBatch("sqlite", database.SqlitePath(), added, /*redo=*/true), "");
      }
    }
  }
}

struct History {
  std::string name;
  testing::FileTree main_run;    // written, generated and committed on main
  testing::FileTree branch_run;  // the same on the branch
};

// Main and a branch each run generate from one base; the branch is merged
// into main and .plivex's conflicts are settled as `resolution` says (the
// migrations and schemas from both sides).
void Play(const History& history, Resolution resolution) {
  Project project({{"plivex.yaml", kConfig}, {"sets/shop/Product.yaml", kProduct}, {"sets/blog/Post.yaml", kPost}});
  Git(project, {"init", "-q", "-b", "main"});
  MustRun(project, {"generate"});
  Commit(project, "base");
  EXPECT_EQ(project.List(".plivex/runs").size(), 1u);

  Git(project, {"checkout", "-q", "-b", "branch"});
  NextSecond();
  project.Write(history.branch_run);
  MustRun(project, {"generate"});
  Commit(project, "the branch's run");
  const Migrations branch = MigrationsOf(project);

  Git(project, {"checkout", "-q", "main"});
  NextSecond();
  project.Write(history.main_run);
  MustRun(project, {"generate"});
  Commit(project, "main's run");
  const Migrations main = MigrationsOf(project);

  Git(project, {"merge", "-q", "--no-edit", "branch"}, /*may_fail=*/true);
  EXPECT_THAT(Conflicted(project), ::testing::Contains(".plivex/lock.json"));
  for (const std::string& path : Conflicted(project)) {
    if (resolution == Resolution::kConflictLeft) continue;
    Git(project, {"checkout", resolution == Resolution::kOurs ? "--ours" : "--theirs", "--", path});
  }
  if (resolution == Resolution::kLockDeleted) project.Remove(".plivex/lock.json");
  Git(project, {"add", "-A"});
  Git(project, {"commit", "-q", "--no-edit"});
  // Both runs' records came through the merge, each a file of its own.
  EXPECT_EQ(project.List(".plivex/runs").size(), 3u);
  Migrations merged = main;
  for (const auto& [dir, files] : branch) merged[dir].insert(files.begin(), files.end());
  EXPECT_EQ(MigrationsOf(project), merged);

  // diff compares with what generate will: nothing is pending, and it
  // writes nothing.
  const testing::FileTree before = project.Files();
  RunResult diff = MustRun(project, {"diff"});
  EXPECT_EQ(diff.out, "=== Project: blog ===\n  No changes detected.\n\n=== Project: shop ===\n  No changes detected.\n");
  EXPECT_THAT(diff.err, HasSubstr(": the run records in .plivex/runs win; the changes are shown against them"));
  EXPECT_EQ(Difference(project.Files(), before), "");

  RunResult run = MustRun(project, {"generate"});
  EXPECT_THAT(run.err, HasSubstr("the run records in .plivex/runs win, and the lock is rewritten from them."));
  EXPECT_EQ(MigrationsOf(project), merged) << run.out;
  RunResult check = MustRun(project, {"generate", "--check"});
  EXPECT_THAT(check.err, Not(HasSubstr("run records")));
  const testing::FileTree settled = project.Files();
  MustRun(project, {"generate"});
  EXPECT_EQ(Difference(project.Files(), settled), "");
  ExpectMigrates(project, {main, branch});
}

// One branch edits shop's table (a column and a unique index), the other
// adds a table, to the same project or to the other one.
TEST(WorkspaceBranches, ATableEditedBesideOneAddedWritesNothingTwice) {
  const History histories[] = {
      {.name = "the table added to the same project",
       .main_run = {{"sets/shop/Coupon.yaml", kCoupon}},
       .branch_run = {{"sets/shop/Product.yaml", kProductEdited}}},
      {.name = "the table added to the other project",
       .main_run = {{"sets/blog/Coupon.yaml", kCoupon}},
       .branch_run = {{"sets/shop/Product.yaml", kProductEdited}}},
  };
  for (const History& history : histories) {
    for (Resolution resolution :
         {Resolution::kOurs, Resolution::kTheirs, Resolution::kLockDeleted, Resolution::kConflictLeft}) {
      SCOPED_TRACE(fmt::format("{}, {}", history.name, NameOf(resolution)));
      Play(history, resolution);
    }
  }
}

// Both branches change one column of a project's table differently: the
// run stops before it writes anything, naming both records, and so does
// diff.
TEST(WorkspaceBranches, OneColumnChangedDifferentlyOnBothBranchesStops) {
  Project project({{"plivex.yaml", kConfig}, {"sets/shop/Product.yaml", kProduct}, {"sets/blog/Post.yaml", kPost}});
  Git(project, {"init", "-q", "-b", "main"});
  MustRun(project, {"generate"});
  Commit(project, "base");
  Git(project, {"checkout", "-q", "-b", "branch"});
  NextSecond();
  project.Write({{"sets/shop/Product.yaml", "properties:\n  title:\n    type: String\n    length: 200\n"}});
  MustRun(project, {"generate"});
  Commit(project, "the branch's run");
  Git(project, {"checkout", "-q", "main"});
  NextSecond();
  project.Write({{"sets/shop/Product.yaml", "properties:\n  title:\n    type: String\n    length: 100\n"}});
  MustRun(project, {"generate"});
  Commit(project, "main's run");
  Git(project, {"merge", "-q", "--no-edit", "branch"}, /*may_fail=*/true);
  for (const std::string& path : Conflicted(project)) Git(project, {"checkout", "--ours", "--", path});
  Git(project, {"add", "-A"});
  Git(project, {"commit", "-q", "--no-edit"});

  const testing::FileTree before = project.Files();
  for (const std::vector<std::string>& args : {std::vector<std::string>{"generate"}, {"diff"}}) {
    SCOPED_TRACE(args.front());
    RunResult stopped = project.Run(args, kQuiet);
    EXPECT_EQ(stopped.status, 1) << stopped.out << stopped.err;
    EXPECT_THAT(stopped.err, HasSubstr("schema \"shop/Product\" was changed differently on two branches"));
    EXPECT_EQ(Difference(project.Files(), before), "");
  }
}

}  // namespace
}  // namespace workspace_branches
}  // namespace plivex::e2e
