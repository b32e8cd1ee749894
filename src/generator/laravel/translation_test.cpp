/*
 * Checks translation tables at three levels: the table description derived from a schema, the
 * migration text rendered from it, and the files that come out of consecutive generator runs. The
 * early tests parse short YAML schemas or build a TranslationTableInfo by hand, then compare
 * columns, keys and indexes. The alter tests compare whole PHP files, so statement order and
 * quoting count. The later ones pass lists of schema sets to RunScenario, where each step is
 * compared with the state the step before it left, and look at file names, order and contents.
 * They build on the earlier levels, so a fault in extraction or rendering tends to show up there
 * as well.
 */
#include "generator/laravel/translation.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "compound/registry.h"
#include "generator/laravel/generate.h"
#include "generator/laravel/render.h"
#include "generator/laravel/scenario_support.h"
#include "generator/laravel/test_support.h"
#include "lock/diff.h"
#include "lock/snapshot.h"

namespace plivex::generator::laravel {
namespace {

using namespace scenario;

// Turns columns into their PHP statements, so that one string comparison covers method, arguments
// and modifiers together, as in "$table->string('title', 200)->nullable();". The order of the
// columns is kept, so a test using it checks the order too.
Names ColumnStatements(const std::vector<ColumnMethod>& columns) {
  Names out;
  for (const ColumnMethod& column : columns) out.push_back(FormatColumnMethod(column));
  return out;
}

// Two translatable properties surround a plain one, so a result that takes in slug is noticed. Of
// the two, body is marked nullable and title is not, which lets a test tell nullability forced by
// the translation table from nullability copied from the property. The scenario tests further down
// use it as the first run, and their later schemas are variations of it.
const std::string kBlogPost =
    "options:\n  id: Uuid\n"
    "properties:\n"
    "  title:\n    type: String\n    length: 200\n    translatable: true\n"
    "  slug:\n    type: String\n"
    "  body:\n    type: Text\n    translatable: true\n    nullable: true\n";

// --- The table of one schema ---

TEST(ExtractTranslatableFieldsTest, TheTranslatedColumnsOfASchema) {
  const schema::LoadedSchema blog_post = test::ParseSchema("BlogPost", kBlogPost);
  // The default context has no registry and leaves enforce_language_fk off, so what comes back
  // depends on the schema alone.
  std::optional<TranslationTableInfo> info = ExtractTranslatableFields(blog_post, BlueprintContext{});
  ASSERT_TRUE(info.has_value());
  EXPECT_EQ(info->table_name, "blog_post_translations");
  EXPECT_EQ(info->connection, "");
  EXPECT_EQ(info->main_table, "blog_posts");
  EXPECT_EQ(info->fk_column, "blog_post_id");
  EXPECT_EQ(info->schema_name, "BlogPost");
  EXPECT_EQ(info->parent_id_type, "Uuid");
  EXPECT_FALSE(info->enforce_language_fk);
  // A locale may lack a translation: every copy is nullable.
  EXPECT_EQ(ColumnStatements(info->columns),
            (Names{"$table->string('title', 200)->nullable();", "$table->text('body')->nullable();"}));

  // Without a translatable property the result is an empty optional, not a description with an
  // empty column list; the File case in the next test shows that those two outcomes differ.
  EXPECT_FALSE(ExtractTranslatableFields(test::ParseSchema("Tag", "properties:\n  name:\n    type: String\n"), {}));
}

TEST(ExtractTranslatableFieldsTest, CompoundAliasFileAndOtherSettings) {
  compound::Registry registry;
  // JapaneseName and JapanesePhone are known only through the registry. The first is compound and
  // expands to four columns, the second is an alias that gives a single one.
  registry.RegisterBuiltIn("japan");
  const schema::LoadedSchema shop =
      test::ParseSchema("Shop",
                        "connection: reporting\noptions:\n  tableName: stores\n"
                        "properties:\n"
                        "  owner:\n    type: JapaneseName\n    translatable: true\n"
                        "  phone:\n    type: JapanesePhone\n    translatable: true\n"
                        "  logo:\n    type: File\n    translatable: true\n"
                        "  state:\n    type: Enum\n    enum: [open, closed]\n    translatable: true\n");
  // With the native strategy the Enum property becomes an enum column, which the check on the last
  // column relies on.
  const BlueprintContext context{.registry = &registry, .enum_strategy = schema::EnumStrategy::kNative, .enforce_language_fk = true};
  std::optional<TranslationTableInfo> info = ExtractTranslatableFields(shop, context);
  ASSERT_TRUE(info.has_value());
  EXPECT_EQ(info->connection, "reporting");
  EXPECT_EQ(info->main_table, "stores");
  // The schema sets no id type, so the default BigInt is reported; the key column of the
  // translation table has to match the type of the main table's id.
  EXPECT_EQ(info->parent_id_type, "BigInt");
  EXPECT_TRUE(info->enforce_language_fk);
  // The names are sorted by bytes, while info->columns keeps property order. Here both orders
  // agree: owner fills indexes 0 to 3, phone is 4 and state is 5, with nothing for logo. That is
  // why the checks below can use columns[4] and back().
  EXPECT_EQ(TranslatableFieldNames(*info), (Names{"owner_firstname", "owner_kana_firstname", "owner_kana_lastname",
                                                  "owner_lastname", "phone", "state"}));
  EXPECT_EQ(info->columns.back().method, "enum");
  EXPECT_EQ(info->columns[4].method, "string") << "the alias stands for a String";

  // A File property alone still makes the table, without translated columns.
  info = ExtractTranslatableFields(
      test::ParseSchema("Doc", "properties:\n  scan:\n    type: File\n    translatable: true\n"), {});
  ASSERT_TRUE(info.has_value());
  EXPECT_TRUE(info->columns.empty());
  // The three columns are id, the key to the main table and locale. The table exists although it
  // has nothing to translate, so an empty column list must not be read as "no table".
  EXPECT_EQ(GenerateTranslationTableBlueprint(*info).columns.size(), 3u);
}

TEST(GenerateTranslationTableBlueprintTest, KeysIndexesAndTheLanguageKey) {
  // Built by hand so that the blueprint is tested apart from extraction. The title column has no
  // nullable modifier, and the expected blueprint has none either: nullability is added during
  // extraction, and the blueprint step passes columns on as they are.
  TranslationTableInfo info{.table_name = "blog_post_translations",
                            .connection = "reporting",
                            .main_table = "blog_posts",
                            .fk_column = "blog_post_id",
                            .schema_name = "BlogPost",
                            .parent_id_type = "Uuid",
                            .columns = {{.name = "title", .method = "string", .args = {Arg("title")}}}};
  const TableBlueprint want{
      .table_name = "blog_post_translations",
      .connection = "reporting",
      .columns = {{.name = "id", .method = "id"},
                  {.name = "blog_post_id", .method = "uuid", .args = {Arg("blog_post_id")}},
                  {.name = "locale", .method = "string", .args = {Arg("locale")}},
                  {.name = "title", .method = "string", .args = {Arg("title")}}},
      .foreign_keys = {{.columns = {"blog_post_id"}, .references = "id", .on = {"blog_posts"}, .on_delete = "cascade"}},
      .indexes = {{.columns = {"blog_post_id", "locale"}, .unique = true}, {.columns = {"locale"}}},
  };
  // The comparison covers the whole blueprint, including the order of columns and indexes, and so
  // also shows that no language_id, index or key appears while enforce_language_fk is false.
  EXPECT_EQ(GenerateTranslationTableBlueprint(info), want);

  info.enforce_language_fk = true;
  // An id type the generator does not know falls back to unsignedBigInteger for the key column,
  // where "Uuid" above gave uuid.
  info.parent_id_type = "Mystery";
  const TableBlueprint enforced = GenerateTranslationTableBlueprint(info);
  // language_id stands after locale and before the translated columns. It is nullable, so a row
  // can be stored with a locale string alone.
  EXPECT_EQ(ColumnStatements(enforced.columns),
            (Names{"$table->id();", "$table->unsignedBigInteger('blog_post_id');", "$table->string('locale');",
                   "$table->uuid('language_id')->nullable();", "$table->string('title');"}));
  EXPECT_EQ(enforced.indexes.size(), 3u);
  // The extra index and key come last, behind the ones every translation table has, so back()
  // finds them.
  EXPECT_EQ(enforced.indexes.back(), IndexDefinition{.columns = {"language_id"}});
  EXPECT_EQ(enforced.foreign_keys.back(),
            (ForeignKeyDefinition{
                .columns = {"language_id"}, .references = "id", .on = {"languages"}, .on_delete = "cascade"}));
}

TEST(PrevTranslatableFieldNamesTest, TheColumnsTheLockImplies) {
  compound::Registry registry;
  registry.RegisterBuiltIn("japan");
  // The snapshot is built from parsed schemas, just as a previous run would leave it. zName checks
  // that names are converted to snake case as in extraction; otherwise the old "zName" and the new
  // "z_name" would compare as one removal and one addition.
  const lock::SnapshotMap snapshots = lock::BuildSnapshot(Schemas({
      {"Shop",
       "properties:\n"
       "  owner:\n    type: JapaneseName\n    translatable: true\n"
       "  logo:\n    type: File\n    translatable: true\n"
       "  zName:\n    type: String\n    translatable: true\n"
       "  plain:\n    type: String\n"},
      {"Doc", "properties:\n  scan:\n    type: File\n    translatable: true\n"},
  }));
  EXPECT_EQ(PrevTranslatableFieldNames(&snapshots, "Shop", &registry),
            (Names{"owner_firstname", "owner_kana_firstname", "owner_kana_lastname", "owner_lastname", "z_name"}));
  // Without a registry the compound type cannot be expanded, so the property's own name stands in
  // for its four columns. A caller that compares this list with extracted columns has to pass the
  // same registry to both sides.
  EXPECT_EQ(PrevTranslatableFieldNames(&snapshots, "Shop"), (Names{"owner", "z_name"}));
  EXPECT_EQ(PrevTranslatableFieldNames(&snapshots, "Doc"), Names{});
  // Doc has no translated column names but did have a table. Whether a table must be dropped
  // therefore has to be asked of HadTranslationTable, not read from an empty name list.
  EXPECT_TRUE(HadTranslationTable(&snapshots, "Doc"));
  EXPECT_EQ(PrevTranslatableFieldNames(&snapshots, "Other"), Names{});
  EXPECT_FALSE(HadTranslationTable(&snapshots, "Other"));
  EXPECT_EQ(PrevTranslatableFieldNames(nullptr, "Shop"), Names{});
  EXPECT_FALSE(HadTranslationTable(nullptr, "Shop"));
}

// --- The alter migration ---

const TranslationTableInfo kAlterInfo{
    .table_name = "blog_post_translations",
    .main_table = "blog_posts",
    .fk_column = "blog_post_id",
    .schema_name = "BlogPost",
    .parent_id_type = "BigInt",
    .columns =
        {{.name = "headline", .method = "string", .args = {Arg("headline")}},
         {.name = "subtitle", .method = "string", .args = {Arg("subtitle"), Arg(100)}, .modifiers = {{"nullable"}}}},
};

// Builds the complete expected file around the two statement blocks, which callers pass with their
// indentation and without a final newline. The prefix goes into both up() and down(), so a
// connection must be named in each. Doubled braces in the template are literal ones for fmt;
// braces inside the arguments are not interpreted, so a block may contain PHP such as "if (...)
// {".
std::string AlterFile(std::string_view up, std::string_view down, std::string_view prefix = "Schema::") {
  return std::string(GeneratedFileHeader()) +
         fmt::format(
             "\n"
             "use Illuminate\\Database\\Migrations\\Migration;\n"
             "use Illuminate\\Database\\Schema\\Blueprint;\n"
             "use Illuminate\\Support\\Facades\\Schema;\n"
             "\n"
             "return new class extends Migration\n"
             "{{\n"
             "    public function up(): void\n"
             "    {{\n"
             "        {0}table('blog_post_translations', function (Blueprint $table) {{\n"
             "{1}\n"
             "        }});\n"
             "    }}\n"
             "\n"
             "    public function down(): void\n"
             "    {{\n"
             "        {0}table('blog_post_translations', function (Blueprint $table) {{\n"
             "{2}\n"
             "        }});\n"
             "    }}\n"
             "}};\n",
             prefix, up, down);
}

// The info also holds headline, yet up() adds only subtitle, because additions come from the given
// names and the info merely supplies their definitions. In down() the rename is undone first, then
// the addition, then the removal. As no former definitions are passed, summary can only be named
// in a comment.
TEST(RenderTranslationAlterMigrationTest, RenamesThenAdditionsThenRemovals) {
  const std::vector<TranslationRename> renames = {{.from = "title", .to = "headline"}};
  const Names added = {"subtitle"};
  const Names removed = {"summary"};
  std::optional<MigrationFile> file =
      RenderTranslationAlterMigration(kAlterInfo, added, removed, "2000_01_02_000000", renames);
  ASSERT_TRUE(file.has_value());
  EXPECT_EQ(file->file_name, "2000_01_02_000000_alter_blog_post_translations_table.php");
  EXPECT_EQ(file->tables, Names{"blog_post_translations"});
  EXPECT_EQ(file->type, schema::MigrationKind::kAlter);
  // The renderer leaves the schema name empty. Files that come from a whole run do carry one, as
  // the "BlogPost" in the expected names of CreatedAlteredAndDropped shows.
  EXPECT_EQ(file->schema_name, "");
  EXPECT_EQ(file->content,
            AlterFile("            $table->renameColumn('title', 'headline');\n"
                      "            $table->string('subtitle', 100)->nullable();\n"
                      "            $table->dropColumn('summary');",
                      "            $table->renameColumn('headline', 'title');\n"
                      "            $table->dropColumn('subtitle');\n"
                      "            // (Re-add column summary manually \u2014 original definition was not in current "
                      "schema)"));
}

TEST(RenderTranslationAlterMigrationTest, DownMakesARemovedColumnAgainFromItsFormerDefinition) {
  const Names removed = {"summary", "teaser"};
  // Only summary has a former definition; teaser is left out on purpose to show that the lookup is
  // done per column, so one missing definition does not cost the others their restoration.
  const std::vector<ColumnMethod> former = {
      {.name = "summary", .method = "string", .args = {Arg("summary"), Arg(80)}, .modifiers = {{"nullable"}}}};
  std::optional<MigrationFile> file =
      RenderTranslationAlterMigration(kAlterInfo, {}, removed, "2000_01_02_000000", {}, former);
  ASSERT_TRUE(file.has_value());
  EXPECT_EQ(file->content,
            AlterFile("            $table->dropColumn('summary');\n"
                      "            $table->dropColumn('teaser');",
                      "            $table->string('summary', 80)->nullable();\n"
                      "            // (Re-add column teaser manually \u2014 original definition was not in current "
                      "schema)"));
}

TEST(RenderTranslationAlterMigrationTest, NothingToDoGivesNoFile) {
  const Names unknown = {"nowhere"};
  // An added name that the info does not define gives no statement, and with nothing else to do
  // the whole file is dropped, not written with an empty up().
  EXPECT_FALSE(RenderTranslationAlterMigration(kAlterInfo, unknown, {}, "2000_01_02_000000", {}));
  EXPECT_FALSE(RenderTranslationAlterMigration(kAlterInfo, {}, {}, "2000_01_02_000000", {}));
}

TEST(RenderTranslationAlterMigrationTest, ConnectionDriverTestAndQuoting) {
  TranslationTableInfo info = kAlterInfo;
  info.connection = "reporting";
  ColumnMethod state{.name = "state", .method = "enum", .args = {Arg("state"), Arg(Arg::List{Arg("a")})}};
  // On the listed drivers the fallback columns replace the enum. The choice is made when the
  // migration runs, by asking the driver of the table's own connection, "reporting", since the
  // default connection may use another driver. Dropping the column in down() needs no such test,
  // as the name is the same in both branches.
  state.fallback = {ColumnMethod{.name = "state", .method = "string", .args = {Arg("state"), Arg(50)}}};
  state.fallback_drivers = {"sqlite"};
  info.columns.push_back(state);
  const Names added = {"state"};
  // One name tests two kinds of escaping. In the PHP string only the quote needs a backslash. In
  // the line comment a newline would end the comment and "?>" would leave PHP mode even there, so
  // the newline becomes a space and the tag is split: "it's ? >".
  const Names removed = {"it's\n?>"};
  std::optional<MigrationFile> file = RenderTranslationAlterMigration(info, added, removed, "2000_01_02_000000", {});
  ASSERT_TRUE(file.has_value());
  EXPECT_EQ(file->content,
            AlterFile("            $driver = Schema::connection('reporting')->getConnection()->getDriverName();\n"
                      "\n"
                      "            if ($driver === 'sqlite') {\n"
                      "                $table->string('state', 50);\n"
                      "            } else {\n"
                      "                $table->enum('state', ['a']);\n"
                      "            }\n"
                      "            $table->dropColumn('it\\'s\n?>');",
                      "            $table->dropColumn('state');\n"
                      "            // (Re-add column it's ? > manually \u2014 original definition was not in current "
                      "schema)",
                      "Schema::connection('reporting')->"));
}

// --- In the migration run ---

TEST(TranslationTableMigrationsTest, CreatedAlteredAndDropped) {
  // The same schema as kBlogPost except that title is now headline with renamedFrom, so the second
  // run has a single change to report.
  const std::string renamed =
      "options:\n  id: Uuid\n"
      "properties:\n"
      "  headline:\n    type: String\n    length: 200\n    translatable: true\n    renamedFrom: title\n"
      "  slug:\n    type: String\n"
      "  body:\n    type: Text\n    translatable: true\n    nullable: true\n";
  const std::string untranslated = "options:\n  id: Uuid\nproperties:\n  slug:\n    type: String\n";
  struct Case {
    std::string name;
    std::vector<Step> runs;
    Names want;  // the translation-table files of all runs
  };
  // The expected names show the dating: files of the first run carry 2000_01_01, creates of the
  // second run 2000_02_01, and its alters and drops 2000_02_02. The number after the date gives
  // the order within a run, and the translation table has 000001 because a file for its main table
  // comes before it. In the File case the type of n changes, which concerns the main table only.
  const std::vector<Case> cases = {
      {"created after its main table",
       {{{{"BlogPost", kBlogPost}}}},
       {"2000_01_01_000001_create_blog_post_translations_table.php BlogPost"}},
      {"unchanged",
       {{{{"BlogPost", kBlogPost}}}, {{{"BlogPost", kBlogPost}}}},
       {"2000_01_01_000001_create_blog_post_translations_table.php BlogPost"}},
      {"a renamed column: after the main table's alter date",
       {{{{"BlogPost", kBlogPost}}}, {{{"BlogPost", renamed}}}},
       {"2000_01_01_000001_create_blog_post_translations_table.php BlogPost",
        "2000_02_02_000001_alter_blog_post_translations_table.php BlogPost"}},
      {"forced: created again",
       {{{{"BlogPost", kBlogPost}}}, {{{"BlogPost", renamed}}, [](auto& o) { o.force = true; }}},
       {"2000_01_01_000001_create_blog_post_translations_table.php BlogPost",
        "2000_02_01_000001_create_blog_post_translations_table.php BlogPost"}},
      {"no translated property left",
       {{{{"BlogPost", kBlogPost}}}, {{{"BlogPost", untranslated}}}},
       {"2000_01_01_000001_create_blog_post_translations_table.php BlogPost",
        "2000_02_02_000001_drop_blog_post_translations_table.php BlogPost"}},
      {"a File property alone changes nothing",
       {{{{"Doc", "properties:\n  scan:\n    type: File\n    translatable: true\n  n:\n    type: Int\n"}}},
        {{{"Doc", "properties:\n  scan:\n    type: File\n    translatable: true\n  n:\n    type: BigInt\n"}}}},
       {"2000_01_01_000001_create_doc_translations_table.php Doc"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Names translation;
    for (const std::string& name : FileNames(RunScenario(c.runs))) {
      // Main-table files are filtered out, so the cases stay independent of them. The text matches
      // creates, alters and drops alike, because their names share the "_translations_table"
      // ending.
      if (name.find("_translations_table") != std::string::npos) translation.push_back(name);
    }
    EXPECT_EQ(translation, c.want);
  }
}

TEST(TranslationTableMigrationsTest, ARenameIsNeitherAddedNorRemoved) {
  const std::vector<MigrationFile> files = RunScenario({
      {{{"BlogPost", "properties:\n  title:\n    type: String\n    translatable: true\n"}}},
      {{{"BlogPost", "properties:\n  headline:\n    type: String\n    translatable: true\n    renamedFrom: title\n"}}},
  });
  ASSERT_FALSE(files.empty());
  const std::string& content = files.back().content;
  // The closing "});" directly after the rename is the point of the search: additions and removals
  // are written after renames, so either of them would stand in between and break the match. The
  // search for down() works the same way.
  EXPECT_NE(content.find("            $table->renameColumn('title', 'headline');\n        });"), std::string::npos)
      << content;
  EXPECT_NE(content.find("            $table->renameColumn('headline', 'title');\n        });"), std::string::npos)
      << content;
}

// The rows a translation table holds get no value for a column added to it,
// and a rollback must give back what a removal took.
TEST(TranslationTableMigrationsTest, AddedColumnsAreNullableAndRemovedOnesComeBackInDown) {
  const std::string title = "  title:\n    type: String\n    length: 200\n    translatable: true\n";
  // Not marked nullable, so the nullable() expected below must come from the translation table.
  // The displayName turns up as the column comment, which shows that more than the type survives,
  // both when the column is added and when down() restores it.
  const std::string summary = "  summary:\n    type: Text\n    translatable: true\n    displayName: Summary\n";
  const std::vector<MigrationFile> added = RunScenario({
      {{{"BlogPost", "properties:\n" + title}}},
      {{{"BlogPost", "properties:\n" + title + summary}}},
  });
  ASSERT_FALSE(added.empty());
  EXPECT_EQ(added.back().file_name, "2000_02_02_000001_alter_blog_post_translations_table.php");
  EXPECT_NE(added.back().content.find("        Schema::table('blog_post_translations', function (Blueprint $table) {\n"
                                      "            $table->text('summary')->nullable()->comment('Summary');\n"),
            std::string::npos)
      << added.back().content;

  const std::vector<MigrationFile> removed = RunScenario({
      {{{"BlogPost", "properties:\n" + title + summary}}},
      {{{"BlogPost", "properties:\n" + title}}},
  });
  ASSERT_FALSE(removed.empty());
  const std::string& content = removed.back().content;
  EXPECT_NE(content.find("            $table->dropColumn('summary');\n        });"), std::string::npos) << content;
  // Here the definition of summary is gone from the current schema, so the run must take it from
  // the snapshot of the first run. Compare the renderer tests, where a missing former definition
  // leaves a comment instead of a column.
  EXPECT_NE(content.find("            $table->text('summary')->nullable()->comment('Summary');\n        });"),
            std::string::npos)
      << content;
  ExpectRunsInHarness(removed);
}

TEST(TranslationGoldenTest, ThreeRunsWithTheLanguageKey) {
  // The key on language_id refers to the id of "languages", and language_id is a uuid column, so
  // this schema needs a Uuid id for the two types to match.
  const std::string language = "options:\n  id: Uuid\nproperties:\n  code:\n    type: String\n    length: 8\n";
  const Yaml first = {{"BlogPost", kBlogPost}, {"Language", language}};
  // Title renamed, body gone, subtitle and teaser new.
  const Yaml second = {
      {"BlogPost",
       "options:\n  id: Uuid\n"
       "properties:\n"
       "  headline:\n    type: String\n    length: 200\n    translatable: true\n    renamedFrom: title\n"
       "  slug:\n    type: String\n"
       "  subtitle:\n    type: String\n    nullable: true\n    translatable: true\n"
       "  teaser:\n    type: Text\n    translatable: true\n    nullable: true\n"},
      {"Language", language}};
  // Nothing translated any more.
  const Yaml third = {{"BlogPost", "options:\n  id: Uuid\nproperties:\n  slug:\n    type: String\n"},
                      {"Language", language}};
  // The language table sorts after blog_posts, and the translation table
  // after both.
  auto enforced = [](GenerateMigrationsOptions& o) { o.enforce_language_fk = true; };

  // The option is given to each step, since options belong to a single run and are not carried
  // over. The three runs lead to a create, an alter and a drop of the same table.
  ExpectGolden("translation/language_key", RunScenario({{first, enforced}, {second, enforced}, {third, enforced}}),
               {"blog_post_translations"});
  // A drop's down() restores nothing, so no rollback passes a drop back to
  // an alter of the same table: the alter and the drop each run from the
  // create.
  ExpectRunsInHarness(RunScenario({{first, enforced}, {second, enforced}}));
  ExpectRunsInHarness(RunScenario({{first, enforced}, {third, enforced}}));
}

TEST(TranslationGoldenTest, OtherConnectionUnderTheConditionalStrategy) {
  const std::string caption = "  caption:\n    type: String\n    translatable: true\n";
  const std::string state =
      "  state:\n    type: Enum\n    enum: [draft, final]\n    nullable: true\n"
      "    translatable: true\n";
  const Yaml first = {{"Report", "connection: reporting\nproperties:\n" + caption}};
  const Yaml second = {{"Report", "connection: reporting\nproperties:\n" + caption + state}};
  // The caption property stays and merely loses its translatable mark, which must be enough to
  // drop the translation table even though the schema and its table live on.
  const Yaml third = {{"Report", "connection: reporting\nproperties:\n  caption:\n    type: String\n"}};
  auto conditional = [](GenerateMigrationsOptions& o) { o.enum_strategy = schema::EnumStrategy::kConditional; };

  ExpectGolden("translation/other_connection",
               RunScenario({{first, conditional}, {second, conditional}, {third, conditional}}),
               {"report_translations"});
  // Split into two scenarios for the same reason as in the language-key test: down() of a drop
  // brings nothing back for an earlier alter to undo.
  ExpectRunsInHarness(RunScenario({{first, conditional}, {second, conditional}}));
  ExpectRunsInHarness(RunScenario({{first, conditional}, {third, conditional}}));
}

// A translation or join table refers to its schema's table, so dropping
// that table first fails on MySQL and PostgreSQL.
TEST(TranslationTableMigrationsTest, RemovedSchemaDropsItsDependentTablesFirst) {
  const Yaml first = {
      {"Report",
       "properties:\n  caption:\n    type: String\n    translatable: true\n"
       "  sources:\n    type: Association\n    relation: ManyToMany\n    target: Source\n"},
      {"Source", "properties:\n  name:\n    type: String\n"},
  };
  // Only Source is kept, with its definition unchanged, so the second run should contain nothing
  // but drops that follow from the loss of Report.
  const std::vector<MigrationFile> files = RunScenario({{first}, {{{"Source", first.at("Source")}}}});
  // Creates run from the main tables to those that refer to them, and drops in the opposite
  // direction, with reports last. The pivot drop ends in a space because FileNames appends the
  // schema name and that file has none.
  EXPECT_EQ(FileNames(files), (Names{"2000_01_01_000000_create_reports_table.php Report",
                                     "2000_01_01_000001_create_sources_table.php Source",
                                     "2000_01_01_000002_create_report_translations_table.php Report",
                                     "2000_01_01_000003_create_report_source_pivot_table.php Report",
                                     "2000_02_02_000000_drop_report_source_pivot_table.php ",
                                     "2000_02_02_000001_drop_report_translations_table.php Report",
                                     "2000_02_02_000002_drop_reports_table.php Report"}));
  ExpectRunsInHarness(files);
}

}  // namespace
}  // namespace plivex::generator::laravel
