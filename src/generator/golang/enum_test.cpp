/*
 * Checks the Go file that GenerateEnum builds by searching its text for expected lines. Each test
 * passes a small YAML schema to Enum, which loads it under the fixed name OrderStatus and
 * generates one file from it. No package scope is handed over, so a name can clash only with the
 * file's own declarations.
 */
#include "generator/golang/enum.h"

#include <gtest/gtest.h>

#include "generator/golang/test_support.h"

namespace plivex::generator::golang {
namespace {

using test::Add;

GeneratedFile Enum(std::string_view yaml, GoGenerateOptions options = {}) {
  options.enums_dir = "enums";
  options.enums_package = "enums";
  schema::SchemaCollection schemas;
  Add(schemas, "OrderStatus", yaml);
  return GenerateEnum(schemas.at("OrderStatus"), options);
}

// Expected texts are written with single blanks, so the column alignment is taken out of the
// content before the search.
bool Has(const GeneratedFile& file, std::string_view text) {
  return test::WithoutPadding(file.content).find(text) != std::string::npos;
}

TEST(Enum, NoFileWithoutValuesOrForOtherKinds) {
  EXPECT_EQ(Enum("kind: enum\n"), GeneratedFile{});
  EXPECT_EQ(Enum("kind: object\nvalues: [a]\n"), GeneratedFile{});
}

TEST(Enum, ConstantNames) {
  // in_progress splits into two words at the underscore, while inProgress counts as one word whose
  // inner capital is lowered, so the two values get different constants.
  GeneratedFile file = Enum("kind: enum\nvalues: [active, in_progress, inProgress]\n");
  EXPECT_EQ(file.path, "enums/order_status.go");
  EXPECT_TRUE(Has(file, "\tOrderStatusActive OrderStatus = \"active\"\n"));
  EXPECT_TRUE(Has(file, "\tOrderStatusInProgress OrderStatus = \"in_progress\"\n"));
  EXPECT_TRUE(Has(file, "\tOrderStatusInprogress OrderStatus = \"inProgress\"\n"));
}

TEST(Enum, ClashingAndRepeatedValues) {
  // "" and "__" name no word, "Values" would take the list function's name,
  // "a-b" and "a_b" make the same constant, and "x" written twice once.
  GeneratedFile file = Enum("kind: enum\nvalues: [\"\", __, Values, a-b, a_b, x, x]\n");
  // The bare OrderStatus is already the type's name, so the first wordless value gets the suffix 2
  // and the next one 3.
  EXPECT_TRUE(Has(file, "\tOrderStatus2 OrderStatus = \"\"\n"));
  EXPECT_TRUE(Has(file, "\tOrderStatus3 OrderStatus = \"__\"\n"));
  EXPECT_TRUE(Has(file, "\tOrderStatusValues2 OrderStatus = \"Values\"\n"));
  EXPECT_TRUE(Has(file, "\tOrderStatusAB OrderStatus = \"a-b\"\n"));
  EXPECT_TRUE(Has(file, "\tOrderStatusAB2 OrderStatus = \"a_b\"\n"));
  EXPECT_TRUE(Has(file, "\tOrderStatusX OrderStatus = \"x\"\n"));
  EXPECT_FALSE(Has(file, "OrderStatusX2"));
}

TEST(Enum, LabelsPerLocale) {
  GoGenerateOptions options;
  // en is listed twice, yet the expected rows hold it once; a repeated key would not compile in a
  // Go map literal.
  options.locales = {"en", "ja", "en"};
  GeneratedFile file = Enum(R"(kind: enum
values:
  - plain
  - value: jaonly
    label:
      ja: 日本
  - value: nolabel
    label: {}
  - value: quoted
    label: "say \"hi\"\nbye"
)",
                            options);
  EXPECT_TRUE(Has(file, "\tOrderStatusPlain: {\"en\": \"plain\", \"ja\": \"plain\"},\n"));
  // With no en label the ja text serves en as well, ahead of the value jaonly.
  EXPECT_TRUE(Has(file, "\tOrderStatusJaonly: {\"en\": \"日本\", \"ja\": \"日本\"},\n"));
  EXPECT_TRUE(Has(file, "\tOrderStatusNolabel: {\"en\": \"nolabel\", \"ja\": \"nolabel\"},\n"));
  EXPECT_TRUE(Has(file, "{\"en\": \"say \\\"hi\\\"\\nbye\", \"ja\": \"say \\\"hi\\\"\\nbye\"},\n"));
}

TEST(Enum, NoLocalesAndDefaultLocale) {
  GoGenerateOptions options;
  options.locales = {};
  // The returned fallback follows default_locale even when the list of locales is empty.
  options.default_locale = "fr";
  GeneratedFile file = Enum("kind: enum\nvalues: [a]\n", options);
  EXPECT_TRUE(Has(file, "\tOrderStatusA: {},\n"));
  EXPECT_TRUE(Has(file, "\t\treturn labels[\"fr\"]\n"));
}

}  // namespace
}  // namespace plivex::generator::golang
