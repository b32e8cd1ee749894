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

}  // namespace
}  // namespace plivex::e2e
