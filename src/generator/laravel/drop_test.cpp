#include "generator/laravel/drop.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/md5.h"
#include "generator/laravel/render.h"

namespace plivex::generator::laravel {
namespace {

// The text between "public function <method>(): void\n    {\n" and "\n    }".
std::string MethodBody(const std::string& content, std::string_view method) {
  const std::string open = "public function " + std::string(method) + "(): void\n    {\n";
  std::size_t start = content.find(open);
  if (start == std::string::npos) return "<none>";
  start += open.size();
  return content.substr(start, content.find("\n    }", start) - start);
}

TEST(RenderDropMigrationTest, DropsInUpAndRestoresNothing) {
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
                              "     * Restoring a dropped table requires the original schema definition,\n"
                              "     * which is no longer available \xE2\x80\x94 restore the YAML and regenerate.\n"
                              "     */\n"
                              "    public function down(): void\n"
                              "    {\n"
                              "        // no-op\n"
                              "    }\n"
                              "};\n");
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
      {.table_name = "a", .column_name = "x_id", .target_table = "xs", .on_delete = "set null"},
      {.table_name = "b", .column_name = "y_id", .target_table = "ys", .on_delete = "cascade", .on_update = "cascade"},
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
      "            $table->foreign('x_id')->references('id')->on('xs')->onDelete('set null');\n"
      "            $table->foreign('z_id')->references('id')->on('zs');\n"
      "        });\n"
      "\n"
      "        Schema::table('b', function (Blueprint $table) {\n"
      "            $table->foreign('y_id')->references('id')->on('ys')->onDelete('cascade')->onUpdate('cascade');\n"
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
