// One field table gives a record's YAML reading, its YAML writing and its
// JSON form.

#include "yaml/fields.h"

#include <cstdint>
#include <functional>
#include <limits>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "json/decode.h"
#include "json/encode.h"
#include "yaml/json_text.h"

namespace plivex::yaml {
namespace {

// A flag or a type name; unset when nothing was written.
struct IdSetting {
  static constexpr std::string_view kTypeName = "test.IdSetting";
  bool enabled = false;
  std::string type;
  // Tells a written "id: false" from no id at all; enabled is false in both.
  bool is_set = false;

  // The general IsZero asks this hook first, so an explicit false is not empty and survives
  // OmitEmpty.
  bool IsZero() const { return !is_set; }
  // is_set is set before the node is examined, so it stays true even when the node is then
  // refused. A bool true is stored with the type BigInt, and a bool in any spelling other than the
  // three listed counts as false.
  Status DecodeYaml(const Node& node, Decoder&) {
    is_set = true;
    if (ShortTag(node) == kBoolTag) {
      enabled = node.value == "true" || node.value == "True" || node.value == "TRUE";
      type = enabled ? "BigInt" : "";
      return {};
    }
    // Any other scalar is taken by its text, so Uuid becomes the type; a sequence or mapping
    // fails.
    if (node.kind != Kind::kScalar) return Fail("id: expected bool or IdType string, got " + ShortTag(node));
    enabled = true;
    type = node.value;
    return {};
  }
  // Reverses DecodeYaml, with BigInt folded back into true. "id: true" is read as type BigInt and
  // written as true again, and so is "id: BigInt".
  Result<Node> EncodeYaml() const {
    if (!is_set) return Node::Null();
    if (!enabled) return Node::Bool(false);
    if (type.empty() || type == "BigInt") return Node::Bool(true);
    return Node::String(type);
  }
  // An unset id gives null here. The table marks the field kAlways, so that null does appear in
  // the JSON of an empty record.
  Result<json::Value> EncodeJson() const {
    if (!is_set) return json::Value();
    if (!enabled) return json::Value(false);
    if (type.empty() || type == "BigInt") return json::Value(true);
    return json::Value(type);
  }
  // Null succeeds and leaves the setting as it was. A string turns the setting on whatever its
  // text: "" gives an enabled id without a type, which is written back as true.
  Status DecodeJson(const json::Value& value) {
    if (value.is_null()) return {};
    if (value.is_bool()) {
      *this = IdSetting{value.as_bool(), value.as_bool() ? "BigInt" : "", true};
      return {};
    }
    if (value.is_string()) {
      *this = IdSetting{true, value.as_string(), true};
      return {};
    }
    return Fail("id: expected bool or string");
  }
};

struct Index {
  std::vector<std::string> columns;
  // Optional, so that "unique: false" can be told from no unique at all.
  std::optional<bool> unique;
  std::string name;
};

struct Options {
  IdSetting id;
  std::optional<bool> timestamps;
  std::string table_name;
  std::vector<Index> indexes;
  Value primary_key;
  bool audited = false;
  // Has no OmitEmpty in the table, so an absent value is written as null and 0 stays 0.
  std::optional<std::int64_t> per_page;
  std::optional<std::array<double, 2>> between;
  std::string yaml_only;
  std::string json_only;
};

// Found through the tag argument when the templates look for a record's table. The table is built
// on the first call and lives until the program ends, so the reference stays valid.
const Fields<Index>& FieldsOf(Tag<Index>) {
  static const Fields<Index> fields("test.Index", {
      Field<&Index::columns>("columns"),
      Field<&Index::unique>("unique").OmitEmpty(),
      Field<&Index::name>("name").OmitEmpty(),
  });
  return fields;
}

// Table order is the order of the written keys. OmitEmpty alone also keeps an empty value out of
// the JSON, as with tableName; a JsonMode after it changes that for JSON only, so an unset id is
// missing from YAML but null in JSON.
const Fields<Options>& FieldsOf(Tag<Options>) {
  static const Fields<Options> fields("test.Options", {
      Field<&Options::id>("id").OmitEmpty().JsonMode(json::FieldMode::kAlways),
      Field<&Options::timestamps>("timestamps").OmitEmpty().JsonMode(json::FieldMode::kWhenSet),
      Field<&Options::table_name>("tableName").OmitEmpty(),
      Field<&Options::indexes>("indexes").OmitEmpty(),
      Field<&Options::primary_key>("primaryKey").OmitEmpty(),
      Field<&Options::audited>("audited"),
      Field<&Options::per_page>("perPage"),
      Field<&Options::between>("between").OmitEmpty(),
      Field<&Options::yaml_only>("yamlOnly").OmitEmpty().NoJson(),
      Field<&Options::json_only>("jsonOnly").OmitEmpty().NoYaml(),
  });
  return fields;
}

// Puts a failure into the returned text, so one comparison covers both the JSON and the error
// cases.
std::string JsonText(const Options& options) {
  auto value = EncodeJson(options);
  if (!value) return "error: " + value.error().message();
  auto text = json::Encode(*value);
  return text ? *text : "error: " + text.error().message();
}

// Several values look empty but must be kept: timestamps is a set false and per_page a set 0. The
// second index has no unique and the first an empty name, and those two must be left out.
Options Sample() {
  Options options;
  options.id = IdSetting{true, "Uuid", true};
  options.timestamps = false;
  options.indexes = {Index{{"a", "b"}, true, ""}, Index{{"c"}, std::nullopt, "idx_c"}};
  options.primary_key = Value(Value::List{Value("tenant_id"), Value("code")});
  options.per_page = 0;
  options.between = std::array<double, 2>{1, 2.5};
  options.yaml_only = "y";
  options.json_only = "j";
  return options;
}

TEST(FieldsTest, WritesYamlWithTheTableKeys) {
  auto text = Marshal(Sample());
  ASSERT_TRUE(text.has_value()) << text.error().message();
  // The text y is quoted because YAML 1.1 readers take it for a boolean. There is no tableName, as
  // it is empty, and no jsonOnly, as it is marked NoYaml.
  EXPECT_EQ(*text,
            "id: Uuid\n"
            "timestamps: false\n"
            "indexes:\n"
            "- columns:\n"
            "  - a\n"
            "  - b\n"
            "  unique: true\n"
            "- columns:\n"
            "  - c\n"
            "  name: idx_c\n"
            "primaryKey:\n"
            "- tenant_id\n"
            "- code\n"
            "audited: false\n"
            "perPage: 0\n"
            "between:\n"
            "- 1\n"
            "- 2.5\n"
            "yamlOnly: \"y\"\n");

  // Only the two fields without OmitEmpty remain.
  auto empty = Marshal(Options{});
  ASSERT_TRUE(empty.has_value());
  EXPECT_EQ(*empty, "audited: false\nperPage: null\n");
}

TEST(FieldsTest, WrittenYamlReadsBackTheSameRecord) {
  auto text = Marshal(Sample());
  ASSERT_TRUE(text.has_value());
  Options back;
  ASSERT_TRUE(Decode(*text, back, {.known_fields = true}).has_value());
  auto again = Marshal(back);
  ASSERT_TRUE(again.has_value());
  // The records have no equality operator, so their YAML texts are compared. That text never holds
  // json_only, which is why the two one-sided fields are checked separately.
  EXPECT_EQ(*again, *text);
  EXPECT_EQ(back.yaml_only, "y");
  EXPECT_EQ(back.json_only, "");
}

TEST(FieldsTest, WritesJsonByFieldMode) {
  EXPECT_EQ(JsonText(Sample()),
            R"({"id":"Uuid","timestamps":false,"indexes":[{"columns":["a","b"],"unique":true},)"
            R"({"columns":["c"],"name":"idx_c"}],"primaryKey":["tenant_id","code"],"audited":false,)"
            R"("perPage":0,"between":[1,2.5],"jsonOnly":"j"})");
  // Absent values: "always" fields are null, the others are left out.
  EXPECT_EQ(JsonText(Options{}), R"({"id":null,"audited":false,"perPage":null})");

  Options options;
  // An any-value is empty only when it is null, so the empty string is still written.
  options.primary_key = Value("");
  options.timestamps = true;
  EXPECT_EQ(JsonText(options), R"({"id":null,"timestamps":true,"primaryKey":"","audited":false,"perPage":null})");

  // Fails because of its type, even with no entries in it.
  options.primary_key = Value::MakeGeneralMap();
  EXPECT_EQ(JsonText(options), "error: json: unsupported type: map[interface {}]interface {}");
}

TEST(FieldsTest, ReadsJson) {
  struct Case {
    std::string json;
    std::string back;  // the record's JSON form after reading, or the error
  };
  // An error names the innermost record and then the whole path of keys, as in
  // Index.indexes.columns. Of two bad members the one that comes first in the JSON text is
  // reported: perPage before tableName, although the table lists them the other way round.
  const Case cases[] = {
      {R"({"id":true,"tableName":"users","indexes":[{"columns":["a"],"unique":false}],"perPage":5})",
       R"({"id":true,"tableName":"users","indexes":[{"columns":["a"],"unique":false}],"audited":false,"perPage":5})"},
      // Keys match exactly or in other letter case; unknown keys are ignored.
      {R"({"TABLENAME":"t","Audited":true,"nope":1})", R"({"id":null,"tableName":"t","audited":true,"perPage":null})"},
      // JSON numbers read into any-values as doubles.
      {R"({"primaryKey":[1,"a",{"k":2}]})",
       R"({"id":null,"primaryKey":[1,"a",{"k":2}],"audited":false,"perPage":null})"},
      {R"({"id":null,"timestamps":null,"perPage":null,"indexes":null})",
       R"({"id":null,"audited":false,"perPage":null})"},
      {R"({"timestamps":"yes"})",
       "json: cannot unmarshal string into Go struct field Options.timestamps of type bool"},
      {R"({"indexes":[{"columns":"a"}]})",
       "json: cannot unmarshal string into Go struct field Index.indexes.columns of type []string"},
      {R"({"perPage":1.5,"tableName":7})",
       "json: cannot unmarshal number 1.5 into Go struct field Options.perPage of type int"},
      {R"({"between":[1,"x"]})", "json: cannot unmarshal string into Go struct field Options.between of type float64"},
      {R"({"id":5,"perPage":"x"})", "id: expected bool or string"},
      {R"([1])", "json: cannot unmarshal array into Go value of type test.Options"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.json);
    auto json = json::Decode(c.json);
    ASSERT_TRUE(json.has_value()) << json.error().message();
    Options options;
    Status status = DecodeJson(*json, options);
    EXPECT_EQ(status ? JsonText(options) : status.error().message(), c.back);
  }

  auto json = json::Decode(R"({"primaryKey":3})");
  ASSERT_TRUE(json.has_value());
  Options options;
  ASSERT_TRUE(DecodeJson(*json, options).has_value());
  // The type has to be asked for, since an integer 3 and a double 3 would give the same JSON text.
  EXPECT_EQ(TypeName(options.primary_key), "float64");
}

TEST(FieldsTest, HookDecidesItsOwnEmptiness) {
  Options options;
  // Set but off: the hook reports this as not empty, so the id is written although the field is
  // marked OmitEmpty.
  options.id = IdSetting{false, "", true};
  auto text = Marshal(options);
  ASSERT_TRUE(text.has_value());
  EXPECT_EQ(*text, "id: false\naudited: false\nperPage: null\n");

  Options back;
  Status status = Decode("id: [x]\n", back);
  ASSERT_FALSE(status.has_value());
  // The hook's message arrives unchanged, with no prefix or line number added.
  EXPECT_EQ(status.error().message(), "id: expected bool or IdType string, got !!seq");
}

// Maps in an order of their own, doubles, a record inside an optional, a
// record whose table sets a JSON key twice and one with an inline record.
struct Twice {
  std::string first;
  std::string second;
};

// Both members write the JSON key "key". Text that has been appended cannot be taken back when the
// second one arrives, so this record is not JsonTextWritable.
const Fields<Twice>& FieldsOf(Tag<Twice>) {
  static const Fields<Twice> fields("test.Twice", {
      Field<&Twice::first>("key"),
      Field<&Twice::second>("key").NoYaml(),
  });
  return fields;
}

struct WithInline {
  Index index;
  std::string note;
};

// The inline index brings columns, unique and name to this level, so its name meets the key
// already used by note.
const Fields<WithInline>& FieldsOf(Tag<WithInline>) {
  static const Fields<WithInline> fields("test.WithInline", {
      Field<&WithInline::note>("name"),
      Inline<&WithInline::index>(),
  });
  return fields;
}

struct Mixed {
  // The reversed comparison makes iteration run from the highest key to the lowest, so a writer
  // that assumes ascending keys would show up.
  std::map<std::string, std::int64_t, std::greater<>> reversed;
  std::map<std::string, Index> by_name;
  std::vector<std::optional<double>> ratios;
  std::optional<Options> nested;
  std::vector<Twice> twice;
  std::optional<WithInline> with_inline;
  std::uint64_t big = 0;
};

// nested is kWhenSet, so the default Options held by the "empty nested" case still counts as a
// value to write.
const Fields<Mixed>& FieldsOf(Tag<Mixed>) {
  static const Fields<Mixed> fields("test.Mixed", {
      Field<&Mixed::reversed>("reversed"),
      Field<&Mixed::by_name>("byName").OmitEmpty(),
      Field<&Mixed::ratios>("ratios"),
      Field<&Mixed::nested>("nested").JsonMode(json::FieldMode::kWhenSet),
      Field<&Mixed::twice>("twice").OmitEmpty(),
      Field<&Mixed::with_inline>("withInline").OmitEmpty(),
      Field<&Mixed::big>("big"),
  });
  return fields;
}

TEST(FieldsTest, JsonTextIsTheIndentedTextOfTheTree) {
  Mixed full;
  // The second key holds a line break and a "<", which tests escaping in keys and not just in
  // values; the third is a two-byte UTF-8 letter.
  full.reversed = {{"a", 1}, {"b\n<", -2}, {"\xc3\xbc", 3}};
  full.by_name = {{"z", Index{{"x"}, false, "n"}}, {"Z", Index{}}};
  // Numbers on which two writers could easily differ: a fraction, a null, a very large value,
  // negative zero and a whole number.
  full.ratios = {0.1, std::nullopt, 1e21, -0.0, 3};
  full.nested = Sample();
  full.twice = {Twice{"one", "two"}};
  full.with_inline = WithInline{Index{{"c"}, true, "inner"}, "outer"};
  // The largest 64-bit unsigned value; passing it through a signed integer or a double would
  // change it.
  full.big = 18446744073709551615u;
  Mixed empties;
  empties.nested = Options{};
  struct Case {
    std::string name;
    Mixed value;
  };
  for (const Case& c : std::vector<Case>{{"every kind", full}, {"empty", Mixed{}}, {"empty nested", empties}}) {
    // Depth 3 writes the value as if it stood three levels down, which shifts the indentation of
    // its later lines.
    for (std::size_t depth : {0, 3}) {
      SCOPED_TRACE(c.name + " at depth " + std::to_string(depth));
      Result<json::Value> tree = EncodeJson(c.value);
      ASSERT_TRUE(tree.has_value()) << tree.error().message();
      std::string want;
      // The text made from the tree is the reference, and AppendJson must match it byte for byte.
      ASSERT_TRUE(json::EncodeAt(want, *tree, json::Indent::kTwoSpaces, depth).has_value());
      std::string text;
      Status written = AppendJson(text, c.value, depth);
      ASSERT_TRUE(written.has_value()) << written.error().message();
      EXPECT_EQ(text, want);
    }
  }
  // Mixed is writable although it holds Twice and WithInline, which are not, and the comparison
  // above covers both of them as members.
  EXPECT_TRUE(JsonTextWritable<Mixed>());
  EXPECT_FALSE(JsonTextWritable<Twice>());
  EXPECT_FALSE(JsonTextWritable<WithInline>());
}

TEST(FieldsTest, JsonTextRefusesWhatTheTreeRefuses) {
  Options options;
  // The NaN is the second item, so the failure comes in the middle of an array.
  options.between = std::array<double, 2>{1, std::numeric_limits<double>::quiet_NaN()};
  std::string text;
  Status written = AppendJson(text, options, 0);
  ASSERT_FALSE(written.has_value());
  EXPECT_EQ(written.error().message(), "json: unsupported value: NaN");

  // Starting afresh removes the NaN, which leaves the map as the only cause of the second error.
  // The text buffer is not cleared, since only the message is checked.
  options = Options{};
  options.primary_key = Value::MakeGeneralMap();
  written = AppendJson(text, options, 0);
  ASSERT_FALSE(written.has_value());
  EXPECT_EQ(written.error().message(), "json: unsupported type: map[interface {}]interface {}");
}

}  // namespace
}  // namespace plivex::yaml
