/*
 * Exercises scanning a migration directory for timestamps, preparing an output directory, and
 * running a connection's migration entries. The directory tests work on real temporary folders.
 * The entry tests collect written files in a MemoryOutput and reported lines in an EntryLines,
 * then compare both with the expected wording and file names. A forced run passes through the same
 * directory preparation that is tested on its own, so its refusal text reappears inside the
 * connection errors.
 */
#include "project/generate/migration_output.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "lock/diff.h"
#include "lock/snapshot.h"
#include "testing/testing.h"

namespace plivex::project {
namespace {

// The result maps a table name to the timestamp of its create file. The name is what stands
// between "create_" and "_table", so "post_tag" keeps its underscore. Alter, drop and foreign key
// files add nothing, and "create_x_table.php" is passed over because it has no timestamp.
TEST(ReadExistingMigrationTimestamps, TakesCreateFilesOnly) {
  testing::TempDir dir;
  dir.Write({
      {"2024_05_01_120000_create_users_table.php", ""},
      {"2024_05_01_120001_create_post_tag_table.php", ""},
      {"2024_05_02_000000_alter_users_table.php", ""},
      {"2024_05_03_000000_drop_posts_table.php", ""},
      {"2024_05_04_000000_add_circular_foreign_keys.php", ""},
      {"2024_06_01_000000_create_users_table.php", ""},  // later in name order: wins
      {"create_x_table.php", ""},
      {"notes.txt", ""},
  });
  std::optional<CreateTimestamps> timestamps = ReadExistingMigrationTimestamps(dir.path());
  ASSERT_TRUE(timestamps);
  EXPECT_EQ(*timestamps, (CreateTimestamps{{"post_tag", "2024_05_01_120001"}, {"users", "2024_06_01_000000"}}));
}

// An absent directory gives an empty optional, which a caller can tell apart from a map without
// entries.
TEST(ReadExistingMigrationTimestamps, MissingDirectoryGivesNone) {
  testing::TempDir dir;
  EXPECT_FALSE(ReadExistingMigrationTimestamps(dir.Join("nope")));
}

TEST(LatestMigrationTimestamp, TakesTheGreatestTimestampedFileName) {
  struct Case {
    std::string name;
    testing::FileTree files;
    std::optional<std::string> want;
  };
  // The date is compared before the time: 2024_05_02_000001 beats 2024_05_01_120010 although its
  // time part is smaller. In the last case the 2099 names would win if accepted, but one is not
  // PHP, one has a five-digit time and one is written with dashes.
  const Case cases[] = {
      {"empty", {}, std::nullopt},
      {"every kind of file counts",
       {{"2024_05_01_120009_create_users_table.php", ""},
        {"2024_05_02_000001_alter_users_table.php", ""},
        {"2024_05_01_120010_add_circular_foreign_keys.php", ""}},
       "2024_05_02_000001"},
      {"only timestamped PHP files",
       {{"2024_05_01_120000_create_users_table.php", ""},
        {"stray.php", ""},
        {"2099_01_01_000000_notes.txt", ""},
        {"2099_01_01_00000_short.php", ""},
        {"2099-01-01_000000_dashes.php", ""}},
       "2024_05_01_120000"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testing::TempDir dir;
    dir.Write(c.files);
    EXPECT_EQ(LatestMigrationTimestamp(dir.path()), c.want);
  }
}

TEST(PrepareOutputDir, ForceEmptiesTheDirectoryAndNeverTheWorkingOne) {
  testing::TempDir dir;
  DiskOutput disk;
  const std::set<std::string> owned = {"old.php"};
  dir.Write({{"out/old.php", "x"}});
  // Without force even a file listed as owned survives.
  ASSERT_TRUE(PrepareOutputDir(dir.Join("out"), /*force=*/false, disk, owned));
  EXPECT_TRUE(dir.Exists("out/old.php"));
  // With force the owned file goes while the directory itself remains.
  ASSERT_TRUE(PrepareOutputDir(dir.Join("out"), /*force=*/true, disk, owned));
  EXPECT_TRUE(dir.Exists("out"));
  EXPECT_FALSE(dir.Exists("out/old.php"));
  // Missing parents are created too, and force on a directory that does not exist yet is no error.
  ASSERT_TRUE(PrepareOutputDir(dir.Join("new/deeper"), /*force=*/true, disk, {}));
  EXPECT_TRUE(dir.Exists("new/deeper"));

  // Each spelling is refused even though the owned set is empty, so the refusal depends on the
  // path alone. The message repeats the path as it was given, which for "" leaves two spaces
  // before the colon's text.
  for (const char* path : {"", ".", "out/."}) {
    SCOPED_TRACE(path);
    Result<std::string> status = PrepareOutputDir(path, /*force=*/true, disk, {});
    ASSERT_FALSE(status);
    EXPECT_EQ(status.error().message(),
              std::string("cleaning output directory: RemoveAll ") + path + ": invalid argument");
  }
}

// A folder shared with the user's own files: a forced run takes out only
// the program's and writes beside the rest, which stays as it was.
TEST(PrepareOutputDir, ForceInASharedFolderRemovesOnlyTheProgramsFiles) {
  testing::TempDir dir;
  dir.Write({{"out/2000_01_01_000000_create_users_table.php", "ours"},
             {"out/0001_01_01_000000_create_users_table.php", "Laravel's"},
             {"out/sub/keep.txt", "theirs"}});
  // MemoryOutput notes removals instead of carrying them out, so the test can read the exact set
  // of paths.
  MemoryOutput memory;
  Result<std::string> into =
      PrepareOutputDir(dir.Join("out"), /*force=*/true, memory, {"2000_01_01_000000_create_users_table.php"});
  ASSERT_TRUE(into) << into.error().message();
  EXPECT_EQ(*into, dir.Join("out"));
  // Both PHP files create the users table; the exact file name in the owned set decides which one
  // is removed.
  EXPECT_EQ(memory.removed(), std::set<std::string>{dir.Join("out/2000_01_01_000000_create_users_table.php")});
}

// Keeps progress lines and warnings in one list in order of arrival, so an unexpected warning also
// breaks a comparison. Each view is copied because its text may not outlive the call.
class EntryLines : public Reporter {
 public:
  void Progress(std::string_view line) override { lines.emplace_back(line); }
  void Warning(std::string_view line) override { lines.emplace_back(line); }
  std::vector<std::string> lines;
};

// Builds a diff with one removed schema, entered both as a change and in the list of removed
// names. The table is named like the schema, so "olds" leads to a file ending in
// "drop_olds_table.php".
lock::DiffResult DroppedTable(const std::string& name) {
  lock::SchemaSnapshot gone{.name = name, .kind = "object"};
  // The options are optional and must exist before the table name is set through them.
  gone.options.emplace();
  gone.options->table_name = name;
  lock::DiffResult diff;
  diff.changes.push_back(lock::SchemaChange{.action = std::string(lock::kSchemaRemoved), .schema = name, .from = gone});
  diff.removed_schemas = {name};
  return diff;
}

// The same entries run for a single project and for a workspace project:
// what differs is how the lines and errors are worded, and which entries
// are written as on a first run.
TEST(GenerateConnectionMigrations, RunsEachEntryInTheProjectsScope) {
  struct Case {
    std::string name;
    std::string project;  // the workspace project; empty: a single project
    bool first_laravel = false;  // the Laravel directory never received the project's tables
    std::vector<std::string> lines;  // "D" stands for the directory
    std::vector<std::string> laravel_files;
  };
  const std::vector<Case> cases = {
      {"single project", "", false,
       {"Laravel: 1 migration(s) written to D/l", "SQL: 2 file(s) written to D/s"},
       {"2000_01_02_000000_drop_olds_table.php"}},
      {"workspace project", "blog", false,
       {"  Laravel [main]: 1 migration(s) to D/l", "  SQL [main]: 2 file(s) to D/s"},
       {"2000_01_02_000000_drop_olds_table.php"}},
      {"workspace project, a directory new to it", "blog", true,
       {"  Laravel [main]: 1 migration(s) to D/l", "  SQL [main]: 2 file(s) to D/s"},
       {"2000_01_02_000000_drop_firsts_table.php"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testing::TempDir dir;
    // The Laravel entry stands before the SQL one, and the expected lines follow that order.
    const config::ConnectionConfig connection{
        .driver = "sqlite",
        .migrations = {{.type = "laravel", .path = dir.Join("l"), .stable_timestamps = true},
                       {.type = "sql", .path = dir.Join("s")}}};
    const schema::SchemaCollection schemas;
    const lock::SnapshotMap previous;
    // The two diffs drop different tables, so the name of the written file shows which diff an
    // entry was given.
    const lock::DiffResult diff = DroppedTable("olds"), first_diff = DroppedTable("firsts");
    // Names the Laravel directory alone and is passed only when the case sets first_laravel;
    // otherwise the pointer is null and the ordinary diff applies.
    const std::set<std::string> first_dirs = {dir.Join("l")};
    EntryLines reporter;
    MemoryOutput output;
    Result<ConnectionOutput> written = GenerateConnectionMigrations(
        {.connection = &connection,
         .schemas = &schemas,
         .diff = &diff,
         .prev_snapshots = &previous,
         .outputs = &output,
         .first_dirs = c.first_laravel ? &first_dirs : nullptr,
         .first_diff = &first_diff,
         .scope = {.workspace_project = c.project}},
        "main", reporter);
    ASSERT_TRUE(written.has_value()) << written.error().message();
    std::vector<std::string> lines;
    // Only the letter is replaced and the slash stays: "to D/l" becomes the temporary directory
    // followed by "/l".
    for (std::string line : c.lines) lines.push_back(line.replace(line.find("D/"), 1, dir.path()));
    EXPECT_EQ(reporter.lines, lines);
    std::vector<std::string> laravel;
    // The output holds the files of both entries, so the SQL ones are filtered out by their path.
    for (const auto& [path, file] : output.files()) {
      if (path.starts_with(dir.Join("l/"))) laravel.push_back(path.substr(dir.Join("l/").size()));
    }
    EXPECT_EQ(laravel, c.laravel_files);
  }
}

TEST(GenerateConnectionMigrations, AFailingEntryNamesItsConnectionOrProject) {
  struct Case {
    std::string type;
    std::string project;
    std::string error;
  };
  const std::string cause = "cleaning output directory: RemoveAll .: invalid argument";
  // A single project's error tells the kind of entry and the connection, while a workspace
  // project's has the same wording for both kinds.
  const std::vector<Case> cases = {
      {"laravel", "", "generating Laravel migrations for connection \"main\": " + cause},
      {"sql", "", "generating SQL files for connection \"main\": " + cause},
      {"laravel", "blog", "project \"blog\" conn \"main\": " + cause},
      {"sql", "blog", "project \"blog\" conn \"main\": " + cause},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.type + " " + c.project);
    // Emptying the working directory is refused.
    const config::ConnectionConfig connection{.driver = "sqlite", .migrations = {{.type = c.type, .path = "."}}};
    const schema::SchemaCollection schemas;
    const lock::SnapshotMap previous;
    // The diff is empty, yet the run must still fail: preparing the directory does not wait for a
    // change to write.
    const lock::DiffResult diff;
    EntryLines reporter;
    MemoryOutput output;
    Result<ConnectionOutput> written = GenerateConnectionMigrations({.connection = &connection,
                                                                     .schemas = &schemas,
                                                                     .diff = &diff,
                                                                     .prev_snapshots = &previous,
                                                                     .force = true,
                                                                     .outputs = &output,
                                                                     .scope = {.workspace_project = c.project}},
                                                                    "main", reporter);
    ASSERT_FALSE(written.has_value());
    EXPECT_EQ(written.error().message(), c.error);
    // An entry that failed must not have announced any written files.
    EXPECT_TRUE(reporter.lines.empty());
  }
}

}  // namespace
}  // namespace plivex::project
