// Runs cut short: killed at any moment, stopped by the file-size limit, or
// missing the numbered copy of their lock. The next run must end exactly as
// an uninterrupted run would, and no partial or duplicate migration is ever
// seen under a migration's name.

#include <filesystem>
#include <map>
#include <optional>
#include <regex>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "e2e/fixtures.h"
#include "e2e/project.h"
#include "testing/engines.h"

namespace plivex::e2e {
namespace {

namespace fs = std::filesystem;

// The kill tests cut a run of this many schemas, long enough to be caught
// in each phase.
constexpr int kSchemas = 200;

// Every output besides the Laravel migrations: an SQL entry (whose all.sql
// each run replaces), a Prisma schema and a Go target with numbered SQLite
// migrations; schemas.json is always written.
const std::string kAllOutputsConfig = kStableConfig + R"(      - type: sql
        path: database/sql
codegen:
  prisma:
    - name: db
      enable: true
      schemaPath: prisma/schema.prisma
  go:
    - name: api
      enable: true
      rootPath: api
      modulePath: shop/app
      database: sqlite
      domain:
        outputPath: internal/domain
      migrations:
        outputPath: migrations
)";

// A chain of `count` schemas, each pointing at the one before; `changed`
// gives each a new property and adds ten schemas, so the run writes alters
// and creates.
testing::FileTree ChainSchemas(int count, bool changed, const std::string& config = kStableConfig) {
  testing::FileTree files = {{"plivex.yaml", config}};
  const int total = changed ? count + 10 : count;
  for (int i = 0; i < total; ++i) {
    std::string text = fmt::format("properties:\n  title:\n    type: String\n    length: {}\n", 50 + i % 7);
    if (i > 0) text += fmt::format("  parent:\n    type: Association\n    relation: ManyToOne\n    target: S{:03}\n", i - 1);
    if (changed && i < count) text += "  note:\n    type: Text\n    nullable: true\n";
    files[fmt::format("schemas/S{:03}.yaml", i)] = text;
  }
  return files;
}

// The project's files without what differs between two equal runs: the
// generate lock and the time each lock version was written (and so the
// digest by which a first run's record names its lock).
testing::FileTree Comparable(const Project& project) {
  static const std::regex kTimestamp(R"("timestamp": "[^"]*")");
  static const std::regex kLockDigest(R"("lockDigest": "[^"]*")");
  testing::FileTree files = project.Files();
  files.erase(".plivex/.generate.lock");
  for (auto& [path, content] : files) {
    if (path.starts_with(".plivex/") && path.ends_with(".json")) {
      content = std::regex_replace(std::regex_replace(content, kTimestamp, R"("timestamp": "")"), kLockDigest,
                                   R"("lockDigest": "")");
    }
  }
  return RunRecordsNumbered(std::move(files));
}

// The chain after its first run, with the schemas changed: the state every
// run under test starts from. Made once; each round copies it.
struct Start {
  testing::FileTree files;
  testing::FileTree after;  // what the run under test leaves when nothing cuts it short
};

Start StartAndUninterrupted(int count, const std::vector<std::string>& args,
                            const std::string& config = kStableConfig) {
  Project project(ChainSchemas(count, false, config));
  EXPECT_EQ(project.Run({"generate"}).status, 0);
  project.Write(ChainSchemas(count, true, config));
  Start start{.files = project.Files(), .after = {}};
  RunResult run = project.Run(args);
  EXPECT_EQ(run.status, 0) << run.err;
  start.after = Comparable(project);
  return start;
}

std::size_t CountEntries(const std::string& dir) {
  std::error_code ec;
  std::size_t count = 0;
  for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) ++count;
  return count;
}

// The entries of the directory a forced run builds its new set in, beside
// the migrations directory; 0 while there is none.
std::size_t StagedEntries(const std::string& project_dir) {
  std::error_code ec;
  for (fs::directory_iterator it(project_dir + "/database", ec), end; !ec && it != end; it.increment(ec)) {
    if (it->path().filename().string().starts_with(".migrations.plivex-new-")) return CountEntries(it->path());
  }
  return 0;
}

bool SetAside(const std::string& project_dir) {
  std::error_code ec;
  for (fs::directory_iterator it(project_dir + "/database", ec), end; !ec && it != end; it.increment(ec)) {
    if (it->path().filename().string().starts_with(".migrations.plivex-old-")) return true;
  }
  return false;
}

// The number of old files a run has set aside so far in the backups of
// `dir` (a directory it adds to and replaces files in).
std::size_t KeptOld(const std::string& dir) {
  const fs::path path(dir);
  std::error_code ec;
  const std::string prefix = "." + path.filename().string() + ".plivex-old-";
  for (fs::directory_iterator it(path.parent_path(), ec), end; !ec && it != end; it.increment(ec)) {
    if (it->path().filename().string().starts_with(prefix)) return CountEntries(it->path());
  }
  return 0;
}

// A moment of the run, told by what it has left on disk so far.

Phase VersionCopyWritten() {
  return {"version copy written", [](const std::string& dir) { return fs::exists(dir + "/.plivex/versions/v2.json"); }};
}

// The new lock is bigger than the old one: more schemas, more properties.
Phase LockWritten(const Start& start) {
  const std::uintmax_t old_size = start.files.at(".plivex/lock.json").size();
  return {"lock written", [old_size](const std::string& dir) {
            std::error_code ec;
            const std::uintmax_t size = fs::file_size(dir + "/.plivex/lock.json", ec);
            return !ec && size != old_size;
          }};
}

// After a cut-short run: every file that carries a migration's name is one
// of the files before the run or one of the complete files after it. A
// killed writer's temporary may stay until the next run: a hidden name
// that Laravel, which runs `*_*.php`, never takes for a migration.
void ExpectNoPartialMigration(const Project& project, const testing::FileTree& before,
                              const testing::FileTree& after) {
  for (const auto& [path, content] : project.Files()) {
    if (!path.starts_with("database/migrations/")) continue;
    const std::string name = path.substr(path.rfind('/') + 1);
    if (name.starts_with(".")) {
      EXPECT_FALSE(name.ends_with(".php")) << "temporary under a migration's name: " << path;
      continue;
    }
    const bool known = (before.contains(path) && before.at(path) == content) ||
                       (after.contains(path) && after.at(path) == content);
    EXPECT_TRUE(known) << "partial or foreign migration: " << path;
  }
}

// Kills the run at each phase in turn, each time on a fresh copy of the
// start; the next run (the same command) must then leave exactly the
// uninterrupted result.
void KillAtEachPhase(const std::vector<std::string>& args, const Start& start, const std::vector<Phase>& phases) {
  testing::FileTree either = start.files;
  for (const auto& [path, content] : start.after) either[path] = content;
  for (const Phase& phase : phases) {
    SCOPED_TRACE("killed at: " + phase.name);
    Project project(start.files);
    ASSERT_TRUE(RunKilledAt(project, args, phase)) << "the run ended without reaching the phase";
    ExpectNoPartialMigration(project, start.files, either);

    RunResult next = project.Run(args);
    EXPECT_EQ(next.status, 0) << next.err;
    EXPECT_EQ(Difference(Comparable(project), start.after), "");
  }
}

TEST(Crash, AKilledRunIsUndoneAndTheNextRunEndsAsAnUninterruptedOne) {
  const std::vector<std::string> args = {"generate"};
  const Start start = StartAndUninterrupted(kSchemas, args);
  const auto written = [](std::size_t count) {
    return [count](const std::string& dir) { return CountEntries(dir + "/database/migrations") > kSchemas + count; };
  };
  KillAtEachPhase(args, start,
                  {{"half of the migrations written", written(kSchemas / 2)},
                   VersionCopyWritten(),
                   LockWritten(start)});
}

TEST(Crash, AKilledForcedRunLeavesTheOldSetOrTheNewOneWhole) {
  const std::vector<std::string> args = {"generate", "--force"};
  const Start start = StartAndUninterrupted(kSchemas, args);
  const auto staged = [](std::size_t count) {
    return [count](const std::string& dir) { return StagedEntries(dir) > count; };
  };
  KillAtEachPhase(args, start,
                  {{"half of the new set written", staged(kSchemas / 2)},
                   {"old set set aside", SetAside},
                   VersionCopyWritten(),
                   LockWritten(start)});
}

// The same with every kind of output: SQL files and all.sql, schemas.json,
// the Prisma schema and the Go files are each as before the killed run or
// as after an uninterrupted one.
TEST(Crash, AKilledRunWithEveryOutputEndsAsAnUninterruptedOne) {
  const std::vector<std::string> args = {"generate"};
  const Start start = StartAndUninterrupted(kSchemas, args, kAllOutputsConfig);
  const auto go_files_replaced = [](const std::string& dir) {
    return KeptOld(dir + "/api/internal/domain") > kSchemas / 2;
  };
  KillAtEachPhase(args, start,
                  {{"half of the Go files replaced", go_files_replaced}, VersionCopyWritten(), LockWritten(start)});
}

// Whether `dir` holds a file a run set aside beside its new content (a
// file replaced under a step of its own).
bool HoldsASetAsideFile(const std::string& dir) {
  std::error_code ec;
  for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    if (name.starts_with(".") && name.find(".plivex-old-") != std::string::npos && it->is_regular_file()) return true;
  }
  return false;
}

// A one-schema edit writes a handful of files into folders that hold
// hundreds: each file goes under a step of its own rather than a step that
// lists the folder. Killed once some are written, the next run ends as an
// uninterrupted one.
TEST(Crash, AKilledOneSchemaEditIsUndoneFileByFile) {
  const std::vector<std::string> args = {"generate"};
  Project project(ChainSchemas(kSchemas, false, kAllOutputsConfig));
  ASSERT_EQ(project.Run(args).status, 0);
  const std::size_t migrations = project.List("database/migrations").size();
  project.Write({{"schemas/S100.yaml", project.Read("schemas/S100.yaml") + "  note:\n    type: Text\n"}});
  Start start{.files = project.Files(), .after = {}};
  RunResult run = project.Run(args);
  ASSERT_EQ(run.status, 0) << run.err;
  start.after = Comparable(project);
  KillAtEachPhase(args, start,
                  {{"the alter migration written",
                    [migrations](const std::string& dir) {
                      return CountEntries(dir + "/database/migrations") > migrations;
                    }},
                   {"the edited Go struct replaced",
                    [](const std::string& dir) { return HoldsASetAsideFile(dir + "/api/internal/domain"); }},
                   VersionCopyWritten(), LockWritten(start)});
}

// Two workspace projects, each a chain over a schema set of its own and
// its own migrations directory (the chains share their schema names).
testing::FileTree WorkspaceChains(bool changed) {
  testing::FileTree files = {{"plivex.yaml", R"(workspace:
  schemas:
    a:
      path: sets/a
    b:
      path: sets/b
  projects:
    a:
      schemas: a
      connections:
        default:
          driver: mysql
          migrations:
            - type: laravel
              path: database/a
              stableTimestamps: true
    b:
      schemas: b
      connections:
        default:
          driver: mysql
          migrations:
            - type: laravel
              path: database/b
              stableTimestamps: true
)"}};
  for (const std::string set : {"a", "b"}) {
    for (const auto& [path, text] : ChainSchemas(kSchemas / 2, changed)) {
      if (path.starts_with("schemas/")) files["sets/" + set + path.substr(std::string_view("schemas").size())] = text;
    }
  }
  return files;
}

// A workspace run is one transaction over every project: killed while its
// second project writes, the first project's files go back too.
TEST(Crash, AKilledWorkspaceRunIsUndoneForEveryProject) {
  const std::vector<std::string> args = {"generate"};
  Project project(WorkspaceChains(false));
  ASSERT_EQ(project.Run(args).status, 0);
  project.Write(WorkspaceChains(true));
  Start start{.files = project.Files(), .after = {}};
  RunResult run = project.Run(args);
  ASSERT_EQ(run.status, 0) << run.err;
  start.after = Comparable(project);
  const auto second_half_written = [](const std::string& dir) {
    return CountEntries(dir + "/database/b") > kSchemas / 2 + kSchemas / 4;
  };
  KillAtEachPhase(args, start,
                  {{"half of the second project's migrations written", second_half_written}, VersionCopyWritten(),
                   LockWritten(start)});
}

// The user's own files in the migrations folders the runs share with them:
// a default Laravel migration and a README, and a hand-written SQL seed.
const testing::FileTree kUsersFiles = {
    {"database/migrations/0001_01_01_000000_create_audit_logs_table.php",
     "<?php\n\nuse Illuminate\\Database\\Migrations\\Migration;\nuse Illuminate\\Database\\Schema\\Blueprint;\n"
     "use Illuminate\\Support\\Facades\\Schema;\n\nreturn new class extends Migration\n{\n"
     "    public function up(): void\n    {\n        Schema::create('audit_logs', function (Blueprint $table) {\n"
     "            $table->id();\n        });\n    }\n\n    public function down(): void\n    {\n"
     "        Schema::dropIfExists('audit_logs');\n    }\n};\n"},
    {"database/migrations/README.md", "Our migrations and the generated ones.\n"},
    {"database/sql/seed.sql", "INSERT INTO audit_logs VALUES (1);\n"},
};

// A migration the user writes into the folder after the run was killed,
// before the next run: it is theirs, header or not.
const testing::FileTree kWrittenAfterTheCrash = {
    {"database/migrations/2030_01_01_000000_create_reports_table.php",
     "<?php\n\nuse Illuminate\\Database\\Migrations\\Migration;\nuse Illuminate\\Database\\Schema\\Blueprint;\n"
     "use Illuminate\\Support\\Facades\\Schema;\n\nreturn new class extends Migration\n{\n"
     "    public function up(): void\n    {\n        Schema::create('reports', function (Blueprint $table) {\n"
     "            $table->id();\n        });\n    }\n\n    public function down(): void\n    {\n"
     "        Schema::dropIfExists('reports');\n    }\n};\n"},
};

// The hidden names a run sets files aside under, in a directory.
std::size_t SetAsideIn(const std::string& dir) {
  std::error_code ec;
  std::size_t count = 0;
  for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    if (name.starts_with(".") && name.find(".plivex-old-") != std::string::npos) ++count;
  }
  return count;
}

// How many files of the directory create each table, by the table's name
// in the file name ("..._create_<table>_table.php") or, for SQL, in its
// statements (all.sql, which holds them all again, left out).
std::map<std::string, int> CreatesPerTable(const Project& project, const std::string& dir, bool sql) {
  static const std::regex kLaravel(R"(_create_(\w+)_table\.php$)");
  static const std::regex kSql(R"(CREATE TABLE (?:IF NOT EXISTS )?`?"?(\w+))");
  std::map<std::string, int> creates;
  for (const std::string& name : project.List(dir)) {
    std::smatch match;
    if (!sql) {
      if (std::regex_search(name, match, kLaravel)) ++creates[match[1].str()];
      continue;
    }
    if (name == "all.sql" || !name.ends_with(".sql")) continue;
    const std::string text = project.Read(dir + "/" + name);
    for (std::sregex_iterator it(text.begin(), text.end(), kSql), end; it != end; ++it) ++creates[(*it)[1].str()];
  }
  return creates;
}

// Killed at any point of a run in folders it shares with the user's files
// (a first run, a forced one, a reset), with a migration the user writes
// afterwards: the next run settles the journal, keeps every file of the
// user's as it was and ends with one create per table, a history that
// migrates.
TEST(Crash, AKilledRunInAFolderSharedWithTheUsersFilesIsSettled) {
  const std::string config = kStableConfig + "      - type: sql\n        path: database/sql\n";
  struct Case {
    std::string name;
    std::vector<std::string> args;
    bool first_run;  // else the command runs after a first generate
    Phase phase;
    bool shared = true;  // else the folders hold only the program's files until the crash
  };
  const auto written = [](std::size_t count) {
    return [count](const std::string& dir) {
      return CountEntries(dir + "/database/migrations") > count + kUsersFiles.size();
    };
  };
  const auto set_aside = [](const std::string& dir) {
    return SetAsideIn(dir + "/database/migrations") > kSchemas / 2;
  };
  const auto sql_set_aside = [](const std::string& dir) { return SetAsideIn(dir + "/database/sql") > 0; };
  const Case cases[] = {
      {"first generate, the folders made", {"generate"}, true, {"half of the migrations written", written(kSchemas / 2)}},
      {"reset -y, migrations set aside", {"reset", "-y"}, false, {"half set aside", set_aside}},
      {"reset -y, the new set written", {"reset", "-y"}, false, {"all set aside, then written", [&](const std::string& dir) {
                                                                    return SetAsideIn(dir + "/database/sql") > 0 &&
                                                                           written(kSchemas / 2)(dir);
                                                                  }}},
      {"reset -y, SQL files set aside", {"reset", "-y"}, false, {"SQL set aside", sql_set_aside}},
      {"generate --reset", {"generate", "--reset"}, false, {"half set aside", set_aside}},
      {"reset -y, a folder of the program's alone set aside", {"reset", "-y"}, false,
       {"set aside, a quarter written", [&](const std::string& dir) { return SetAside(dir) && written(kSchemas / 4)(dir); }},
       false},
      {"generate --force", {"generate", "--force"}, false,
       {"half replaced", [](const std::string& dir) { return KeptOld(dir + "/database/migrations") > kSchemas / 2; }}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testing::FileTree start = ChainSchemas(kSchemas, false, config);
    const testing::FileTree own = c.shared ? kUsersFiles : testing::FileTree();
    for (const auto& [path, content] : own) start[path] = content;
    Project project(start);
    if (!c.first_run) {
      ASSERT_EQ(project.Run({"generate"}).status, 0);
      project.Write(ChainSchemas(kSchemas, true, config));
    }
    Project attempt(project.Files());
    if (!RunKilledAt(attempt, c.args, c.phase)) {
      ADD_FAILURE() << "the run ended without reaching the phase";
      continue;
    }
    // Every phase is passed while the run's journal stands.
    EXPECT_TRUE(fs::exists(attempt.path() + "/.plivex/generate-journal.json"));
    attempt.Write(kWrittenAfterTheCrash);
    testing::FileTree users = own;
    for (const auto& [path, content] : kWrittenAfterTheCrash) users[path] = content;
    const testing::FileTree sentinel = testing::Checksums(attempt.path() + "/database");

    RunResult next = attempt.Run({"generate"});
    EXPECT_EQ(next.status, 0) << next.err;
    EXPECT_THAT(next.out, ::testing::HasSubstr("Recovered an interrupted run"));
    for (const auto& [path, content] : users) EXPECT_EQ(attempt.Read(path), content) << path;
    // What the next run changed in the folders is the program's only.
    const testing::FileTree now = testing::Checksums(attempt.path() + "/database");
    for (const auto& [path, sum] : sentinel) {
      // The run's hidden backups and temporaries go.
      if ((now.contains(path) && now.at(path) == sum) || path.starts_with(".") || path.find("/.") != std::string::npos) {
        continue;
      }
      EXPECT_THAT(path, ::testing::AnyOf(::testing::HasSubstr("migrations/2000_"), ::testing::HasSubstr("sql/0"),
                                         ::testing::HasSubstr("plivex/"), ::testing::HasSubstr("sql/all.sql")))
          << "changed or removed: " << path;
    }
    for (const bool sql : {false, true}) {
      const std::map<std::string, int> creates = CreatesPerTable(attempt, sql ? "database/sql" : "database/migrations", sql);
      const std::size_t schemas = c.first_run ? kSchemas : kSchemas + 10;
      EXPECT_EQ(creates.size(), schemas + (sql ? 0 : c.shared ? 2 : 1)) << (sql ? "sql" : "laravel");
      for (const auto& [table, count] : creates) EXPECT_EQ(count, 1) << table;
    }
    EXPECT_THAT(attempt.List("database/migrations"), ::testing::Each(::testing::Not(::testing::StartsWith("."))));
    if (std::optional<std::string> why = testing::EngineUnavailable("sqlite")) {
      GTEST_LOG_(INFO) << "skipped: " << *why;
      continue;
    }
    std::vector<std::string> paths;
    for (const std::string& name : attempt.List("database/migrations")) {
      if (name.ends_with(".php")) paths.push_back(attempt.path() + "/database/migrations/" + name);
    }
    EXPECT_EQ(testing::RunLaravelMigrations("sqlite", {paths}, /*redo=*/false), "");
  }
}

// A Go target whose root lies outside the project, in a folder of the
// user's: a first run killed once Go files landed there is settled by the
// next run, which ends as an uninterrupted one and leaves the user's files
// of that folder as they were. With a record, a journal naming a Go folder
// there that the record lists is settled too, and the listed files stay.
TEST(Crash, AKilledRunWithAGoTargetOutsideTheProjectIsSettled) {
  const auto config = [](const std::string& root) {
    return kStableConfig + "codegen:\n  go:\n    - name: api\n      enable: true\n      rootPath: \"" + root +
           "\"\n      modulePath: shop/api\n      domain:\n        outputPath: internal/domain\n";
  };
  const testing::FileTree users = {{"notes.txt", "keep\n"}, {"prod-dump.sql", "INSERT INTO users VALUES (1);\n"}};
  const auto go_files = [](const std::string& domain, std::size_t count) {
    return [domain, count](const std::string&) { return CountEntries(domain) >= count; };
  };
  struct Case {
    std::string name;
    std::size_t landed;  // Go files in place when the first run is killed; 0: not killed
    std::string journal = {};  // planted after a complete run, "{dir}" the Go folder
  };
  const Case cases[] = {
      {"first run, one Go file landed", 1},
      {"first run, half of the Go files landed", kSchemas / 2},
      {"with a record, a created Go folder that the record lists", 0, R"({"op": "created", "path": "{dir}"})"},
  };
  testing::TempDir reference_folder;
  Project reference(ChainSchemas(kSchemas, false, config(reference_folder.Join("api"))));
  ASSERT_EQ(reference.Run({"generate"}).status, 0);
  const testing::FileTree complete = testing::Checksums(reference_folder.path());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testing::TempDir folder;
    folder.Write(users);
    const std::string domain = folder.Join("api/internal/domain");
    Project project(ChainSchemas(kSchemas, false, config(folder.Join("api"))));
    if (c.landed > 0) {
      ASSERT_TRUE(RunKilledAt(project, {"generate"}, {"Go files landed", go_files(domain, c.landed)}));
    } else {
      ASSERT_EQ(project.Run({"generate"}).status, 0);
      // A file the record lists that an older version wrote without the header.
      const std::string listed = project.Read(".plivex/outputs.json");
      ASSERT_THAT(listed, ::testing::HasSubstr("internal/domain/s000.go"));
      folder.Write({{"api/internal/domain/s000.go", "package domain\n"}});
      std::string journal = R"({"lockAfter": "", "steps": [)" + c.journal + "]}";
      journal.replace(journal.find("{dir}"), 5, domain);
      project.Write({{".plivex/generate-journal.json", journal}});
    }
    const testing::FileTree before = testing::Checksums(folder.path());

    RunResult next = project.Run({"generate"});
    EXPECT_EQ(next.status, 0) << next.err;
    EXPECT_THAT(next.out, ::testing::HasSubstr("Recovered an interrupted run"));
    const testing::FileTree now = testing::Checksums(folder.path());
    for (const auto& [path, content] : users) EXPECT_EQ(folder.Read(path), content) << path;
    if (c.landed > 0) {
      testing::FileTree want = complete;
      for (const auto& [path, sum] : testing::Checksums(folder.path())) {
        if (!path.starts_with("api")) want[path] = sum;
      }
      EXPECT_EQ(Difference(now, want), "");
    } else {
      EXPECT_EQ(Difference(now, before), "");
    }
  }
}

// A journal that a stale, committed or edited copy left, whose filled step
// lists nothing (or made-up names) as there before: the migrations the
// committed record lists stay, whatever the journal says; also when the
// journal's copy of the record (a shipped backup) lists nothing.
TEST(Crash, AStaleJournalNeverTakesBackWhatTheRecordLists) {
  struct Case {
    std::string before_names;
    bool record_backup;  // a replaced step of the record, its backup listing nothing
  };
  const Case cases[] = {{"[]", false}, {R"(["2000_01_01_000000_made_up.php"])", false}, {"[]", true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.before_names + (c.record_backup ? ", the record's backup lists nothing" : ""));
    Project project(BlogProject());
    ASSERT_EQ(project.Run({"generate"}).status, 0);
    std::string steps = R"({"op": "filled", "path": "database/migrations", "before": )" + c.before_names +
                        R"(, "backups": "database/.migrations.plivex-old-1"})";
    if (c.record_backup) {
      project.Write({{".plivex/.outputs.json.plivex-old-1", "{}"}});
      steps += R"(, {"op": "replaced", "path": ".plivex/outputs.json", "backup": ".plivex/.outputs.json.plivex-old-1"})";
    }
    project.Write({{".plivex/generate-journal.json", R"({"lockAfter": "", "steps": [)" + steps + "]}"}});
    const testing::FileTree before = testing::Checksums(project.path() + "/database");

    RunResult next = project.Run({"generate"});
    EXPECT_EQ(next.status, 0) << next.err;
    EXPECT_THAT(next.out, ::testing::HasSubstr("Recovered an interrupted run"));
    EXPECT_EQ(Difference(testing::Checksums(project.path() + "/database"), before), "");
  }
}

// A planted or stale journal whose backup would come back over a file of
// the user's (one without the generated header) is refused: recovery asks
// the mark before it replaces a file, as before it removes one, and the
// user's file stays byte for byte.
TEST(Crash, AJournalNeverPutsABackupOverAUsersFile) {
  const std::string seeds = "database/migrations/2030_01_01_000000_seed_settings.php";
  const std::string prisma = kStableConfig + "codegen:\n  prisma:\n    - name: db\n      enable: true\n";
  struct Case {
    std::string name;
    std::string config;
    std::string users;   // the user's file, without the header
    std::string backup;  // the backup the journal would put over it
    std::string step;
  };
  const Case cases[] = {
      {"a replaced step", kStableConfig, seeds,
       "database/migrations/.2030_01_01_000000_seed_settings.php.plivex-old-1",
       R"({"op": "replaced", "path": "database/migrations/2030_01_01_000000_seed_settings.php", )"
       R"("backup": "database/migrations/.2030_01_01_000000_seed_settings.php.plivex-old-1"})"},
      {"a filled step's backups", kStableConfig, seeds,
       "database/.migrations.plivex-old-1/2030_01_01_000000_seed_settings.php",
       R"({"op": "filled", "path": "database/migrations", "before": ["2030_01_01_000000_seed_settings.php"], )"
       R"("backups": "database/.migrations.plivex-old-1"})"},
      {"a replaced Prisma schema whose header the user removed", prisma, "prisma/schema.prisma",
       "prisma/.schema.prisma.plivex-old-1",
       R"({"op": "replaced", "path": "prisma/schema.prisma", "backup": "prisma/.schema.prisma.plivex-old-1"})"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Project project(BlogProject(c.config));
    ASSERT_EQ(project.Run({"generate"}).status, 0);
    const std::string mine = "<?php\n\n// mine\n";
    project.Write({{c.users, mine}, {c.backup, "<?php\n\n// planted\n"}});
    project.Write({{".plivex/generate-journal.json", R"({"lockAfter": "", "steps": [)" + c.step + "]}"}});

    RunResult next = project.Run({"generate"});
    EXPECT_EQ(next.status, 1) << next.out;
    EXPECT_THAT(next.err, ::testing::HasSubstr("is not a file or directory the run writes"));
    EXPECT_EQ(project.Read(c.users), mine);
  }
}

// Past the file-size limit the run fails with an error, leaves no partial
// migration and no temporary file, and the next run completes it. dash
// counts the limit in blocks of 512 bytes.
TEST(Crash, AFileSizeLimitLeavesNothingPartialBehind) {
  constexpr int kChain = 40;
  struct Case {
    std::string limit;
    bool first_run;  // else the changed chain after a first run
    std::string stops_at;
    testing::FileTree stale = {};  // written first, so that the run rewrites them
  };
  const Case cases[] = {
      // A migration of the chain is longer than 1 KiB; a first run's
      // journal is shorter.
      {"2", true, "database/migrations/.plivex-tmp-"},
      // After a first run the journal lists the migrations directory.
      {"2", false, ".plivex/.journal-"},
      // The journal is about 3 KiB, schemas.json 25 KiB.
      {"8", false, "database/plivex/.plivex-tmp-"},
      // The editor's JSON Schema is about 36 KiB; it comes before the lock
      // and its copy (24 KiB), which the kill tests cut instead. Only one
      // that differs is written again.
      {"60", false, " .plivex/.plivex-tmp-", {{".plivex/plivex-schema.json", "an older program's schema\n"}}},
  };
  const Start start = StartAndUninterrupted(kChain, {"generate"});
  Project first_run_reference(ChainSchemas(kChain, false));
  ASSERT_EQ(first_run_reference.Run({"generate"}).status, 0);

  for (const Case& c : cases) {
    SCOPED_TRACE(fmt::format("ulimit -f {}, first run: {}", c.limit, c.first_run));
    Project project(c.first_run ? ChainSchemas(kChain, false) : start.files);
    project.Write(c.stale);
    const testing::FileTree before = Comparable(project);
    RunResult limited = testing::RunProgram(
        "/bin/sh", {.args = {"-c", "ulimit -f " + c.limit + "; exec \"$0\" generate", PLIVEX_BINARY},
                    .dir = project.path()});
    EXPECT_EQ(limited.status, 1) << limited.err;
    EXPECT_THAT(limited.err, ::testing::HasSubstr(c.stops_at));
    EXPECT_THAT(limited.err, ::testing::HasSubstr("file too large"));
    EXPECT_EQ(Difference(Comparable(project), before), "");

    RunResult next = project.Run({"generate"});
    EXPECT_EQ(next.status, 0) << next.err;
    EXPECT_EQ(Difference(Comparable(project), c.first_run ? Comparable(first_run_reference) : start.after), "");
  }
}

// A lock whose numbered copy is missing (a run killed between the two by an
// earlier build) gets the copy back on the next run.
TEST(Crash, AMissingVersionCopyIsRestored) {
  Project project(BlogProject());
  ASSERT_EQ(project.Run({"generate"}).status, 0);
  const std::string copy = project.Read(".plivex/versions/v1.json");
  project.Remove(".plivex/versions/v1.json");
  RunResult next = project.Run({"generate"});
  EXPECT_EQ(next.status, 0) << next.err;
  EXPECT_EQ(project.Read(".plivex/versions/v1.json"), copy);
}

}  // namespace
}  // namespace plivex::e2e
