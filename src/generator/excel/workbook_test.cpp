// The whole workbook of a fixture project and of the blog example, read back
// with openpyxl and compared with testdata/golden/<case>.txt. After a
// deliberate change, regenerate with PLIVEX_UPDATE_GOLDEN=1 and review the
// diff.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <map>
#include <string>

#include "compound/registry.h"
#include "config/config.h"
#include "generator/excel/excel.h"
#include "generator/excel/read_back.h"
#include "schema/loader.h"
#include "testing/golden.h"

namespace plivex::generator::excel {
namespace {

// Shows the text looked for, not the whole dump, when it is missing.
::testing::AssertionResult HasSubstr(const std::string& text, const std::string& part) {
  if (text.find(part) != std::string::npos) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "the dump lacks: " << part;
}

std::string BuildDump(const std::string& schemas_dir) {
  Result<schema::SchemaCollection> schemas = schema::LoadSchemas(schemas_dir);
  EXPECT_TRUE(schemas.has_value()) << schemas.error().message();
  if (!schemas) return "";
  compound::Registry registry;
  registry.RegisterBuiltIn("japan");
  Result<std::string> bytes = Build(*schemas, config::PlivexConfig{.default_connection = "default"}, registry);
  EXPECT_TRUE(bytes.has_value()) << bytes.error().message();
  return bytes ? test::DumpWorkbook(*bytes) : "";
}

void ExpectGolden(const std::string& name, const std::string& dump) {
  plivex::testing::ExpectGolden(std::string(PLIVEX_TESTDATA) + "/golden/" + name + ".txt", dump);
}

TEST(Build, FixtureWorkbook) {
  const std::string dump = BuildDump(std::string(PLIVEX_TESTDATA) + "/fixture");
  // The facts the golden file must keep, spelt out.
  EXPECT_TRUE(HasSubstr(dump, "active: テーブル一覧\nsheet テーブル一覧\n  gridlines: hidden\n"
                              "  panes: frozen xSplit=0 ySplit=4 topLeft=A5 active=bottomLeft\n"
                              "  widths: A:AZ=3.28515625\n"));
  // The pivot schema's table is the one the migrations create.
  EXPECT_TRUE(HasSubstr(dump, "C5:N5='=HYPERLINK(\"#\\'kitchen_tag_pivot\\'!A1\",\"kitchen_tag_pivot\")'"));
  EXPECT_TRUE(HasSubstr(dump, "  row 1: A1:AR2='DB設計書 — テーブル一覧' | A:AR title\n  row 2: | A:AR title\n"));
  ExpectGolden("fixture", dump);
}

TEST(Build, BlogExampleWorkbook) {
  ExpectGolden("blog", BuildDump(std::string(PLIVEX_SOURCE_DIR) + "/examples/blog/schemas"));
}

// A sheet name holding quotes of both kinds: each link stays one formula
// that leads to its sheet, from the list and from a foreign key alike.
TEST(Build, LinksToSheetsWithQuotesInTheirNames) {
  schema::SchemaCollection schemas;
  for (const auto& [name, yaml] : std::map<std::string, std::string>{
           {"Quote", "displayName:\n  ja: 'O''Neil \"Q\"'\n"},
           {"Item", "properties:\n  quote:\n    type: Association\n    relation: ManyToOne\n    target: Quote\n"}}) {
    Result<schema::SchemaDefinition> definition = schema::DecodeSchema(yaml);
    ASSERT_TRUE(definition.has_value()) << definition.error().message();
    static_cast<schema::SchemaDefinition&>(schemas[name]) = *definition;
    schemas[name].name = name;
  }
  Result<std::string> bytes = Build(schemas, config::PlivexConfig{.default_connection = "default"}, compound::Registry());
  ASSERT_TRUE(bytes.has_value()) << bytes.error().message();
  const std::string dump = test::DumpWorkbook(*bytes);
  EXPECT_TRUE(HasSubstr(dump, "sheets: テーブル一覧 | items | O'Neil \"Q\"\n"));
  EXPECT_TRUE(HasSubstr(dump, "C6:N6='=HYPERLINK(\"#\\'O\\'\\'Neil \"\"Q\"\"\\'!A1\",\"quotes\")'"));
  EXPECT_TRUE(HasSubstr(dump, "AZ7:BG7='=HYPERLINK(\"#\\'O\\'\\'Neil \"\"Q\"\"\\'!A1\",\"quotes(id)\")'"));
}

TEST(Build, NoTableSchemas) {
  schema::SchemaCollection schemas;
  Result<schema::SchemaDefinition> status = schema::DecodeSchema("kind: enum\nvalues: [a]\n");
  ASSERT_TRUE(status.has_value());
  static_cast<schema::SchemaDefinition&>(schemas["Status"]) = *status;
  Result<schema::SchemaDefinition> extra = schema::DecodeSchema("kind: partial\ntarget: User\n");
  ASSERT_TRUE(extra.has_value());
  static_cast<schema::SchemaDefinition&>(schemas["Extra"]) = *extra;
  Result<std::string> bytes = Build(schemas, config::PlivexConfig{}, compound::Registry());
  ASSERT_FALSE(bytes.has_value());
  EXPECT_EQ(bytes.error().message(), "no table schemas found");
}

}  // namespace
}  // namespace plivex::generator::excel
