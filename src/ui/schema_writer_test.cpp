/*
 * Compares the writer's output as whole strings, so blank lines, indentation and key order count
 * too. Most inputs are written as JSON, which FromJson decodes into a definition before
 * BuildSchemaYAMLFromDefinition turns it into text together with a name and a group. The order
 * test fills its definition by hand, since it sets property_order directly. The localized name is
 * checked by fragments, which leaves the order of its locales open.
 */
#include "ui/schema_writer.h"

#include <string>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "json/decode.h"
#include "yaml/json_form.h"

namespace plivex::ui {
namespace {

// Uses EXPECT because gtest's fatal assertions need a function returning void. After a failed
// parse the early return avoids reading an absent value, and the caller goes on with a default
// definition.
schema::SchemaDefinition FromJson(std::string_view text) {
  schema::SchemaDefinition definition;
  Result<json::Value> value = json::Decode(text);
  EXPECT_TRUE(value.has_value()) << text;
  if (!value) return definition;
  Status decoded = yaml::DecodeJson(*value, definition);
  EXPECT_TRUE(decoded.has_value()) << (decoded ? "" : decoded.error().message());
  return definition;
}

// The name is split at the inner capital, "BlogPost" giving "Blog Post", and an empty group drops
// its line, not just its value.
TEST(SchemaWriter, DefaultTextIsDisplayNameGroupAndEmptyProperties) {
  EXPECT_EQ(BuildDefaultSchemaYAML("BlogPost", "blog"), "displayName: Blog Post\ngroup: blog\n\nproperties: {}\n");
  EXPECT_EQ(BuildDefaultSchemaYAML("User", ""), "displayName: User\n\nproperties: {}\n");
}

TEST(SchemaWriter, DefinitionTexts) {
  struct Case {
    std::string name;
    std::string group;
    std::string definition;
    std::string text;
  };
  // The name argument stands in for a missing displayName, and kind is written for partial and
  // enum but not for object. Options such as id true or softDelete false leave no options block,
  // while id false does. An enum with values drops its properties; one without values writes them.
  const Case cases[] = {
      {"Draft", "", R"({"kind":"extend","target":"Post"})", "kind: partial\ndisplayName: Draft\n\nproperties: {}\n"},
      {"Post", "", R"({"kind":"object"})", "displayName: Post\n\nproperties: {}\n"},
      {"Post", "", R"({})", "displayName: Post\n\nproperties: {}\n"},
      // The group argument wins over the definition's.
      {"Post", "news", R"({"group":"blog"})", "displayName: Post\ngroup: news\n\nproperties: {}\n"},
      {"Status", "", R"({"kind":"enum","values":["a",{"value":"b","label":{"en":"B"}}],"properties":{"x":{"type":"String"}}})",
       "kind: enum\ndisplayName: Status\n\nvalues:\n  - a\n  - value: b\n    label:\n      en: B\n"},
      {"Status", "", R"({"kind":"enum","properties":{"x":{"type":"String"}}})",
       "kind: enum\ndisplayName: Status\n\nproperties:\n  x:\n    type: String\n"},
      {"Post", "", R"({"options":{"id":true}})", "displayName: Post\n\nproperties: {}\n"},
      {"Post", "", R"({"options":{"id":"BigInt","timestamps":true,"softDelete":false}})",
       "displayName: Post\n\nproperties: {}\n"},
      {"Post", "", R"({"options":{"id":false}})", "displayName: Post\n\noptions:\n  id: false\n\nproperties: {}\n"},
      {"Post", "", R"({"options":{"indexes":[{"columns":["a","b"],"unique":true,"type":"btree"},{"columns":["c"]}]}})",
       "displayName: Post\n\noptions:\n  indexes:\n    - columns: [a, b]\n      unique: true\n      type: btree\n"
       "    - columns: [c]\n\nproperties: {}\n"},
      {"Post", "", R"({"displayName":"Article","properties":{"p":{"type":"","default":[1,"x",true]}}})",
       "displayName: Article\n\nproperties:\n  p:\n    type: \n    default: [1 x true]\n"},
      {"Post", "", R"({"properties":{"p":{"type":"Json","default":{"b":1.5e-05,"a":"x"}}}})",
       "displayName: Post\n\nproperties:\n  p:\n    type: Json\n    default: map[a:x b:1.5e-05]\n"},
      {"Post", "", R"({"properties":{"p":{"type":"Enum","enum":[{"value":"a","label":"A"},{"value":"b"}]}}})",
       "displayName: Post\n\nproperties:\n  p:\n    type: Enum\n    enum:\n      - a\n      - b\n"},
  };
  for (const Case& c : cases) {
    // Several cases share the name "Post", so the JSON input tells them apart in a failure.
    SCOPED_TRACE(c.definition);
    EXPECT_EQ(BuildSchemaYAMLFromDefinition(c.name, c.group, FromJson(c.definition)), c.text);
  }
}

TEST(SchemaWriter, LocalizedDisplayNameWritesOneLinePerLocale) {
  const std::string text =
      BuildSchemaYAMLFromDefinition("Post", "", FromJson(R"({"displayName":{"en":"Post","ja":"投稿"}})"));
  EXPECT_THAT(text, ::testing::StartsWith("displayName:\n"));
  EXPECT_THAT(text, ::testing::HasSubstr("\n  en: Post\n"));
  EXPECT_THAT(text, ::testing::HasSubstr("\n  ja: 投稿\n"));
}

TEST(SchemaWriter, RecordedPropertyOrderIsFollowed) {
  schema::SchemaDefinition definition;
  definition.properties["b"].type = "String";
  definition.properties["a"].type = "Int";
  // "b" before "a" differs from alphabetical order, and "gone" names no property, so it must be
  // skipped without leaving an entry.
  definition.property_order = {"b", "gone", "a"};
  EXPECT_EQ(BuildSchemaYAMLFromDefinition("Post", "", definition),
            "displayName: Post\n\nproperties:\n  b:\n    type: String\n  a:\n    type: Int\n");
}

}  // namespace
}  // namespace plivex::ui
