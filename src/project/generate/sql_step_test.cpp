/*
 * Runs GenerateSqlEntry on a directory inside a temporary one and compares the returned paths, the
 * reported lines or the files on disk with what is expected. The schema collection is empty in
 * each test, so the diff is the only source of change: one removed table from RemovedTable, or
 * nothing at all. The options hold plain pointers to locals of the test, which therefore have to
 * outlive the call.
 */
#include "project/generate/sql_step.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "lock/diff.h"
#include "lock/snapshot.h"
#include "testing/testing.h"

namespace plivex::project {
namespace {

// Progress lines and warnings go into one list in the order they arrive, so an empty list rules
// out both.
class Lines : public Reporter {
 public:
  void Progress(std::string_view line) override { lines.emplace_back(line); }
  void Warning(std::string_view line) override { lines.emplace_back(line); }
  std::vector<std::string> lines;
};

// The schema is called "Gone" whatever the argument, so a table name seen in a file name can only
// have come from the snapshot's options.
lock::DiffResult RemovedTable(std::string table_name) {
  lock::SchemaSnapshot gone{.name = "Gone", .kind = "object"};
  // The options start out empty and must be emplaced before the table name is set through them.
  gone.options.emplace();
  gone.options->table_name = std::move(table_name);
  lock::DiffResult diff;
  diff.changes.push_back(lock::SchemaChange{.action = std::string(lock::kSchemaRemoved), .schema = "Gone", .from = gone});
  diff.removed_schemas = {"Gone"};
  return diff;
}

// Validation keeps such names out of the schemas; a lock file is not
// validated.
TEST(SqlStep, TableNameFromTheLockThatIsNoFileNameWritesNothing) {
  testing::TempDir dir;
  const schema::SchemaCollection schemas;
  // The number and verb are put straight before the name, so the slash splits the result into two
  // components, "0001_drop_.." and "escape.sql".
  const lock::DiffResult diff = RemovedTable("../escape");
  const config::ConnectionConfig connection{.driver = "sqlite"};
  Lines reporter;
  DiskOutput disk;
  Result<std::vector<std::string>> written = GenerateSqlEntry(
      dir.Join("sql"), "sqlite", {.connection = &connection, .schemas = &schemas, .diff = &diff, .outputs = &disk}, reporter);
  ASSERT_FALSE(written.has_value());
  EXPECT_EQ(written.error().message(), "SQL file name \"0001_drop_../escape.sql\" is not one path component");
  // Not even the entry's directory may be left behind by the failure.
  EXPECT_FALSE(dir.Exists("sql"));
  EXPECT_FALSE(dir.Exists("escape.sql"));
  EXPECT_TRUE(reporter.lines.empty());
}

TEST(SqlStep, LaterRunNumbersAfterTheFilesThere) {
  testing::TempDir dir;
  // The highest number present is 7, so the drop becomes 0008; notes.txt carries no number and
  // must not disturb the count.
  dir.Write({{"sql/0007_create_olds.sql", ""}, {"sql/notes.txt", ""}});
  const schema::SchemaCollection schemas;
  const lock::DiffResult diff = RemovedTable("olds");
  const config::ConnectionConfig connection{.driver = "mysql"};
  Lines reporter;
  DiskOutput disk;
  Result<std::vector<std::string>> written =
      GenerateSqlEntry(dir.Join("sql"), "mysql",
                       {.connection = &connection, .schemas = &schemas, .diff = &diff, .verbose = true, .outputs = &disk},
                       reporter);
  ASSERT_TRUE(written.has_value()) << written.error().message();
  // The numbered file comes before all.sql, and the verbose lines follow the same order.
  EXPECT_EQ(*written, (std::vector<std::string>{dir.Join("sql/0008_drop_olds.sql"), dir.Join("sql/all.sql")}));
  EXPECT_EQ(reporter.lines, (std::vector<std::string>{"  Written: " + dir.Join("sql/0008_drop_olds.sql"),
                                                      "  Written: " + dir.Join("sql/all.sql")}));
  EXPECT_TRUE(dir.Exists("sql/0007_create_olds.sql"));
}

// A run with nothing new for the entry writes all.sql as it stands: the
// entry's count is what changed, none, and all.sql counts once it differs.
TEST(SqlStep, AnAllSqlThatComesOutAsItStandsIsNotCounted) {
  testing::TempDir dir;
  const schema::SchemaCollection schemas;
  const lock::DiffResult nothing;
  const config::ConnectionConfig connection{.driver = "sqlite"};
  Lines reporter;
  DiskOutput disk;
  const ConnectionGenerateOptions options{.connection = &connection, .schemas = &schemas, .diff = &nothing,
                                          .outputs = &disk};
  Result<std::vector<std::string>> first = GenerateSqlEntry(dir.Join("sql"), "sqlite", options, reporter);
  ASSERT_TRUE(first.has_value()) << first.error().message();
  EXPECT_EQ(*first, (std::vector<std::string>{dir.Join("sql/all.sql")}));
  // Same options and an unchanged directory: the call succeeds with an empty list.
  Result<std::vector<std::string>> again = GenerateSqlEntry(dir.Join("sql"), "sqlite", options, reporter);
  ASSERT_TRUE(again.has_value()) << again.error().message();
  EXPECT_EQ(*again, std::vector<std::string>());
  // The extra line makes the file differ from what a run produces, so the next run lists all.sql
  // again although the diff is still empty.
  dir.Write({{"sql/all.sql", dir.Read("sql/all.sql") + "-- edited\n"}});
  Result<std::vector<std::string>> restored = GenerateSqlEntry(dir.Join("sql"), "sqlite", options, reporter);
  ASSERT_TRUE(restored.has_value()) << restored.error().message();
  EXPECT_EQ(*restored, (std::vector<std::string>{dir.Join("sql/all.sql")}));
}

}  // namespace
}  // namespace plivex::project
