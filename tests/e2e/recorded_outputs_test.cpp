// A run removes only what it wrote. Migrations folders shared with the
// user's own files (Laravel's own folder, an SQL folder with another tool's
// files, a sibling application's folder outside the project), a pruned
// migrations folder, a journal shipped in a cloned repository and a user's
// own all.sql: every file of the user's stays as it was (listing and
// checksums), and a known entry keeps getting alters.

#include <algorithm>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "base/fs.h"
#include "base/path.h"
#include "e2e/fixtures.h"
#include "e2e/project.h"

namespace plivex::e2e {
namespace {

using ::testing::HasSubstr;

// What Laravel 11 ships in database/migrations, and a migration of the
// user's own, all named as the program names its files.
const testing::FileTree kLaravelFiles = {
    {"0001_01_01_000000_create_users_table.php",
     "<?php\n\nuse Illuminate\\Database\\Migrations\\Migration;\n\nreturn new class extends Migration\n{\n"
     "    public function up(): void { Schema::create('users', function ($table) { $table->id(); }); }\n};\n"},
    {"0001_01_01_000001_create_cache_table.php",
     "<?php\n\nreturn new class extends Migration\n{\n    public function up(): void {}\n};\n"},
    {"2024_05_01_120000_add_phone_to_users.php",
     "<?php\n\nreturn new class extends Migration\n{\n    public function up(): void {\n"
     "        Schema::table('users', fn ($t) => $t->string('phone'));\n    }\n};\n"},
};

// The same with a file of the user's named as no migration is.
const testing::FileTree kLaravelFilesAndHelpers = [] {
  testing::FileTree files = kLaravelFiles;
  files["helpers.php"] = "<?php // mine\n";
  return files;
}();

// Another tool's SQL migrations, numbered as the program numbers its own.
const testing::FileTree kSqlFiles = {
    {"001_init.sql", "CREATE TABLE audit_trail (id INT);\n"},
    {"000001_init.up.sql", "CREATE TABLE sessions (id INT);\n"},
    {"000001_init.down.sql", "DROP TABLE sessions;\n"},
    {"1_init.sql", "CREATE TABLE jobs (id INT);\n"},
};

std::string EntryConfig(std::string_view type, std::string_view path, bool stable) {
  return fmt::format("connections:\n  default:\n    driver: sqlite\n    migrations:\n      - type: {}\n"
                     "        path: \"{}\"\n{}",
                     type, path, stable ? "        stableTimestamps: true\n" : "");
}

testing::FileTree TwoTables(const std::string& config) {
  return {{"plivex.yaml", config}, {"schemas/User.yaml", kUser}, {"schemas/Note.yaml", kNote}};
}

RunResult MustSucceed(const Project& project, std::vector<std::string> args) {
  RunResult result = project.Run(std::move(args));
  EXPECT_EQ(result.status, 0) << result.out << result.err;
  return result;
}

// The files of a folder with their contents, below an absolute path.
testing::FileTree FolderFiles(const std::string& dir) {
  testing::FileTree files;
  Result<std::vector<DirEntry>> entries = ReadDir(dir);
  if (!entries) return files;
  for (const DirEntry& entry : *entries) {
    if (entry.is_regular) files[entry.name] = testing::ReadFile(Join({dir, entry.name}));
  }
  return files;
}

// Every sentinel file as it was, by name and bytes.
void ExpectKept(const std::string& dir, const testing::FileTree& sentinel) {
  const testing::FileTree now = FolderFiles(dir);
  for (const auto& [name, content] : sentinel) {
    auto found = now.find(name);
    EXPECT_TRUE(found != now.end() && found->second == content) << name << " changed or went";
  }
}

// The names of the program's files in the folder: all but the sentinel's.
std::vector<std::string> ProgramFiles(const std::string& dir, const testing::FileTree& sentinel) {
  std::vector<std::string> names;
  for (const auto& [name, content] : FolderFiles(dir)) {
    if (!sentinel.contains(name)) names.push_back(name);
  }
  return names;
}

// A Laravel or SQL entry whose folder holds the user's files, inside the
// project and outside it, with the record and with a lock that predates
// it: a plain run, a forced run and a reset each leave every one of them
// as it was, and the forced run replaces the program's own files instead
// of adding a second set.
TEST(RecordedOutputs, AForcedRunAndAResetLeaveTheUsersFilesInASharedFolder) {
  struct Case {
    std::string name;
    std::string type;
    bool outside;
    const testing::FileTree* sentinel;
  };
  const Case cases[] = {
      {"Laravel's own folder", "laravel", false, &kLaravelFilesAndHelpers},
      {"an SQL folder", "sql", false, &kSqlFiles},
      {"a sibling application's migrations", "laravel", true, &kLaravelFiles},
      {"a sibling SQL folder", "sql", true, &kSqlFiles},
  };
  for (const Case& c : cases) {
    for (const bool legacy : {false, true}) {
      SCOPED_TRACE(c.name + (legacy ? ", a lock that predates the record" : ""));
      testing::TempDir sibling;
      Project project({});
      const std::string dir = c.outside ? sibling.Join("app/database/migrations") : project.path() + "/database/m";
      const std::string configured = c.outside ? dir : "database/m";
      project.Write(TwoTables(EntryConfig(c.type, configured, /*stable=*/true)));
      testing::WriteTree(dir, *c.sentinel);

      MustSucceed(project, {"generate"});
      ExpectKept(dir, *c.sentinel);
      const std::vector<std::string> generated = ProgramFiles(dir, *c.sentinel);
      ASSERT_FALSE(generated.empty());
      const testing::FileTree generated_files = FolderFiles(dir);
      if (legacy) project.Remove(".plivex/outputs.json");

      for (const std::vector<std::string>& args :
           {std::vector<std::string>{"generate", "--force"}, std::vector<std::string>{"reset", "-y"},
            std::vector<std::string>{"generate", "--force"}}) {
        SCOPED_TRACE(args[0]);
        MustSucceed(project, args);
        ExpectKept(dir, *c.sentinel);
        EXPECT_EQ(ProgramFiles(dir, *c.sentinel), generated);
        EXPECT_EQ(FolderFiles(dir), generated_files);
      }
    }
  }
}

// After Laravel's `schema:dump --prune` (the migrations folder goes) or a
// squash of the applied migrations (a file of the user's in their place),
// an added property is an alter: the entry is known, whatever its folder
// holds now. An entry added later is still written as on a first run.
TEST(RecordedOutputs, APrunedMigrationsFolderStillGetsAlters) {
  for (const bool squashed : {false, true}) {
    SCOPED_TRACE(squashed ? "squashed" : "pruned");
    Project project(BlogProject(kClockConfig));
    MustSucceed(project, {"generate"});
    project.Remove("database/migrations");
    if (squashed) project.Write({{"database/migrations/2025_01_01_000000_squashed.php", "<?php // squashed\n"}});
    EXPECT_EQ(MustSucceed(project, {"generate", "--check"}).out,
              "Check passed: all generated files are up to date.\n");

    project.Write({{"schemas/Note.yaml", kNote + "  title:\n    type: String\n    nullable: true\n"}});
    MustSucceed(project, {"generate"});
    std::vector<std::string> files = project.List("database/migrations");
    std::erase(files, "2025_01_01_000000_squashed.php");
    ASSERT_EQ(files.size(), 1u) << ::testing::PrintToString(files);
    EXPECT_TRUE(files[0].ends_with("_alter_notes_table.php")) << files[0];
    EXPECT_THAT(project.Read("database/migrations/" + files[0]), HasSubstr("'title'"));
    if (squashed) {
      EXPECT_EQ(project.Read("database/migrations/2025_01_01_000000_squashed.php"), "<?php // squashed\n");
    }
  }
}

// A journal shipped in a cloned repository names a folder outside the
// project that the configuration writes into: recovery removes none of
// the hand-written files there, and says what it settled (or refuses).
TEST(RecordedOutputs, APlantedJournalRemovesNothingOutsideTheProject) {
  struct Case {
    std::string name;
    std::string step;  // "{dir}" is the outside folder, "{sibling}" a free name beside it
    bool settles;
  };
  const Case cases[] = {
      {"created", R"({"op": "created", "path": "{dir}"})", false},
      {"filled with nothing before",
       R"({"op": "filled", "path": "{dir}", "before": [], "backups": "{sibling}"})", true},
      {"staged afresh", R"({"op": "staged", "path": "{dir}", "staging": "{sibling_new}", "fresh": true})", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testing::TempDir sibling;
    const std::string dir = sibling.Join("app/migrations");
    Project project(TwoTables(EntryConfig("laravel", dir, /*stable=*/true)));
    testing::WriteTree(dir, kLaravelFiles);
    std::string step = c.step;
    const auto put = [&](std::string_view name, const std::string& value) {
      for (std::size_t at; (at = step.find(name)) != std::string::npos;) step.replace(at, name.size(), value);
    };
    put("{sibling_new}", sibling.Join("app/.migrations.plivex-new-1"));
    put("{sibling}", sibling.Join("app/.migrations.plivex-old-1"));
    put("{dir}", dir);
    project.Write({{".plivex/generate-journal.json", R"({"lockAfter": "", "steps": [)" + step + "]}"}});
    const testing::FileTree before = testing::Checksums(sibling.path());

    RunResult run = project.Run({"generate"});
    ExpectKept(dir, kLaravelFiles);
    if (c.settles) {
      EXPECT_EQ(run.status, 0) << run.err;
      EXPECT_THAT(run.out, HasSubstr("Recovered an interrupted run (.plivex/generate-journal.json): what it had "
                                     "written is taken back.\n"));
    } else {
      EXPECT_EQ(run.status, 1) << run.out;
      EXPECT_THAT(run.err, HasSubstr("is not a file or directory the run writes; nothing was changed"));
      EXPECT_EQ(testing::Checksums(sibling.path()), before);
    }
  }
}

// An SQL entry whose folder lies outside the project writes all.sql there:
// a user's own all.sql stops the run, naming it, and nothing changes. One
// the program wrote is replaced as before.
TEST(RecordedOutputs, AnSqlEntryOutsideTheProjectKeepsTheUsersAllSql) {
  testing::TempDir sibling;
  const std::string dir = sibling.Join("db");
  Project project(TwoTables(EntryConfig("sql", dir, /*stable=*/false)));
  testing::WriteTree(dir, {{"all.sql", "-- mine\nCREATE TABLE mine (id INT);\n"}});
  const testing::FileTree before = testing::Checksums(sibling.path());

  RunResult run = project.Run({"generate"});
  EXPECT_EQ(run.status, 1) << run.out;
  EXPECT_THAT(run.err, HasSubstr(fmt::format(
                           "Error: generating SQL files for connection \"default\": \"{}/all.sql\" is a file outside "
                           "the project that plivex did not write; it is neither replaced nor removed",
                           dir)));
  EXPECT_EQ(testing::Checksums(sibling.path()), before);
  EXPECT_FALSE(project.Exists(".plivex/lock.json"));

  ASSERT_TRUE(Remove(dir + "/all.sql"));
  MustSucceed(project, {"generate"});
  project.Write({{"schemas/Tag.yaml", kTag}});
  MustSucceed(project, {"generate"});
  EXPECT_THAT(testing::ReadFile(dir + "/all.sql"), HasSubstr("tags"));
}

}  // namespace
}  // namespace plivex::e2e
