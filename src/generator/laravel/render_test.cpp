#include "generator/laravel/render.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "base/md5.h"

namespace plivex::generator::laravel {
namespace {

Arg TextList(std::vector<std::string> texts) { return Arg(Arg::List(texts.begin(), texts.end())); }

TEST(FormatArgTest, EachKindHasItsPhpForm) {
  Arg map = Arg::MakeMap();
  map.Set("a", Arg(1));
  map.Set("b", Arg("it's"));
  Arg general = Arg::MakeGeneralMap();
  general.SetGeneral(Arg(1), Arg("x"));
  struct Case {
    std::string name;
    Arg arg;
    std::string want;
  };
  const std::vector<Case> cases = {
      {"text", Arg("title"), "'title'"},
      {"quote and backslash", Arg("it's a \\ b"), R"('it\'s a \\ b')"},
      {"backslash before quote", Arg("\\'"), R"('\\\'')"},
      {"whole number", Arg(100), "100"},
      {"negative", Arg(-7), "-7"},
      {"int64 minimum", Arg(std::numeric_limits<std::int64_t>::min()), "-9223372036854775808"},
      {"uint64 maximum", Arg(std::numeric_limits<std::uint64_t>::max()), "18446744073709551615"},
      {"double", Arg(1.5), "1.5"},
      {"whole double", Arg(1.0), "1"},
      {"negative zero", Arg(-0.0), "-0"},
      {"million", Arg(1e6), "1e+06"},
      {"small", Arg(2.5e-5), "2.5e-05"},
      {"plain range", Arg(123456.0), "123456"},
      {"infinity", Arg(std::numeric_limits<double>::infinity()), "INF"},
      {"negative infinity", Arg(-std::numeric_limits<double>::infinity()), "-INF"},
      {"not a number", Arg(std::nan("")), "NAN"},
      {"true", Arg(true), "true"},
      {"false", Arg(false), "false"},
      {"null", Arg(), "null"},
      {"list of texts", TextList({"a", "it's"}), R"(['a', 'it\'s'])"},
      {"empty list", TextList({}), "[]"},
      {"mixed list", Arg(Arg::List{Arg(1), Arg("x")}), R"(new \Illuminate\Database\Query\Expression('(\'[1,"x"]\')'))"},
      {"map", map, R"(new \Illuminate\Database\Query\Expression('(\'{"a":1,"b":"it\'\'s"}\')'))"},
      {"map without JSON form", general, "'map[1:x]'"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(FormatArg(c.arg), c.want);
  }
  EXPECT_EQ(FormatArgs(std::vector<Arg>{Arg("code"), Arg(8), Arg(2)}), "'code', 8, 2");
  EXPECT_EQ(FormatArgs(std::vector<Arg>{}), "");
}

TEST(PhpStringTest, QuotesAndNulStayInsideTheLiteral) {
  EXPECT_EQ(PhpString("it's a \\"), "'it\\'s a \\\\'");
  EXPECT_EQ(PhpString(std::string_view("a\0b", 3)), "'a'.\"\\0\".'b'");
}

TEST(PhpCommentTextTest, CannotEndTheComment) {
  EXPECT_EQ(PhpCommentText("a\r\nb\nc ?> d"), "a  b c ? > d");
  EXPECT_EQ(PhpCommentText("plain text"), "plain text");
}

TEST(FormatColumnMethodTest, MethodArgumentsAndModifierChain) {
  ColumnMethod title{.name = "title", .method = "string", .args = {Arg("title"), Arg(100)}};
  title.modifiers = {{"nullable", {}}};
  EXPECT_EQ(FormatColumnMethod(title), "$table->string('title', 100)->nullable();");
  EXPECT_EQ(FormatColumnMethod(ColumnMethod{.name = "id", .method = "id"}), "$table->id();");

  ColumnMethod defaults{.name = "d", .method = "json", .args = {Arg("d")}};
  defaults.modifiers = {{"default", {TextList({"a", "b"})}}, {"comment", {Arg("x")}}};
  EXPECT_EQ(
      FormatColumnMethod(defaults),
      R"($table->json('d')->default(new \Illuminate\Database\Query\Expression('(\'["a","b"]\')'))->comment('x');)");
}

TEST(PrintColumnTest, FallbackForTheListedDrivers) {
  ColumnMethod column{.name = "status", .method = "enum", .args = {Arg("status"), TextList({"a", "b"})}};
  column.fallback = {ColumnMethod{.name = "status", .method = "string", .args = {Arg("status"), Arg(50)}}};
  column.fallback_drivers = {"sqlite"};
  tables::Emitter out;
  auto indent = out.Indent("  ");
  PrintColumn(out, column);
  EXPECT_EQ(out.text(),
            "  if ($driver === 'sqlite') {\n"
            "      $table->string('status', 50);\n"
            "  } else {\n"
            "      $table->enum('status', ['a', 'b']);\n"
            "  }\n");
  column.fallback_drivers = {"sqlite", "sqlsrv"};
  tables::Emitter two;
  PrintColumn(two, column);
  EXPECT_EQ(two.text().substr(0, two.text().find('\n')), "if (in_array($driver, ['sqlite', 'sqlsrv'])) {");
}

TEST(FormatForeignKeyTest, ClausesAndNamedForm) {
  ForeignKeyDefinition key{
      .columns = {"user_id"}, .references = "id", .on = {"users"}, .on_delete = "restrict", .on_update = "cascade"};
  EXPECT_EQ(FormatForeignKey(key),
            "$table->foreign('user_id')->references('id')->on('users')->onDelete('restrict')->onUpdate('cascade');");
  key.on_delete = "set null";
  key.on_update = "";
  key.name = "short_name";
  EXPECT_EQ(FormatForeignKey(key),
            "$table->foreign('user_id', 'short_name')->references('id')->on('users')->onDelete('set null');");
}

TEST(FormatIndexTest, ColumnPartAndName) {
  struct Case {
    IndexDefinition index;
    std::string want;
  };
  const std::vector<Case> cases = {
      {{.columns = {"email"}}, "$table->index('email');"},
      {{.columns = {"email", "tenant_id"}, .unique = true}, "$table->unique(['email', 'tenant_id']);"},
      {{.columns = {}}, "$table->index([]);"},
      {{.columns = {"code"}, .unique = true, .name = "uq"}, "$table->unique('code', 'uq');"},
      {{.columns = {"title", "body"}, .fulltext = true}, "$table->fullText(['title', 'body']);"},
  };
  for (const Case& c : cases) EXPECT_EQ(FormatIndex(c.index), c.want);
}

TEST(ShortenNamesTest, OnlyUnnamedNamesOver64BytesAreShortened) {
  const std::string table(60, 't');
  std::vector<IndexDefinition> indexes = {
      {.columns = {"code"}},
      {.columns = {"code"}, .unique = true},
      {.columns = {"code"}, .name = "kept"},
  };
  ShortenIndexNames(table, indexes);
  const std::string index_hash = Md5Hex(table + "_code_index").substr(0, 8);
  EXPECT_EQ(indexes[0].name, std::string(49, 't') + "_" + index_hash + "_index");
  EXPECT_EQ(indexes[1].name, std::string(48, 't') + "_" + Md5Hex(table + "_code_unique").substr(0, 8) + "_unique");
  EXPECT_EQ(indexes[2].name, "kept");
  std::vector<IndexDefinition> again = indexes;
  ShortenIndexNames(table, again);
  EXPECT_EQ(again, indexes);

  std::vector<IndexDefinition> short_ones = {{.columns = {"email"}, .unique = true}};
  ShortenIndexNames("users", short_ones);
  EXPECT_EQ(short_ones[0].name, "");

  std::vector<ForeignKeyDefinition> keys = {{.columns = {"owner_id"}}};
  ShortenForeignKeyNames(table, keys);
  EXPECT_EQ(keys[0].name, std::string(47, 't') + "_" + Md5Hex(table + "_owner_id_foreign").substr(0, 8) + "_foreign");
  std::vector<ForeignKeyDefinition> exactly_64 = {{.columns = {"x"}}};
  ShortenForeignKeyNames(std::string(54, 't'), exactly_64);
  EXPECT_EQ(exactly_64[0].name, "");
}

TEST(SchemaPrefixTest, DefaultAndNamedConnections) {
  EXPECT_EQ(SchemaPrefix(""), "Schema::");
  EXPECT_EQ(SchemaPrefix("default"), "Schema::");
  EXPECT_EQ(SchemaPrefix("reporting"), "Schema::connection('reporting')->");
  EXPECT_EQ(SchemaPrefix("it's"), R"(Schema::connection('it\'s')->)");
  EXPECT_EQ(SchemaDriverExpression(""), "Schema::getConnection()->getDriverName()");
  EXPECT_EQ(SchemaDriverExpression("reporting"), "Schema::connection('reporting')->getConnection()->getDriverName()");
}

TEST(HeaderTest, HeadersAreExactBytes) {
  const std::string warning =
      "<?php\n\n/**\n"
      " * \xE2\x9A\xA0\xEF\xB8\x8F DO NOT EDIT THIS FILE! \xE2\x9A\xA0\xEF\xB8\x8F\n"
      " * \xE3\x81\x93\xE3\x81\xAE\xE3\x83\x95\xE3\x82\xA1\xE3\x82\xA4\xE3\x83\xAB\xE3\x82\x92"
      "\xE7\xB7\xA8\xE9\x9B\x86\xE3\x81\x97\xE3\x81\xAA\xE3\x81\x84\xE3\x81\xA7\xE3\x81\x8F"
      "\xE3\x81\xA0\xE3\x81\x95\xE3\x81\x84\xEF\xBC\x81\n"
      " * KH\xC3\x94NG \xC4\x90\xC6\xAF\xE1\xBB\xA2\x43 S\xE1\xBB\xAC\x41 FILE N\xC3\x80Y!\n"
      " *\n"
      " * This file is AUTO-GENERATED by Plivex.\n"
      " * Any manual changes will be OVERWRITTEN on next generation.\n"
      " *\n";
  EXPECT_EQ(HeaderTop(), warning);
  EXPECT_EQ(CreateFileHeader(), warning +
                                    " * To modify: Edit the schema YAML file and run: plivex generate\n"
                                    " *\n"
                                    " * @generated by plivex-go\n"
                                    " */\n");
  EXPECT_EQ(GeneratedFileHeader(), warning + " * @generated by plivex-go\n */\n");
}

// The body of a create migration between the `create` line and "        });".
std::string CreateBody(const MigrationFile& file) {
  const std::string& text = file.content;
  std::size_t start = text.find("function (Blueprint $table) {\n");
  std::size_t end = text.find("        });\n");
  if (start == std::string::npos || end == std::string::npos) return "";
  start += std::string_view("function (Blueprint $table) {\n").size();
  return text.substr(start, end - start);
}

ColumnMethod Timestamp(std::string name) {
  ColumnMethod column{.name = name, .method = "timestamp", .args = {Arg(name)}};
  column.modifiers = {{"nullable", {}}};
  return column;
}

TEST(RenderCreateMigrationTest, IdAndTimestampsOnly) {
  TableBlueprint blueprint{.table_name = "users"};
  blueprint.columns = {ColumnMethod{.name = "id", .method = "id"}, Timestamp("created_at"), Timestamp("updated_at")};
  blueprint.primary_key = {"id"};
  MigrationFile file = RenderCreateMigration(blueprint, "2000_01_01_000000");
  EXPECT_EQ(file.file_name, "2000_01_01_000000_create_users_table.php");
  EXPECT_EQ(file.tables, std::vector<std::string>{"users"});
  EXPECT_EQ(file.type, schema::MigrationKind::kCreate);
  EXPECT_EQ(file.schema_name, "");
  EXPECT_EQ(CreateBody(file),
            "            $table->id();\n"
            "            $table->timestamp('created_at')->nullable();\n"
            "            $table->timestamp('updated_at')->nullable();\n");
  EXPECT_EQ(file.content.substr(0, CreateFileHeader().size()), CreateFileHeader());
  EXPECT_NE(
      file.content.find("    public function down(): void\n    {\n        Schema::dropIfExists('users');\n    }\n};\n"),
      std::string::npos);
  EXPECT_EQ(file.content.back(), '\n');
}

TEST(RenderCreateMigrationTest, BlocksInOrderAndUniqueColumnIndexesLeftOut) {
  TableBlueprint blueprint{.table_name = "members", .connection = "reporting"};
  ColumnMethod email{.name = "email", .method = "string", .args = {Arg("email")}};
  email.modifiers = {{"unique", {}}};
  ColumnMethod status{.name = "status", .method = "enum", .args = {Arg("status"), TextList({"a"})}};
  status.fallback = {ColumnMethod{.name = "status", .method = "string", .args = {Arg("status"), Arg(50)}}};
  status.fallback_drivers = {"sqlite"};
  blueprint.columns = {email, status,
                       ColumnMethod{.name = "tenant_id", .method = "unsignedBigInteger", .args = {Arg("tenant_id")}}};
  blueprint.foreign_keys = {{.columns = {"tenant_id"}, .references = "id", .on = {"tenants"}}};
  blueprint.indexes = {{.columns = {"email"}, .unique = true},
                       {.columns = {"email", "tenant_id"}, .unique = true},
                       {.columns = {"status"}, .unique = true}};
  blueprint.primary_key = {"email", "tenant_id"};
  MigrationFile file = RenderCreateMigration(blueprint, "2000_01_01_000000");
  EXPECT_EQ(CreateBody(file),
            "            $driver = Schema::connection('reporting')->getConnection()->getDriverName();\n"
            "\n"
            "            $table->string('email')->unique();\n"
            "            if ($driver === 'sqlite') {\n"
            "                $table->string('status', 50);\n"
            "            } else {\n"
            "                $table->enum('status', ['a']);\n"
            "            }\n"
            "            $table->unsignedBigInteger('tenant_id');\n"
            "            $table->foreign('tenant_id')->references('id')->on('tenants');\n"
            "            $table->unique(['email', 'tenant_id']);\n"
            "            $table->unique('status');\n"
            "            $table->primary(['email', 'tenant_id']);\n");
  EXPECT_NE(file.content.find("        Schema::connection('reporting')->create('members', function"),
            std::string::npos);
  EXPECT_NE(file.content.find("        Schema::connection('reporting')->dropIfExists('members');"), std::string::npos);
}

TEST(RenderCreateMigrationTest, SingleColumnKeyIsDeclaredUnlessTheColumnDoes) {
  TableBlueprint blueprint{.table_name = "tags"};
  blueprint.columns = {ColumnMethod{.name = "slug", .method = "string", .args = {Arg("slug"), Arg(64)}}};
  blueprint.primary_key = {"slug"};
  EXPECT_EQ(CreateBody(RenderCreateMigration(blueprint, "2000_01_01_000000")),
            "            $table->string('slug', 64);\n"
            "            $table->primary(['slug']);\n");

  blueprint.columns[0].modifiers = {{"primary", {}}};
  EXPECT_EQ(CreateBody(RenderCreateMigration(blueprint, "2000_01_01_000000")),
            "            $table->string('slug', 64)->primary();\n");

  TableBlueprint auto_id{.table_name = "things"};
  auto_id.columns = {ColumnMethod{.name = "id", .method = "increments", .args = {Arg("id")}}};
  auto_id.primary_key = {"id"};
  EXPECT_EQ(CreateBody(RenderCreateMigration(auto_id, "2000_01_01_000000")), "            $table->increments('id');\n");
}

// Laravel adds a column's `primary` modifier after the statements: a key to
// the table itself would come before the key it refers to.
TEST(RenderCreateMigrationTest, KeyToItselfComesAfterThePrimaryKey) {
  TableBlueprint blueprint{.table_name = "categories"};
  blueprint.columns = {ColumnMethod{.name = "id", .method = "uuid", .args = {Arg("id")}, .modifiers = {{"primary", {}}}},
                       ColumnMethod{.name = "parent_id", .method = "uuid", .args = {Arg("parent_id")}}};
  blueprint.primary_key = {"id"};
  blueprint.foreign_keys = {{.columns = {"parent_id"}, .references = "id", .on = {"categories"}}};
  EXPECT_EQ(CreateBody(RenderCreateMigration(blueprint, "2000_01_01_000000")),
            "            $table->uuid('id');\n"
            "            $table->uuid('parent_id');\n"
            "            $table->primary(['id']);\n"
            "            $table->foreign('parent_id')->references('id')->on('categories');\n");
  // A key to another table leaves the modifier where it is.
  blueprint.foreign_keys.front().on = {"sections"};
  EXPECT_NE(CreateBody(RenderCreateMigration(blueprint, "2000_01_01_000000")).find("$table->uuid('id')->primary();"),
            std::string::npos);
}

TEST(RenderCreateMigrationTest, LongNamesAreShortenedInTheFile) {
  TableBlueprint blueprint{.table_name = std::string(60, 'x')};
  blueprint.columns = {ColumnMethod{.name = "code", .method = "string", .args = {Arg("code")}}};
  blueprint.indexes = {{.columns = {"code"}}};
  const std::string body = CreateBody(RenderCreateMigration(blueprint, "2000_01_01_000000"));
  const std::string name =
      std::string(49, 'x') + "_" + Md5Hex(std::string(60, 'x') + "_code_index").substr(0, 8) + "_index";
  EXPECT_NE(body.find("$table->index('code', '" + name + "');"), std::string::npos) << body;
}

}  // namespace
}  // namespace plivex::generator::laravel
