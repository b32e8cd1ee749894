/*
 * Checks which indexes each kind of create migration makes and what they are called in the
 * database. Each case is a Post schema in YAML that is resolved once, then rendered to text lines
 * by Laravel for MySQL and PostgreSQL and by Sql for the SQL files. The lines are compared as
 * whole vectors, so a missing index, an extra one or a changed order fails the case.
 */
#include "generator/tables/created_indexes.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "generator/tables/index_names.h"
#include "generator/tables/test_support.h"

namespace plivex::generator::tables {
namespace {

using test::Add;
using Lines = std::vector<std::string>;

// "<columns> [unique] <name in the database>"
Lines Laravel(const ResolvedTable& table, schema::Engine engine) {
  Lines lines;
  for (const IndexDefinition& index : LaravelCreatedIndexes(table, engine)) {
    // The definitions may come without a name, so LaravelIndexName supplies the one the database
    // will have. The fulltext flag is not printed; it shows only through that name, as in
    // posts_body_fulltext against posts_body_index.
    lines.push_back(fmt::format("{}{} {}", fmt::join(index.columns, ","), index.unique ? " unique" : "",
                                LaravelIndexName(table.name, index)));
  }
  return lines;
}

Lines Sql(const ResolvedTable& table) {
  Lines lines;
  for (const IndexDefinition& index : SqlCreatedIndexes(table)) {
    // SqlCreatedIndexes has already named each index, so the name is printed directly.
    lines.push_back(fmt::format("{}{} {}", fmt::join(index.columns, ","), index.unique ? " unique" : "", index.name));
  }
  return lines;
}

// Each index a create migration makes, once, under the name the database
// gives it: the Laravel migrations' and the SQL files' differ in what they
// make and how they name it.
TEST(CreatedIndexesTest, EachMigrationMakesItsIndexesOnceUnderTheNamesTheDatabaseHas) {
  struct Case {
    std::string name;
    std::string schema;
    Lines laravel_mysql;
    Lines laravel_pgsql;
    Lines sql;
  };
  // The one-line results show where repeats vanish. For the unique property, the Laravel side
  // drops the constraint because the column makes the index, and the SQL side drops the second
  // idx_posts_code_unique. For the key with a declared index, Laravel's single line relies on
  // ResolveTable, as LaravelCreatedIndexes removes only unique repeats. In the last case the full
  // SQL name would be 10 + 29 + 1 + 29 = 69 bytes, past the limit of 64, so a short one is
  // expected.
  const std::vector<Case> cases = {
      {"a unique property, named again as a constraint",
       "options:\n  unique: [[code]]\nproperties:\n  code: {type: String, unique: true}\n",
       {"code unique posts_code_unique"},
       {"code unique posts_code_unique"},
       {"code unique idx_posts_code_unique"}},
      {"a key, and a declared index over it",
       "options:\n  indexes:\n    - {columns: [author]}\n"
       "properties:\n  author: {type: Association, relation: ManyToOne, target: User}\n",
       {"author_id posts_author_id_index"},
       {"author_id posts_author_id_index"},
       {"author_id idx_posts_author_id"}},
      {"a morph pair",
       "properties:\n  subject: {type: Association, relation: MorphTo, targets: [User]}\n",
       {"subject_type,subject_id posts_subject_type_subject_id_index"},
       {"subject_type,subject_id posts_subject_type_subject_id_index"},
       {"subject_type,subject_id idx_posts_subject_type_id"}},
      {"filter indexes: none on text for MySQL, none at all in the SQL files",
       "properties:\n  body: {type: Text, filterable: true}\n  title: {type: String, sortable: true}\n",
       {"title posts_title_index"},
       {"body posts_body_index", "title posts_title_index"},
       {}},
      {"a declared name, and a fulltext index",
       "options:\n  indexes:\n    - {columns: [title], name: by_title}\n    - {columns: [body], type: fulltext}\n"
       "properties:\n  title: {type: String}\n  body: {type: Text}\n",
       {"title by_title", "body posts_body_fulltext"},
       {"title by_title", "body posts_body_index"},
       {"title by_title", "body idx_posts_body"}},
      {"a long name shortened",
       "options:\n  indexes:\n    - {columns: [a_rather_long_column_name_one, a_rather_long_column_name_two]}\n"
       "properties:\n  a_rather_long_column_name_one: {type: String}\n  a_rather_long_column_name_two: {type: String}\n",
       {"a_rather_long_column_name_one,a_rather_long_column_name_two posts_f7c4e5cf_index"},
       {"a_rather_long_column_name_one,a_rather_long_column_name_two posts_f7c4e5cf_index"},
       {"a_rather_long_column_name_one,a_rather_long_column_name_two posts_f4f3a92c_index"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    schema::SchemaCollection schemas;
    // The association cases target User, so it is in the collection before Post is resolved. Both
    // are added afresh for each case, which keeps one case's schema out of the next.
    Add(schemas, "User", "properties:\n  name: {type: String}\n");
    Add(schemas, "Post", c.schema);
    const ResolvedTable table = ResolveTable(schemas.at("Post"), schemas);
    EXPECT_EQ(Laravel(table, schema::Engine::kMySQL), c.laravel_mysql);
    EXPECT_EQ(Laravel(table, schema::Engine::kPostgreSQL), c.laravel_pgsql);
    EXPECT_EQ(Sql(table), c.sql);
  }
}

}  // namespace
}  // namespace plivex::generator::tables
