// `type: sql` migration entries through the built program: the files of
// each dialect, a later run numbered after the earlier one, and a table
// name that cannot be a file name.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "project.h"

namespace plivex::e2e {
namespace {

using ::testing::HasSubstr;

// The first entry names no dialect, so it follows the connection's driver: pgsql comes out as
// "postgresql" in the header of all.sql. The other two override it for their own folder only.
constexpr std::string_view kConfig =
    "schemasDir: ./schemas\n"
    "lockFilePath: .plivex/lock.json\n"
    "connections:\n"
    "  default:\n"
    "    driver: pgsql\n"
    "    migrations:\n"
    "      - type: sql\n"
    "        path: database/sql/pg\n"
    "      - type: sql\n"
    "        path: database/sql/lite\n"
    "        dialect: sqlite\n"
    "      - type: sql\n"
    "        path: database/sql/odd\n"
    "        dialect: Oracle\n"
    "default: default\n";

// Ends in a newline at property level, so a test can append a further property or put an options
// block in front and still have valid YAML.
constexpr std::string_view kTitledPost = "properties:\n  title:\n    type: String\n";

TEST(SqlEntries, FirstRunWritesEachDialectAndALaterRunNumbersOn) {
  Project project({{"plivex.yaml", std::string(kConfig)},
                   {"schemas/Post.yaml", std::string(kTitledPost)},
                   {"schemas/Tag.yaml", "properties:\n  name:\n    type: String\n"}});
  RunResult first = project.Run({"generate"});
  ASSERT_EQ(first.status, 0) << first.err << first.out;
  // Two creates, one for each schema, plus all.sql make the 3.
  EXPECT_THAT(first.out, HasSubstr("SQL: 3 file(s) written to database/sql/pg\n"));
  EXPECT_EQ(project.List("database/sql/pg"),
            (std::vector<std::string>{"0001_create_posts.sql", "0002_create_tags.sql", "all.sql"}));
  EXPECT_THAT(project.Read("database/sql/pg/all.sql"), HasSubstr("-- Dialect: postgresql\n"));
  // AUTOINCREMENT is SQLite's keyword and PostgreSQL has none, so finding it shows that the
  // entry's dialect reached the column definitions.
  EXPECT_THAT(project.Read("database/sql/lite/0001_create_posts.sql"), HasSubstr("AUTOINCREMENT"));
  EXPECT_THAT(project.Read("database/sql/odd/all.sql"), HasSubstr("-- Dialect: Oracle\n"));

  // Only Post changes, and the project keeps its files from the first run, so the second has just
  // one new column to write.
  project.Write({{"schemas/Post.yaml", std::string(kTitledPost) + "  subtitle:\n    type: String\n    nullable: true\n"}});
  RunResult second = project.Run({"generate"});
  ASSERT_EQ(second.status, 0) << second.err << second.out;
  // The exact list also rules out a repeated create and any file for the unchanged Tag.
  EXPECT_EQ(project.List("database/sql/pg"),
            (std::vector<std::string>{"0001_create_posts.sql", "0002_create_tags.sql", "0003_alter_posts.sql",
                                      "all.sql"}));
  EXPECT_THAT(project.Read("database/sql/pg/0003_alter_posts.sql"),
              HasSubstr("ALTER TABLE \"posts\" ADD COLUMN \"subtitle\" VARCHAR(255) NULL;"));

  // Forcing starts the numbering over: 0003_alter_posts.sql must be gone, not left beside the new
  // creates.
  RunResult forced = project.Run({"generate", "--force"});
  ASSERT_EQ(forced.status, 0) << forced.err << forced.out;
  EXPECT_EQ(project.List("database/sql/pg"),
            (std::vector<std::string>{"0001_create_posts.sql", "0002_create_tags.sql", "all.sql"}));
}

TEST(SqlEntries, ATableNameThatIsNoFileNameWritesNothing) {
  Project project({{"plivex.yaml", std::string(kConfig)},
                   {"schemas/Post.yaml", "options:\n  tableName: ../escape\n" + std::string(kTitledPost)}});
  RunResult result = project.Run({"generate"});
  EXPECT_EQ(result.status, 1);
  // The offending name is reported on stdout, the closing error on stderr.
  EXPECT_THAT(result.out, HasSubstr("../escape"));
  EXPECT_THAT(result.err, HasSubstr("Error: fix validation errors before generating"));
  EXPECT_FALSE(project.Exists("database/sql/pg/all.sql"));
  EXPECT_FALSE(project.Exists("database/escape.sql"));
  // Without a lock, the failed run is not recorded as generated.
  EXPECT_FALSE(project.Exists(".plivex/lock.json"));
}

}  // namespace
}  // namespace plivex::e2e
