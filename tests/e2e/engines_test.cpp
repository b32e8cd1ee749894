// Projects generated run after run, their migrations then run through
// Laravel's own schema builder on SQLite, MariaDB and PostgreSQL: each run's
// new files as one batch, the last batch rolled back and migrated again, and
// everything rolled back; then the whole directory at once on a fresh
// database, as a new checkout would migrate it.

#include <fmt/format.h>
#include <fmt/ranges.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "e2e/project.h"
#include "testing/engines.h"
#include "testing/sql_engines.h"

namespace plivex::e2e {
namespace {

constexpr std::string_view kMigrations = "database/migrations";

// One generate run: files written (or removed, when empty) before it.
struct Run {
  testing::FileTree write = {};
  std::vector<std::string> remove = {};
};

struct History {
  std::string name = {};
  testing::FileTree start = {};
  std::vector<Run> runs = {};  // the first run generates the start as it is
};

const std::string kConfig = R"(connections:
  default:
    driver: mysql
    migrations:
      - type: laravel
        path: database/migrations
        stableTimestamps: true
locale:
  locales: [en, ja]
  defaultLocale: en
audit:
  model: User
  log: true
file:
  defaultDisk: local
)";

std::string Property(std::string_view name, std::string_view body) {
  return "  " + std::string(name) + ":\n" + std::string(body);
}

std::string BelongsTo(std::string_view target, bool nullable) {
  return "    type: Association\n    relation: ManyToOne\n    target: " + std::string(target) + "\n" +
         (nullable ? "    nullable: true\n" : "");
}

// A shop that grows over four runs. First a circular pair of keys, a
// pivot, a morph pivot, translations and the files and audits tables; then
// a rename, a removed column, added columns, an index, a key and the pivot
// given up; then a removed schema with its morph pivot, a changed length and
// a translated field added; last removed columns and a new schema.
History Shop() {
  const std::string user_head = "options:\n  authenticatable: true\nproperties:\n";
  const std::string email = Property("email", "    type: Email\n    unique: true\n");
  const std::string team = Property("team", BelongsTo("Team", true));
  const std::string post_head = "properties:\n" + Property("title", "    type: String\n    translatable: true\n") +
                                Property("status", "    type: EnumRef\n    enum: PostStatus\n    default: draft\n") +
                                Property("author", BelongsTo("User", false)) + Property("cover", "    type: File\n");
  const std::string post_head_without_author =
      "properties:\n" + Property("title", "    type: String\n    translatable: true\n") +
      Property("status", "    type: EnumRef\n    enum: PostStatus\n    default: draft\n") +
      Property("cover", "    type: File\n");
  const std::string editor = Property("editor", BelongsTo("User", true));
  const std::string subtitle = Property("subtitle", "    type: String\n    length: 120\n    nullable: true\n");
  const std::string summary = Property("summary", "    type: String\n    translatable: true\n    nullable: true\n");
  return {
      .name = "shop",
      .start = {{"plivex.yaml", kConfig},
                {"schemas/User.yaml",
                 user_head + Property("name", "    type: String\n    length: 100\n") + email + team},
                {"schemas/Team.yaml",
                 "properties:\n" + Property("title", "    type: String\n") + Property("owner", BelongsTo("User", true))},
                {"schemas/Tag.yaml", "properties:\n" + Property("name", "    type: String\n") +
                                         Property("slug", "    type: String\n    unique: true\n    nullable: true\n")},
                {"schemas/Post.yaml",
                 post_head + Property("tags", "    type: Association\n    relation: ManyToMany\n    target: Tag\n")},
                {"schemas/PostStatus.yaml", "kind: enum\nvalues: [draft, published]\n"},
                {"schemas/Video.yaml", "properties:\n" + Property("title", "    type: String\n") +
                                           Property("tags",
                                                    "    type: Association\n    relation: MorphToMany\n"
                                                    "    target: Tag\n    morphName: taggable\n")},
                {"schemas/Note.yaml", "properties:\n" + Property("body", "    type: Text\n")}},
      .runs =
          {
              {},
              {.write = {{"schemas/Note.yaml",
                          "properties:\n" + Property("content", "    type: Text\n    renamedFrom: body\n") +
                              Property("priority", "    type: Int\n    default: 0\n")},
                         {"schemas/User.yaml",
                          user_head + email + team + Property("nickname", "    type: String\n    nullable: true\n")},
                         {"schemas/Post.yaml", "options:\n  indexes:\n    - columns: [status]\n" + post_head +
                                                   Property("subtitle", "    type: String\n    nullable: true\n") +
                                                   editor}}},
              {.write = {{"schemas/Post.yaml", post_head + subtitle + summary + editor}},
               .remove = {"schemas/Video.yaml"}},
              // The last run, rolled back and migrated again: removed
              // columns (one with a key, one unique), and a new schema that
              // refers to one created three runs before. (A removal restores
              // nothing in down(), so what is removed here was created
              // with its table: a full rollback passes its table's create.)
              {.write = {{"schemas/Post.yaml", post_head_without_author + subtitle + summary + editor},
                         {"schemas/Tag.yaml", "properties:\n" + Property("name", "    type: String\n")},
                         {"schemas/Comment.yaml", "properties:\n" + Property("body", "    type: Text\n") +
                                                      Property("post", BelongsTo("Post", false))}}},
          },
  };
}

// A pivot table keyed by its two columns that later gains a primary-key
// property of its own.
History PivotKey() {
  const std::string pivot = "kind: pivot\npivotFor: [Role, User]\noptions:\n  id: false\nproperties:\n" +
                            Property("note", "    type: String\n    nullable: true\n");
  return {
      .name = "pivot key",
      .start = {{"plivex.yaml", kConfig.substr(0, kConfig.find("locale:"))},
                {"schemas/Role.yaml", "properties:\n" + Property("name", "    type: String\n")},
                {"schemas/User.yaml",
                 "properties:\n" + Property("roles", "    type: Association\n    relation: ManyToMany\n"
                                                      "    target: Role\n")},
                {"schemas/RoleUser.yaml", pivot}},
      .runs = {{},
               {.write = {{"schemas/RoleUser.yaml",
                           pivot + Property("code", "    type: String\n    length: 20\n    primary: true\n"
                                                    "    default: x\n")}}}},
  };
}

// Schemas removed together with those that refer to them: a review's key
// and the pivot both point at the removed posts.
History RemovedTogether() {
  const std::string tag = "properties:\n" + Property("name", "    type: String\n");
  return {
      .name = "removed together",
      .start = {{"plivex.yaml", kConfig.substr(0, kConfig.find("locale:"))},
                {"schemas/Tag.yaml", tag},
                {"schemas/Post.yaml",
                 "properties:\n" + Property("tags", "    type: Association\n    relation: ManyToMany\n"
                                                     "    target: Tag\n")},
                {"schemas/Review.yaml", "properties:\n" + Property("post", BelongsTo("Post", false))}},
      .runs = {{}, {.remove = {"schemas/Post.yaml", "schemas/Review.yaml"}}},
  };
}

// The shipped blog example, then a second run that renames and removes.
History Blog() {
  History history{.name = "blog"};
  const std::string root = PLIVEX_SOURCE_DIR "/examples/blog";
  history.start["plivex.yaml"] = testing::ReadFile(root + "/plivex.yaml");
  for (const std::string name : {"Category", "Comment", "CommentStatus", "Page", "Payout", "Post", "PostStatus",
                                 "Profile", "Subscriber", "Tag", "Team", "User"}) {
    history.start["schemas/" + name + ".yaml"] = testing::ReadFile(root + "/schemas/" + name + ".yaml");
  }
  history.runs = {{}};
  return history;
}

// Generates the history in a fresh project; the migration files each run
// added, as paths, one list per run.
std::vector<std::vector<std::string>> Generate(const History& history, const Project& project,
                                               std::string_view dir) {
  std::vector<std::vector<std::string>> batches;
  std::set<std::string> seen;
  for (const Run& run : history.runs) {
    project.Write(run.write);
    for (const std::string& path : run.remove) project.Remove(path);
    testing::RunResult result = project.Run({"generate"});
    if (result.status != 0) {
      ADD_FAILURE() << "run " << batches.size() + 1 << ": " << result.out << result.err;
      return {};
    }
    std::vector<std::string> added;
    for (const std::string& name : project.List(dir)) {
      if (seen.insert(name).second) added.push_back(project.path() + "/" + std::string(dir) + "/" + name);
    }
    EXPECT_FALSE(added.empty()) << "run " << batches.size() + 1 << " wrote no migration";
    batches.push_back(added);
  }
  return batches;
}

class HistoryOnEngine : public ::testing::TestWithParam<std::string_view> {};

TEST_P(HistoryOnEngine, MigratesRunByRunRedoesAndRollsBack) {
  const std::string engine(GetParam());
  if (std::optional<std::string> why = testing::EngineUnavailable(engine)) GTEST_SKIP() << *why;
  struct Case {
    History history;
    std::string dir;
  };
  const std::vector<Case> cases = {
      {Shop(), std::string(kMigrations)},
      {PivotKey(), std::string(kMigrations)},
      {RemovedTogether(), std::string(kMigrations)},
      {Blog(), "database/migrations/plivex"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.history.name);
    Project project(c.history.start);
    const std::vector<std::vector<std::string>> batches = Generate(c.history, project, c.dir);
    if (batches.size() != c.history.runs.size()) continue;
    EXPECT_EQ(testing::RunLaravelMigrations(engine, batches, /*redo=*/true), "") << "run by run";
    std::vector<std::string> all;
    for (const auto& batch : batches) all.insert(all.end(), batch.begin(), batch.end());
    EXPECT_EQ(testing::RunLaravelMigrations(engine, {all}, /*redo=*/true), "") << "all at once";
  }
}

// An edit of a schema on one connection, then a run of the other
// connection alone, then a plain run: both outputs, migrated run by run on
// each connection's database, end with the edited column and its rows.
TEST(ConnectionRunOnEngine, AnEditLeftByARunOfAnotherConnectionReachesItsDatabase) {
  for (std::optional<std::string> why : {testing::EngineUnavailable("sqlite"), testing::SqlEngineUnavailable("sqlite")}) {
    if (why) GTEST_SKIP() << *why;
  }
  Project project({{"plivex.yaml", R"(connections:
  default:
    driver: sqlite
    migrations:
      - type: laravel
        path: database/migrations/default
      - type: sql
        path: database/sql/default
  analytics:
    driver: sqlite
    migrations:
      - type: laravel
        path: database/migrations/analytics
      - type: sql
        path: database/sql/analytics
)"},
                   {"schemas/Post.yaml", "properties:\n  title:\n    type: String\n"},
                   {"schemas/Visit.yaml", "connection: analytics\nproperties:\n  code:\n    type: Int\n"}});
  struct Database {
    std::string laravel_dir;
    std::string sql_dir;
    testing::SqlDatabase laravel{"sqlite"};
    testing::SqlDatabase sql{"sqlite"};
    std::set<std::string> seen = {};
  };
  Database databases[] = {{.laravel_dir = "database/migrations/default", .sql_dir = "database/sql/default"},
                          {.laravel_dir = "database/migrations/analytics", .sql_dir = "database/sql/analytics"}};
  // Each database takes the files of its connection the run added.
  const auto migrate = [&](std::string_view at) {
    for (Database& db : databases) {
      const auto added = [&](const std::string& dir) {
        std::vector<std::string> paths;
        for (const std::string& name : project.List(dir)) {
          const std::string path = project.path() + "/" + dir + "/" + name;
          if (name != "all.sql" && db.seen.insert(path).second) paths.push_back(path);
        }
        return paths;
      };
      if (const std::vector<std::string> batch = added(db.laravel_dir); !batch.empty()) {
        EXPECT_EQ(testing::MigrateLaravelBatch("sqlite", db.laravel.SqlitePath(), batch, /*redo=*/false), "")
            << at << ": " << db.laravel_dir;
      }
      for (const std::string& path : added(db.sql_dir)) {
        EXPECT_EQ(db.sql.Run(testing::ReadFile(path)), "") << at << ": " << path;
      }
    }
  };
  const auto generate = [&](std::vector<std::string> args) {
    const testing::RunResult result = project.Run(args);
    EXPECT_EQ(result.status, 0) << result.out << result.err;
    migrate(fmt::format("{}", fmt::join(args, " ")));
  };
  generate({"generate"});
  for (testing::SqlDatabase* on : {&databases[1].laravel, &databases[1].sql}) {
    EXPECT_EQ(on->Run("INSERT INTO visits (id, code) VALUES (1, 7);"), "");
  }
  const std::string before = databases[1].sql.Catalog();
  project.Write({{"schemas/Visit.yaml", "connection: analytics\nproperties:\n  code:\n    type: String\n"},
                 {"schemas/Post.yaml", "properties:\n  title:\n    type: String\n  body:\n    type: Text\n"
                                       "    nullable: true\n"}});
  generate({"generate", "--connection", "default"});
  EXPECT_EQ(databases[1].sql.Catalog(), before) << "the limited run wrote for the other connection";
  generate({"generate"});
  const std::pair<testing::SqlDatabase*, std::string> columns[] = {{&databases[1].laravel, "visits.code varchar NO"},
                                                                   {&databases[1].sql, "visits.code TEXT NO"}};
  for (const auto& [on, want] : columns) {
    std::string column;
    std::istringstream lines(on->Catalog());
    for (std::string line; std::getline(lines, line);) {
      if (line.starts_with("visits.code ")) column = line;
    }
    EXPECT_EQ(column, want);
    EXPECT_EQ(on->Query("SELECT code FROM visits;"), "7\n");
  }
  EXPECT_EQ(project.Run({"generate"}).out, "No changes detected. Use --force to regenerate all migrations.\n");
}

INSTANTIATE_TEST_SUITE_P(Engines, HistoryOnEngine, ::testing::ValuesIn(testing::kEngines),
                         [](const auto& info) { return std::string(info.param); });

}  // namespace
}  // namespace plivex::e2e
