/*
 * Checks how existing migration files are read back and how the output directory is prepared,
 * using real files in temporary directories. Timestamps are expected to come from file names
 * alone, so the files are written empty.
 */
#include "project/migration_output.h"

#include <gtest/gtest.h>

#include "testing/testing.h"

namespace plivex::project {
namespace {

// The table name is what stands between "create_" and "_table", so post_tag keeps its underscore.
// Two files create users, and the later timestamp is the one expected; create_x_table.php has no
// timestamp and is left out.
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

TEST(ReadExistingMigrationTimestamps, MissingDirectoryGivesNone) {
  testing::TempDir dir;
  EXPECT_FALSE(ReadExistingMigrationTimestamps(dir.Join("nope")));
}

// Unlike the lookup above, alter and foreign key files count here. The 2099 names would win if
// they were accepted: one is not PHP, one has five digits for the time instead of six, one uses
// dashes.
TEST(LatestMigrationTimestamp, TakesTheGreatestTimestampedFileName) {
  struct Case {
    std::string name;
    testing::FileTree files;
    std::optional<std::string> want;
  };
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
  dir.Write({{"out/old.php", "x"}});
  // Without force the old file must survive; with force it goes, yet the directory itself must be
  // there afterwards.
  ASSERT_TRUE(PrepareOutputDir(dir.Join("out"), /*force=*/false, disk));
  EXPECT_TRUE(dir.Exists("out/old.php"));
  ASSERT_TRUE(PrepareOutputDir(dir.Join("out"), /*force=*/true, disk));
  EXPECT_TRUE(dir.Exists("out"));
  EXPECT_FALSE(dir.Exists("out/old.php"));
  ASSERT_TRUE(PrepareOutputDir(dir.Join("new/deeper"), /*force=*/true, disk));
  EXPECT_TRUE(dir.Exists("new/deeper"));

  // These spellings must be refused with an error even under force. The assertion on the status
  // comes first because the message is read only from a failed result.
  for (const char* path : {"", ".", "out/."}) {
    SCOPED_TRACE(path);
    Result<std::string> status = PrepareOutputDir(path, /*force=*/true, disk);
    ASSERT_FALSE(status);
    EXPECT_EQ(status.error().message(),
              std::string("cleaning output directory: RemoveAll ") + path + ": invalid argument");
  }
}

}  // namespace
}  // namespace plivex::project
