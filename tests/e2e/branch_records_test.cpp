// A team's branches make one history. Two branches generate apart, then
// git combines them (a merge either way, a rebase, a stash popped onto the
// other side) and the conflicts in .plivex are resolved the ways people do:
// either side taken, the lock deleted, or the markers left in. The next run
// writes nothing that a migration of the folder already makes: the folder
// migrates through the project's Laravel runner and as SQL files, on a
// fresh database and on each side's database. Changes that truly conflict
// stop the run before it writes anything.

#include <algorithm>
#include <chrono>
#include <optional>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "base/path.h"
#include "e2e/project.h"
#include "testing/engines.h"
#include "testing/sql_engines.h"

namespace plivex::e2e {
namespace branch_records {
namespace {

using ::testing::HasSubstr;

const std::string kLaravelDir = "database/migrations";
const std::string kSqlDir = "database/sql";

const std::string kConfig =
    "connections:\n  default:\n    driver: sqlite\n    migrations:\n      - type: laravel\n        path: " + kLaravelDir +
    "\n      - type: sql\n        path: " + kSqlDir + "\n";

const std::string kPost = "properties:\n  title:\n    type: String\n";
const std::string kCategory = "properties:\n  name:\n    type: String\n";

RunResult Git(const Project& project, std::vector<std::string> args, bool may_fail = false) {
  Result<std::string> git = LookPath("git");
  EXPECT_TRUE(git.has_value()) << "git is not installed";
  std::vector<std::string> all = {"-C", project.path(), "-c", "user.name=Test", "-c", "user.email=test@example.com",
                                  "-c", "core.editor=true", "-c", "advice.detachedHead=false"};
  all.insert(all.end(), args.begin(), args.end());
  RunResult result = testing::RunProgram(git ? *git : "git", {.args = all, .env = {{"GIT_MERGE_AUTOEDIT", "no"}}});
  if (!may_fail) {
    EXPECT_EQ(result.status, 0) << "git " << fmt::format("{}", fmt::join(args, " ")) << "\n" << result.out << result.err;
  }
  return result;
}

RunResult MustGenerate(const Project& project) {
  RunResult result = project.Run({"generate"});
  EXPECT_EQ(result.status, 0) << result.out << result.err;
  return result;
}

void Commit(const Project& project, std::string_view message) {
  Git(project, {"add", "-A"});
  Git(project, {"commit", "-q", "--allow-empty", "-m", std::string(message)});
}

// Two runs in one second on two branches would date their files alike.
void NextSecond() {
  const auto now = std::chrono::system_clock::now();
  const auto second = std::chrono::floor<std::chrono::seconds>(now);
  std::this_thread::sleep_until(second + std::chrono::seconds(1) + std::chrono::milliseconds(20));
}

// The program's migrations of a folder, by name, with their text: the
// Laravel files, or the numbered SQL files (all.sql is their sum).
testing::FileTree Migrations(const Project& project, const std::string& dir) {
  testing::FileTree files;
  for (const std::string& name : project.List(dir)) {
    if (name.ends_with(".php") || (name.ends_with(".sql") && name != "all.sql")) {
      files[name] = project.Read(dir + "/" + name);
    }
  }
  return files;
}

struct Sides {
  testing::FileTree laravel, sql;
};

Sides MigrationsOf(const Project& project) {
  return {Migrations(project, kLaravelDir), Migrations(project, kSqlDir)};
}

std::size_t Creates(const Project& project, const std::string& dir, const std::string& table) {
  const std::regex sql("[0-9]+_create_" + table + "\\.sql");
  return static_cast<std::size_t>(std::ranges::count_if(project.List(dir), [&](const std::string& name) {
    return name.ends_with("_create_" + table + "_table.php") || std::regex_match(name, sql);
  }));
}

// Runs SQL files in name order on the database; "" when all went through.
std::string RunSql(testing::SqlDatabase& database, const testing::FileTree& files) {
  for (const auto& [name, text] : files) {
    if (std::string failed = database.Run(text); !failed.empty()) return name + ": " + failed;
  }
  return "";
}

// The catalog of a fresh SQLite database once `files` ran on it in name
// order ("" with a failure, which the test reports).
std::string CatalogAfter(const testing::FileTree& files, std::string_view what) {
  testing::SqlDatabase database("sqlite");
  const std::string failed = RunSql(database, files);
  EXPECT_EQ(failed, "") << what;
  return failed.empty() ? database.Catalog() : "";
}

// What a fresh build of the project's schemas as they are now makes: a
// project of their own, generated once, its numbered SQL files run in order.
std::string FreshCatalog(const Project& project) {
  testing::FileTree inputs;
  for (auto& [path, text] : project.Files()) {
    if (path.starts_with("schemas/") || path == "plivex.yaml") inputs.emplace(path, std::move(text));
  }
  Project fresh(inputs);
  MustGenerate(fresh);
  return CatalogAfter(Migrations(fresh, kSqlDir), "a fresh build's SQL files");
}

// The folder migrates on a fresh database and on a database of each side
// (which ran that side's files as they were): Laravel's up and down, the
// SQL files and all.sql. The numbered SQL files and all.sql bring a fresh
// database to the model, as a fresh build of it does.
void ExpectMigrates(const Project& project, const std::vector<Sides>& sides) {
  if (std::optional<std::string> why = testing::EngineUnavailable("sqlite")) {
    GTEST_LOG_(INFO) << "skipped: " << *why;
    return;
  }
  const Sides now = MigrationsOf(project);
  std::vector<std::string> all;
  for (const auto& [name, text] : now.laravel) all.push_back(project.path() + "/" + kLaravelDir + "/" + name);
  EXPECT_EQ(testing::RunLaravelMigrations("sqlite", {all}, /*redo=*/false), "") << "Laravel, fresh database";
  const std::string model = FreshCatalog(project);
  EXPECT_NE(model, "");
  EXPECT_EQ(CatalogAfter(now.sql, "SQL files, fresh database"), model) << "SQL files, fresh database";
  EXPECT_EQ(CatalogAfter({{"all.sql", project.Read(kSqlDir + "/all.sql")}}, "all.sql, fresh database"), model)
      << "all.sql, fresh database";
  for (std::size_t i = 0; i < sides.size(); ++i) {
    SCOPED_TRACE(fmt::format("the database of side {}", i + 1));
    testing::TempDir older;
    older.Write(sides[i].laravel);
    std::vector<std::string> before, added;
    for (const auto& [name, text] : sides[i].laravel) before.push_back(older.path() + "/" + name);
    for (const auto& [name, text] : now.laravel) {
      if (!sides[i].laravel.contains(name)) added.push_back(project.path() + "/" + kLaravelDir + "/" + name);
    }
    testing::SqlDatabase laravel("sqlite");
    ASSERT_EQ(testing::MigrateLaravelBatch("sqlite", laravel.SqlitePath(), before, /*redo=*/false), "");
    if (!added.empty()) {
      EXPECT_EQ(testing::MigrateLaravelBatch("sqlite", laravel.SqlitePath(), added, /*redo=*/true), "") << "Laravel";
    }
    // A database that ran a file of a name the folder now holds with the
    // other branch's change is not told apart by name: the numbered SQL
    // files cannot bring it on (a known limit), so only the others are.
    const bool replaced_under_it = std::ranges::any_of(sides[i].sql, [&](const auto& file) {
      auto held = now.sql.find(file.first);
      return held != now.sql.end() && held->second != file.second;
    });
    if (replaced_under_it) continue;
    testing::SqlDatabase sql("sqlite");
    ASSERT_EQ(RunSql(sql, sides[i].sql), "");
    testing::FileTree rest;
    for (const auto& [name, text] : now.sql) {
      if (!sides[i].sql.contains(name)) rest.emplace(name, text);
    }
    EXPECT_EQ(RunSql(sql, rest), "") << "SQL files";
    EXPECT_EQ(sql.Catalog(), model) << "SQL files";
  }
}

enum class Way { kMergeIntoMain, kMergeIntoBranch, kRebase, kStashPop };
enum class Resolution { kOurs, kTheirs, kLockDeleted, kConflictLeft };

std::string_view NameOf(Way way) {
  switch (way) {
    case Way::kMergeIntoMain:
      return "the branch merged into main";
    case Way::kMergeIntoBranch:
      return "main merged into the branch";
    case Way::kRebase:
      return "the branch rebased onto main";
    case Way::kStashPop:
      return "the branch's run stashed and popped onto main";
  }
  return "";
}

std::string_view NameOf(Resolution resolution) {
  switch (resolution) {
    case Resolution::kOurs:
      return "ours taken";
    case Resolution::kTheirs:
      return "theirs taken";
    case Resolution::kLockDeleted:
      return "lock.json deleted";
    case Resolution::kConflictLeft:
      return "the conflict left in";
  }
  return "";
}

struct History {
  std::string name;
  std::string config = kConfig;
  testing::FileTree base;                   // the schemas both start from
  std::vector<testing::FileTree> main_runs;  // each written, generated and committed on main
  testing::FileTree branch_run;             // the branch's one run
  testing::FileTree merged;                 // the schemas as the user settles them after git
  std::vector<std::string> tables;          // one create each
  bool conflict = false;                    // the run stops
  // Both sides number an SQL file alike: the side git did not keep has its
  // change written again (a stash popped onto a tracked file of that name
  // brings no side's file back).
  bool numbered_alike = false;
  std::vector<std::pair<Way, Resolution>> ways;
};

std::vector<std::pair<Way, Resolution>> EveryWay() {
  std::vector<std::pair<Way, Resolution>> all;
  for (Way way : {Way::kMergeIntoMain, Way::kMergeIntoBranch, Way::kRebase, Way::kStashPop}) {
    for (Resolution resolution :
         {Resolution::kOurs, Resolution::kTheirs, Resolution::kLockDeleted, Resolution::kConflictLeft}) {
      all.emplace_back(way, resolution);
    }
  }
  return all;
}

std::vector<std::pair<Way, Resolution>> MergeAndRebase() {
  std::vector<std::pair<Way, Resolution>> all;
  for (const auto& pair : EveryWay()) {
    if (pair.first == Way::kMergeIntoMain || pair.first == Way::kRebase) all.push_back(pair);
  }
  return all;
}

std::vector<std::string> Conflicted(const Project& project) {
  RunResult listed = Git(project, {"diff", "--name-only", "--diff-filter=U"});
  std::vector<std::string> paths;
  std::string line;
  for (char c : listed.out) {
    if (c != '\n') {
      line.push_back(c);
    } else if (!line.empty()) {
      paths.push_back(std::exchange(line, ""));
    }
  }
  return paths;
}

// Settles git's conflicts as the resolution says: the schemas as the user
// merges them, the outputs outside .plivex from our side, .plivex's files
// by the resolution.
void Resolve(const Project& project, const History& history, Resolution resolution) {
  for (const std::string& path : Conflicted(project)) {
    if (path.starts_with("schemas/")) continue;
    if (path.starts_with(".plivex/") && resolution == Resolution::kConflictLeft) continue;
    const bool theirs = path.starts_with(".plivex/") && resolution != Resolution::kOurs;
    Git(project, {"checkout", theirs ? "--theirs" : "--ours", "--", path});
  }
  project.Write(history.merged);
  if (resolution == Resolution::kLockDeleted) project.Remove(".plivex/lock.json");
  Git(project, {"add", "-A"});
}

// Builds the two sides in a clone of `origin`, combines them and resolves
// the conflicts. Returns each side's migrations as its database ran them.
std::vector<Sides> Combine(const Project& origin, const Project& project, const History& history, Way way,
                           Resolution resolution) {
  Git(project, {"clone", "-q", origin.path(), project.path()});
  Git(project, {"checkout", "-q", "-b", "branch"});
  project.Write(history.branch_run);
  MustGenerate(project);
  const Sides branch = MigrationsOf(project);
  if (way == Way::kStashPop) {
    Git(project, {"stash", "push", "-q", "--include-untracked"});
  } else {
    Commit(project, "the branch's run");
  }
  Git(project, {"checkout", "-q", "main"});
  for (const testing::FileTree& run : history.main_runs) {
    NextSecond();
    project.Write(run);
    MustGenerate(project);
    Commit(project, "main's run");
  }
  const Sides main = MigrationsOf(project);
  switch (way) {
    case Way::kMergeIntoMain:
      Git(project, {"merge", "-q", "--no-edit", "branch"}, /*may_fail=*/true);
      Resolve(project, history, resolution);
      Git(project, {"commit", "-q", "--no-edit", "--allow-empty"}, /*may_fail=*/true);
      break;
    case Way::kMergeIntoBranch:
      Git(project, {"checkout", "-q", "branch"});
      Git(project, {"merge", "-q", "--no-edit", "main"}, /*may_fail=*/true);
      Resolve(project, history, resolution);
      Git(project, {"commit", "-q", "--no-edit", "--allow-empty"}, /*may_fail=*/true);
      break;
    case Way::kRebase:
      Git(project, {"checkout", "-q", "branch"});
      if (Git(project, {"rebase", "-q", "main"}, /*may_fail=*/true).status != 0) {
        Resolve(project, history, resolution);
        Git(project, {"rebase", "--continue"});
      } else {
        project.Write(history.merged);
      }
      break;
    case Way::kStashPop:
      Git(project, {"stash", "pop", "-q"}, /*may_fail=*/true);
      Resolve(project, history, resolution);
      break;
  }
  EXPECT_EQ(Conflicted(project), std::vector<std::string>());
  return {main, branch};
}

void Play(const History& history) {
  Project origin(history.base);
  origin.Write({{"plivex.yaml", history.config}});
  Git(origin, {"init", "-q", "-b", "main"});
  MustGenerate(origin);
  Commit(origin, "base");
  NextSecond();
  for (const auto& [way, resolution] : history.ways) {
    SCOPED_TRACE(fmt::format("{}, {}", NameOf(way), NameOf(resolution)));
    Project project({});
    const std::vector<Sides> sides = Combine(origin, project, history, way, resolution);
    if (history.conflict) {
      const testing::FileTree before = project.Files();
      RunResult stopped = project.Run({"generate"});
      EXPECT_EQ(stopped.status, 1) << stopped.out << stopped.err;
      EXPECT_THAT(stopped.err, HasSubstr("Error: "));
      EXPECT_THAT(stopped.err, HasSubstr("was changed differently on two branches"));
      EXPECT_TRUE(std::regex_search(stopped.err, std::regex(R"(\.plivex/runs/[^ ]+\.json.*\.plivex/runs/[^ ]+\.json)")))
          << stopped.err;
      EXPECT_THAT(stopped.err, HasSubstr("remove the other branch's migration files and its run record"));
      EXPECT_EQ(Difference(project.Files(), before), "");
      continue;
    }
    RunResult run = MustGenerate(project);
    if (history.numbered_alike && way != Way::kStashPop) {
      EXPECT_THAT(run.out + run.err, HasSubstr("is written again as the next numbered file of " + kSqlDir));
    }
    for (const std::string& dir : {kLaravelDir, kSqlDir}) {
      for (const std::string& table : history.tables) EXPECT_EQ(Creates(project, dir, table), 1u) << dir << " " << table;
    }
    RunResult check = project.Run({"generate", "--check"});
    EXPECT_EQ(check.status, 0) << check.out << check.err;
    const testing::FileTree settled = project.Files();
    RunResult again = MustGenerate(project);
    EXPECT_THAT(again.out, HasSubstr("No changes detected"));
    EXPECT_EQ(Difference(project.Files(), settled), "");
    ExpectMigrates(project, sides);
  }
}

const std::string kPostEdited =
    "options:\n  softDelete: true\n  indexes:\n    - columns: [slug]\n      unique: true\n"
    "properties:\n  title:\n    type: String\n  slug:\n    type: String\n    nullable: true\n";
const std::string kTag = "properties:\n  name:\n    type: String\n";

// One branch adds a table, the other edits an existing one (a column, a
// unique index, soft deletes): the alter is not written again.
TEST(BranchRecords, ATableAddedBesideAnotherEdited) {
  Play({.name = "added and edited",
        .base = {{"schemas/Post.yaml", kPost}, {"schemas/Category.yaml", kCategory}},
        .main_runs = {{{"schemas/Tag.yaml", kTag}}},
        .branch_run = {{"schemas/Post.yaml", kPostEdited}},
        .merged = {{"schemas/Post.yaml", kPostEdited}, {"schemas/Tag.yaml", kTag}},
        .tables = {"posts", "categories", "tags"},
        .ways = EveryWay()});
}

// The same with translations and a renamed table: the branch adds a
// translated column (an alter of the translation table) and gives a table
// a new name.
TEST(BranchRecords, ATranslatedColumnAndATableNameBesideATableAdded) {
  const std::string category = "properties:\n  name:\n    type: String\n    translatable: true\n";
  const std::string category_edited =
      category + "  description:\n    type: Text\n    nullable: true\n    translatable: true\n";
  const std::string post_renamed = "options:\n  tableName: articles\n" + kPost;
  Play({.name = "translations and a table name",
        .config = kConfig + "locale:\n  locales: [en, ja]\n  defaultLocale: en\n  fallbackLocale: en\n",
        .base = {{"schemas/Post.yaml", kPost}, {"schemas/Category.yaml", category}},
        .main_runs = {{{"schemas/Tag.yaml", kTag}}},
        .branch_run = {{"schemas/Category.yaml", category_edited}, {"schemas/Post.yaml", post_renamed}},
        .merged = {{"schemas/Category.yaml", category_edited},
                   {"schemas/Post.yaml", post_renamed},
                   {"schemas/Tag.yaml", kTag}},
        .tables = {"posts", "categories", "tags"},
        .ways = MergeAndRebase()});
}

// Main creates a table and alters it in a later run: neither side, nor a
// lost lock, makes the run stop at the create or write it again.
TEST(BranchRecords, ATableCreatedThenAlteredOnOneBranch) {
  const std::string tag_edited = kTag + "  color:\n    type: String\n    nullable: true\n";
  Play({.name = "created, then altered",
        .base = {{"schemas/Post.yaml", kPost}, {"schemas/Category.yaml", kCategory}},
        .main_runs = {{{"schemas/Tag.yaml", kTag}}, {{"schemas/Tag.yaml", tag_edited}}},
        .branch_run = {{"schemas/Category.yaml", kCategory + "  position:\n    type: Int\n    nullable: true\n"}},
        .merged = {{"schemas/Tag.yaml", tag_edited},
                   {"schemas/Category.yaml", kCategory + "  position:\n    type: Int\n    nullable: true\n"}},
        .tables = {"posts", "categories", "tags"},
        .ways = MergeAndRebase()});
}

// Both branches change one table, in different columns: the two alters
// both stay, and the merged state is what the schema now says. Both number
// their SQL alter 0002: git keeps one, and the other change is written
// again as 0003.
TEST(BranchRecords, OneTableChangedInDifferentColumnsOnBothBranches) {
  const std::string with_body = kPost + "  body:\n    type: Text\n    nullable: true\n";
  const std::string with_views = kPost + "  views:\n    type: Int\n    nullable: true\n";
  const std::string both = with_body + "  views:\n    type: Int\n    nullable: true\n";
  Play({.name = "different columns",
        .base = {{"schemas/Post.yaml", kPost}},
        .main_runs = {{{"schemas/Post.yaml", with_views}}},
        .branch_run = {{"schemas/Post.yaml", with_body}},
        .merged = {{"schemas/Post.yaml", both}},
        .tables = {"posts"},
        .numbered_alike = true,
        .ways = EveryWay()});
}

// Both branches change one column differently: the run stops before it
// writes anything, naming both records.
TEST(BranchRecords, OneColumnChangedDifferentlyOnBothBranchesStops) {
  Play({.name = "one column, two ways",
        .base = {{"schemas/Post.yaml", kPost}},
        .main_runs = {{{"schemas/Post.yaml", "properties:\n  title:\n    type: String\n    length: 100\n"}}},
        .branch_run = {{"schemas/Post.yaml", "properties:\n  title:\n    type: String\n    length: 200\n"}},
        .merged = {{"schemas/Post.yaml", "properties:\n  title:\n    type: String\n    length: 100\n"}},
        .tables = {},
        .conflict = true,
        .ways = MergeAndRebase()});
}

// The same table created on both branches with different columns: two
// creates in the folder would fail a fresh database, so the run stops.
TEST(BranchRecords, OneTableCreatedDifferentlyOnBothBranchesStops) {
  Play({.name = "two creates",
        .base = {{"schemas/Post.yaml", kPost}},
        .main_runs = {{{"schemas/Tag.yaml", kTag}}},
        .branch_run = {{"schemas/Tag.yaml", "properties:\n  label:\n    type: String\n"}},
        .merged = {{"schemas/Tag.yaml", kTag}},
        .tables = {},
        .conflict = true,
        .ways = MergeAndRebase()});
}

// A create saved again by an editor with CRLF line ends or a byte-order
// mark is still the create the run would write: after the lock and its
// records are lost, it is taken as written and no second create comes.
TEST(BranchRecords, ACreateSavedWithCrlfOrABomIsTakenAsWritten) {
  struct Case {
    std::string name;
    std::string (*saved)(const std::string&);
  };
  const Case cases[] = {
      {"CRLF", [](const std::string& text) { return std::regex_replace(text, std::regex("\n"), "\r\n"); }},
      {"BOM", [](const std::string& text) { return "\xEF\xBB\xBF" + text; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Project project({{"plivex.yaml", kConfig}, {"schemas/Post.yaml", kPost}});
    MustGenerate(project);
    for (const std::string& dir : {kLaravelDir, kSqlDir}) {
      for (const std::string& name : project.List(dir)) {
        if (name.find("_create_posts") == std::string::npos) continue;
        project.Write({{dir + "/" + name, c.saved(project.Read(dir + "/" + name))}});
      }
    }
    project.Remove(".plivex");
    const testing::FileTree saved = MigrationsOf(project).laravel;
    MustGenerate(project);
    for (const std::string& dir : {kLaravelDir, kSqlDir}) EXPECT_EQ(Creates(project, dir, "posts"), 1u) << dir;
    EXPECT_EQ(MigrationsOf(project).laravel, saved);
    RunResult check = project.Run({"generate", "--check"});
    EXPECT_EQ(check.status, 0) << check.out << check.err;
  }
}

// A project whose lock predates the records starts them on its next run
// with a start record of the lock; from then on a lost lock is rebuilt
// from them, and the run says so in one line.
TEST(BranchRecords, ALockWithoutRecordsStartsThem) {
  Project project({{"plivex.yaml", kConfig}, {"schemas/Post.yaml", kPost}});
  MustGenerate(project);
  project.Remove(".plivex/runs");
  project.Write({{"schemas/Post.yaml", kPost + "  body:\n    type: Text\n    nullable: true\n"}});
  NextSecond();
  MustGenerate(project);
  const std::vector<std::string> records = project.List(".plivex/runs");
  ASSERT_EQ(records.size(), 2u);
  EXPECT_EQ(std::ranges::count_if(records, [](const std::string& name) { return name.find("-v1-start-") != std::string::npos; }), 1);

  const testing::FileTree database = testing::Checksums(project.path() + "/database");
  project.Remove(".plivex/lock.json");
  RunResult rebuilt = MustGenerate(project);
  EXPECT_THAT(rebuilt.err, HasSubstr(".plivex/lock.json is missing: the run records in .plivex/runs win, and the lock is "
                                     "rewritten from them."));
  EXPECT_EQ(testing::Checksums(project.path() + "/database"), database);
  RunResult check = project.Run({"generate", "--check"});
  EXPECT_EQ(check.status, 0) << check.out << check.err;
  ExpectMigrates(project, {});
}

// Without records to read it from, a lock left in a merge conflict says
// so and what to do, and never advises a reset, which renames every create.
TEST(BranchRecords, AConflictedLockWithoutRecordsSaysWhatToDo) {
  Project project({{"plivex.yaml", kConfig}, {"schemas/Post.yaml", kPost}});
  MustGenerate(project);
  project.Remove(".plivex/runs");
  const std::string lock = project.Read(".plivex/lock.json");
  project.Write({{".plivex/lock.json", "<<<<<<< HEAD\n" + lock + "\n=======\n" + lock + "\n>>>>>>> branch\n"}});
  const testing::FileTree before = project.Files();
  RunResult stopped = project.Run({"generate"});
  EXPECT_EQ(stopped.status, 1);
  EXPECT_THAT(stopped.err, HasSubstr("merge conflict"));
  EXPECT_THAT(stopped.err, HasSubstr("git checkout --theirs .plivex/lock.json"));
  EXPECT_THAT(stopped.err, ::testing::Not(HasSubstr("reset")));
  EXPECT_EQ(Difference(project.Files(), before), "");
}

}  // namespace
}  // namespace branch_records
}  // namespace plivex::e2e
