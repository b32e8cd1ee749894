// Reading schema files: the two-shape values, the strict key checks with
// their lines, the order of the decoding steps, and policies as the schema
// reader hands them on.

#include "schema/definition.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "json/encode.h"
#include "yaml/json_form.h"
#include "yaml/record.h"

namespace plivex::schema {
namespace {

// The decoded definition in its compact JSON form, or "error: <message>".
std::string Outcome(const std::string& yaml) {
  // Runs the text through decoding, the JSON form and the JSON text, and reports the first stage
  // that fails. Decoding failures begin with "error: " and later ones with "json error: ", so a
  // row that expects one cannot be met by the other.
  Result<SchemaDefinition> definition = DecodeSchema(yaml);
  if (!definition) return "error: " + definition.error().message();
  Result<json::Value> value = yaml::EncodeJson(*definition);
  if (!value) return "json error: " + value.error().message();
  Result<std::string> text = json::Encode(*value);
  return text ? *text : "json error: " + text.error().message();
}

// `want` is either compact JSON or a message with its prefix, so one table can mix accepted and
// refused texts.
struct Case {
  std::string yaml;
  std::string want;
};

// EXPECT keeps the loop going after a mismatch, so one run lists each failing row of the table.
void RunCases(const std::vector<Case>& cases) {
  for (const Case& c : cases) {
    SCOPED_TRACE(c.yaml);
    EXPECT_EQ(Outcome(c.yaml), c.want);
  }
}

// The JSON rows show that the written form survives: a flag comes back as a flag and a type name
// as a text. The number 5 is taken as the type name "5". An id without a value gives null, the
// same as an id that is not written, since `id` is kept in the JSON of an options block even when
// unset.
TEST(SchemaDecodeTest, IdTakesAFlagOrATypeName) {
  RunCases({
      {"options:\n  id: true\n", R"({"options":{"id":true}})"},
      {"options:\n  id: false\n", R"({"options":{"id":false}})"},
      {"options:\n  id: Uuid\n", R"({"options":{"id":"Uuid"}})"},
      {"options:\n  id: 5\n", R"({"options":{"id":"5"}})"},
      {"options:\n  id:\n", R"({"options":{"id":null}})"},
      {"options:\n  id: [a]\n", "error: id: expected bool or IdType string, got !!seq"},
      {"options:\n  id: {type: Uuid}\n", "error: id: expected bool or IdType string, got !!map"},
  });

  // The same values once more, this time looking at the decoded record, because JSON does not show
  // what a plain `true` fills in.
  struct Field {
    std::string yaml;
    IdSetting want;
  };
  // A plain true, in either letter case shown, enables the id with type BigInt. A quoted "true" is
  // a text and so becomes a type of that name. Only the null row leaves is_set false, which keeps
  // "not written" apart from an explicit false.
  const Field fields[] = {
      {"true", {.enabled = true, .type = "BigInt", .is_set = true}},
      {"TRUE", {.enabled = true, .type = "BigInt", .is_set = true}},
      {"false", {.enabled = false, .type = "", .is_set = true}},
      {"Uuid", {.enabled = true, .type = "Uuid", .is_set = true}},
      {"5", {.enabled = true, .type = "5", .is_set = true}},
      {"\"true\"", {.enabled = true, .type = "true", .is_set = true}},
      {"~", {}},
  };
  for (const Field& f : fields) {
    SCOPED_TRACE(f.yaml);
    // The value is spliced into a one-option file, so it passes through the same hook as a real
    // schema.
    Result<SchemaDefinition> definition = DecodeSchema("options:\n  id: " + f.yaml + "\n");
    // ASSERT, because the lines below read through the result and then through the optional
    // options.
    ASSERT_TRUE(definition.has_value()) << definition.error().message();
    ASSERT_TRUE(definition->options.has_value());
    EXPECT_EQ(definition->options->id, f.want);
  }
}

// A bare column name is shorthand for a list of one item, and a missing direction becomes asc. The
// JSON has the list form in both cases, so the shorthand is not preserved.
TEST(SchemaDecodeTest, OrderingsTakeAColumnOrAList) {
  const std::string prop = "properties:\n  tags:\n    type: Association\n    orderBy: ";
  RunCases({
      {prop + "name\n",
       R"({"properties":{"tags":{"type":"Association","orderBy":[{"column":"name","direction":"asc"}]}}})"},
      {prop + "\n      - column: name\n",
       R"({"properties":{"tags":{"type":"Association","orderBy":[{"column":"name","direction":"asc"}]}}})"},
      {prop + "\n      - column: name\n        direction: desc\n      - column: id\n        nope: 1\n",
       R"({"properties":{"tags":{"type":"Association","orderBy":[{"column":"name","direction":"desc"},)"
       R"({"column":"id","direction":"asc"}]}}})"},
      {prop + "{column: name}\n", "error: decoding property \"tags\": orderBy: expected string or sequence, got 4"},
      {prop + "[name]\n",
       "error: decoding property \"tags\": orderBy: yaml: unmarshal errors:\n"
       "  line 4: cannot unmarshal !!str `name` into schema.OrderByItem"},
      {"options:\n  defaultOrder: created_at\n",
       R"({"options":{"id":null,"defaultOrder":[{"column":"created_at","direction":"asc"}]}})"},
      {"options:\n  defaultOrder: {column: x}\n", "error: orderBy: expected string or sequence, got 4"},
  });
}

// A text and a locale map each keep their own shape in JSON, and an empty map stays distinct from
// an empty text. Locale keys come out sorted, en before ja, although the file has them the other
// way round. A value of the wrong shape is refused by the record's own message, but a wrong shape
// inside the map by the YAML layer's, which has a line.
TEST(SchemaDecodeTest, DisplayTextsTakeATextOrALocaleMap) {
  RunCases({
      {"displayName: User\n", R"({"displayName":"User"})"},
      {"displayName:\n  ja: ユーザー\n  en: User\n", R"({"displayName":{"en":"User","ja":"ユーザー"}})"},
      {"displayName: {}\n", R"({"displayName":{}})"},
      {"displayName: \"\"\n", R"({"displayName":""})"},
      {"displayName: [User]\n", "error: LocalizedString: expected string or map, got 2"},
      {"displayName: {en: [x]}\n", "error: yaml: unmarshal errors:\n  line 1: cannot unmarshal !!seq into string"},
      {"properties:\n  name:\n    type: String\n    placeholder: [x]\n",
       "error: decoding property \"name\": LocalizedString: expected string or map, got 2"},
  });

  // Checks the flag behind the two shapes, which later code can use to tell them apart.
  Result<SchemaDefinition> plain = DecodeSchema("displayName: User\n");
  ASSERT_TRUE(plain.has_value());
  EXPECT_FALSE(plain->display_name->is_map);
  EXPECT_EQ(plain->display_name->value, "User");
}

// Items of one list may mix both shapes, and each keeps its own in JSON. Plain scalars such as 1
// and true are taken by their text, giving "1" and "true". The list itself has no shorthand, so a
// single text in its place is an error.
TEST(SchemaDecodeTest, EnumValuesTakeATextOrAnObject) {
  RunCases({
      {"kind: enum\nvalues:\n  - active\n  - value: done\n    label: Done\n    extra: {color: 1}\n",
       R"({"kind":"enum","values":["active",{"value":"done","label":"Done","extra":{"color":1}}]})"},
      {"values: [1, true]\n", R"({"values":["1","true"]})"},
      {"values:\n  - [a]\n", "error: EnumValue: expected string or map, got 2"},
      {"values: active\n",
       "error: yaml: unmarshal errors:\n  line 1: cannot unmarshal !!str `active` into []schema.EnumValue"},
  });

  // GetValue gives the value for both shapes, so callers need is_object only when the written form
  // matters.
  Result<SchemaDefinition> definition = DecodeSchema("values:\n  - active\n  - value: done\n    label: Done\n");
  ASSERT_TRUE(definition.has_value());
  // ASSERT guards the indexing below, which would read past the end of a shorter list.
  ASSERT_EQ(definition->values.size(), 2u);
  EXPECT_FALSE(definition->values[0].is_object);
  EXPECT_EQ(definition->values[0].GetValue(), "active");
  EXPECT_TRUE(definition->values[1].is_object);
  EXPECT_EQ(definition->values[1].GetValue(), "done");
}

// A text names an enum defined elsewhere, while a list defines the values in place. An empty list
// is still written as [] and not dropped, so it stays different from a property without `enum`.
// The last two rows show which record reports the problem: the field for a value that is neither
// shape, the item for a bad entry inside the list.
TEST(SchemaDecodeTest, EnumFieldsTakeAReferenceOrAList) {
  const std::string prop = "properties:\n  status:\n    type: Enum\n    enum: ";
  RunCases({
      {prop + "OrderStatus\n", R"({"properties":{"status":{"type":"Enum","enum":"OrderStatus"}}})"},
      {prop + "[draft, {value: done, label: {en: Done}}]\n",
       R"({"properties":{"status":{"type":"Enum","enum":["draft",{"value":"done","label":{"en":"Done"}}]}}})"},
      {prop + "[]\n", R"({"properties":{"status":{"type":"Enum","enum":[]}}})"},
      {prop + "{a: b}\n", "error: decoding property \"status\": EnumField: expected string or array, got 4"},
      {prop + "[[a]]\n", "error: decoding property \"status\": EnumValue: expected string or map, got 2"},
  });

  Result<SchemaDefinition> definition = DecodeSchema(prop + "OrderStatus\n");
  ASSERT_TRUE(definition.has_value());
  const PropertyDefinition& status = definition->properties.at("status");
  // For a reference, GetEnumStringValues returns the name of the enum itself as its one entry, not
  // that enum's values. A caller that wants values must check is_ref first.
  EXPECT_TRUE(status.enum_field->is_ref);
  EXPECT_EQ(status.GetEnumStringValues(), std::vector<std::string>{"OrderStatus"});
}

// The only flag accepted is false, which turns the service off, and an empty mapping is kept apart
// from it. `true` and other wrong values get different messages; `yes` is in the second group
// because it is read as a text, not as a flag.
TEST(SchemaDecodeTest, ServiceTakesAMappingOrFalse) {
  const std::string options = "displayName: X\noptions:\n  service: ";
  RunCases({
      {options + "false\n", R"({"displayName":"X","options":{"id":null,"service":false}})"},
      {options + "{searchable: [title], eagerCount: [tags]}\n",
       R"({"displayName":"X","options":{"id":null,"service":{"searchable":["title"],"eagerCount":["tags"]}}})"},
      {options + "{}\n", R"({"displayName":"X","options":{"id":null,"service":{}}})"},
      {options + "true\n", "error: line 3: options.service only accepts an options mapping or false"},
      {options + "yes\n", "error: line 3: options.service must be an options mapping or false"},
      {options + "[a]\n", "error: line 3: options.service must be an options mapping or false"},
      {options + "\n    searchable: [title]\n    foo: 1\n", "error: line 5: unknown field \"foo\" in ServiceOptions"},
  });

  // In memory, false is a present service record with `disabled` set, not an absent one.
  Result<SchemaDefinition> definition = DecodeSchema(options + "false\n");
  ASSERT_TRUE(definition.has_value());
  EXPECT_TRUE(definition->options->service->disabled);
}

TEST(SchemaDecodeTest, UnknownKeysAreReportedWithTheirLines) {
  RunCases({
      {"name: User\nproperties: {}\n", "error: line 1: unknown field \"name\" in SchemaDefinition"},
      {"displayName: X\noptions:\n  tablename: x\n", "error: line 3: unknown field \"tablename\" in SchemaOptions"},
      {"properties:\n  title:\n    type: String\n    lenght: 5\n",
       "error: property \"title\": line 4: unknown field \"lenght\" in PropertyDefinition"},
      // An option misspelt before a property misspelt: the first in the file.
      {"options:\n  softdelete: true\nproperties:\n  title:\n    typ: String\n",
       "error: line 2: unknown field \"softdelete\" in SchemaOptions"},
      {"properties:\n  title:\n    typ: String\noptions:\n  softdelete: true\n",
       "error: property \"title\": line 3: unknown field \"typ\" in PropertyDefinition"},
      // A misspelt top-level key further down is found first.
      {"options:\n  softdelete: true\nproperties:\n  title:\n    typ: String\ngrup: x\n",
       "error: line 6: unknown field \"grup\" in SchemaDefinition"},
      // A key written in another letter case is another key.
      {"Kind: enum\n", "error: line 1: unknown field \"Kind\" in SchemaDefinition"},
      // The unknown-key check goes before type checks of the same block.
      {"priority: high\nnmae: x\n", "error: line 2: unknown field \"nmae\" in SchemaDefinition"},
      // Anchored blocks are looked through.
      {"properties:\n  a:\n    type: Json\n    fields: &f {lenght: 1}\n  b: *f\n",
       "error: property \"b\": line 4: unknown field \"lenght\" in PropertyDefinition"},
  });
}

// The strict check stops at the options, property and service blocks. Below them, unknown keys
// such as foo, baz or colour are dropped without an error and do not show up in the JSON. Adding a
// nested record to the strict check would therefore make files fail that load today.
TEST(SchemaDecodeTest, NestedRecordsIgnoreKeysTheyDoNotKnow) {
  RunCases({
      {"options:\n  api: {prefix: v1, foo: 1}\n  audit: {createdBy: true, bar: 2}\n"
       "  indexes:\n    - {columns: [a], baz: 3}\n",
       R"({"options":{"id":null,"indexes":[{"columns":["a"]}],"api":{"prefix":"v1"},"audit":{"createdBy":true}}})"},
      {"properties:\n  n:\n    type: Int\n    rules: {min: 1, regex: x}\n    fields: {a: {length: 3, q: 1}}\n"
       "    pivotFields: {p: {type: Int, w: 1}}\n",
       R"({"properties":{"n":{"type":"Int","rules":{"min":1},"fields":{"a":{"length":3}},)"
       R"("pivotFields":{"p":{"type":"Int"}}}}})"},
      {"values:\n  - {value: a, colour: red}\n", R"({"values":[{"value":"a"}]})"},
  });
}

TEST(SchemaDecodeTest, PropertiesKeepFileOrderAndRefuseRepeatedNames) {
  // The names are deliberately not in alphabetical order, so a sorted result cannot pass for the
  // file order.
  Result<SchemaDefinition> definition =
      DecodeSchema("properties:\n  zeta:\n    type: String\n  alpha:\n    type: Int\n  mid:\n    type: Text\n");
  // Stops before the result is read through when decoding failed.
  ASSERT_TRUE(definition.has_value());
  EXPECT_EQ(definition->property_order, (std::vector<std::string>{"zeta", "alpha", "mid"}));
  EXPECT_EQ(definition->OrderedProperties(), (std::vector<std::string>{"zeta", "alpha", "mid"}));

  RunCases({
      {"properties:\n  title:\n    type: String\n  body:\n    type: Text\n  title:\n    type: Int\n",
       "error: yaml: unmarshal errors:\n  line 6: mapping key \"title\" already defined at line 2"},
      // A property without a value decodes as an empty property;
      // validation reports its missing type.
      {"properties:\n  title:\n  body:\n    type: Text\n",
       R"({"properties":{"body":{"type":"Text"},"title":{"type":""}}})"},
      {"properties:\n  title: String\n",
       "error: decoding property \"title\": yaml: unmarshal errors:\n"
       "  line 2: cannot unmarshal !!str `String` into schema.PropertyDefinition"},
      // A value that is no mapping is refused with its line; null and an
      // empty list are none.
      {"displayName: X\nproperties: []\n", R"({"displayName":"X"})"},
      {"displayName: X\nproperties: [title]\n",
       "error: yaml: unmarshal errors:\n  line 2: cannot unmarshal !!seq into map[string]schema.PropertyDefinition"},
      {"properties: title\n",
       "error: yaml: unmarshal errors:\n  line 1: cannot unmarshal !!str `title` into "
       "map[string]schema.PropertyDefinition"},
      {"properties:\n", "{}"},
      {"properties:\n  n:\n    type: Int\n    length: long\n",
       "error: decoding property \"n\": yaml: unmarshal errors:\n  line 4: cannot unmarshal !!str `long` into int"},
  });

  // A property without a value still counts as a property: it takes its place in the order, here
  // ahead of body.
  Result<SchemaDefinition> empty_value = DecodeSchema("properties:\n  title:\n  body:\n    type: Text\n");
  ASSERT_TRUE(empty_value.has_value());
  EXPECT_EQ(empty_value->property_order, (std::vector<std::string>{"title", "body"}));
}

// A text without a document, empty or with only a comment, fails with EOF and is not read as an
// empty schema. The last row has a second document whose `name` key would be refused at the top
// level, so its success shows that only the first document is read.
TEST(SchemaDecodeTest, FileLevelErrorsAreTheYamlLayers) {
  RunCases({
      {"", "error: EOF"},
      {"# only a comment\n", "error: EOF"},
      {"priority: high\n", "error: yaml: unmarshal errors:\n  line 1: cannot unmarshal !!str `high` into int"},
      {"group: a\ngroup: b\n",
       "error: yaml: unmarshal errors:\n  line 2: mapping key \"group\" already defined at line 1"},
      {"[a, b]\n", "error: yaml: unmarshal errors:\n  line 1: cannot unmarshal !!seq into schema.SchemaDefinition"},
      {"kind: enum\n---\nname: x\n", R"({"kind":"enum"})"},
  });
}

// The JSON keeps the shape of `when`: a single text stays a text and a list stays a list, even
// though both are accepted. Policies are numbered from 1 in messages, so the second item is #2.
// The condition text is not parsed at this stage: the single quotes in status = 'x' pass here,
// although the condition language has no such character.
TEST(SchemaDecodeTest, PoliciesAreReadInEveryShape) {
  RunCases({
      {"policies:\n  - permit: [read]\n    when: status = 'x'\n    desc: Readers\n"
       "  - forbid: [delete, update]\n    when:\n      - a = 1\n      - b = 2\n  - permit: [create]\n",
       R"({"policies":[{"effect":"permit","actions":["read"],"when":"status = 'x'","desc":"Readers"},)"
       R"({"effect":"forbid","actions":["delete","update"],"when":["a = 1","b = 2"]},)"
       R"({"effect":"permit","actions":["create"]}]})"},
      // A value that is no list is refused with its line; null is none.
      {"policies:\n  permit: [read]\n",
       "error: yaml: unmarshal errors:\n  line 2: cannot unmarshal !!map into []schema.PolicyDefinition"},
      {"policies: x\n", "error: yaml: unmarshal errors:\n  line 1: cannot unmarshal !!str `x` into []schema.PolicyDefinition"},
      {"policies:\n", "{}"},
      {"policies:\n  - read\n", "error: decoding policy #1: policy: expected mapping, got 8"},
      {"policies:\n  - permit: [read]\n  - effect: permit\n",
       "error: decoding policy #2: line 3: unknown field \"effect\" in policy (expected permit, forbid, when, desc)"},
      {"policies:\n  - permit: [read]\n    forbid: [read]\n",
       "error: decoding policy #1: policy cannot have both 'permit' and 'forbid'"},
      {"policies:\n  - permit: []\n", "error: decoding policy #1: policy must have at least one action"},
      {"policies:\n  - when: a = 1\n", "error: decoding policy #1: policy must have 'permit' or 'forbid'"},
      {"policies:\n  - permit: [read]\n    when: {a: 1}\n",
       "error: decoding policy #1: policy 'when': expected string or string array, got 4"},
      // Policy items are taken as written: an alias is not looked through.
      {"policies:\n  - &p {permit: [read]}\n  - *p\n", "error: decoding policy #2: policy: expected mapping, got 16"},
  });
}

// Each text contains two or more mistakes from different steps, and only the message of the
// earliest step may come back. The mistakes are placed so that file order alone would not explain
// the result in the last two texts.
TEST(SchemaDecodeTest, StepsRunInOrder) {
  // Step 3 (a value of the wrong type) before step 4 (a bad property) and
  // step 5 (a bad policy).
  EXPECT_EQ(Outcome("priority: x\nproperties:\n  a: String\npolicies:\n  - read\n"),
            "error: yaml: unmarshal errors:\n  line 1: cannot unmarshal !!str `x` into int");
  // Step 4 before step 5, wherever the keys stand.
  EXPECT_EQ(Outcome("policies:\n  - read\nproperties:\n  a: String\n"),
            "error: decoding property \"a\": yaml: unmarshal errors:\n"
            "  line 4: cannot unmarshal !!str `String` into schema.PropertyDefinition");
  // A strict finding (step 2) before a value of the wrong type (step 3).
  EXPECT_EQ(Outcome("priority: x\noptions:\n  bogus: 1\n"), "error: line 3: unknown field \"bogus\" in SchemaOptions");
}

// The counts act as a tripwire: adding or removing a key or a built-in type fails here until the
// number is updated on purpose.
TEST(SchemaDecodeTest, TablesListTheKeysOfTheFormat) {
  // The number of keys the strict check accepts in one property block.
  EXPECT_EQ(yaml::KnownKeys<PropertyDefinition>().size(), 52u);
  // `properties` and `policies` are the hook's own; the strict check adds them.
  EXPECT_EQ(yaml::KnownKeys<SchemaDefinition>().size(), 10u);
  // Counts the keys directly under `options`; those of nested blocks such as service belong to
  // other tables.
  EXPECT_EQ(yaml::KnownKeys<SchemaOptions>().size(), 16u);
  // A set drops repeats, so this also shows that the built-in types have 25 different names.
  EXPECT_EQ(BuiltInTypes().size(), 25u);
  // Lookup by string_view works without building a string because the set uses the transparent
  // comparator std::less<>.
  EXPECT_TRUE(BuiltInTypes().contains(std::string_view("EnumRef")));
  // Type names are matched by exact letter case: "String" is used as a type in the schemas above,
  // but "string" is not built in.
  EXPECT_FALSE(BuiltInTypes().contains(std::string_view("string")));
}

// Exercises the defaults on definitions made in code, where no decoding step has filled anything
// in.
TEST(SchemaAccessorTest, KindPriorityAndOrder) {
  struct KindCase {
    std::string kind;
    std::string want;
  };
  // Only the exact text "extend" is mapped to partial. "Extend" is returned unchanged, so letter
  // case is not forgiven here either.
  const KindCase kinds[] = {
      {"", "object"}, {"extend", "partial"}, {"partial", "partial"}, {"enum", "enum"}, {"Extend", "Extend"}};
  for (const KindCase& c : kinds) {
    SCOPED_TRACE(c.kind);
    SchemaDefinition definition;
    definition.kind = c.kind;
    EXPECT_EQ(definition.GetKind(), c.want);
  }

  // A written priority of 0 must stay 0. The default of 50 applies to an absent value only, so the
  // accessor must not treat zero as unset.
  SchemaDefinition definition;
  EXPECT_EQ(definition.GetPriority(), 50);
  definition.priority = 0;
  EXPECT_EQ(definition.GetPriority(), 0);

  EXPECT_TRUE(definition.OrderedProperties().empty());
  // Inserted b first. With no recorded file order the names come from the map, which gives a
  // before b.
  definition.properties["b"] = {};
  definition.properties["a"] = {};
  EXPECT_EQ(definition.OrderedProperties(), (std::vector<std::string>{"a", "b"}));
}

// Goes through the three states in turn: no options at all, options without a table name, and a
// written table name. The first two derive the name from the schema name, BlogPost to blog_posts,
// and the last returns the written text unchanged, without making it plural or changing its case.
TEST(SchemaAccessorTest, LoadedSchemaTableName) {
  LoadedSchema schema;
  schema.name = "BlogPost";
  EXPECT_EQ(schema.TableName(), "blog_posts");
  // Creates an empty options block, which must not be mistaken for a written table name.
  schema.options.emplace();
  EXPECT_EQ(schema.TableName(), "blog_posts");
  schema.options->table_name = "posts";
  EXPECT_EQ(schema.TableName(), "posts");
  // The definition's accessors are inherited, so a loaded schema with no kind is an object like a
  // plain definition.
  EXPECT_EQ(schema.GetKind(), "object");
}

}  // namespace
}  // namespace plivex::schema
