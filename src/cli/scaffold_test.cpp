// The texts of `add schema`, `add enum` and `add field`, compared with the
// golden files in testdata/add. To regenerate them on purpose, run the test
// with PLIVEX_UPDATE_GOLDEN=1 and review the diff.

#include "cli/scaffold.h"

#include <cstdlib>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "base/fs.h"
#include "base/path.h"
#include "schema/definition.h"
#include "yaml/value.h"
#include "testing/testing.h"
#include "testing/golden.h"

namespace plivex::cli {
namespace {

// Joins rather than concatenates, so the directory from the PLIVEX_TESTDATA macro needs no
// trailing slash. Fixtures and golden files share the add directory and are told apart by their
// extension.
std::string TestData(std::string_view name) { return Join({PLIVEX_TESTDATA, "add", name}); }

// The qualified call reaches the shared helper. Without `testing::` the name would resolve to this
// function again, and it would recurse without end.
void ExpectGolden(std::string_view name, const std::string& got) { testing::ExpectGolden(TestData(name), got); }

TEST(PascalToDisplayTest, SpacesBeforeInnerASCIICapitals) {
  struct Case {
    std::string_view name, want;
  };
  // The rule works per capital, not per word, so a run of capitals is split up: "SKUCode" gives "S
  // K U Code". The first character gets no space, and Ä lies outside ASCII, so "ÄpfelBaum" gains
  // one space, before the B.
  const Case cases[] = {
      {"OrderStatus", "Order Status"}, {"SKUCode", "S K U Code"}, {"", ""}, {"X", "X"}, {"ÄpfelBaum", "Äpfel Baum"},
      {"order", "order"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(PascalToDisplay(c.name), c.want);
  }
}

TEST(SplitValuesTest, TrimsAndKeepsEmptyPieces) {
  EXPECT_EQ(SplitValues("new, active ,closed"), (std::vector<std::string>{"new", "active", "closed"}));
  // The empty piece between the commas must survive, because an empty string is a legal enum value
  // that BuildEnumYAML and BuildFieldYAML write as "".
  EXPECT_EQ(SplitValues("a,,b"), (std::vector<std::string>{"a", "", "b"}));
  EXPECT_EQ(SplitValues("single"), (std::vector<std::string>{"single"}));
  // Empty input yields one empty piece, not an empty list, so a caller cannot use an empty result
  // to detect missing input.
  EXPECT_EQ(SplitValues(""), (std::vector<std::string>{""}));
}

TEST(SchemaFilePathTest, StaysInsideTheSchemasDirectory) {
  struct Case {
    std::string_view dir, group, want;  // want "" for a refusal
  };
  // The group is judged after its path is normalized, not by searching for "..": "a/../b" comes
  // down to b and is accepted, while "a/../../out" comes down to ../out and is refused. An empty
  // group means the schemas directory itself, yet "." is refused although it names the same place.
  // The leading "./" of the directory and doubled or trailing slashes disappear from the result.
  const Case cases[] = {
      {"./schemas", "", "schemas/User.yaml"},
      {"./schemas", "blog", "schemas/blog/User.yaml"},
      {"schemas", "a//b/", "schemas/a/b/User.yaml"},
      {"schemas", "a/../b", "schemas/b/User.yaml"},
      {"schemas", "..", ""},
      {"schemas", "../out", ""},
      {"schemas", "a/../../out", ""},
      {"schemas", "/etc", ""},
      {"schemas", ".", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.group);
    Result<std::string> path = SchemaFilePath(c.dir, c.group, "User");
    if (c.want.empty()) {
      // ASSERT rather than EXPECT, because the next line reads the error, which exists only when
      // the result holds no value. A failure here leaves the test, so later rows are not run.
      ASSERT_FALSE(path.has_value());
      // The message quotes the group as typed, not its normalized form, so the user recognizes the
      // argument.
      EXPECT_EQ(path.error().message(),
                "invalid --group \"" + std::string(c.group) + "\" (must be a directory inside the schemas directory)");
    } else {
      ASSERT_TRUE(path.has_value());
      EXPECT_EQ(*path, c.want);
    }
  }
}

TEST(SchemaNameArgTest, OnePathElementInPascalCase) {
  EXPECT_EQ(*SchemaNameArg("blog-post"), "BlogPost");
  EXPECT_EQ(*SchemaNameArg("order_item"), "OrderItem");
  // These fail with the short message that quotes the argument unchanged. The identifier rule,
  // tested below, has a longer message of its own, so the two kinds of refusal can be told apart.
  for (std::string_view bad : {"", "a/b", "../x", "..", "-"}) {
    SCOPED_TRACE(bad);
    Result<std::string> name = SchemaNameArg(bad);
    ASSERT_FALSE(name.has_value());
    EXPECT_EQ(name.error().message(), "invalid schema name \"" + std::string(bad) + "\"");
  }
}

// A name that makes a file validation then refuses is refused with
// validation's message, after the path rules above.
TEST(SchemaNameArgTest, RefusesWhatValidationRefuses) {
  struct Case {
    std::string_view arg;
    std::string_view name;  // as the message quotes it: the file's schema name
  };
  // The quoted name is the one left after the argument has been converted, which can differ from
  // what was typed. For "a.yaml.yml" the last extension goes and the first letter is raised,
  // leaving "A.yaml", whose dot is not allowed in an identifier. "1abc" comes through unchanged
  // and fails because it starts with a digit.
  const Case cases[] = {
      {".hidden", ".hidden"}, {"1abc", "1abc"}, {"A.b", "A.b"}, {"Foo.", "Foo."}, {"a.yaml.yml", "A.yaml"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.arg);
    Result<std::string> name = SchemaNameArg(c.arg);
    ASSERT_FALSE(name.has_value());
    EXPECT_EQ(name.error().message(),
              "schema name \"" + std::string(c.name) +
                  "\" is not a valid identifier (must start with a letter and contain only letters, digits, and "
                  "underscores). Generated PHP / TS class names would be syntactically invalid.");
    EXPECT_EQ(name.error().kind(), ErrorKind::kInvalid);
  }
  // The counterpart to "1abc": a digit may start a later word, since joining "user" and "2fa"
  // leaves it inside the name, where digits are allowed.
  EXPECT_EQ(*SchemaNameArg("user_2fa"), "User2fa");
}

TEST(BuildSchemaYAMLTest, GoldenTexts) {
  struct Case {
    std::string_view golden;
    std::string name;
    SchemaFileOptions options;
  };
  // Options not named in a row keep their defaults, so the first row shows the smallest file. In
  // the last row "Yes", "on" and "null" are words that YAML readers may take for a boolean or
  // null, and an unquoted "#main" would start a comment and leave the value empty.
  const Case cases[] = {
      {"schema_plain.golden", "User", {}},
      {"schema_options.golden", "BlogPost",
       {.group = "blog", .soft_delete = true, .no_timestamps = true, .id_type = "Uuid", .table_name = "posts_v2",
        .connection = "analytics"}},
      // The default id type is never written; odd values are quoted.
      {"schema_odd_values.golden", "Yes",
       {.group = "on", .id_type = "BigInt", .table_name = "null", .connection = "#main"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.golden);
    const std::string text = BuildSchemaYAML(c.name, c.options);
    ExpectGolden(c.golden, text);
    // Golden files can be regenerated, so matching one does not prove that the text means the
    // right thing. Decoding it again checks that the options survive the quoting, including the
    // empty ones of the plain row, which must read back as empty strings.
    Result<schema::SchemaDefinition> loaded = schema::DecodeSchema(text);
    ASSERT_TRUE(loaded.has_value()) << loaded.error().message();
    EXPECT_EQ(loaded->group, c.options.group);
    EXPECT_EQ(loaded->connection, c.options.connection);
    EXPECT_EQ(schema::GetTableName(loaded->options), c.options.table_name);
  }
}

TEST(BuildEnumYAMLTest, GoldenTextLoadsWithTheSameValues) {
  // Written plain, several of these would not read back as the same string: "null" and "" become
  // null, "1e3" a number, "*star" an alias, "#hash" a comment, and ": x" is taken for mapping
  // syntax. "in progress" shows that an inner space is harmless.
  const std::vector<std::string> values = {"new", "yes", "null", "1e3", ": x", "*star", "", "#hash", "in progress"};
  const std::string text = BuildEnumYAML("OrderStatus", "shop", values);
  ExpectGolden("enum_odd_values.golden", text);
  Result<schema::SchemaDefinition> loaded = schema::DecodeSchema(text);
  ASSERT_TRUE(loaded.has_value()) << loaded.error().message();
  std::vector<std::string> got;
  for (const schema::EnumValue& value : loaded->values) got.push_back(value.GetValue());
  // Compares the whole list, so a dropped empty value, a changed order or a value read as another
  // type shows up here.
  EXPECT_EQ(got, values);
  // No display name was passed in; it is derived from the name "OrderStatus" by the same spacing
  // that PascalToDisplay gives.
  EXPECT_EQ(schema::Resolve(loaded->display_name, "en", "en"), "Order Status");
}

TEST(AppendFieldToYAMLTest, GoldenEdits) {
  struct Case {
    std::string_view fixture;
    std::string_view golden;
    std::string field;
    std::string type;
    FieldOptions options;
  };
  // The rows pair fixtures of different indentation with options that need care. The field name
  // "yes" tests the quoting of a key, as ": x" does for a value. The enum option depends on the
  // type: for Enum it is split at the commas, so "null, 1e3,*star, ,plain" gives five values, the
  // fourth empty, while for EnumRef it is the name of one enum.
  const Case cases[] = {
      {"two_space.yaml", "two_space_decimal.golden", "discount", "Decimal",
       {.nullable = true, .def_val = "0", .precision = 8, .scale = 2}},
      {"two_space.yaml", "two_space_odd_scalars.golden", "yes", "String",
       {.unique = true, .length = 20, .def_val = ": x"}},
      {"two_space.yaml", "two_space_enum_list.golden", "kind", "Enum", {.enum_ = "null, 1e3,*star, ,plain"}},
      {"four_space.yaml", "four_space_association.golden", "owner", "Association",
       {.relation = "ManyToOne", .target = "User", .on_delete = "SET NULL"}},
      {"four_space.yaml", "four_space_enum_ref.golden", "status", "EnumRef", {.enum_ = "OrderStatus"}},
      {"no_properties.yaml", "no_properties.golden", "label", "String", {.length = 50}},
      {"empty_flow.yaml", "empty_flow.golden", "title", "String", {.length = 200}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.golden);
    // The fixture text is kept, because it is decoded again below as the reference for what the
    // edit must not change.
    const std::string before = testing::ReadFile(TestData(c.fixture));
    Result<std::string> edited = AppendFieldToYAML(before, c.field, c.type, c.options);
    ASSERT_TRUE(edited.has_value()) << edited.error().message();
    ExpectGolden(c.golden, *edited);
    Result<schema::SchemaDefinition> loaded = schema::DecodeSchema(*edited);
    ASSERT_TRUE(loaded.has_value());
    Result<schema::SchemaDefinition> original = schema::DecodeSchema(before);
    ASSERT_TRUE(original.has_value());
    // Every earlier property is still there, the new one comes last.
    std::vector<std::string> want_order = original->property_order;
    // The expected order is built from the original file, so a new fixture needs no list of its
    // own. It catches a field inserted in the middle as well as a lost one.
    want_order.push_back(c.field);
    EXPECT_EQ(loaded->property_order, want_order);
    // The order list holds names only. This compares the contents, so an edit that damaged a
    // neighbouring property, for example by landing inside its block, fails here.
    for (const auto& [name, property] : original->properties) EXPECT_EQ(loaded->properties.at(name), property);
  }
}

// At the end of the file each property follows one empty line.
TEST(AppendFieldToYAMLTest, SecondFieldFollowsTheFirst) {
  const std::string before = testing::ReadFile(TestData("empty_flow.yaml"));
  Result<std::string> once = AppendFieldToYAML(before, "title", "String", {});
  ASSERT_TRUE(once.has_value());
  // The second call edits the output of the first, so the text the editor writes must itself be a
  // valid starting point. The expected text also shows that the comment behind `properties:` stays
  // on its line when the first field goes in.
  Result<std::string> twice = AppendFieldToYAML(*once, "body", "Text", {});
  ASSERT_TRUE(twice.has_value());
  EXPECT_EQ(*twice,
            "# yaml-language-server: $schema=https://plivex.dev/schemas/plivex-schema.json\n"
            "displayName: BlogPost\ngroup: blog\n\nproperties: # filled in by add field\n\n"
            "  title:\n    type: String\n\n  body:\n    type: Text\n");
}

TEST(AppendFieldToYAMLTest, RefusesWhatItCannotEditSafely) {
  struct Case {
    std::string_view name;
    std::string text;
    std::string want;
  };
  const Case cases[] = {
      {"flow-style members", testing::ReadFile(TestData("flow_properties.yaml")),
       "properties of this schema are written in flow style; add the field by hand"},
      {"not a mapping", "- a\n- b\n", "parsing schema: the file does not hold a mapping of schema keys"},
      {"broken YAML", "a: [\n", "parsing schema: yaml: line 2: did not find expected node content"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Result<std::string> edited = AppendFieldToYAML(c.text, "x", "String", {});
    ASSERT_FALSE(edited.has_value());
    EXPECT_EQ(edited.error().message(), c.want);
  }
}

// The insertion point, the file's own line ends and what the default reads
// back as.
TEST(AppendFieldToYAMLTest, FollowsTheFileAndKeepsValuesAsTyped) {
  struct Case {
    std::string_view name;
    std::string before;
    std::string type;
    FieldOptions options;
    std::string want;  // the edited text, or "error: " and the message
  };
  // Has no `properties` key, so rows that start from it alone also test that the block is created,
  // set off by one empty line. That empty line comes before `properties:`, whereas an existing
  // empty `properties: {}` gets one after it.
  const std::string head = "displayName: Post\n";
  // The first rows fix where the field goes and which line ends it gets; the rest fix how a
  // default is written. For text types a value that YAML would read as something else is quoted,
  // so "007" does not turn into a number. For numeric types the value is rewritten as a plain
  // decimal: "010" becomes 10, "2.5e3" becomes 2500, and "+01.50" becomes 1.50, keeping the final
  // zero because it is part of a decimal's scale. What is not a number of the type is refused.
  const Case cases[] = {
      {"a file made by add schema keeps its empty line", head + "\nproperties: {}\n", "String", {},
       head + "\nproperties:\n\n  f:\n    type: String\n"},
      {"blank lines and comments after the block stay in front of the property",
       head + "properties:\n  a:\n    type: Int\n\n# the options\noptions:\n  softDelete: true\n", "String", {},
       head + "properties:\n  a:\n    type: Int\n\n# the options\n  f:\n    type: String\noptions:\n"
              "  softDelete: true\n"},
      {"a CR LF file gets CR LF lines", "displayName: Post\r\nproperties: {}\r\n", "String", {.length = 20},
       "displayName: Post\r\nproperties:\r\n\r\n  f:\r\n    type: String\r\n    length: 20\r\n"},
      {"a CR LF file without properties", "displayName: Post\r\n", "Int", {},
       "displayName: Post\r\n\r\nproperties:\r\n  f:\r\n    type: Int\r\n"},
      {"the kept line breaks of a |+ scalar stay its own",
       head + "properties:\n  a:\n    type: Text\n    description: |+\n      keep\n\n", "Int", {},
       head + "properties:\n  a:\n    type: Text\n    description: |+\n      keep\n\n  f:\n    type: Int\n"},
      {"string default 007", head, "String", {.def_val = "007"},
       head + "\nproperties:\n  f:\n    type: String\n    default: \"007\"\n"},
      {"string default 1e3", head, "String", {.def_val = "1e3"},
       head + "\nproperties:\n  f:\n    type: String\n    default: \"1e3\"\n"},
      {"string default 0x1F", head, "Text", {.def_val = "0x1F"},
       head + "\nproperties:\n  f:\n    type: Text\n    default: \"0x1F\"\n"},
      {"string default +1", head, "String", {.def_val = "+1"},
       head + "\nproperties:\n  f:\n    type: String\n    default: \"+1\"\n"},
      {"string default 1_000", head, "String", {.def_val = "1_000"},
       head + "\nproperties:\n  f:\n    type: String\n    default: \"1_000\"\n"},
      {"string default .nan", head, "String", {.def_val = ".nan"},
       head + "\nproperties:\n  f:\n    type: String\n    default: \".nan\"\n"},
      {"string default true", head, "Email", {.def_val = "true"},
       head + "\nproperties:\n  f:\n    type: Email\n    default: \"true\"\n"},
      {"string default 0", head, "String", {.def_val = "0"},
       head + "\nproperties:\n  f:\n    type: String\n    default: \"0\"\n"},
      {"plain text stays plain", head, "String", {.def_val = "draft"},
       head + "\nproperties:\n  f:\n    type: String\n    default: draft\n"},
      {"a numeric default in plain decimal", head, "Int", {.def_val = "010"},
       head + "\nproperties:\n  f:\n    type: Int\n    default: 10\n"},
      {"a decimal default keeps its digits", head, "Decimal", {.def_val = "+01.50"},
       head + "\nproperties:\n  f:\n    type: Decimal\n    default: 1.50\n"},
      {"an exponent is written out", head, "Float", {.def_val = "2.5e3"},
       head + "\nproperties:\n  f:\n    type: Float\n    default: 2500\n"},
      {"a boolean stays a flag", head, "Boolean", {.def_val = "true"},
       head + "\nproperties:\n  f:\n    type: Boolean\n    default: true\n"},
      {"no number", head, "Int", {.def_val = "ten"},
       "error: invalid --default \"ten\": type Int takes a whole number"},
      {"no whole number", head, "BigInt", {.def_val = "1.5"},
       "error: invalid --default \"1.5\": type BigInt takes a whole number"},
      {"hexadecimal is no decimal number", head, "Decimal", {.def_val = "0x1F"},
       "error: invalid --default \"0x1F\": type Decimal takes a decimal number"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Result<std::string> edited = AppendFieldToYAML(c.before, "f", c.type, c.options);
    if (c.want.starts_with("error: ")) {
      ASSERT_FALSE(edited.has_value());
      // The prefix is put in front of the actual message instead of being cut from the expected
      // one, so a failure prints both sides in the same form.
      EXPECT_EQ("error: " + edited.error().message(), c.want);
      // A refused edit has no text, so the checks below must not run.
      continue;
    }
    ASSERT_TRUE(edited.has_value()) << edited.error().message();
    EXPECT_EQ(*edited, c.want);
    // Without a default there is nothing to read back, and the comparison of the text above is the
    // whole test of that row.
    if (c.options.def_val.empty()) continue;
    // The default reads back as the type takes it: text for text types.
    Result<schema::SchemaDefinition> loaded = schema::DecodeSchema(*edited);
    ASSERT_TRUE(loaded.has_value());
    const yaml::Value& value = loaded->properties.at("f").default_value;
    // Anything not listed counts as a text type. BigInt is missing from the list, which does no
    // harm while its one row is a refusal and has already left the loop; a BigInt row that
    // succeeds would need it added here.
    const bool text_type = c.type != "Int" && c.type != "Decimal" && c.type != "Float" && c.type != "Boolean";
    EXPECT_EQ(value.is_string(), text_type);
    if (text_type) {
      // Checked for text alone, because a numeric default may be rewritten: "010" reads back as
      // the number 10, not as what was typed.
      EXPECT_EQ(value.as_string(), c.options.def_val);
    }
  }
}

TEST(BuildFieldYAMLTest, OptionLinesInFixedOrder) {
  // Sets every kind of option at once on a String field, though unsigned or a relation makes no
  // sense there. The builder writes what it is given and does not check whether the options fit
  // the type. With String the enum option is written as one name, not as a list.
  const FieldOptions all{.nullable = true, .unique = true, .length = 10, .def_val = "x", .unsigned_ = true,
                         .precision = 5, .scale = 1, .relation = "ManyToOne", .target = "User",
                         .on_delete = "CASCADE", .enum_ = "Ref"};
  EXPECT_EQ(BuildFieldYAML("f", "String", all),
            "  f:\n    type: String\n    nullable: true\n    unique: true\n    length: 10\n    default: x\n"
            "    unsigned: true\n    precision: 5\n    scale: 1\n    relation: ManyToOne\n    target: User\n"
            "    onDelete: CASCADE\n    enum: Ref\n");
  // Zero and negative numbers write nothing.
  EXPECT_EQ(BuildFieldYAML("f", "Decimal", {.length = -1, .precision = 0, .scale = -3}), "  f:\n    type: Decimal\n");
  // The last two arguments set the indentation: the field stands at 4 spaces, its options at 8 and
  // the list items at 12. Left out, they give 2 and 4, as above. The empty piece of "a,,b" is kept
  // and written as "".
  EXPECT_EQ(BuildFieldYAML("f", "Enum", {.enum_ = "a,,b"}, 4, 4),
            "    f:\n        type: Enum\n        enum:\n            - a\n            - \"\"\n            - b\n");
}

TEST(FindSchemaFileTest, FirstMatchInWalkOrder) {
  testing::TempDir dir;
  // The contents are not valid schemas, so the search must go by file name. The file below a/
  // comes before the one below blog/ in the walk, its upper-case extension counts as YAML, and the
  // .txt file is no candidate despite its matching name.
  dir.Write({{"schemas/blog/blog_post.yml", "x"},
             {"schemas/a/BlogPost.YAML", "x"},
             {"schemas/z.yaml", "x"},
             {"schemas/BlogPost.txt", "x"}});
  Result<std::string> found = FindSchemaFile(dir.Join("schemas"), "BlogPost");
  ASSERT_TRUE(found.has_value()) << found.error().message();
  EXPECT_EQ(*found, dir.Join("schemas/a/BlogPost.YAML"));

  Result<std::string> missing = FindSchemaFile(dir.Join("schemas"), "Nope");
  ASSERT_FALSE(missing.has_value());
  EXPECT_EQ(missing.error().message(), "schema \"Nope\" not found in " + dir.Join("schemas"));

  // A directory that is not there is reported as a failed search with the system's reason, not as
  // a missing schema, so a wrong schemas directory is not mistaken for a wrong name.
  Result<std::string> no_dir = FindSchemaFile(dir.Join("nothing"), "BlogPost");
  ASSERT_FALSE(no_dir.has_value());
  EXPECT_EQ(no_dir.error().message(),
            "searching for schema: lstat " + dir.Join("nothing") + ": no such file or directory");
}

}  // namespace
}  // namespace plivex::cli
