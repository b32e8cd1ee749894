/*
 * Checks the name builders against literal file names and feeds their output to the parser, then
 * gives the parser names that no builder makes. The literals matter: a round trip alone would
 * still pass if builder and parser changed their spelling together.
 */
#include "generator/laravel/file_name.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace plivex::generator::laravel {
namespace {

using schema::MigrationKind;

TEST(MigrationFileNameTest, BuiltNamesReadBack) {
  struct Case {
    MigrationKind kind;
    std::string table;
    std::string want;
  };
  // The last two rows probe the parser's cuts. With an empty table, "_table.php" is left after
  // "create_" and strips to nothing; in drop_create_x the kind is read only at index 18, so
  // "create_" stays in the table name.
  const std::vector<Case> cases = {
      {MigrationKind::kCreate, "users", "2024_05_01_120000_create_users_table.php"},
      {MigrationKind::kAlter, "post_translations", "2024_05_01_120000_alter_post_translations_table.php"},
      {MigrationKind::kDrop, "role_user_pivot", "2024_05_01_120000_drop_role_user_pivot_table.php"},
      // A table whose own name ends like the suffix keeps it.
      {MigrationKind::kCreate, "lookup_table", "2024_05_01_120000_create_lookup_table_table.php"},
      {MigrationKind::kCreate, "", "2024_05_01_120000_create__table.php"},
      {MigrationKind::kDrop, "create_x", "2024_05_01_120000_drop_create_x_table.php"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.want);
    const std::string name = MigrationFileName(c.kind, "2024_05_01_120000", c.table);
    EXPECT_EQ(name, c.want);
    // The defaulted operator== compares every field, so this also checks that
    // circular_foreign_keys stays false for table migrations.
    EXPECT_EQ(ParseMigrationFileName(name),
              (MigrationFileNameParts{.timestamp = "2024_05_01_120000", .kind = c.kind, .table = c.table}));
  }
  // std::pair deduces const char* for both literals despite their different lengths, which gives
  // the braced list the single element type it needs.
  for (const auto& [circular, want] :
       {std::pair{CircularForeignKeysFileName("2024_05_01_120000"), "2024_05_01_120000_add_circular_foreign_keys.php"},
        std::pair{DropCircularForeignKeysFileName("2024_05_01_120000"),
                  "2024_05_01_120000_drop_circular_foreign_keys.php"}}) {
    EXPECT_EQ(circular, want);
    EXPECT_EQ(ParseMigrationFileName(circular), (MigrationFileNameParts{.timestamp = "2024_05_01_120000",
                                                                        .kind = MigrationKind::kAlter,
                                                                        .circular_foreign_keys = true}));
  }
}

TEST(MigrationFileNameTest, OtherNames) {
  struct Case {
    std::string name;
    std::optional<MigrationFileNameParts> want;
  };
  // The rejected names fail at different steps: README_table.php has the suffix but only 16
  // characters, the bare timestamp is long enough but has no suffix, and rename gets past both and
  // matches no kind word.
  const std::vector<Case> cases = {
      {"", std::nullopt},
      {"2024_05_01_120000", std::nullopt},
      {"2024_05_01_120000_create_users.php", std::nullopt},
      {"2024_05_01_120000_rename_users_table.php", std::nullopt},
      {"README_table.php", std::nullopt},
      {"2024_05_01_120000_add_circular_foreign_keys.sql", std::nullopt},
      // The 18th character is not looked at.
      {"2024_05_01_120000xcreate_users_table.php",
       MigrationFileNameParts{.timestamp = "2024_05_01_120000", .kind = MigrationKind::kCreate, .table = "users"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(ParseMigrationFileName(c.name), c.want);
  }
  EXPECT_EQ(TimestampOf("2024_05_01_120000_create_users_table.php"), "2024_05_01_120000");
  // substr clamps its count to what is there, so five characters come back whole instead of
  // throwing.
  EXPECT_EQ(TimestampOf("short"), "short");
}

}  // namespace
}  // namespace plivex::generator::laravel
