// Whether the program wrote a file is told by the file itself, its
// generated header; the record says which output wrote it, and compares
// paths as the file system means them. A renamed or merged generated
// create is replaced, not doubled; a respelt or moved folder, or an
// emptied record, is no first run; a record the program writes it reads
// back; a file without the header stays, whatever the record lists. Every
// file of the user's stays as it was (listing and checksums), and the
// history left migrates on SQLite.

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "base/fs.h"
#include "base/path.h"
#include "e2e/fixtures.h"
#include "e2e/project.h"
#include "testing/engines.h"

namespace plivex::e2e {
namespace {

using ::testing::HasSubstr;

// Files of the user's in a migrations folder, none carrying the header.
const testing::FileTree kUsersFiles = {
    {"README.md", "# How we migrate\n"},
    {".gitkeep", ""},
    {"helpers.php", "<?php // mine\n"},
    {"2030_01_01_000000_seed_settings.php",
     "<?php\n\nuse Illuminate\\Database\\Migrations\\Migration;\n\nreturn new class extends Migration\n{\n"
     "    public function up(): void {}\n    public function down(): void {}\n};\n"},
};

std::string LaravelConfig(std::string_view path) {
  return fmt::format("connections:\n  default:\n    driver: sqlite\n    migrations:\n      - type: laravel\n"
                     "        path: \"{}\"\n",
                     path);
}

testing::FileTree TwoTables(const std::string& config) {
  return {{"plivex.yaml", config}, {"schemas/User.yaml", kUser}, {"schemas/Note.yaml", kNote}};
}

RunResult MustSucceed(const Project& project, std::vector<std::string> args) {
  RunResult result = project.Run(std::move(args));
  EXPECT_EQ(result.status, 0) << result.out << result.err;
  return result;
}

// The program's files of a folder: those the sentinel does not name.
std::vector<std::string> ProgramFiles(const Project& project, std::string_view dir,
                                      const testing::FileTree& sentinel) {
  std::vector<std::string> names = project.List(dir);
  std::erase_if(names, [&](const std::string& name) { return sentinel.contains(name); });
  return names;
}

// How many files of the folder create `table`.
std::size_t Creates(const Project& project, std::string_view dir, std::string_view table) {
  const std::vector<std::string> names = project.List(dir);
  return static_cast<std::size_t>(std::ranges::count_if(
      names, [&](const std::string& name) { return name.ends_with(fmt::format("_create_{}_table.php", table)); }));
}

// The program's migrations of the folder, in name order, run by the
// project's Laravel runner on SQLite.
void ExpectMigrates(const Project& project, std::string_view dir, const testing::FileTree& sentinel) {
  if (std::optional<std::string> why = testing::EngineUnavailable("sqlite")) {
    GTEST_LOG_(INFO) << "skipped: " << *why;
    return;
  }
  std::vector<std::string> paths;
  for (const std::string& name : ProgramFiles(project, dir, sentinel)) {
    if (name.ends_with(".php")) paths.push_back(Join({project.path(), dir, name}));
  }
  EXPECT_EQ(testing::RunLaravelMigrations("sqlite", {paths}, /*redo=*/false), "");
}

// The program's files of `dir` as a clone with `core.autocrlf=true` (CRLF
// line ends) or an editor that saves a byte order mark leaves them.
void RewriteLineEnds(const Project& project, std::string_view dir, std::string_view how,
                     const testing::FileTree& sentinel = {}) {
  for (const std::string& name : ProgramFiles(project, dir, sentinel)) {
    const std::string path = Join({dir, name});
    std::string text = project.Read(path);
    if (how == "crlf") {
      std::string crlf;
      for (char c : text) {
        if (c == '\n') crlf += '\r';
        crlf += c;
      }
      text = std::move(crlf);
    } else if (how == "bom") {
      text = "\xEF\xBB\xBF" + text;
    }
    project.Write({{path, text}});
  }
}

// A generated create the record does not list (renamed by the user to
// reorder it; or from a merge that took the other branch's record) is the
// program's by its header: a forced run and a reset replace it instead of
// writing a second create beside it.
TEST(GeneratedMark, ARenamedOrMergedCreateIsReplacedNotDoubled) {
  struct Case {
    std::string name;
    bool rename;        // the users create moved to an earlier timestamp
    bool other_record;  // the record of a branch that lists none of these files
    std::string line_ends = "";  // "crlf", "bom": the generated files as a clone left them
  };
  const Case cases[] = {
      {"renamed to reorder it", true, false},
      {"merged, the other branch's record", false, true},
      {"renamed and merged", true, true},
      {"a clone with CRLF line ends", false, false, "crlf"},
      {"files saved with a byte order mark", false, false, "bom"},
      {"a CRLF clone, merged", false, true, "crlf"},
  };
  for (const Case& c : cases) {
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"generate", "--force"}, std::vector<std::string>{"reset", "-y"},
          std::vector<std::string>{"generate", "--reset"}}) {
      SCOPED_TRACE(c.name + ", " + fmt::format("{}", fmt::join(args, " ")));
      Project project(TwoTables(LaravelConfig("database/migrations")));
      testing::WriteTree(project.path() + "/database/migrations", kUsersFiles);
      MustSucceed(project, {"generate"});
      if (c.rename) {
        for (const std::string& name : project.List("database/migrations")) {
          if (!name.ends_with("_create_users_table.php")) continue;
          ASSERT_TRUE(Rename(project.path() + "/database/migrations/" + name,
                             project.path() + "/database/migrations/1999_01_01_000000_create_users_table.php"));
        }
      }
      RewriteLineEnds(project, "database/migrations", c.line_ends, kUsersFiles);
      if (c.other_record) {
        project.Write({{".plivex/outputs.json",
                        R"({"outputs": [{"kind": "laravel", "connection": "default", "path": "database/migrations",)"
                        R"( "files": ["2024_02_02_000000_create_posts_table.php"]}]})"}});
      }
      const testing::FileTree before = testing::Checksums(project.path() + "/database/migrations");

      MustSucceed(project, args);
      EXPECT_EQ(Creates(project, "database/migrations", "users"), 1u);
      EXPECT_EQ(Creates(project, "database/migrations", "notes"), 1u);
      const testing::FileTree after = testing::Checksums(project.path() + "/database/migrations");
      for (const auto& [name, sum] : kUsersFiles) {
        EXPECT_EQ(after.at(name), before.at(name)) << name;
      }
      ExpectMigrates(project, "database/migrations", kUsersFiles);
    }
  }
}

// The record compares paths as the file system means them, and an entry it
// does not know whose folder holds the program's files continues them: a
// respelt path, a folder moved with its configuration and an emptied
// record write no create again, plain, forced or reset.
TEST(GeneratedMark, ARespeltOrMovedFolderIsNoFirstRun) {
  struct Case {
    std::string name;
    std::string type;
    std::string before;  // the entry's path on the first run
    std::string after;   // and on the next ones
    bool move = false;   // the folder moved from `before` to `after`
    bool empty_record = false;
  };
  const Case cases[] = {
      {"./ before the path", "laravel", "database/migrations", "./database/migrations"},
      {"a final slash", "laravel", "database/migrations", "database/migrations/"},
      {"a double slash", "laravel", "database/migrations", "database//migrations"},
      {"an SQL folder respelt", "sql", "db/sql", "./db/sql/"},
      {"the folder moved", "laravel", "database/migrations", "db/migrations", true},
      {"an SQL folder moved", "sql", "db/sql", "sql", true},
      {"an emptied record", "laravel", "database/migrations", "database/migrations", false, true},
  };
  const auto config = [](std::string_view type, std::string_view path) {
    return fmt::format("connections:\n  default:\n    driver: sqlite\n    migrations:\n      - type: {}\n"
                       "        path: \"{}\"\n",
                       type, path);
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Project project(TwoTables(config(c.type, c.before)));
    testing::WriteTree(project.path() + "/" + c.before, kUsersFiles);
    MustSucceed(project, {"generate"});
    const std::string dir = Clean(c.after);
    if (c.move) {
      ASSERT_TRUE(MkdirAll(Dir(project.path() + "/" + dir)));
      ASSERT_TRUE(Rename(project.path() + "/" + c.before, project.path() + "/" + dir));
    }
    if (c.empty_record) project.Write({{".plivex/outputs.json", "{}"}});
    project.Write({{"plivex.yaml", config(c.type, c.after)}});
    const std::vector<std::string> generated = ProgramFiles(project, dir, kUsersFiles);
    const testing::FileTree users_files = [&] {
      testing::FileTree sums = testing::Checksums(project.path() + "/" + dir);
      std::erase_if(sums, [](const auto& file) { return !kUsersFiles.contains(file.first); });
      return sums;
    }();

    MustSucceed(project, {"generate"});
    EXPECT_EQ(ProgramFiles(project, dir, kUsersFiles), generated);
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"generate", "--force"}, std::vector<std::string>{"reset", "-y"}}) {
      SCOPED_TRACE(args[0]);
      MustSucceed(project, args);
      EXPECT_EQ(ProgramFiles(project, dir, kUsersFiles).size(), generated.size());
      testing::FileTree sums = testing::Checksums(project.path() + "/" + dir);
      std::erase_if(sums, [](const auto& file) { return !kUsersFiles.contains(file.first); });
      EXPECT_EQ(sums, users_files);
    }
    if (c.type == "laravel") {
      EXPECT_EQ(Creates(project, dir, "users"), 1u);
      ExpectMigrates(project, dir, kUsersFiles);
    }
  }
}

// Two spellings of one Go root are one target: the numbered migrations
// written under the first are renumbered, not left beside the new series.
TEST(GeneratedMark, ARespeltGoRootLeavesOneFilePerNumber) {
  const auto config = [](std::string_view root) {
    return LaravelConfig("database/migrations") +
           fmt::format("codegen:\n  go:\n    - name: api\n      enable: true\n      rootPath: \"{}\"\n"
                       "      database: sqlite\n      domain:\n        outputPath: internal/domain\n"
                       "      migrations:\n        outputPath: db\n",
                       root);
  };
  Project project(TwoTables(config("gen")));
  project.Write({{"gen/db/zz_seed.sql", "INSERT INTO notes VALUES (1);\n"}});
  MustSucceed(project, {"generate"});
  project.Write({{"plivex.yaml", config("./gen/")}, {"schemas/Article.yaml", kTag}});
  MustSucceed(project, {"generate"});
  std::vector<std::string> numbers;
  for (const std::string& name : project.List("gen/db")) {
    if (name != "zz_seed.sql") numbers.push_back(name.substr(0, name.find('_')));
  }
  std::vector<std::string> distinct = numbers;
  distinct.erase(std::unique(distinct.begin(), distinct.end()), distinct.end());
  EXPECT_EQ(numbers, distinct) << ::testing::PrintToString(project.List("gen/db"));
  EXPECT_EQ(numbers.size(), 3u);
  EXPECT_EQ(project.Read("gen/db/zz_seed.sql"), "INSERT INTO notes VALUES (1);\n");
}

// A Go target without rootPath writes into the project's folder, and the
// record keeps that so that the next run, a forced one and a reset read it.
// A migration entry without a path is refused before anything is written.
TEST(GeneratedMark, ARecordTheProgramWritesItReadsBack) {
  Project project(TwoTables(LaravelConfig("database/migrations") +
                            "codegen:\n  go:\n    - name: api\n      enable: true\n      database: sqlite\n"
                            "      domain:\n        outputPath: internal/domain\n"
                            "      migrations:\n        outputPath: db/go\n"));
  project.Write({{"internal/keep.go", "package internal // mine\n"}});
  MustSucceed(project, {"generate"});
  EXPECT_THAT(project.Read(".plivex/outputs.json"), HasSubstr("\"kind\": \"go\",\n      \"path\": \".\""));
  project.Write({{"schemas/Tag.yaml", kTag}});
  MustSucceed(project, {"generate"});
  MustSucceed(project, {"generate", "--force"});
  MustSucceed(project, {"reset", "-y"});
  EXPECT_TRUE(project.Exists("internal/domain/tag.go"));
  EXPECT_EQ(project.Read("internal/keep.go"), "package internal // mine\n");

  for (const std::string type : {"laravel", "sql"}) {
    SCOPED_TRACE(type);
    Project without(TwoTables(fmt::format(
        "connections:\n  default:\n    driver: sqlite\n    migrations:\n      - type: {}\n", type)));
    without.Write({{"README.md", "# mine\n"}});
    const testing::FileTree before = testing::Checksums(without.path());
    for (const std::string command : {"validate", "generate"}) {
      RunResult run = without.Run({command});
      EXPECT_EQ(run.status, 1) << run.out;
      EXPECT_THAT(run.err, HasSubstr(fmt::format("Error: loading config: connection \"default\": the {} migrations "
                                                 "entry has no path: name its folder in `path`",
                                                 type)));
      EXPECT_EQ(testing::Checksums(without.path()), before);
    }
  }
}

// A record that cannot be read says how to go on: without it the files'
// headers decide, and a reset works.
TEST(GeneratedMark, ABrokenRecordSaysHowToGoOn) {
  Project project(TwoTables(LaravelConfig("database/migrations")));
  MustSucceed(project, {"generate"});
  project.Write({{".plivex/outputs.json", R"({"outputs": [{"kind": "go", "path": ""}]})"}});
  RunResult broken = project.Run({"generate", "--force"});
  EXPECT_EQ(broken.status, 1);
  EXPECT_THAT(broken.err, HasSubstr("removing .plivex/outputs.json lets plivex judge its files by their generated "
                                    "header, and `plivex reset -y` works without it"));
  project.Remove(".plivex/outputs.json");
  const std::vector<std::string> generated = project.List("database/migrations");
  MustSucceed(project, {"reset", "-y"});
  EXPECT_EQ(project.List("database/migrations").size(), generated.size());
  EXPECT_EQ(Creates(project, "database/migrations", "users"), 1u);
}

// A record planted in a repository, or edited by hand, may claim any file
// of a folder: only files carrying the header are removed or replaced.
TEST(GeneratedMark, APlantedRecordRemovesNoFileWithoutTheHeader) {
  struct Case {
    std::string type;
    std::string dir;
    testing::FileTree sentinel;
  };
  const Case cases[] = {
      {"laravel", "database/migrations", kUsersFiles},
      {"sql", "db/sql", {{"001_init.sql", "CREATE TABLE audit_trail (id INT);\n"}, {"README.md", "# sql\n"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.type);
    Project project(TwoTables(fmt::format(
        "connections:\n  default:\n    driver: sqlite\n    migrations:\n      - type: {}\n        path: {}\n"
        "        stableTimestamps: true\n",
        c.type, c.dir)));
    testing::WriteTree(project.path() + "/" + c.dir, c.sentinel);
    MustSucceed(project, {"generate"});
    std::string files;
    for (const auto& [name, content] : c.sentinel) files += fmt::format(", \"{}\"", name);
    project.Write({{".plivex/outputs.json",
                    fmt::format(R"({{"outputs": [{{"kind": "{}", "connection": "default", "path": "{}",)"
                                R"( "files": ["x.txt"{}]}}]}})",
                                c.type, c.dir, files)}});
    const testing::FileTree before = testing::Checksums(project.path() + "/" + c.dir);
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"generate", "--force"}, std::vector<std::string>{"reset", "-y"}}) {
      SCOPED_TRACE(args[0]);
      MustSucceed(project, args);
      const testing::FileTree after = testing::Checksums(project.path() + "/" + c.dir);
      for (const auto& [name, content] : c.sentinel) {
        ASSERT_TRUE(after.contains(name)) << name;
        EXPECT_EQ(after.at(name), before.at(name)) << name;
      }
    }
  }
}

// A file of the user's at a single-file output's path inside the project,
// or at all.sql in the SQL folder, is not replaced: the run stops naming it,
// as it does outside the project, and nothing changes.
TEST(GeneratedMark, TheUsersOwnFileAtAnOutputPathStopsTheRun) {
  struct Case {
    std::string name;
    std::string config;
    std::string file;
    std::string error;
  };
  const Case cases[] = {
      {"a hand-written Prisma schema",
       LaravelConfig("database/migrations") + "codegen:\n  prisma:\n    - name: db\n      enable: true\n",
       "prisma/schema.prisma",
       "Error: the schema file of Prisma target \"db\" \"prisma/schema.prisma\" is a file that plivex did not "
       "write; it is neither replaced nor removed: move it away or name another path"},
      {"a hand-written all.sql",
       "connections:\n  default:\n    driver: sqlite\n    migrations:\n      - type: sql\n        path: db/sql\n",
       "db/sql/all.sql",
       "\"db/sql/all.sql\" is a file plivex did not write (it carries no generated header); it is not replaced: "
       "move it away or rename it"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Project project(TwoTables(c.config));
    project.Write({{c.file, "// mine\n"}});
    const testing::FileTree before = testing::Checksums(project.path() + "/" + Dir(c.file));
    RunResult run = project.Run({"generate"});
    EXPECT_EQ(run.status, 1) << run.out;
    EXPECT_THAT(run.err, HasSubstr(c.error));
    EXPECT_EQ(testing::Checksums(project.path() + "/" + Dir(c.file)), before);
    EXPECT_FALSE(project.Exists(".plivex/lock.json"));
  }
}

// `--cleanup-legacy` removes the generated files of a legacy directory; a
// class the user wrote there stays, with the directory, and the run says so.
TEST(GeneratedMark, LegacyCleanUpKeepsTheUsersClasses) {
  const std::string generated =
      "<?php\n\n/**\n * This file is AUTO-GENERATED by Plivex.\n */\n\nnamespace App\\Models\\Base;\n\n"
      "abstract class UserBaseModel {}\n";
  const std::string mine = "<?php\n\nnamespace App\\Models\\Base;\n\nclass Helpers {}\n";
  Project project(TwoTables(LaravelConfig("database/migrations")));
  project.Write({{"app/Models/Base/UserBaseModel.php", generated},
                 {"app/Models/Base/Helpers.php", mine},
                 {"app/Http/Requests/PlivexBase/Old/PostRequestBase.php", generated}});
  RunResult run = MustSucceed(project, {"generate", "--migrations-only", "--cleanup-legacy"});
  EXPECT_THAT(run.out, HasSubstr("Kept legacy directory app/Models/Base: 1 file(s) without the generated header stay "
                                 "(Helpers.php); removed 1 generated file(s)\n"));
  EXPECT_THAT(run.out, HasSubstr("Removing legacy directory: app/Http/Requests/PlivexBase\n"));
  EXPECT_EQ(project.List("app/Models/Base"), std::vector<std::string>{"Helpers.php"});
  EXPECT_EQ(project.Read("app/Models/Base/Helpers.php"), mine);
  EXPECT_FALSE(project.Exists("app/Http/Requests/PlivexBase"));
}

// A project whose lock predates the record, upgraded by a run of one
// connection: the other connection's entries are recorded too, and the
// next run writes no create there again.
TEST(GeneratedMark, AnUpgradeByOneConnectionRecordsTheOthers) {
  Project project({{"plivex.yaml",
                    "connections:\n  default:\n    driver: sqlite\n    migrations:\n      - type: laravel\n"
                    "        path: database/a\n  other:\n    driver: sqlite\n    migrations:\n"
                    "      - type: laravel\n        path: database/b\n"},
                   {"schemas/User.yaml", kUser},
                   {"schemas/Note.yaml", "connection: other\n" + kNote}});
  MustSucceed(project, {"generate"});
  project.Remove(".plivex/outputs.json");
  const std::vector<std::string> b_before = project.List("database/b");
  project.Write({{"schemas/Tag.yaml", kTag}});
  MustSucceed(project, {"generate", "--connection", "default"});
  EXPECT_THAT(project.Read(".plivex/outputs.json"), HasSubstr("\"path\": \"database/b\""));
  MustSucceed(project, {"generate"});
  EXPECT_EQ(project.List("database/b"), b_before);
  project.Write({{"schemas/Note.yaml", "connection: other\n" + kNote + "  title:\n    type: String\n"
                                       "    nullable: true\n"}});
  MustSucceed(project, {"generate"});
  EXPECT_EQ(Creates(project, "database/b", "notes"), 1u);
  EXPECT_EQ(project.List("database/b").size(), b_before.size() + 1);
}

// A clone with CRLF line ends (or files saved with a byte order mark)
// keeps the program's files its own: a plain run replaces all.sql and the
// Prisma schema the record lists, and a forced run replaces the SQL files,
// instead of taking them for the user's.
TEST(GeneratedMark, ACrlfCloneKeepsTheProgramsFiles) {
  const std::string config = "connections:\n  default:\n    driver: sqlite\n    migrations:\n"
                             "      - type: laravel\n        path: database/migrations\n"
                             "      - type: sql\n        path: db/sql\n"
                             "codegen:\n  prisma:\n    - name: db\n      enable: true\n";
  for (const std::string how : {"crlf", "bom"}) {
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"generate"}, std::vector<std::string>{"generate", "--force"}}) {
      SCOPED_TRACE(how + ", " + fmt::format("{}", fmt::join(args, " ")));
      Project project(TwoTables(config));
      testing::WriteTree(project.path() + "/database/migrations", kUsersFiles);
      MustSucceed(project, {"generate"});
      RewriteLineEnds(project, "db/sql", how);
      RewriteLineEnds(project, "database/migrations", how, kUsersFiles);
      RewriteLineEnds(project, "prisma", how);
      const std::size_t sql_files = project.List("db/sql").size();
      project.Write({{"schemas/Tag.yaml", kTag}});
      const testing::FileTree before = testing::Checksums(project.path() + "/database/migrations");

      MustSucceed(project, args);
      EXPECT_THAT(project.Read("db/sql/all.sql"), HasSubstr("tags"));
      EXPECT_THAT(project.Read("prisma/schema.prisma"), HasSubstr("model Tag"));
      EXPECT_EQ(project.List("db/sql").size(), sql_files + 1);
      EXPECT_EQ(Creates(project, "database/migrations", "users"), 1u);
      const testing::FileTree after = testing::Checksums(project.path() + "/database/migrations");
      for (const auto& [name, sum] : kUsersFiles) EXPECT_EQ(after.at(name), before.at(name)) << name;
    }
  }
}

// A folder named with a trailing slash (the guide's own spelling) or "/."
// is the folder: a forced run and a reset replace it as they do by its
// plain name.
TEST(GeneratedMark, AFolderSpeltWithATrailingSlashIsReplaced) {
  const testing::FileTree sentinel = {{"database/seeders/DatabaseSeeder.php", "<?php // seeds\n"},
                                      {"database/README.md", "# db\n"}};
  for (const std::string path : {"database/migrations/", "database/migrations/."}) {
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"generate", "--force"}, std::vector<std::string>{"reset", "-y"}}) {
      SCOPED_TRACE(path + ", " + fmt::format("{}", fmt::join(args, " ")));
      Project project(TwoTables(LaravelConfig(path)));
      project.Write(sentinel);
      MustSucceed(project, {"generate"});
      const testing::FileTree before = testing::Checksums(project.path() + "/database");

      MustSucceed(project, args);
      EXPECT_EQ(Creates(project, "database/migrations", "users"), 1u);
      EXPECT_EQ(Creates(project, "database/migrations", "notes"), 1u);
      const testing::FileTree after = testing::Checksums(project.path() + "/database");
      for (const auto& [file, content] : sentinel) {
        const std::string name = file.substr(std::string_view("database/").size());
        EXPECT_EQ(after.at(name), before.at(name)) << name;
      }
    }
  }
}

// A migration the user started by copying a generated one, its header
// kept, is the program's by the header alone: a forced run and a reset
// remove it, naming it, so the user sees what went. A file the record
// lists goes without a word.
TEST(GeneratedMark, AFileOnlyTheHeaderMadeTheProgramsIsNamedWhenRemoved) {
  const std::string copy = "2031_01_01_000000_backfill_users.php";
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"generate", "--force"}, std::vector<std::string>{"reset", "-y"},
        std::vector<std::string>{"generate", "--reset"}}) {
    SCOPED_TRACE(fmt::format("{}", fmt::join(args, " ")));
    Project project(TwoTables(LaravelConfig("database/migrations")));
    testing::WriteTree(project.path() + "/database/migrations", kUsersFiles);
    MustSucceed(project, {"generate"});
    RunResult plain = MustSucceed(project, args);
    EXPECT_THAT(plain.out + plain.err, ::testing::Not(HasSubstr("Removing database/migrations/")));
    for (const std::string& name : project.List("database/migrations")) {
      if (!name.ends_with("_create_users_table.php")) continue;
      project.Write({{"database/migrations/" + copy, project.Read("database/migrations/" + name)}});
    }
    const testing::FileTree before = testing::Checksums(project.path() + "/database/migrations");

    RunResult run = MustSucceed(project, args);
    EXPECT_THAT(run.out + run.err, HasSubstr("Removing database/migrations/" + copy +
                                             ": it carries the generated header, though the record of plivex's "
                                             "files does not list it"));
    EXPECT_FALSE(project.Exists("database/migrations/" + copy));
    const testing::FileTree after = testing::Checksums(project.path() + "/database/migrations");
    for (const auto& [name, sum] : kUsersFiles) EXPECT_EQ(after.at(name), before.at(name)) << name;
  }
}

// A file the record lists whose header the user removed is theirs (the
// documented way to keep a generated file): inside the project, a Prisma
// schema and a Go target's file stop the next run, and stay byte for byte.
TEST(GeneratedMark, AFileWhoseHeaderTheUserRemovedIsNotReplaced) {
  struct Case {
    std::string name;
    std::string codegen;
    std::string file;
    std::string error;
  };
  const Case cases[] = {
      {"a Prisma schema", "  prisma:\n    - name: db\n      enable: true\n", "prisma/schema.prisma",
       "Error: the schema file of Prisma target \"db\" \"prisma/schema.prisma\" is a file that plivex did not "
       "write"},
      {"a Go struct",
       "  go:\n    - name: api\n      enable: true\n      rootPath: api\n      modulePath: shop/app\n"
       "      database: sqlite\n      domain:\n        outputPath: internal/domain\n",
       "api/internal/domain/user.go",
       "\"api/internal/domain/user.go\" is a file that plivex did not write; it is not replaced"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Project project(TwoTables(LaravelConfig("database/migrations") + "codegen:\n" + c.codegen));
    project.Write({{"api/go.mod", "module shop/app\n\ngo 1.19\n"}});
    MustSucceed(project, {"generate"});
    ASSERT_TRUE(project.Exists(c.file)) << fmt::format("{}", fmt::join(project.List(Dir(c.file)), " "));
    std::string text = project.Read(c.file);
    text.erase(0, text.find('\n') + 1);  // the header line
    project.Write({{c.file, text + "// mine now\n"}});
    const testing::FileTree before = testing::Checksums(project.path() + "/" + Dir(c.file));
    project.Write({{"schemas/User.yaml", kUser + "  nickname:\n    type: String\n    nullable: true\n"}});

    RunResult run = project.Run({"generate"});
    EXPECT_EQ(run.status, 1) << run.out;
    EXPECT_THAT(run.err, HasSubstr(c.error));
    EXPECT_EQ(testing::Checksums(project.path() + "/" + Dir(c.file)), before);
  }
}

}  // namespace
}  // namespace plivex::e2e
