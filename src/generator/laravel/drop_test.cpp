#include "generator/laravel/drop.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/md5.h"
#include "generator/laravel/render.h"
#include "generator/laravel/test_support.h"

namespace plivex::generator::laravel {
namespace {

using test::MethodBody;

TEST(RenderDropMigrationTest, WithoutTheFormerTableRestoresNothing) {
  MigrationFile file = RenderDropMigration("posts", "2000_01_02_000000");
  EXPECT_EQ(file.file_name, "2000_01_02_000000_drop_posts_table.php");
  EXPECT_EQ(file.tables, std::vector<std::string>{"posts"});
  EXPECT_EQ(file.type, schema::MigrationKind::kDrop);
  EXPECT_EQ(file.schema_name, "");
  EXPECT_EQ(file.content, std::string(GeneratedFileHeader()) +
                              "\n"
                              "use Illuminate\\Database\\Migrations\\Migration;\n"
                              "use Illuminate\\Support\\Facades\\Schema;\n"
                              "\n"
                              "return new class extends Migration\n"
                              "{\n"
                              "    /**\n"
                              "     * Run the migrations.\n"
                              "     */\n"
                              "    public function up(): void\n"
                              "    {\n"
                              "        Schema::dropIfExists('posts');\n"
                              "    }\n"
                              "\n"
                              "    /**\n"
                              "     * Reverse the migrations.\n"
                              "     *\n"
                              "     * The previous run's definition of this table is not known: restore the YAML\n"
                              "     * and regenerate.\n"
                              "     */\n"
                              "    public function down(): void\n"
                              "    {\n"
                              "        // no-op\n"
                              "    }\n"
                              "};\n");
}

// Rolled back, the table comes back as the previous run made it: columns,
// keys and indexes, without rows.
TEST(RenderDropMigrationTest, DownMakesTheFormerTableAgain) {
  const TableBlueprint former{
      .table_name = "coupons",
      .connection = "reporting",
      .columns = {{.name = "id", .method = "id"},
                  {.name = "code", .method = "string", .args = {Arg("code")}, .modifiers = {{"unique"}}},
                  {.name = "owner_id", .method = "unsignedBigInteger", .args = {Arg("owner_id")}}},
      .foreign_keys = {{.columns = {"owner_id"}, .references = "id", .on = {"users"}, .on_delete = "restrict"}},
      .indexes = {{.columns = {"owner_id"}}}};
  const MigrationFile file = RenderDropMigration("coupons", "t", "reporting", &former);
  EXPECT_NE(file.content.find("use Illuminate\\Database\\Schema\\Blueprint;"), std::string::npos);
  EXPECT_EQ(MethodBody(file.content, "down"),
            "        Schema::connection('reporting')->create('coupons', function (Blueprint $table) {\n"
            "            $table->id();\n"
            "            $table->string('code')->unique();\n"
            "            $table->unsignedBigInteger('owner_id');\n"
            "            $table->foreign('owner_id')->references('id')->on('users')->onDelete('restrict');\n"
            "            $table->index('owner_id');\n"
            "        });");
}

TEST(RenderDropMigrationTest, AddressesTheTablesConnection) {
  EXPECT_EQ(MethodBody(RenderDropMigration("it's", "t", "reporting").content, "up"),
            "        Schema::connection('reporting')->dropIfExists('it\\'s');");
  EXPECT_EQ(MethodBody(RenderDropMigration("posts", "t", "default").content, "up"),
            "        Schema::dropIfExists('posts');");
}

TEST(RenderDeferredFKMigrationTest, EmptyListGivesNoFile) {
  EXPECT_FALSE(RenderDeferredFKMigration({}, "2000_01_01_000003").has_value());
}

TEST(RenderDeferredFKMigrationTest, GroupsByTableInOrderOfFirstKey) {
  const std::vector<tables::DeferredForeignKey> keys = {
      {.table_name = "a",
       .column_name = "x_id",
       .target_table = "xs",
       .on_delete = {schema::ReferentialAction::kSetNull, true}},
      {.table_name = "b",
       .column_name = "y_id",
       .target_table = "ys",
       .on_delete = {schema::ReferentialAction::kCascade, true},
       .on_update = {schema::ReferentialAction::kCascade, false}},
      {.table_name = "a", .column_name = "z_id", .target_table = "zs"},
  };
  std::optional<MigrationFile> file = RenderDeferredFKMigration(keys, "2000_01_01_000003");
  ASSERT_TRUE(file.has_value());
  EXPECT_EQ(file->file_name, "2000_01_01_000003_add_circular_foreign_keys.php");
  EXPECT_EQ(file->tables, (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(file->type, schema::MigrationKind::kAlter);
  EXPECT_EQ(
      MethodBody(file->content, "up"),
      "        Schema::table('a', function (Blueprint $table) {\n"
      "            $table->foreign('x_id')->references('id')->on('xs')->onDelete('SET NULL');\n"
      "            $table->foreign('z_id')->references('id')->on('zs');\n"
      "        });\n"
      "\n"
      "        Schema::table('b', function (Blueprint $table) {\n"
      "            $table->foreign('y_id')->references('id')->on('ys')->onDelete('CASCADE')->onUpdate('cascade');\n"
      "        });");
  EXPECT_EQ(MethodBody(file->content, "down"),
            "        Schema::table('a', function (Blueprint $table) {\n"
            "            $table->dropForeign(['x_id']);\n"
            "            $table->dropForeign(['z_id']);\n"
            "        });\n"
            "\n"
            "        Schema::table('b', function (Blueprint $table) {\n"
            "            $table->dropForeign(['y_id']);\n"
            "        });");
  EXPECT_EQ(file->content.substr(0, HeaderTop().size()), HeaderTop());
  EXPECT_NE(file->content.find(" *\n"
                               " * This migration adds foreign key constraints for circular dependencies.\n"
                               " * These constraints are deferred to run after all tables are created.\n"
                               " *\n"
                               " * @generated by plivex-go\n"
                               " */\n"),
            std::string::npos);
}

TEST(RenderDropCycleKeysMigrationTest, EachKeyWhileItsTableHasIt) {
  EXPECT_FALSE(RenderDropCycleKeysMigration({}, "t").has_value());
  const std::string table(60, 't');
  const std::vector<tables::DeferredForeignKey> keys = {
      {.table_name = "users", .column_name = "team_id", .target_table = "teams"},
      {.table_name = table, .column_name = "owner_id", .target_table = "users", .connection = "reporting"},
  };
  std::optional<MigrationFile> file = RenderDropCycleKeysMigration(keys, "2000_01_02_000000");
  ASSERT_TRUE(file.has_value());
  EXPECT_EQ(file->file_name, "2000_01_02_000000_drop_circular_foreign_keys.php");
  EXPECT_EQ(file->tables, (std::vector<std::string>{"users", table}));
  EXPECT_EQ(file->type, schema::MigrationKind::kAlter);
  // A key created under a shortened name is dropped by it.
  const std::string name = std::string(47, 't') + "_" + Md5Hex(table + "_owner_id_foreign").substr(0, 8) + "_foreign";
  EXPECT_EQ(MethodBody(file->content, "up"),
            "        if (in_array(['team_id'], array_column(Schema::getForeignKeys('users'), 'columns'), true)) {\n"
            "            Schema::table('users', function (Blueprint $table) {\n"
            "                $table->dropForeign(['team_id']);\n"
            "            });\n"
            "        }\n"
            "\n"
            "        if (in_array(['owner_id'], array_column(Schema::connection('reporting')->getForeignKeys('" +
                table +
                "'), 'columns'), true)) {\n"
                "            Schema::connection('reporting')->table('" +
                table +
                "', function (Blueprint $table) {\n"
                "                $table->dropForeign('" +
                name +
                "');\n"
                "            });\n"
                "        }");
  // Rolled back after the drops' down(), which made the tables without
  // them, each key comes back unless its table has it.
  EXPECT_EQ(MethodBody(file->content, "down"),
            "        if (! in_array(['team_id'], array_column(Schema::getForeignKeys('users'), 'columns'), true)) {\n"
            "            Schema::table('users', function (Blueprint $table) {\n"
            "                $table->foreign('team_id')->references('id')->on('teams');\n"
            "            });\n"
            "        }\n"
            "\n"
            "        if (! in_array(['owner_id'], array_column(Schema::connection('reporting')->getForeignKeys('" +
                table +
                "'), 'columns'), true)) {\n"
                "            Schema::connection('reporting')->table('" +
                table +
                "', function (Blueprint $table) {\n"
                "                $table->foreign('owner_id', '" +
                name +
                "')->references('id')->on('users');\n"
                "            });\n"
                "        }");
}

TEST(RenderDeferredFKMigrationTest, LongNamesAreCreatedAndDroppedByTheirShortName) {
  const std::string table(60, 't');
  const std::vector<tables::DeferredForeignKey> keys = {
      {.table_name = table, .column_name = "owner_id", .target_table = "users", .connection = "reporting"}};
  std::optional<MigrationFile> file = RenderDeferredFKMigration(keys, "t");
  ASSERT_TRUE(file.has_value());
  const std::string name = std::string(47, 't') + "_" + Md5Hex(table + "_owner_id_foreign").substr(0, 8) + "_foreign";
  EXPECT_EQ(MethodBody(file->content, "up"), "        Schema::connection('reporting')->table('" + table +
                                                 "', function (Blueprint $table) {\n"
                                                 "            $table->foreign('owner_id', '" +
                                                 name +
                                                 "')->references('id')->on('users');\n"
                                                 "        });");
  EXPECT_EQ(MethodBody(file->content, "down"), "        Schema::connection('reporting')->table('" + table +
                                                   "', function (Blueprint $table) {\n"
                                                   "            $table->dropForeign('" +
                                                   name +
                                                   "');\n"
                                                   "        });");
}

}  // namespace
}  // namespace plivex::generator::laravel
