#include "project/migration_output.h"

#include <gtest/gtest.h>

#include "testing/testing.h"

namespace plivex::project {
namespace {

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

TEST(PrepareOutputDir, ForceEmptiesTheDirectoryAndNeverTheWorkingOne) {
  testing::TempDir dir;
  dir.Write({{"out/old.php", "x"}});
  ASSERT_TRUE(PrepareOutputDir(dir.Join("out"), /*force=*/false));
  EXPECT_TRUE(dir.Exists("out/old.php"));
  ASSERT_TRUE(PrepareOutputDir(dir.Join("out"), /*force=*/true));
  EXPECT_TRUE(dir.Exists("out"));
  EXPECT_FALSE(dir.Exists("out/old.php"));
  ASSERT_TRUE(PrepareOutputDir(dir.Join("new/deeper"), /*force=*/true));
  EXPECT_TRUE(dir.Exists("new/deeper"));

  for (const char* path : {"", ".", "out/."}) {
    SCOPED_TRACE(path);
    Status status = PrepareOutputDir(path, /*force=*/true);
    ASSERT_FALSE(status);
    EXPECT_EQ(status.error().message(),
              std::string("cleaning output directory: RemoveAll ") + path + ": invalid argument");
  }
}

}  // namespace
}  // namespace plivex::project
