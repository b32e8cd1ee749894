/*
 * Checks the PHP migration that RenderRenameMigration builds when a table changes its name. One
 * blueprint serves both tests: it is rendered with "posts" as the old name, and the bodies of up()
 * and down() are cut out of the resulting text and compared. The first test covers the file's
 * metadata and both directions on the default connection, the second the connection prefix. The
 * comparisons are on exact text, so a change of spacing or statement order in up() fails them.
 */
#include "generator/laravel/rename.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "generator/laravel/test_support.h"

namespace plivex::generator::laravel {
namespace {

using test::MethodBody;

// Each entry gives the renderer another source of names: the `unique` modifier on slug yields
// posts_slug_unique with no entry in `indexes`, title yields posts_title_index, and author_id
// yields posts_author_id_foreign. Only by_code has a name of its own. `primary_key` stays empty,
// yet up() is still expected to test for posts_pkey.
TableBlueprint Articles() {
  return TableBlueprint{
      .table_name = "articles",
      .columns = {ColumnMethod{.name = "id", .method = "id"},
                  ColumnMethod{.name = "slug", .method = "string", .args = {Arg("slug")}, .modifiers = {{"unique"}}}},
      .foreign_keys = {ForeignKeyDefinition{.columns = {"author_id"}, .references = "id", .on = {"users"}}},
      .indexes = {IndexDefinition{.columns = {"title"}}, IndexDefinition{.columns = {"code"}, .name = "by_code"}},
  };
}

TEST(RenderRenameMigrationTest, TheTableAndTheNamesBuiltFromIt) {
  const MigrationFile file = RenderRenameMigration("posts", Articles(), "2000_01_02_000000");
  // The file is named after the new table and filed as an alter, while `tables` lists the old name
  // before the new one.
  EXPECT_EQ(file.file_name, "2000_01_02_000000_alter_articles_table.php");
  EXPECT_EQ(file.tables, (std::vector<std::string>{"posts", "articles"}));
  EXPECT_EQ(file.type, schema::MigrationKind::kAlter);
  // A name the schema gives (by_code) is no name built from the table.
  EXPECT_EQ(MethodBody(file.content, "up"),
            "        if (Schema::hasTable('posts') && ! Schema::hasTable('articles')) {\n"
            "            Schema::rename('posts', 'articles');\n"
            "        }\n"
            "        Schema::table('articles', function (Blueprint $table) {\n"
            "            if (Schema::hasIndex('articles', 'posts_pkey')) {\n"
            "                $table->renameIndex('posts_pkey', 'articles_pkey');\n"
            "            }\n"
            "            if (Schema::hasIndex('articles', 'posts_slug_unique')) {\n"
            "                $table->renameIndex('posts_slug_unique', 'articles_slug_unique');\n"
            "            }\n"
            "            if (Schema::hasIndex('articles', 'posts_title_index')) {\n"
            "                $table->renameIndex('posts_title_index', 'articles_title_index');\n"
            "            }\n"
            "            if (in_array('posts_author_id_foreign', array_column(Schema::getForeignKeys('articles'), "
            "'name'), true)) {\n"
            "                $table->dropForeign('posts_author_id_foreign');\n"
            "                $table->foreign('author_id')->references('id')->on('users');\n"
            "            }\n"
            "        });");
  // Back again: the names first, then the table; the key keeps its old name
  // explicitly, as Laravel would name it after the new table.
  const std::string down = MethodBody(file.content, "down");
  EXPECT_NE(down.find("$table->renameIndex('articles_title_index', 'posts_title_index');"), std::string::npos) << down;
  EXPECT_NE(down.find("$table->dropForeign('articles_author_id_foreign');\n"
                      "                $table->foreign('author_id', 'posts_author_id_foreign')->references('id')"
                      "->on('users');"),
            std::string::npos)
      << down;
  // ends_with pins the order: the table's rename comes last, because the statements before it
  // still address the table as articles. The guard mirrors the one in up(), so nothing is renamed
  // when posts already exists.
  EXPECT_TRUE(
      down.ends_with("        if (Schema::hasTable('articles') && ! Schema::hasTable('posts')) {\n"
                     "            Schema::rename('articles', 'posts');\n"
                     "        }"))
      << down;
}

TEST(RenderRenameMigrationTest, OnTheTablesConnection) {
  TableBlueprint blueprint = Articles();
  // Both hasTable tests and the rename need the prefix; without it they would go to the default
  // connection.
  blueprint.connection = "reporting";
  const std::string up = MethodBody(RenderRenameMigration("posts", blueprint, "t").content, "up");
  EXPECT_TRUE(
      up.starts_with("        if (Schema::connection('reporting')->hasTable('posts') && ! "
                     "Schema::connection('reporting')->hasTable('articles')) {\n"
                     "            Schema::connection('reporting')->rename('posts', 'articles');\n"))
      << up;
}

}  // namespace
}  // namespace plivex::generator::laravel
