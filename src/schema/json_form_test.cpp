// The model's JSON form in both directions and its YAML re-encoding, on
// small records and on the realistic schemas of testdata/.
//
// Each testdata/<set>/<Name>.yaml has its JSON form beside it as
// <Name>.json. To rewrite those after an intended change of the form, run the
// test with PLIVEX_UPDATE_GOLDEN=1 and review the diff.

#include "yaml/json_form.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <limits>
#include <sstream>
#include <string>
#include <variant>
#include <vector>

#include "json/decode.h"
#include "testing/golden.h"
#include "json/encode.h"
#include "schema/condition.h"
#include "schema/definition.h"
#include "yaml/emit.h"
#include "yaml/encode.h"
#include "yaml/json_text.h"

namespace plivex::schema {
namespace {

namespace fs = std::filesystem;

// Folds either failure, building the tree or encoding it, into the returned string. A test that
// compares the result with expected JSON then fails with the error message in its output and needs
// no check of its own.
template <typename T>
std::string JsonOf(const T& value, json::Indent indent = json::Indent::kNone) {
  Result<json::Value> json = yaml::EncodeJson(value);
  if (!json) return "error: " + json.error().message();
  Result<std::string> text = json::Encode(*json, indent);
  return text ? *text : "error: " + text.error().message();
}

// The indented text of the tree `depth` levels deep, and the text written
// without the tree (yaml/json_text.h); an error as "error: <message>".
template <typename T>
std::string TreeTextOf(const T& value, std::size_t depth) {
  Result<json::Value> json = yaml::EncodeJson(value);
  if (!json) return "error: " + json.error().message();
  std::string text;
  // Two-space indent is fixed here because the result is compared with DirectTextOf, whose
  // AppendJson call takes a depth but no indent argument.
  Status written = json::EncodeAt(text, *json, json::Indent::kTwoSpaces, depth);
  return written ? text : "error: " + written.error().message();
}

// Errors take the same "error: <message>" shape as in TreeTextOf, so comparing the two helpers
// also compares failures: both must fail, and with the same message. Text appended before a
// failure is dropped, so a partial result never takes part in a comparison.
template <typename T>
std::string DirectTextOf(const T& value, std::size_t depth) {
  std::string text;
  Status written = yaml::AppendJson(text, value, depth);
  return written ? text : "error: " + written.error().message();
}

// Parses the text to a tree, then decodes the tree into a T. An error of either stage comes back
// as the Result's error, so callers can check the message without knowing which stage produced it.
template <typename T>
Result<T> FromJson(const std::string& text) {
  Result<json::Value> json = json::Decode(text);
  if (!json) return Fail(json.error());
  // Value-initialised because DecodeJson fills an existing object: a key the JSON leaves out must
  // find a default here, not an indeterminate value.
  T value{};
  if (Status status = yaml::DecodeJson(*json, value); !status) return Fail(status.error());
  return value;
}

// For tests whose YAML input is expected to be valid. A decoding failure is recorded with its
// message and an empty definition is returned, so the test runs on and its later comparisons may
// fail too; look at the first failure. EXPECT is needed here since gtest's ASSERT macros can't be
// used in a function that returns a value.
SchemaDefinition MustDecode(const std::string& yaml) {
  Result<SchemaDefinition> definition = DecodeSchema(yaml);
  EXPECT_TRUE(definition.has_value()) << definition.error().message();
  return definition ? *definition : SchemaDefinition{};
}

// Shows which empty values vanish and which stay. Written false and 0 stay (priority, timestamps,
// nullable, default, length, min), while the empty tableName, items and accept and the null
// default are dropped. Two keys appear without being written: "id":null in the options, and
// "type":"" for property c. Key order is that of the form, not of the input: nullable comes before
// default, and min before between although the YAML has them the other way round.
TEST(JsonFormTest, OmitRulesKeepWrittenFalseAndZero) {
  SchemaDefinition definition = MustDecode(
      "priority: 0\n"
      "options:\n"
      "  timestamps: false\n"
      "  tableName: \"\"\n"
      "properties:\n"
      "  a:\n"
      "    type: Boolean\n"
      "    default: false\n"
      "    nullable: false\n"
      "    length: 0\n"
      "    items: \"\"\n"
      "    accept: []\n"
      "  b:\n"
      "    type: Int\n"
      "    default: 0\n"
      "  c:\n"
      "    default: \"\"\n"
      "  d:\n"
      "    type: Json\n"
      "    default: ~\n"
      "    rules: {digitsBetween: [1, 3], between: [0.5, 2], min: 0}\n");
  EXPECT_EQ(JsonOf(definition), R"({"priority":0,"options":{"id":null,"timestamps":false},"properties":{)"
                                R"("a":{"type":"Boolean","nullable":false,"default":false,"length":0},)"
                                R"("b":{"type":"Int","default":0},)"
                                R"("c":{"type":"","default":""},)"
                                R"("d":{"type":"Json","rules":{"digitsBetween":[1,3],"min":0,"between":[0.5,2]}}}})");
}

// The "id":null that the writer adds must not turn into a setting on the way back. It has to
// decode to an id with is_set false, for which HasAutoID() is still true; otherwise a round trip
// through JSON would change the meaning of options that never mentioned an id.
TEST(JsonFormTest, OptionsWithoutIdReadBackWithoutId) {
  SchemaDefinition definition = MustDecode("options:\n  softDelete: true\n");
  const std::string text = JsonOf(definition);
  EXPECT_EQ(text, R"({"options":{"id":null,"softDelete":true}})");
  Result<SchemaDefinition> back = FromJson<SchemaDefinition>(text);
  ASSERT_TRUE(back.has_value()) << back.error().message();
  ASSERT_TRUE(back->options.has_value());
  EXPECT_FALSE(back->options->id.is_set);
  EXPECT_TRUE(back->options->HasAutoID());
  EXPECT_EQ(*back, definition);
}

// Built directly instead of from YAML, since the flag has no YAML key. While false it leaves no
// trace in the JSON; once true it follows the id. An enabled id with a type of its own is written
// as that type's name, here "Uuid", in both forms.
TEST(JsonFormTest, ExternallyManagedIsWrittenOnlyWhenSet) {
  SchemaOptions options;
  EXPECT_EQ(JsonOf(options), R"({"id":null})");
  options.externally_managed = true;
  options.id = IdSetting{.enabled = true, .type = "Uuid", .is_set = true};
  EXPECT_EQ(JsonOf(options), R"({"id":"Uuid","externallyManaged":true})");
  Result<SchemaOptions> back = FromJson<SchemaOptions>(JsonOf(options));
  ASSERT_TRUE(back.has_value());
  EXPECT_EQ(*back, options);
  // The YAML re-encoding has no such key.
  EXPECT_EQ(*yaml::Marshal(options), "id: Uuid\n");
}

// The origin keys come after those of the definition, in one flat object. Name, filePath and
// relativePath are written even when empty, whereas an empty kind, values or package is left out.
// A plain enum value is written as a bare string, "open".
TEST(JsonFormTest, LoadedSchemaAddsItsOrigin) {
  LoadedSchema schema;
  EXPECT_EQ(JsonOf(schema), R"({"name":"","filePath":"","relativePath":""})");

  schema.kind = "enum";
  schema.values = {EnumValue{.string_val = "open"}};
  schema.name = "Status";
  schema.file_path = "/p/schemas/billing/Status.yaml";
  schema.relative_path = "billing/Status.yaml";
  schema.package = "billing";
  const std::string text = JsonOf(schema);
  EXPECT_EQ(text, R"({"kind":"enum","values":["open"],"name":"Status","filePath":"/p/schemas/billing/Status.yaml",)"
                  R"("relativePath":"billing/Status.yaml","package":"billing"})");
  Result<LoadedSchema> back = FromJson<LoadedSchema>(text);
  ASSERT_TRUE(back.has_value()) << back.error().message();
  EXPECT_EQ(*back, schema);
}

// A null displayName decodes as absent, and nullable keeps three states: true, false and not
// given. Property order doesn't survive JSON: the text has b before a, property_order stays empty,
// and OrderedProperties() then falls back to sorted names, giving a, b.
TEST(JsonFormTest, DecodingKeepsAbsentApartAndReportsWrongTypes) {
  Result<SchemaDefinition> definition = FromJson<SchemaDefinition>(
      R"({"properties":{"b":{"type":"Int","nullable":false},"a":{"type":"String"}},"displayName":null})");
  ASSERT_TRUE(definition.has_value()) << definition.error().message();
  EXPECT_FALSE(definition->display_name.has_value());
  EXPECT_EQ(definition->properties.at("b").nullable, std::optional<bool>(false));
  EXPECT_FALSE(definition->properties.at("a").nullable.has_value());
  EXPECT_TRUE(definition->property_order.empty());
  EXPECT_EQ(definition->OrderedProperties(), (std::vector<std::string>{"a", "b"}));

  struct Case {
    std::string json;
    std::string want;
  };
  // Messages are compared whole, so rewording one breaks this table. Type errors in ordinary
  // fields name the enclosing type and the path to the field, such as
  // SchemaOptions.options.timestamps; those for id, orderBy and when carry a shorter text of their
  // own.
  const Case cases[] = {
      {R"({"options":{"timestamps":"yes"}})",
       "json: cannot unmarshal string into Go struct field SchemaOptions.options.timestamps of type bool"},
      {R"({"options":{"id":1}})", "id: expected bool or string"},
      {R"({"properties":{"a":{"orderBy":{"column":"x"}}}})",
       "orderBy: expected string or array of {column, direction}"},
      {R"({"priority":1.5})",
       "json: cannot unmarshal number 1.5 into Go struct field SchemaDefinition.priority of type int"},
      {R"({"policies":[{"effect":"permit","actions":["read"],"when":5}]})",
       "cannot unmarshal PolicyCondition from JSON"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.json);
    Result<SchemaDefinition> bad = FromJson<SchemaDefinition>(c.json);
    ASSERT_FALSE(bad.has_value());
    EXPECT_EQ(bad.error().message(), c.want);
  }

  // A disabled service may be sent as false with blanks around it.
  Result<SchemaOptions> options = FromJson<SchemaOptions>("{\"service\":  false  }");
  ASSERT_TRUE(options.has_value());
  EXPECT_TRUE(options->service->disabled);
}

// The output is not a copy of the input. Locales come out sorted (en before ja), id BigInt becomes
// true, service false becomes {}, and an ordering by one column without a direction shrinks to the
// bare name. Enum values are written field by field under lower-case keys, with stringval,
// objectval and isobject present in both entries. Written false and 0 are kept, as in the JSON
// form.
TEST(YamlReEncodingTest, WritesTheTopLevelKeysWithoutPropertiesAndPolicies) {
  SchemaDefinition definition = MustDecode(
      "connection: main\n"
      "kind: enum\n"
      "priority: 0\n"
      "displayName: {ja: 状態, en: Status}\n"
      "group: billing\n"
      "options:\n"
      "  id: BigInt\n"
      "  timestamps: false\n"
      "  service: false\n"
      "  defaultOrder: [{column: name}]\n"
      "  unique: [[a, b]]\n"
      "properties:\n"
      "  a: {type: String}\n"
      "values: [open, {value: closed, label: Closed}]\n"
      "policies: [{permit: [read]}]\n");
  Result<std::string> text = yaml::Marshal(definition);
  ASSERT_TRUE(text.has_value()) << text.error().message();
  EXPECT_EQ(*text,
            "connection: main\n"
            "kind: enum\n"
            "priority: 0\n"
            "displayName:\n"
            "  en: Status\n"
            "  ja: 状態\n"
            "group: billing\n"
            "options:\n"
            "  id: true\n"
            "  timestamps: false\n"
            "  unique:\n"
            "  - - a\n"
            "    - b\n"
            "  service: {}\n"
            "  defaultOrder: name\n"
            "values:\n"
            "- stringval: open\n"
            "  objectval: null\n"
            "  isobject: false\n"
            "- stringval: \"\"\n"
            "  objectval:\n"
            "    value: closed\n"
            "    label: Closed\n"
            "  isobject: true\n");
}

// Limited to keys whose re-encoded form decodes to the same value, so whole definitions can be
// compared. Properties and policies are absent because Marshal doesn't write them, and the service
// has a setting because a disabled one comes out as {}. The explicit unique: false, perPage: 0 and
// migrations: false must come back as written values, not as absent ones.
TEST(YamlReEncodingTest, ReadableKeysReadBackTheSameValues) {
  SchemaDefinition definition = MustDecode(
      "kind: extend\n"
      "target: User\n"
      "pivotFor: [A, B]\n"
      "titleIndex: name\n"
      "options:\n"
      "  id: Uuid\n"
      "  primaryKey: [a, b]\n"
      "  indexes: [{columns: [a], unique: false, type: gin}]\n"
      "  api: {perPage: 0, actions: [index]}\n"
      "  audit: {log: true, logTags: [x]}\n"
      "  service: {searchable: [a]}\n"
      "  defaultOrder: [{column: a, direction: desc}]\n"
      "  migrations: false\n");
  Result<std::string> text = yaml::Marshal(definition);
  ASSERT_TRUE(text.has_value()) << text.error().message();
  SchemaDefinition back = MustDecode(*text);
  EXPECT_EQ(back, definition) << *text;
}

// ---- Fixtures ----------------------------------------------------------------

std::string ReadFile(const fs::path& path) {
  // Binary mode keeps the bytes as they are on disk, with no newline translation. A file that
  // can't be opened yields an empty string, not an error.
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// Every schema file below testdata/, in path order; the policy reader's own
// fixtures are not schema files.
std::vector<fs::path> SchemaFixtures() {
  std::vector<fs::path> paths;
  const fs::path root = PLIVEX_TESTDATA;
  // Looks exactly one level down: files directly in testdata/ and directories nested inside a set
  // are not picked up. The extension test passes over the .json files that lie beside the schemas.
  for (const fs::directory_entry& set : fs::directory_iterator(root)) {
    if (!set.is_directory() || set.path().filename() == "policy") continue;
    for (const fs::directory_entry& file : fs::directory_iterator(set.path())) {
      if (file.path().extension() == ".yaml") paths.push_back(file.path());
    }
  }
  // directory_iterator gives entries in an unspecified order; sorting makes runs and their failure
  // output comparable between machines.
  std::sort(paths.begin(), paths.end());
  return paths;
}

TEST(JsonFormTest, FixturesMatchTheirJsonAndRoundTrip) {
  const std::vector<fs::path> fixtures = SchemaFixtures();
  // Without a lower bound, a testdata directory with no schemas would let the loop below pass
  // having checked nothing.
  ASSERT_GE(fixtures.size(), 10u);
  for (const fs::path& path : fixtures) {
    SCOPED_TRACE(path.string());
    Result<SchemaDefinition> definition = DecodeSchema(ReadFile(path));
    ASSERT_TRUE(definition.has_value()) << definition.error().message();
    const std::string first = JsonOf(*definition, json::Indent::kTwoSpaces);
    // At depth 0 the text written without a tree must equal the tree's indented text, so one
    // golden file covers both writers.
    EXPECT_EQ(DirectTextOf(*definition, 0), first);

    fs::path golden = path;
    golden.replace_extension(".json");
    testing::ExpectGolden(golden.string(), first);

    Result<SchemaDefinition> back = FromJson<SchemaDefinition>(first);
    ASSERT_TRUE(back.has_value()) << back.error().message();
    // Texts are compared, not definitions, since decoding JSON leaves property_order empty and the
    // objects can differ there. For the texts to match, the writer's property order must come out
    // the same without property_order.
    EXPECT_EQ(JsonOf(*back, json::Indent::kTwoSpaces), first);
    EXPECT_EQ(back->properties.size(), definition->properties.size());
    EXPECT_EQ(back->policies, definition->policies);
  }
}

// The whole YAML form (what the MCP server shows an assistant) reads back
// the same properties in the same order and the same policies; the
// schema-level keys are Marshal's, above.
TEST(YamlReEncodingTest, WholeFormReadsBackPropertiesAndPolicies) {
  for (const fs::path& path : SchemaFixtures()) {
    SCOPED_TRACE(path.string());
    Result<SchemaDefinition> definition = DecodeSchema(ReadFile(path));
    ASSERT_TRUE(definition.has_value()) << definition.error().message();
    Result<yaml::Node> node = EncodeWholeYaml(*definition);
    ASSERT_TRUE(node.has_value()) << node.error().message();
    Result<std::string> text = yaml::Emit(*node);
    ASSERT_TRUE(text.has_value()) << text.error().message();
    SchemaDefinition back = MustDecode(*text);
    EXPECT_EQ(back.properties, definition->properties) << *text;
    // Unlike JSON, the YAML form has to preserve the order of the properties, so it is checked
    // apart from their contents.
    EXPECT_EQ(back.property_order, definition->property_order);
    EXPECT_EQ(back.policies, definition->policies) << *text;
  }
}

// Validation stores parsed conditions in the policies; the JSON form then
// carries them instead of the texts, and reads them back.
TEST(JsonFormTest, ParsedConditionsRoundTrip) {
  Result<SchemaDefinition> definition = DecodeSchema(ReadFile(fs::path(PLIVEX_TESTDATA) / "access" / "Document.yaml"));
  ASSERT_TRUE(definition.has_value()) << definition.error().message();
  // Taken by reference because the loop stores the parsed conditions in the definition itself. A
  // policy without a when clause has nothing to parse.
  for (PolicyDefinition& policy : definition->policies) {
    if (!policy.when) continue;
    for (const std::string& text : policy.when->raw) {
      Result<SingleCondition> parsed = ParseCondition(text);
      ASSERT_TRUE(parsed.has_value()) << text << ": " << parsed.error().message();
      // Conditions are added in the order of their texts, and raw is left filled. Both are then
      // present, which is the state in which the conditions must win over the texts in the JSON.
      policy.when->conditions.push_back(*parsed);
    }
  }
  const std::string first = JsonOf(*definition);
  EXPECT_NE(first.find(R"("when":{"conditions":[)"), std::string::npos) << first;
  EXPECT_EQ(DirectTextOf(*definition, 2), TreeTextOf(*definition, 2));
  Result<SchemaDefinition> back = FromJson<SchemaDefinition>(first);
  ASSERT_TRUE(back.has_value()) << back.error().message();
  // The texts are compared because the JSON no longer holds raw, so the policies read back can't
  // be expected to equal the originals as a whole.
  EXPECT_EQ(JsonOf(*back), first);
  ASSERT_EQ(back->policies.size(), definition->policies.size());
  // Relies on the second policy of Document.yaml having a when clause; reordering the policies in
  // that fixture means changing this index. The size check above guards against a shorter list
  // read back.
  EXPECT_EQ(back->policies[1].when->conditions, definition->policies[1].when->conditions);
}

// The types with JSON hooks write their text without a tree; it must be the
// tree's text in every shape, nested or not, and fail where the tree fails.
TEST(JsonFormTest, HookTypesWriteTheTextOfTheirTree) {
  using Hooked = std::variant<IdSetting, OrderByList, LocalizedString, EnumValue, EnumField, ServiceOptions,
                              LiteralValue, PolicyCondition>;
  // The most nested enum value: a label that is itself a locale map, plus extra keys holding a
  // number and a mixed list. It is used both alone and inside an EnumField, so indentation is
  // checked at different depths.
  const InlineEnumValue object{.value = "v<1>",
                               .label = LocalizedString{.values = {{"en", "One"}, {"de", "Eins"}}, .is_map = true},
                               .extra = {{"rank", yaml::Value(2)}, {"tags", yaml::Value::List{"a", 1.5}}}};
  // Together, owner and level cover the four operand types used here: property and variable in
  // one, literal and set in the other.
  const SingleCondition owner{.op = "=",
                              .left = {.type = "property", .name = "owner_id", .value = {}, .items = {}},
                              .right = {.type = "variable", .name = "$user.id", .value = {}, .items = {}}};
  const SingleCondition level{
      .op = "in",
      .left = {.type = "literal", .name = "", .value = LiteralValue(std::int64_t{3}), .items = {}},
      .right = {.type = "set", .name = "", .value = {}, .items = {"1", "3"}}};
  ServiceOptions disabled;
  disabled.disabled = true;
  ServiceOptions settings;
  settings.searchable = {"title", "body"};
  settings.default_sort = "-created_at";
  // No expected text is given, as the tree's output is the reference; the first member only labels
  // the trace. Strings with quotes, newlines, <, > and & check that both writers escape alike. NaN
  // has no representation in JSON, so that case is about the two agreeing on how they fail. When a
  // hook type gains a new shape, add it here.
  const std::vector<std::pair<std::string, Hooked>> cases = {
      {"id unset", IdSetting{}},
      {"id off", IdSetting{.is_set = true}},
      {"id on", IdSetting{.enabled = true, .type = "BigInt", .is_set = true}},
      {"id on without a type", IdSetting{.enabled = true, .is_set = true}},
      {"id type", IdSetting{.enabled = true, .type = "Uuid<&>", .is_set = true}},
      {"no ordering", OrderByList{}},
      {"orderings", OrderByList{{"a", "asc"}, {"b\n", ""}}},
      {"plain text", LocalizedString{.value = "T\"itle\n<x>"}},
      {"empty text", LocalizedString{}},
      {"locale texts", LocalizedString{.values = {{"en", "A"}, {"ja", "\xe6\x97\xa5"}}, .is_map = true}},
      {"no locale texts", LocalizedString{.is_map = true}},
      {"value text", EnumValue{.string_val = "draft"}},
      {"value object", EnumValue{.object_val = object, .is_object = true}},
      {"value object unset", EnumValue{.is_object = true}},
      {"enum reference", EnumField{.string_ref = "Status", .is_ref = true}},
      {"no enum values", EnumField{}},
      {"enum values",
       EnumField{.values = {EnumValue{.string_val = "a"}, EnumValue{.object_val = object, .is_object = true}}}},
      {"service off", disabled},
      {"service without settings", ServiceOptions{}},
      {"service settings", settings},
      {"no literal", LiteralValue{}},
      {"text literal", LiteralValue(std::string("a&b"))},
      {"integer literal", LiteralValue(std::int64_t{-7})},
      {"float literal", LiteralValue(0.1)},
      {"large float literal", LiteralValue(1e21)},
      {"NaN literal", LiteralValue(std::numeric_limits<double>::quiet_NaN())},
      {"no condition", PolicyCondition{}},
      {"one text", PolicyCondition{.raw = {"owner_id = $user.id"}, .conditions = {}}},
      {"two texts", PolicyCondition{.raw = {"a = 1", "b = 2"}, .conditions = {}}},
      {"one condition", PolicyCondition{.raw = {"x"}, .conditions = {owner}}},
      {"two conditions", PolicyCondition{.raw = {}, .conditions = {owner, level}}},
  };
  for (const auto& [name, value] : cases) {
    // Depth 3 catches a writer that ignores the starting level: with two spaces a level, the
    // value's own indentation counts from six spaces, which depth 0 can't show.
    for (std::size_t depth : {0, 3}) {
      SCOPED_TRACE(name + " at depth " + std::to_string(depth));
      // The generic lambda runs with the concrete type held by the variant, so each case goes
      // through that type's own hooks.
      std::visit([&](const auto& v) { EXPECT_EQ(DirectTextOf(v, depth), TreeTextOf(v, depth)); }, value);
    }
  }
}

}  // namespace
}  // namespace plivex::schema
