// A run's new migration files sort after every file already in the output
// directory, whatever the clock or the fixed base gives, so that Laravel,
// which runs pending files in name order, never runs a new create before
// the tables it refers to.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "e2e/fixtures.h"
#include "e2e/project.h"
#include "testing/engines.h"

namespace plivex::e2e {
namespace {

TEST(Timestamps, ASecondRunSortsAfterEveryFileOfTheFirst) {
  const std::string comment = "properties:\n  body:\n    type: Text\n"
                              "  post:\n    type: Association\n    relation: ManyToOne\n    target: Post\n";
  struct Case {
    std::string name;
    std::string config;
  };
  // The clock gives the second run a base inside the first run's seconds;
  // the fixed base gives every run the same one.
  const Case cases[] = {{"clock", kClockConfig}, {"stable", kStableConfig}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Project project(BlogProject(c.config));
    ASSERT_EQ(project.Run({"generate"}).status, 0);
    const std::vector<std::string> first = project.List("database/migrations");
    ASSERT_FALSE(first.empty());
    project.Write({{"schemas/Comment.yaml", comment}, {"schemas/Note.yaml", "properties:\n  text:\n    type: Text\n"}});
    testing::RunResult result = project.Run({"generate"});
    ASSERT_EQ(result.status, 0) << result.out << result.err;
    const std::set<std::string> before(first.begin(), first.end());
    std::vector<std::string> added;
    for (const std::string& name : project.List("database/migrations")) {
      if (!before.contains(name)) added.push_back(name);
    }
    ASSERT_FALSE(added.empty());
    for (const std::string& name : added) EXPECT_GT(name, first.back()) << "new file " << name;
    EXPECT_TRUE(std::ranges::any_of(added, [](const std::string& name) {
      return name.find("_create_comments_table.php") != std::string::npos;
    }));
  }
}

// A forced run replaces the whole set, so the files it replaces do not push
// it later: the fixed base gives the same names every time.
TEST(Timestamps, AForcedRunKeepsTheNamesOfTheFixedBase) {
  Project project(BlogProject(kStableConfig));
  ASSERT_EQ(project.Run({"generate"}).status, 0);
  const std::vector<std::string> first = project.List("database/migrations");
  for (int round = 0; round < 2; ++round) {
    testing::RunResult result = project.Run({"generate", "--force"});
    ASSERT_EQ(result.status, 0) << result.out << result.err;
    EXPECT_EQ(project.List("database/migrations"), first) << "forced run " << round + 1;
  }
}

// The clock as `php artisan make:migration` names a migration: local time,
// YYYY_MM_DD_HHMMSS.
std::string ClockStamp() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  char text[32];
  std::strftime(text, sizeof text, "%Y_%m_%d_%H%M%S", &local);
  return text;
}

// Waits until the clock names a later second than `stamp`; false when that
// takes longer than a few seconds, which no file a run dates needs.
bool WaitPast(const std::string& stamp) {
  for (int i = 0; i < 60; ++i) {
    if (ClockStamp() > stamp) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  return false;
}

// The names in the directory that `before` lacks.
std::vector<std::string> Added(const Project& project, const std::vector<std::string>& before) {
  const std::set<std::string> known(before.begin(), before.end());
  std::vector<std::string> added;
  for (const std::string& name : project.List("database/migrations")) {
    if (!known.contains(name)) added.push_back(name);
  }
  return added;
}

// A developer adds a column through the schemas, then writes a migration
// that fills it, dated by the clock right after the run; a fresh database
// (migrate:fresh, CI, a teammate) runs every file in name order, so the
// alter that adds the column must sort before it, and so must the next
// run's alter after it.
TEST(Timestamps, AMigrationWrittenAfterARunRunsAfterItsAlters) {
  if (std::optional<std::string> why = testing::EngineUnavailable("sqlite")) GTEST_SKIP() << *why;
  const std::string post = "properties:\n  title:\n    type: String\n";
  Project project({{"plivex.yaml", kClockConfig}, {"schemas/Post.yaml", post}});
  ASSERT_EQ(project.Run({"generate"}).status, 0);
  std::vector<std::string> files = project.List("database/migrations");
  project.Write({{"schemas/Post.yaml", post + "  summary:\n    type: String\n    nullable: true\n"}});
  testing::RunResult result = project.Run({"generate"});
  ASSERT_EQ(result.status, 0) << result.out << result.err;
  const std::string after_run = ClockStamp();
  const std::vector<std::string> alter = Added(project, files);
  ASSERT_EQ(alter.size(), 1u);
  EXPECT_NE(alter[0].find("_alter_posts_table.php"), std::string::npos) << alter[0];
  // No later than the files before it need: at most a second ahead of the
  // clock (the first run's create may have taken the run's own second).
  ASSERT_TRUE(WaitPast(alter[0].substr(0, 17))) << alter[0] << " is dated ahead of " << after_run;

  const std::string backfill = ClockStamp() + "_fill_post_summaries.php";
  project.Write({{"database/migrations/" + backfill,
                  "<?php\n\nuse Illuminate\\Database\\Migrations\\Migration;\nuse Illuminate\\Support\\Facades\\DB;\n\n"
                  "return new class extends Migration\n{\n"
                  "    public function up(): void\n    {\n"
                  "        DB::table('posts')->insert(['title' => 'first']);\n"
                  "        DB::table('posts')->update(['summary' => 'none yet']);\n    }\n\n"
                  "    public function down(): void\n    {\n        DB::table('posts')->delete();\n    }\n};\n"}});
  files = project.List("database/migrations");
  project.Write({{"schemas/Post.yaml", post + "  summary:\n    type: String\n    nullable: true\n"
                                                "  views:\n    type: Int\n    default: 0\n"}});
  result = project.Run({"generate"});
  ASSERT_EQ(result.status, 0) << result.out << result.err;
  const std::vector<std::string> next = Added(project, files);
  ASSERT_EQ(next.size(), 1u);
  EXPECT_GT(next[0], backfill) << "the next run's alter goes after the developer's migration";

  std::vector<std::string> all;
  for (const std::string& name : project.List("database/migrations")) {
    all.push_back(project.path() + "/database/migrations/" + name);
  }
  EXPECT_EQ(testing::RunLaravelMigrations("sqlite", {all}, /*redo=*/false), "");
}

// A forced run on a later clock rewrites each create under the name the
// database ran it as, also the creates of tables that refer to one whose
// migrations are switched off (Laravel's own users).
TEST(Timestamps, AForcedRunKeepsTheCreatesThatReferToLaravelsUsers) {
  const std::string user = "options:\n  migrations: false\nproperties:\n  name:\n    type: String\n";
  const std::string comment = "properties:\n  body:\n    type: Text\n"
                              "  post:\n    type: Association\n    relation: ManyToOne\n    target: Post\n"
                              "  user:\n    type: Association\n    relation: ManyToOne\n    target: User\n";
  Project project({{"plivex.yaml", kClockConfig},
                   {"schemas/User.yaml", user},
                   {"schemas/Post.yaml", kPost},
                   {"schemas/Tag.yaml", kTag},
                   {"schemas/PostStatus.yaml", kPostStatus},
                   {"schemas/Comment.yaml", comment}});
  testing::RunResult result = project.Run({"generate"});
  ASSERT_EQ(result.status, 0) << result.out << result.err;
  const std::vector<std::string> first = project.List("database/migrations");
  ASSERT_FALSE(first.empty());
  ASSERT_TRUE(WaitPast(first.back().substr(0, 17)));
  result = project.Run({"generate", "--force"});
  ASSERT_EQ(result.status, 0) << result.out << result.err;
  EXPECT_EQ(project.List("database/migrations"), first);
}

// A project of twelve tables, the last (Ledger) referring to the first
// (Account), with a user's migration in the folder and a folder of the
// user's own files beside it.
testing::FileTree TwelveTables() {
  testing::FileTree files = {
      {"plivex.yaml", kClockConfig},
      {"schemas/Account.yaml", "properties:\n  name:\n    type: String\n"},
      {"schemas/Ledger.yaml", "properties:\n  title:\n    type: String\n"
                              "  account:\n    type: Association\n    relation: ManyToOne\n    target: Account\n"},
      {"database/migrations/2020_01_01_000000_create_settings_table.php",
       "<?php\n\nuse Illuminate\\Database\\Migrations\\Migration;\nuse Illuminate\\Database\\Schema\\Blueprint;\n"
       "use Illuminate\\Support\\Facades\\Schema;\n\nreturn new class extends Migration\n{\n"
       "    public function up(): void\n    {\n"
       "        Schema::create('settings', function (Blueprint $table) {\n            $table->id();\n        });\n    }\n\n"
       "    public function down(): void\n    {\n        Schema::dropIfExists('settings');\n    }\n};\n"},
      {"app/Keep/notes.txt", "the user's own\n"},
      {"app/Keep/Report.php", "<?php\n// mine\n"},
  };
  for (int i = 1; i <= 10; ++i) {
    files[fmt::format("schemas/Item{:02}.yaml", i)] = "properties:\n  label:\n    type: String\n";
  }
  return files;
}

// A migration of the developer's that fills a ledger of an account: it
// fails on a database where either table is missing.
const std::string kFillLedgers =
    "<?php\n\nuse Illuminate\\Database\\Migrations\\Migration;\nuse Illuminate\\Support\\Facades\\DB;\n\n"
    "return new class extends Migration\n{\n    public function up(): void\n    {\n"
    "        $account = DB::table('accounts')->insertGetId(['name' => 'first']);\n"
    "        DB::table('ledgers')->insert(['title' => 'opening', 'account_id' => $account]);\n    }\n\n"
    "    public function down(): void\n    {\n        DB::table('ledgers')->delete();\n"
    "        DB::table('accounts')->delete();\n    }\n};\n";

// Paths of the names in the project's migrations folder.
std::vector<std::string> MigrationPaths(const Project& project, const std::vector<std::string>& names) {
  std::vector<std::string> paths;
  for (const std::string& name : names) paths.push_back(project.path() + "/database/migrations/" + name);
  return paths;
}

// The creates of a first run with names from the clock end at the clock's
// second, however many tables it has: a migration the developer writes
// right after, dated now, runs after every one of them, on a fresh
// database and on one that ran the first run's files.
TEST(Timestamps, AFirstRunOfManyTablesEndsAtTheClock) {
  if (std::optional<std::string> why = testing::EngineUnavailable("sqlite")) GTEST_SKIP() << *why;
  Project project(TwelveTables());
  const testing::FileTree sentinel = testing::Checksums(project.path() + "/app/Keep");
  const std::string settings = project.Read("database/migrations/2020_01_01_000000_create_settings_table.php");
  testing::RunResult result = project.Run({"generate"});
  ASSERT_EQ(result.status, 0) << result.out << result.err;
  const std::string after_run = ClockStamp();
  const std::vector<std::string> first = project.List("database/migrations");
  ASSERT_EQ(first.size(), 13u);
  for (const std::string& name : first) EXPECT_LE(name.substr(0, 17), after_run) << name << " is dated ahead";

  // The developer's backfill of the table created last, dated now.
  const std::string fill = ClockStamp() + "_fill_ledgers.php";
  project.Write({{"database/migrations/" + fill, kFillLedgers}});
  for (const std::string& name : first) EXPECT_LT(name, fill);
  project.Write({{"schemas/Item03.yaml", "properties:\n  label:\n    type: String\n"
                                          "  code:\n    type: String\n    nullable: true\n"}});
  result = project.Run({"generate"});
  ASSERT_EQ(result.status, 0) << result.out << result.err;
  const std::vector<std::string> added = Added(project, first);
  ASSERT_EQ(added.size(), 2u) << "the backfill and one alter";
  EXPECT_EQ(testing::Checksums(project.path() + "/app/Keep"), sentinel);
  EXPECT_EQ(project.Read("database/migrations/2020_01_01_000000_create_settings_table.php"), settings);

  const std::vector<std::string> all = project.List("database/migrations");
  EXPECT_EQ(testing::RunLaravelMigrations("sqlite", {MigrationPaths(project, all)}, /*redo=*/false), "");
  EXPECT_EQ(testing::RunLaravelMigrations("sqlite", {MigrationPaths(project, first), MigrationPaths(project, added)},
                                          /*redo=*/false),
            "");
}

// A forced run between two edits removes the first edit's alter and
// writes the creates again under their names; the second edit's alter must
// not take the removed alter's name, which a database that ran it would
// skip (it would never get the second column).
TEST(Timestamps, AnAlterNeverTakesTheNameOfOneAForcedRunRemoved) {
  if (std::optional<std::string> why = testing::EngineUnavailable("sqlite")) GTEST_SKIP() << *why;
  Project project(TwelveTables());
  const testing::FileTree sentinel = testing::Checksums(project.path() + "/app/Keep");
  ASSERT_EQ(project.Run({"generate"}).status, 0);
  const std::vector<std::string> first = project.List("database/migrations");
  const std::string ledger = "properties:\n  title:\n    type: String\n"
                             "  account:\n    type: Association\n    relation: ManyToOne\n    target: Account\n"
                             "  memo:\n    type: String\n    nullable: true\n";
  project.Write({{"schemas/Ledger.yaml", ledger}});
  testing::RunResult result = project.Run({"generate"});
  ASSERT_EQ(result.status, 0) << result.out << result.err;
  const std::vector<std::string> alter = Added(project, first);
  ASSERT_EQ(alter.size(), 1u);
  // What a database ran: the first run's files and the first alter, kept
  // aside since the forced run removes it.
  testing::TempDir ran;
  ran.Write({{alter[0], project.Read("database/migrations/" + alter[0])}});
  std::vector<std::string> older = MigrationPaths(project, first);
  older.push_back(ran.path() + "/" + alter[0]);

  result = project.Run({"generate", "--force"});
  ASSERT_EQ(result.status, 0) << result.out << result.err;
  EXPECT_EQ(project.List("database/migrations"), first) << "the creates keep their names";
  project.Write({{"schemas/Ledger.yaml", ledger + "  amount:\n    type: Int\n    default: 0\n"}});
  result = project.Run({"generate"});
  ASSERT_EQ(result.status, 0) << result.out << result.err;
  const std::vector<std::string> second = Added(project, first);
  ASSERT_EQ(second.size(), 1u);
  EXPECT_GT(second[0], alter[0]) << "a new name, after the removed one";
  EXPECT_EQ(testing::Checksums(project.path() + "/app/Keep"), sentinel);

  // The database that ran the older files runs only the names it has not
  // run, as `migrate` does; then a row using both columns goes in.
  std::vector<std::string> pending;
  for (const std::string& name : project.List("database/migrations")) {
    if (name != alter[0] && std::ranges::find(first, name) == first.end()) pending.push_back(name);
  }
  testing::TempDir script;
  script.Write({{"row.sql", "INSERT INTO accounts (name) VALUES ('a');\n"
                            "INSERT INTO ledgers (title, account_id, memo, amount) VALUES ('t', 1, 'm', 5);\n"}});
  const std::vector<std::string> scripts = {script.path() + "/row.sql"};
  EXPECT_EQ(testing::RunLaravelMigrations("sqlite", {older, MigrationPaths(project, pending)}, false, scripts), "");
  EXPECT_EQ(testing::RunLaravelMigrations(
                "sqlite", {MigrationPaths(project, project.List("database/migrations"))}, false, scripts),
            "");
}

}  // namespace
}  // namespace plivex::e2e

namespace plivex::e2e {
namespace {

// The lock with `value` recorded as the latest date of a migration a forced
// run removed (as such a run leaves it).
std::string WithLatestRemoved(std::string lock, const std::string& value) {
  const std::string key = "\"migrationTimestamps\": {\n";
  const std::size_t at = lock.find(key);
  EXPECT_NE(at, std::string::npos);
  if (at != std::string::npos) lock.insert(at + key.size(), "    \"__latest_removed\": \"" + value + "\",\n");
  return lock;
}

// The recorded date names every later file: one that is no timestamp is
// refused with the file and the key, before anything is written or
// checked; one ahead of the clock (a clone of a project whose forced run
// took a later clock) dates the next alter after it, not at the clock.
TEST(Timestamps, TheRecordedRemovedDateIsATimestampAndTheNextAlterFollowsIt) {
  struct Case {
    std::string value;
    std::string alter_after;  // "" when refused
  };
  const std::vector<Case> cases = {
      {"abc", ""},
      {"9999_12_31_235959", ""},
      {"2024_02_30_000000", ""},
      {"2091_03_04_050607", "2091_03_04_050607"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    Project project(BlogProject(kClockConfig));
    ASSERT_EQ(project.Run({"generate"}).status, 0);
    project.Write({{".plivex/lock.json", WithLatestRemoved(project.Read(".plivex/lock.json"), c.value)}});
    const std::vector<std::string> first = project.List("database/migrations");
    project.Write({{"schemas/Tag.yaml", kTag + "  slug:\n    type: String\n    nullable: true\n"}});
    testing::RunResult check = project.Run({"generate", "--check"});
    testing::RunResult result = project.Run({"generate"});
    if (c.alter_after.empty()) {
      const std::string error = "Error: .plivex/lock.json: migrationTimestamps.__latest_removed \"" + c.value +
                                "\" is not a timestamp";
      EXPECT_EQ(check.status, 1);
      EXPECT_NE(check.err.find(error), std::string::npos) << check.err;
      EXPECT_EQ(result.status, 1);
      EXPECT_NE(result.err.find(error), std::string::npos) << result.err;
      EXPECT_EQ(project.List("database/migrations"), first);
      continue;
    }
    ASSERT_EQ(result.status, 0) << result.out << result.err;
    std::vector<std::string> added;
    for (const std::string& name : project.List("database/migrations")) {
      if (std::ranges::find(first, name) == first.end()) added.push_back(name);
    }
    ASSERT_EQ(added.size(), 1u);
    EXPECT_TRUE(added[0].ends_with("_alter_tags_table.php")) << added[0];
    EXPECT_GT(added[0].substr(0, 17), c.alter_after);
  }
}

}  // namespace
}  // namespace plivex::e2e
