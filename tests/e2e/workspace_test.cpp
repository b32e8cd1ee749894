// Workspace mode through the built program: three projects over four schema
// sets (a shared core, included by the others and once through another
// include), one project with the root's connections, one with its own
// connections, locale and targets, one with a Laravel target's migrations.
// Listing, selection (flag and menu on a real terminal), check mode, runs
// that change, rename and remove schemas, a run of one project, --force,
// the shared lock, bad settings, and every migration written run through
// the real engines.

#include <fcntl.h>
#include <sys/stat.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <regex>
#include <set>

#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "base/fs.h"
#include "base/path.h"
#include "e2e/project.h"
#include "testing/engines.h"
#include "testing/golden.h"
#include "testing/sql_engines.h"

namespace plivex::e2e {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

const std::string kWorkspaceConfig = R"(connections:
  default:
    driver: mysql
    migrations:
      - type: laravel
        path: database/shop
        stableTimestamps: true
      - type: sql
        path: database/shop-sql
workspace:
  schemas:
    core:
      path: sets/core
    shop:
      path: sets/shop
      includes: [core]
    blog:
      path: sets/blog
      includes: [core]
    admin:
      path: sets/admin
      includes: [shop]
  projects:
    shop:
      schemas: shop
    blog:
      schemas: blog
      locale:
        locales: [en, ja]
        defaultLocale: ja
      connections:
        main:
          driver: pgsql
          migrations:
            - type: laravel
              path: apps/blog/migrations
              stableTimestamps: true
            - type: sql
              path: apps/blog/sql
      targets:
        prisma:
          - name: db
            enable: true
            rootPath: apps/blog
            provider: postgresql
    admin:
      schemas: admin
      targets:
        laravel:
          - name: admin
            enable: true
            rootPath: apps/admin
            migrations:
              outputPath: database/migrations
)";

const std::string kCoreUser = "properties:\n  name:\n    type: String\n  email:\n    type: Email\n    unique: true\n";
const std::string kCoreTag = "properties:\n  name:\n    type: String\n";
const std::string kProduct =
    "properties:\n  title:\n    type: String\n  status:\n    type: EnumRef\n    enum: ProductStatus\n"
    "    default: draft\n  owner:\n    type: Association\n    relation: ManyToOne\n    target: User\n";
const std::string kProductStatus = "kind: enum\nvalues: [draft, live]\n";
const std::string kBlogPost =
    "properties:\n  title:\n    type: String\n    translatable: true\n  author:\n    type: Association\n"
    "    relation: ManyToOne\n    target: User\n  tags:\n    type: Association\n    relation: ManyToMany\n"
    "    target: Tag\n";
const std::string kComment = "properties:\n  body:\n    type: Text\n";
const std::string kNote = "properties:\n  text:\n    type: Text\n  product:\n    type: Association\n"
                          "    relation: ManyToOne\n    target: Product\n";

FileTree Workspace() {
  return {{"plivex.yaml", kWorkspaceConfig},
          {"sets/core/User.yaml", kCoreUser},
          {"sets/core/Tag.yaml", kCoreTag},
          {"sets/shop/Product.yaml", kProduct},
          {"sets/shop/ProductStatus.yaml", kProductStatus},
          {"sets/blog/Post.yaml", kBlogPost},
          {"sets/blog/Comment.yaml", kComment},
          {"sets/blog/Draft.yaml", kComment},
          {"sets/admin/Note.yaml", kNote}};
}

// No terminal: every project runs, and no closing tip.
const std::map<std::string, std::string> kQuiet = {{"PLIVEX_NO_HINTS", "1"}};

RunResult Generate(const Project& project, std::vector<std::string> flags = {}) {
  std::vector<std::string> args = {"generate"};
  args.insert(args.end(), flags.begin(), flags.end());
  RunResult result = project.Run(args, kQuiet);
  EXPECT_EQ(result.status, 0) << result.out << result.err;
  return result;
}

// The lock with its times of writing made fixed.
std::string StableLock(const std::string& text) {
  static const std::regex kTime("\"timestamp\": \"[^\"]*\"");
  return std::regex_replace(text, kTime, "\"timestamp\": \"T\"");
}

void ExpectLockGolden(const std::string& got, const std::string& name) {
  testing::ExpectGolden(std::string(PLIVEX_SOURCE_DIR) + "/tests/e2e/testdata/workspace/" + name, got);
}

// The migration directories of the fixture and the engine their SQL runs on.
const std::vector<std::string> kLaravelDirs = {"database/shop", "apps/blog/migrations",
                                               "apps/admin/database/migrations"};

TEST(Workspace, ListsProjectsWithoutReadingTheLock) {
  Project project(Workspace());
  project.Write({{".plivex/lock.json", "{ damaged"}});
  RunResult listed = project.Run({"generate", "--list-projects", "--project", "nope", "--check"});
  ASSERT_EQ(listed.status, 0) << listed.err;
  EXPECT_EQ(listed.out,
            "Workspace projects:\n"
            "  1) admin                [laravel]  schemas: admin\n"
            "  2) blog                 [conn×1]  schemas: blog\n"
            "  3) shop                 (no targets)  schemas: shop\n");
}

TEST(Workspace, ChecksGeneratesAndKeepsEveryProjectInTheSharedLock) {
  Project project(Workspace());
  std::vector<std::map<std::string, std::set<std::string>>> batches;  // per run: dir → files added
  std::map<std::string, std::set<std::string>> seen;
  const auto record_batch = [&] {
    std::map<std::string, std::set<std::string>> added;
    for (const std::string& dir : kLaravelDirs) {
      for (const std::string& name : project.List(dir)) {
        if (seen[dir].insert(name).second) added[dir].insert(name);
      }
    }
    batches.push_back(added);
  };

  // Nothing generated yet: every schema of every project is pending.
  RunResult check = project.Run({"generate", "--check"}, kQuiet);
  EXPECT_EQ(check.status, 1);
  EXPECT_EQ(check.out,
            "Check failed: workspace schema changes detected but not yet generated.\n"
            "  Added:    14 schema(s)\n"
            "  Modified: 0 schema(s)\n"
            "  Removed:  0 schema(s)\n"
            "\n"
            "Run 'plivex generate' to apply changes.\n");
  EXPECT_EQ(check.err, kBannerText + "Error: check failed: pending schema changes\n");
  EXPECT_FALSE(project.Exists(".plivex/lock.json"));

  RunResult first = project.Run({"generate"}, {});
  ASSERT_EQ(first.status, 0) << first.out << first.err;
  EXPECT_THAT(first.out, HasSubstr("\n=== Project: admin ===\n  Laravel [admin]: "));
  EXPECT_THAT(first.out, HasSubstr("\n=== Project: blog ===\n"));
  EXPECT_THAT(first.out, HasSubstr("  Prisma [db] → apps/blog/prisma/schema.prisma\n"));
  EXPECT_THAT(first.out, HasSubstr("  SQL [default]: "));
  EXPECT_THAT(first.out, HasSubstr("  TypeScript: plivex-ts not found."));
  EXPECT_THAT(first.out, HasSubstr("\nWorkspace generation complete.\n\n"
                                   "Tip: target one project next time with `plivex generate --project "
                                   "<admin|blog|shop>`\n"));
  EXPECT_TRUE(project.Exists("sets/blog/PostTag.yaml"));
  EXPECT_TRUE(project.Exists(".plivex/versions/v1.json"));
  // The project's own locale reaches the document the Node tool reads.
  EXPECT_THAT(project.Read("apps/blog/prisma/schema.prisma"), HasSubstr("provider = \"postgresql\""));
  ExpectLockGolden(StableLock(project.Read(".plivex/lock.json")), "lock_v1.json");
  record_batch();

  RunResult passed = Generate(project, {"--check"});
  EXPECT_EQ(passed.out, "Check passed: all generated files are up to date.\n");

  // A second run without changes: nothing new, the same lock version.
  Generate(project);
  EXPECT_FALSE(project.Exists(".plivex/versions/v2.json"));
  record_batch();
  EXPECT_TRUE(batches.back().empty());

  // blog renames a schema and removes another.
  project.Write({{"sets/blog/Remark.yaml", kComment}});
  project.Remove("sets/blog/Comment.yaml");
  project.Remove("sets/blog/Draft.yaml");
  RunResult pending = project.Run({"generate", "--check"}, kQuiet);
  EXPECT_THAT(pending.out, HasSubstr("  Added:    1 schema(s)\n  Modified: 0 schema(s)\n  Removed:  2 schema(s)\n"));
  Generate(project);
  record_batch();
  EXPECT_THAT(project.List("apps/blog/migrations"), ::testing::Contains(HasSubstr("_drop_comments_table.php")));
  EXPECT_THAT(project.List("apps/blog/migrations"), ::testing::Contains(HasSubstr("_drop_drafts_table.php")));
  EXPECT_THAT(project.List("apps/blog/migrations"), ::testing::Contains(HasSubstr("_create_remarks_table.php")));

  // shop alone changes the shared Tag: the other projects keep their
  // records, and each writes the change when it runs next.
  project.Write({{"sets/core/Tag.yaml", kCoreTag + "  slug:\n    type: String\n    nullable: true\n"}});
  RunResult shop = Generate(project, {"--project", "shop"});
  EXPECT_THAT(shop.out, Not(HasSubstr("=== Project: blog")));
  EXPECT_THAT(shop.out, Not(HasSubstr("Tip:")));
  record_batch();
  EXPECT_THAT(batches.back()["database/shop"], ::testing::Contains(HasSubstr("_alter_tags_table.php")));
  EXPECT_TRUE(batches.back()["apps/blog/migrations"].empty());
  ExpectLockGolden(StableLock(project.Read(".plivex/lock.json")), "lock_after_shop.json");

  RunResult still = project.Run({"generate", "--check"}, kQuiet);
  EXPECT_THAT(still.out, HasSubstr("  Modified: 2 schema(s)\n"));
  Generate(project, {"--project", "blog"});
  Generate(project, {"--project", "admin"});
  record_batch();
  EXPECT_THAT(batches.back()["apps/blog/migrations"], ::testing::Contains(HasSubstr("_alter_tags_table.php")));
  EXPECT_THAT(batches.back()["apps/admin/database/migrations"],
              ::testing::Contains(HasSubstr("_alter_tags_table.php")));
  EXPECT_EQ(Generate(project, {"--check"}).out, "Check passed: all generated files are up to date.\n");

  // Every migration, run by run, on every engine; then the SQL files.
  for (std::string_view engine : testing::kEngines) {
    SCOPED_TRACE(engine);
    if (std::optional<std::string> why = testing::EngineUnavailable(engine)) {
      GTEST_LOG_(INFO) << "skipped: " << *why;
      continue;
    }
    for (const std::string& dir : kLaravelDirs) {
      SCOPED_TRACE(dir);
      std::vector<std::vector<std::string>> runs;
      for (auto& batch : batches) {
        std::vector<std::string> paths;
        for (const std::string& name : batch[dir]) paths.push_back(project.path() + "/" + dir + "/" + name);
        if (!paths.empty()) runs.push_back(paths);
      }
      EXPECT_EQ(testing::RunLaravelMigrations(engine, runs, /*redo=*/true), "");
    }
  }
  for (const auto& [dir, engine] : std::vector<std::pair<std::string, std::string>>{
           {"database/shop-sql", "mysql"}, {"apps/blog/sql", "pgsql"}}) {
    SCOPED_TRACE(dir);
    if (std::optional<std::string> why = testing::SqlEngineUnavailable(engine)) {
      GTEST_LOG_(INFO) << "skipped: " << *why;
      continue;
    }
    testing::SqlDatabase database(engine);
    for (const std::string& name : project.List(dir)) {
      if (name == "all.sql") continue;
      EXPECT_EQ(database.Run(project.Read(dir + "/" + name)), "") << name;
    }
  }

  // A forced run keeps the projects and rewrites each directory whole.
  const std::string lock_before = project.Read(".plivex/lock.json");
  Generate(project, {"--force", "--project", "shop"});
  EXPECT_THAT(project.List("database/shop"), Not(::testing::Contains(HasSubstr("_alter_"))));
  EXPECT_THAT(project.Read(".plivex/lock.json"), HasSubstr("\"blog\": ["));
  EXPECT_EQ(StableLock(project.Read(".plivex/lock.json")), StableLock(lock_before));
}

// The files of `dir` that create `table`: a Laravel or an SQL migration.
bool CreatesTable(const std::vector<std::string>& files, const std::string& table) {
  return std::ranges::any_of(files, [&](const std::string& name) {
    return name.ends_with("_create_" + table + "_table.php") || name.ends_with("_create_" + table + ".sql");
  });
}

// Outputs that join after the first run, over schemas the lock already
// records: each must receive every table of its project, since it has
// none of them, and the check must see that before.
TEST(Workspace, OutputsAddedLaterGetEveryTableOfTheirProject) {
  struct Case {
    std::string name;
    std::string after, added;  // `added` goes into the configuration after `after`
    std::string project;
    std::string check;  // the "Added:" line of the check
    std::vector<std::string> dirs;
    std::vector<std::string> tables;
  };
  const std::vector<Case> cases = {
      {"a project of schemas other projects hold", "  projects:\n",
       "    storefront:\n      schemas: shop\n      targets:\n        laravel:\n          - name: front\n"
       "            enable: true\n            migrations:\n              outputPath: apps/front/migrations\n",
       "storefront", "  Added:    4 schema(s)\n", {"apps/front/migrations"}, {"users", "tags", "products"}},
      {"directories added to a project's connection", "              path: apps/blog/sql\n",
       "            - type: laravel\n              path: apps/blog/more\n              stableTimestamps: true\n"
       "            - type: sql\n              path: apps/blog/more-sql\n",
       "blog", "  Added:    6 schema(s)\n", {"apps/blog/more", "apps/blog/more-sql"},
       {"users", "tags", "posts", "comments", "drafts", "post_tag_pivot"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Project project(Workspace());
    Generate(project);
    const std::vector<std::string> blog_before = project.List("apps/blog/migrations");
    std::string config = kWorkspaceConfig;
    const std::size_t at = config.find(c.after);
    ASSERT_NE(at, std::string::npos);
    config.insert(at + c.after.size(), c.added);
    project.Write({{"plivex.yaml", config}});

    RunResult check = project.Run({"generate", "--check", "--project", c.project}, kQuiet);
    EXPECT_EQ(check.status, 1);
    EXPECT_THAT(check.out, HasSubstr(c.check));

    Generate(project, {"--project", c.project});
    for (const std::string& dir : c.dirs) {
      SCOPED_TRACE(dir);
      const std::vector<std::string> files = project.List(dir);
      for (const std::string& table : c.tables) EXPECT_TRUE(CreatesTable(files, table)) << table;
    }
    // What the project already had gets nothing again.
    EXPECT_EQ(project.List("apps/blog/migrations"), blog_before);
    EXPECT_EQ(Generate(project, {"--check", "--project", c.project}).out,
              "Check passed: all generated files are up to date.\n");

    // The new Laravel directory builds its tables alone.
    const std::string& laravel = c.dirs.front();
    for (std::string_view engine : testing::kEngines) {
      SCOPED_TRACE(engine);
      if (std::optional<std::string> why = testing::EngineUnavailable(engine)) {
        GTEST_LOG_(INFO) << "skipped: " << *why;
        continue;
      }
      std::vector<std::string> paths;
      for (const std::string& name : project.List(laravel)) {
        paths.push_back(project.path() + "/" + laravel + "/" + name);
      }
      EXPECT_EQ(testing::RunLaravelMigrations(engine, {paths}, /*redo=*/true), "");
    }
  }
}

// The drivers of the lock's connections are those the configuration names.
TEST(Workspace, TheLockRecordsDriversAsWritten) {
  std::string config = kWorkspaceConfig;
  const std::string pgsql = "driver: pgsql\n";
  config.replace(config.find(pgsql), pgsql.size(), "driver: postgres\n");
  FileTree files = Workspace();
  files["plivex.yaml"] = config;
  Project project(files);
  Generate(project);
  EXPECT_THAT(project.Read(".plivex/lock.json"),
              HasSubstr("\"connections\": {\n    \"default\": \"mysql\",\n    \"main\": \"postgres\"\n  },"));
  // Read back, the drivers change nothing.
  Generate(project);
  EXPECT_FALSE(project.Exists(".plivex/versions/v2.json"));
}

// The fields of a migration file's "YYYY_MM_DD_HHMMSS" (local time) as
// seconds, counted as if they were UTC.
std::int64_t MigrationTime(std::string_view file) {
  std::tm time{};
  const std::string digits(file.substr(0, 17));
  EXPECT_EQ(std::sscanf(digits.c_str(), "%4d_%2d_%2d_%2d%2d%2d", &time.tm_year, &time.tm_mon, &time.tm_mday,
                        &time.tm_hour, &time.tm_min, &time.tm_sec),
            6)
      << file;
  time.tm_year -= 1900;
  time.tm_mon -= 1;
  return static_cast<std::int64_t>(timegm(&time));
}

// The local time now, counted as MigrationTime counts.
std::int64_t LocalNow() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  return static_cast<std::int64_t>(timegm(&local));
}

// Migrations of a connection dated by the clock: the run's files come after
// every file already there, and its alters right after its creates, not
// days ahead of the clock (where the next migration the developer writes
// would sort before them).
TEST(Workspace, ClockDatedConnectionAltersFollowTheRunsCreates) {
  std::string config = kWorkspaceConfig;
  const std::string stable = "              path: apps/blog/migrations\n              stableTimestamps: true\n";
  config.replace(config.find(stable), stable.size(), "              path: apps/blog/migrations\n");
  FileTree files = Workspace();
  files["plivex.yaml"] = config;
  Project project(files);
  Generate(project, {"--project", "blog"});
  const std::vector<std::string> first = project.List("apps/blog/migrations");
  ASSERT_FALSE(first.empty());

  project.Write({{"sets/blog/Comment.yaml", kComment + "  rating:\n    type: Int\n    nullable: true\n"},
                 {"sets/blog/Remark.yaml", kComment}});
  const std::int64_t started = LocalNow();
  Generate(project, {"--project", "blog"});
  std::string create, alter;
  for (const std::string& name : project.List("apps/blog/migrations")) {
    if (std::ranges::find(first, name) != first.end()) continue;
    EXPECT_GT(name, first.back());
    if (name.ends_with("_create_remarks_table.php")) create = name;
    if (name.ends_with("_alter_comments_table.php")) alter = name;
  }
  ASSERT_FALSE(create.empty());
  ASSERT_FALSE(alter.empty());
  EXPECT_GT(alter, create);
  // The run may start a few seconds later than the clock: after the
  // creates of the run before.
  const std::int64_t ahead = MigrationTime(alter) - started;
  EXPECT_GE(ahead, 0) << alter;
  EXPECT_LT(ahead, 120) << alter;
}

TEST(Workspace, BadSettingsAreRefusedBeforeAnythingIsWritten) {
  struct Case {
    std::string name;
    std::string from, to;  // replaced in the configuration
    std::vector<std::string> args;
    std::string error;
  };
  const std::vector<Case> cases = {
      {"unknown schema set", "      schemas: shop\n", "      schemas: store\n", {},
       "project \"shop\" references unknown schema set \"store\""},
      {"include cycle", "      path: sets/core\n", "      path: sets/core\n      includes: [admin]\n", {},
       "schema set \"admin\" includes itself: \"admin\" → \"shop\" → \"core\" → \"admin\""},
      {"project without a schema set", "    shop:\n      schemas: shop\n", "    shop:\n      locale: {}\n", {},
       "project \"shop\" names no schema set"},
      {"clashing outputs", "              path: apps/blog/sql\n", "              path: database/shop-sql\n", {},
       "project \"shop\": the sql migrations path of connection \"default\" \"database/shop-sql\" is project "
       "\"blog\": the sql migrations path of connection \"main\" (\"database/shop-sql\"); two outputs of one run "
       "cannot share a path"},
      {"one table from two projects in one directory", "              path: apps/blog/migrations\n",
       "              path: database/shop\n", {},
       "project \"blog\" and project \"shop\" both create table \"tags\" in \"database/shop\""},
      {"unknown --project", "", "", {"--project", "web"},
       "unknown workspace project \"web\" (available: [admin blog shop])"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string config = kWorkspaceConfig;
    if (!c.from.empty()) {
      const std::size_t at = config.find(c.from);
      ASSERT_NE(at, std::string::npos);
      config.replace(at, c.from.size(), c.to);
    }
    FileTree files = Workspace();
    files["plivex.yaml"] = config;
    Project project(files);
    std::vector<std::string> args = {"generate"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    RunResult result = project.Run(args, kQuiet);
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.err, kBannerText + "Error: " + c.error + "\n");
    // The generate lock's file, and the pivot schema the schemas ask for,
    // are no outputs.
    FileTree left = project.Files();
    left.erase(".plivex/.generate.lock");
    left.erase("sets/blog/PostTag.yaml");
    EXPECT_EQ(Difference(left, files), "");
  }
}

// Two projects, each with tables of its own, write into the root
// connection's one migrations directory. A forced run replaces that
// directory whole: one of the projects alone is refused before anything is
// written, as the other's migrations would go; both at once keep both.
TEST(Workspace, AForcedRunMustTakeEveryProjectOfASharedDirectory) {
  const std::string config = R"(connections:
  default:
    driver: sqlite
    migrations:
      - type: laravel
        path: database/migrations
        stableTimestamps: true
workspace:
  schemas:
    shop:
      path: sets/shop
    blog:
      path: sets/blog
  projects:
    shop:
      schemas: shop
    blog:
      schemas: blog
)";
  Project project({{"plivex.yaml", config}, {"sets/shop/Tag.yaml", kCoreTag}, {"sets/blog/Comment.yaml", kComment}});
  // The file of each project's table, by the table's part of its name.
  const auto tables = [&] {
    std::vector<std::string> names = project.List("database/migrations");
    for (std::string& name : names) name = name.substr(std::string_view("2000_01_01_000000_").size());
    std::ranges::sort(names);
    return names;
  };
  const std::vector<std::string> both = {"create_comments_table.php", "create_tags_table.php"};
  Generate(project);
  ASSERT_EQ(tables(), both);
  const auto files = [&] {
    FileTree files = project.Files();
    files.erase(".plivex/.generate.lock");
    return files;
  };
  const FileTree before = files();

  for (const std::string alone : {"blog", "shop"}) {
    SCOPED_TRACE(alone);
    RunResult result = project.Run({"generate", "--force", "--project", alone}, kQuiet);
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.err, kBannerText +
                              "Error: project \"blog\" and project \"shop\" share the migrations directory "
                              "\"database/migrations\": a forced run replaces it whole, so it must run both\n");
    EXPECT_EQ(Difference(files(), before), "");
  }

  Generate(project, {"--force"});
  EXPECT_EQ(tables(), both);
}

// Two projects share the root connection's one migrations directory on
// SQLite: what the database holds is the directory's history, whichever
// project's set a schema sits in.
const std::string kSharedDirConfig = R"(connections:
  default:
    driver: sqlite
    migrations:
      - type: laravel
        path: database/migrations
        stableTimestamps: true
workspace:
  schemas:
    shop:
      path: sets/shop
    blog:
      path: sets/blog
  projects:
    shop:
      schemas: shop
    blog:
      schemas: blog
)";

// Generates, then migrates the files the directory did not have before
// into `database`, which keeps what the earlier batches made.
void GenerateAndMigrate(const Project& project, testing::SqlDatabase& database, std::set<std::string>& seen) {
  Generate(project);
  std::vector<std::string> batch;
  for (const std::string& name : project.List("database/migrations")) {
    if (seen.insert(name).second) batch.push_back(project.path() + "/database/migrations/" + name);
  }
  if (batch.empty()) return;
  EXPECT_EQ(testing::MigrateLaravelBatch("sqlite", database.SqlitePath(), batch, /*redo=*/false), "");
}

// A table whose schema goes from one project's set to the other's, or
// whose project is renamed, stays where it is: the directory gets neither
// a second create nor a drop, and the rows stay.
TEST(Workspace, ATableThatStaysInItsDirectoryIsNoChange) {
  if (std::optional<std::string> why = testing::EngineUnavailable("sqlite")) GTEST_SKIP() << *why;
  const std::string kPost = "properties:\n  title:\n    type: String\n";
  struct Case {
    std::string name;
    std::string from, to;  // the set the post schema moves between
    std::string config;    // the configuration after the change
  };
  std::string renamed = kSharedDirConfig;
  renamed.replace(renamed.find("    shop:\n      schemas"), 10, "    store:\n");
  const std::vector<Case> cases = {
      {"from shop's set to blog's", "shop", "blog", kSharedDirConfig},
      {"from blog's set to shop's", "blog", "shop", kSharedDirConfig},
      {"the project shop renamed store", "shop", "shop", renamed},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Project project({{"plivex.yaml", kSharedDirConfig},
                     {"sets/shop/Tag.yaml", kCoreTag},
                     {"sets/blog/Comment.yaml", kComment},
                     {"sets/" + c.from + "/Post.yaml", kPost}});
    testing::SqlDatabase database("sqlite");
    std::set<std::string> seen;
    GenerateAndMigrate(project, database, seen);
    ASSERT_EQ(database.Run("INSERT INTO posts (title) VALUES ('kept');"), "");
    const std::vector<std::string> before = project.List("database/migrations");

    project.Remove("sets/" + c.from + "/Post.yaml");
    project.Write({{"sets/" + c.to + "/Post.yaml", kPost}, {"plivex.yaml", c.config}});
    if (c.from == c.to) {
      EXPECT_EQ(Generate(project, {"--check"}).out, "Check passed: all generated files are up to date.\n");
    }
    GenerateAndMigrate(project, database, seen);
    EXPECT_EQ(project.List("database/migrations"), before);
    EXPECT_EQ(database.Query("SELECT title FROM posts;"), "kept\n");

    // What the project writes next builds on the same history.
    project.Write({{"sets/" + c.to + "/Post.yaml", kPost + "  body:\n    type: Text\n    nullable: true\n"}});
    GenerateAndMigrate(project, database, seen);
    EXPECT_THAT(project.List("database/migrations"), ::testing::Contains(HasSubstr("_alter_posts_table.php")));
    EXPECT_EQ(database.Query("SELECT title FROM posts;"), "kept\n");
    if (c.config == renamed) {
      EXPECT_THAT(project.Read(".plivex/lock.json"), HasSubstr("\"store\": ["));
      EXPECT_THAT(project.Read(".plivex/lock.json"), Not(HasSubstr("\"shop\"")));
      EXPECT_THAT(project.Read(".plivex/outputs.json"), Not(HasSubstr("\"shop\"")));
    }
  }
}

// Two projects share one migrations directory, dated by the clock or from
// the fixed base: each project's record holds its own files only, and a
// forced run or a reset (which in a workspace removes nothing first) keeps
// one create of every table of both, a history that migrates.
TEST(Workspace, ASharedDirectoryKeepsEveryProjectsCreates) {
  struct Case {
    std::string name;
    bool stable;
    std::vector<std::string> args;
  };
  const Case cases[] = {
      {"clock, generate --force", false, {"generate", "--force"}},
      {"clock, reset -y", false, {"reset", "-y"}},
      {"fixed base, reset -y", true, {"reset", "-y"}},
      {"clock, generate --reset", false, {"generate", "--reset"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string config = kSharedDirConfig;
    const std::string stable = "        stableTimestamps: true\n";
    if (!c.stable) config.erase(config.find(stable), stable.size());
    Project project({{"plivex.yaml", config},
                     {"sets/shop/Tag.yaml", kCoreTag},
                     {"sets/blog/Comment.yaml", kComment},
                     {"database/migrations/README.md", "ours\n"}});
    Generate(project);
    // Each project's files, without the dates in their names.
    const auto record = [&] {
      static const std::regex kDate(R"(\d{4}_\d\d_\d\d_\d{6})");
      return std::regex_replace(project.Read(".plivex/outputs.json"), kDate, "D");
    };
    const std::string first = record();
    EXPECT_THAT(first, ::testing::ContainsRegex(R"("blog": \[[^]]*"D_create_comments_table.php"\s*\][^]]*\}\s*\],)"));
    EXPECT_THAT(first, ::testing::ContainsRegex(R"("shop": \[[^]]*"files": \[\s*"D_create_tags_table.php"\s*\])"));

    RunResult run = project.Run(c.args, kQuiet);
    EXPECT_EQ(run.status, 0) << run.err;
    if (c.args.back() != "--force") {
      EXPECT_THAT(run.err, HasSubstr("--reset has no effect in workspace mode.\n"));
    }
    std::vector<std::string> creates;
    for (const std::string& name : project.List("database/migrations")) {
      if (name.ends_with(".php")) creates.push_back(name.substr(name.find("_create_")));
    }
    EXPECT_EQ(creates, (std::vector<std::string>{"_create_comments_table.php", "_create_tags_table.php"}));
    EXPECT_EQ(project.Read("database/migrations/README.md"), "ours\n");
    EXPECT_EQ(record(), first);
    if (std::optional<std::string> why = testing::EngineUnavailable("sqlite")) {
      GTEST_LOG_(INFO) << "skipped: " << *why;
      continue;
    }
    std::vector<std::string> paths;
    for (const std::string& name : project.List("database/migrations")) {
      if (name.ends_with(".php")) paths.push_back(project.path() + "/database/migrations/" + name);
    }
    EXPECT_EQ(testing::RunLaravelMigrations("sqlite", {paths}, /*redo=*/false), "");
  }
}

// Removing a project and adding an unrelated one that writes into the same
// directory in one edit is no rename: the run stops before anything is
// written, naming both, rather than drop the removed project's tables. A
// project with the removed one's schemas (and more) continues it.
TEST(Workspace, AnUnrelatedProjectIsNoRenameOfARemovedOne) {
  struct Case {
    std::string name;
    FileTree sets;  // the new project's set
    std::string err;  // "" when the run goes through
  };
  const Case cases[] = {
      {"unrelated", {{"sets/wiki/Page.yaml", kComment}},
       "Error: workspace project \"wiki\" writes into the migrations of project \"shop\", which the configuration no "
       "longer names, but lacks its schemas [Tag]: if it continues \"shop\", give it those schemas; else generate "
       "once without project \"wiki\" (shop's tables stay), then add it\n"},
      {"the same schemas and one more", {{"sets/wiki/Tag.yaml", kCoreTag}, {"sets/wiki/Page.yaml", kComment}}, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Project project({{"plivex.yaml", kSharedDirConfig},
                     {"sets/shop/Tag.yaml", kCoreTag},
                     {"sets/blog/Comment.yaml", kComment}});
    Generate(project);
    std::string config = kSharedDirConfig;
    config.replace(config.find("    shop:\n      path: sets/shop"), 31, "    wiki:\n      path: sets/wiki");
    config.replace(config.find("    shop:\n      schemas: shop"), 29, "    wiki:\n      schemas: wiki");
    project.Write({{"plivex.yaml", config}});
    project.Write(c.sets);
    FileTree before = project.Files();
    before.erase(".plivex/.generate.lock");

    RunResult result = project.Run({"generate"}, kQuiet);
    FileTree after = project.Files();
    after.erase(".plivex/.generate.lock");
    EXPECT_THAT(project.List("database/migrations"), ::testing::Each(Not(HasSubstr("drop"))));
    if (!c.err.empty()) {
      EXPECT_EQ(result.status, 1);
      EXPECT_EQ(result.err, kBannerText + c.err);
      EXPECT_EQ(Difference(after, before), "");
      continue;
    }
    EXPECT_EQ(result.status, 0) << result.err;
    for (const std::string table : {"tags", "pages", "comments"}) {
      EXPECT_THAT(project.List("database/migrations"),
                  ::testing::Contains(HasSubstr("_create_" + table + "_table.php")).Times(1));
    }
  }
}

// A renamed project is known by the directories only it wrote; when two
// new names claim them, which one continues it is the user's to say.
TEST(Workspace, TwoNewNamesForOneProjectAreRefused) {
  Project project({{"plivex.yaml", kSharedDirConfig},
                   {"sets/shop/Tag.yaml", kCoreTag},
                   {"sets/blog/Comment.yaml", kComment}});
  Generate(project);
  std::string config = kSharedDirConfig;
  config.replace(config.find("    shop:\n      schemas"), 10, "    store:\n");
  config.replace(config.find("    blog:\n      schemas"), 10, "    shelf:\n");
  project.Write({{"plivex.yaml", config}});
  FileTree before = project.Files();
  before.erase(".plivex/.generate.lock");
  RunResult result = project.Run({"generate"}, kQuiet);
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.err, kBannerText +
                            "Error: workspace project \"shelf\" writes into the migrations of projects [blog shop], "
                            "which the configuration no longer names: name it as the one it continues, so that "
                            "their tables are not created again\n");
  FileTree after = project.Files();
  after.erase(".plivex/.generate.lock");
  EXPECT_EQ(Difference(after, before), "");
}

// Two projects sharing a folder, each with the folder as its own entry:
// shop on the root's connection, blog on a connection of its own.
std::string SharedFolderConfig(std::string_view shop, std::string_view blog) {
  return fmt::format(R"(connections:
  default:
    driver: sqlite
    migrations:
      - type: laravel
        path: "{}"
workspace:
  schemas:
    shop:
      path: sets/shop
    blog:
      path: sets/blog
  projects:
    shop:
      schemas: shop
    blog:
      schemas: blog
      connections:
        default:
          driver: sqlite
          migrations:
            - type: laravel
              path: "{}"
)",
                     shop, blog);
}

// The same with each project's Laravel target writing its migrations there.
std::string SharedTargetFolderConfig(std::string_view shop, std::string_view blog) {
  const auto project = [](std::string_view name, std::string_view path) {
    return fmt::format("    {}:\n      schemas: {}\n      targets:\n        laravel:\n          - name: app\n"
                       "            enable: true\n            migrations:\n              outputPath: \"{}\"\n",
                       name, name, path);
  };
  return "workspace:\n  schemas:\n    shop:\n      path: sets/shop\n    blog:\n      path: sets/blog\n"
         "  projects:\n" +
         project("shop", shop) + project("blog", blog);
}

// A project's migration entry that the record does not know, whose folder
// holds the program's files for that project's tables (its path spelt
// anew, the folder moved with its configuration, the record emptied),
// continues them: no second create, and alters keep coming. A generated
// file that no record lists is the project's whose table it names, so a
// project that joins another's folder still creates its own tables there.
// The user's files in the folder stay as they were.
TEST(Workspace, ARespeltOrMovedSharedFolderIsNoFirstRun) {
  struct Case {
    std::string name;
    std::string shop, blog;    // the entries' paths on the first run
    std::string after;         // both entries' path on the next ones ({dir}: the project's)
    bool move = false;         // the folder moved from `shop` to `after`
    bool empty_record = false;
    bool joins = false;        // blog's entry joins shop's folder: its first run there
    bool targets = false;      // Laravel targets' migrations blocks, not connections
  };
  const std::string shared = "database/migrations";
  const Case cases[] = {
      {"./ before the path", shared, shared, "./database/migrations"},
      {"a final slash", shared, shared, "database/migrations/"},
      {"a double slash", shared, shared, "database//migrations"},
      {"the folder's absolute path", shared, shared, "{dir}/database/migrations"},
      {"the folder moved", shared, shared, "db/migrations", true},
      {"an emptied record", shared, shared, shared, false, true},
      {"blog joins shop's folder", shared, "apps/blog/migrations", shared, false, false, true},
      {"Laravel targets' folder moved", shared, shared, "db/migrations", true, false, false, true},
      {"Laravel targets' record emptied", shared, shared, shared, false, true, false, true},
  };
  const FileTree users_files = {
      {"README.md", "# How we migrate\n"},
      {".gitkeep", ""},
      {"helpers.php", "<?php // mine\n"},
      {"2030_01_01_000000_seed_settings.php",
       "<?php\n\nuse Illuminate\\Database\\Migrations\\Migration;\n\nreturn new class extends Migration\n{\n"
       "    public function up(): void {}\n    public function down(): void {}\n};\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto config = c.targets ? SharedTargetFolderConfig : SharedFolderConfig;
    Project project({{"plivex.yaml", config(c.shop, c.blog)},
                     {"sets/shop/Tag.yaml", kCoreTag},
                     {"sets/blog/Comment.yaml", kComment}});
    testing::WriteTree(project.path() + "/" + c.shop, users_files);
    Generate(project);
    const std::string dir = Clean(c.after.starts_with("{dir}/") ? c.after.substr(6) : c.after);
    if (c.move) {
      ASSERT_TRUE(MkdirAll(Dir(project.path() + "/" + dir)));
      ASSERT_TRUE(Rename(project.path() + "/" + c.shop, project.path() + "/" + dir));
    }
    if (c.empty_record) project.Write({{".plivex/outputs.json", "{}"}});
    const std::string after = project.Expand(c.after);
    project.Write({{"plivex.yaml", config(after, after)}});
    // The program's files of the folder, and the user's checksums.
    const auto generated = [&] {
      std::vector<std::string> names = project.List(dir);
      std::erase_if(names, [&](const std::string& name) { return users_files.contains(name); });
      return names;
    };
    const auto users_sums = [&] {
      FileTree sums = testing::Checksums(project.path() + "/" + dir);
      std::erase_if(sums, [&](const auto& file) { return !users_files.contains(file.first); });
      return sums;
    };
    const auto creates = [&](std::string_view table) {
      return std::ranges::count_if(project.List(dir), [&](const std::string& name) {
        return name.ends_with(fmt::format("_create_{}_table.php", table));
      });
    };
    const std::vector<std::string> first = generated();
    const FileTree sums = users_sums();
    ASSERT_EQ(sums.size(), users_files.size());

    RunResult check = project.Run({"generate", "--check"}, kQuiet);
    EXPECT_EQ(check.status, c.joins ? 1 : 0) << check.out;
    Generate(project);
    if (!c.joins) {
      EXPECT_EQ(generated(), first);
    }
    for (const std::string table : {"tags", "comments"}) EXPECT_EQ(creates(table), 1) << table;
    EXPECT_EQ(Generate(project, {"--check"}).out, "Check passed: all generated files are up to date.\n");

    // Each project's record holds its own tables' files only.
    const std::string record = project.Read(".plivex/outputs.json");
    const std::size_t shop_at = record.find("\"shop\":");
    ASSERT_NE(shop_at, std::string::npos) << record;
    EXPECT_THAT(record.substr(0, shop_at), Not(HasSubstr("_tags_table.php")));
    EXPECT_THAT(record.substr(shop_at), Not(HasSubstr("_comments_table.php")));

    const std::vector<std::string> continued = generated();
    project.Write({{"sets/shop/Tag.yaml", kCoreTag + "  note:\n    type: Text\n    nullable: true\n"}});
    Generate(project);
    std::vector<std::string> added = generated();
    std::erase_if(added, [&](const std::string& name) { return std::ranges::find(continued, name) != continued.end(); });
    ASSERT_EQ(added.size(), 1u) << ::testing::PrintToString(added);
    EXPECT_THAT(added.front(), HasSubstr("_tags_table.php"));
    EXPECT_THAT(added.front(), Not(HasSubstr("_create_")));

    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"generate", "--force"}, std::vector<std::string>{"reset", "-y"}}) {
      SCOPED_TRACE(args[0]);
      RunResult run = project.Run(args, kQuiet);
      EXPECT_EQ(run.status, 0) << run.err;
      EXPECT_EQ(generated().size(), 2u) << ::testing::PrintToString(generated());
      for (const std::string table : {"tags", "comments"}) EXPECT_EQ(creates(table), 1) << table;
      EXPECT_EQ(users_sums(), sums);
    }
    if (std::optional<std::string> why = testing::EngineUnavailable("sqlite")) {
      GTEST_LOG_(INFO) << "skipped: " << *why;
      continue;
    }
    std::vector<std::string> paths;
    for (const std::string& name : generated()) paths.push_back(project.path() + "/" + dir + "/" + name);
    EXPECT_EQ(testing::RunLaravelMigrations("sqlite", {paths}, /*redo=*/false), "");
  }
}

TEST(Workspace, InvalidSchemasStopEveryProject) {
  FileTree files = Workspace();
  files["sets/blog/Post.yaml"] = kBlogPost + "  score:\n    type: NoSuchType\n";
  Project project(files);
  RunResult result = project.Run({"generate"}, kQuiet);
  EXPECT_EQ(result.status, 1);
  EXPECT_THAT(result.out, HasSubstr("Validation failed for connection \"main\""));
  EXPECT_EQ(result.err, kBannerText + "Error: project \"blog\": fix validation errors before generating\n");
  EXPECT_FALSE(project.Exists("database/shop"));
  EXPECT_FALSE(project.Exists(".plivex/lock.json"));
}

// Runs `generate` as a person or a scheduler would, with `input` as its
// standard input and neither CI nor the prompt switch set.
RunResult RunGenerateReading(const Project& project, int input) {
  return testing::RunPlivex({.args = {"generate", "--migrations-only"},
                             .dir = project.path(),
                             .env = {{"CI", ""}, {"PLIVEX_NO_PROMPT", ""}, {"PLIVEX_NO_HINTS", "1"},
                                     {"PLIVEX_NO_GENERATE_LOCK", ""}},
                             .stdin_fd = input});
}

// Runs plivex with a terminal as its standard input, on which `answer` has
// been typed; its output comes back through pipes.
RunResult RunOnTerminal(const Project& project, const std::string& answer) {
  const int master = posix_openpt(O_RDWR | O_NOCTTY);
  EXPECT_GE(master, 0);
  EXPECT_EQ(grantpt(master), 0);
  EXPECT_EQ(unlockpt(master), 0);
  const int terminal = ::open(ptsname(master), O_RDWR | O_NOCTTY);
  EXPECT_GE(terminal, 0);
  const std::string typed = answer + "\n";
  EXPECT_EQ(::write(master, typed.data(), typed.size()), static_cast<ssize_t>(typed.size()));
  RunResult result = RunGenerateReading(project, terminal);
  ::close(terminal);
  ::close(master);
  return result;
}

TEST(Workspace, TheMenuOnATerminal) {
  const std::string menu =
      "\nSelect project(s) to generate:\n"
      "  1) admin                [laravel]\n"
      "  2) blog                 [conn×1]\n"
      "  3) shop                 (no targets)\n"
      "  a) all projects (3)\n"
      "  q) quit\n"
      "\nChoice [a]: ";
  struct Case {
    std::string answer;
    std::vector<std::string> ran;  // empty with `error` or on quit
    std::string error = {};
  };
  const std::vector<Case> cases = {
      {"2", {"blog"}},
      {" SHOP ", {"shop"}},
      {"a", {"admin", "blog", "shop"}},
      {"q", {}},
      {"web", {}, "unknown project: \"web\""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.answer);
    Project project(Workspace());
    RunResult result = RunOnTerminal(project, c.answer);
    ASSERT_TRUE(result.out.starts_with(menu)) << result.out;
    if (!c.error.empty()) {
      EXPECT_EQ(result.status, 1);
      EXPECT_EQ(result.err, kBannerText + "Error: " + c.error + "\n");
      continue;
    }
    EXPECT_EQ(result.status, 0) << result.err;
    if (c.ran.empty()) {
      EXPECT_EQ(result.out, menu + "Aborted.\n");
    }
    for (const std::string name : {"admin", "blog", "shop"}) {
      const bool ran = std::ranges::find(c.ran, name) != c.ran.end();
      EXPECT_EQ(result.out.find("=== Project: " + name + " ===") != std::string::npos, ran) << name;
    }
  }
}

// Standard input from /dev/null, as cron, a service or a CI runner without
// `CI` gives it, is a character device but no terminal: nobody is there to
// pick a project, so every project runs without the menu.
TEST(Workspace, NoMenuWithoutATerminal) {
  Project project(Workspace());
  const int null_device = ::open("/dev/null", O_RDONLY);
  ASSERT_GE(null_device, 0);
  RunResult result = RunGenerateReading(project, null_device);
  ::close(null_device);
  EXPECT_EQ(result.status, 0) << result.err;
  EXPECT_THAT(result.out, Not(HasSubstr("Select project(s)")));
  for (const std::string name : {"admin", "blog", "shop"}) {
    EXPECT_THAT(result.out, HasSubstr("=== Project: " + name + " ===")) << name;
  }
}

// A workspace run that changes nothing leaves the shared lock as it was,
// time of writing included, as a single project's run does: no diff in
// every commit.
TEST(Workspace, ARunThatChangesNothingLeavesTheLockAsItWas) {
  Project project(Workspace());
  ASSERT_EQ(project.Run({"generate"}, kQuiet).status, 0);
  const std::string bytes = project.Read(".plivex/lock.json");
  const std::vector<std::string> versions = project.List(".plivex/versions");
  struct stat before = {};
  ASSERT_EQ(::stat((project.path() + "/.plivex/lock.json").c_str(), &before), 0);
  // The lock's time of writing has whole seconds: a rewrite would show.
  ::sleep(1);
  for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
           {"generate"}, {"generate", "--project", "blog"}, {"generate", "--force"}}) {
    SCOPED_TRACE(args.back());
    RunResult again = project.Run(args, kQuiet);
    ASSERT_EQ(again.status, 0) << again.out << again.err;
    EXPECT_EQ(project.Read(".plivex/lock.json"), bytes);
    EXPECT_EQ(project.List(".plivex/versions"), versions);
    struct stat after = {};
    ASSERT_EQ(::stat((project.path() + "/.plivex/lock.json").c_str(), &after), 0);
    EXPECT_EQ(after.st_mtim.tv_sec, before.st_mtim.tv_sec);
    EXPECT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);
    EXPECT_EQ(after.st_ino, before.st_ino);
  }
}

}  // namespace
}  // namespace plivex::e2e
