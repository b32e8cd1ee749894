// The two-shape values on their own: accessors, the JSON shapes they read
// and write, and their YAML re-encoding.

#include "schema/unions.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "json/decode.h"
#include "json/encode.h"
#include "schema/property.h"
#include "yaml/encode.h"
#include "yaml/json_form.h"

namespace plivex::schema {
namespace {

// Failures come back as text, so that a case that goes wrong shows its message in the comparison
// instead of stopping the test.
template <typename T>
std::string JsonOf(const T& value) {
  Result<json::Value> json = yaml::EncodeJson(value);
  if (!json) return "error: " + json.error().message();
  Result<std::string> text = json::Encode(*json);
  return text ? *text : "error: " + text.error().message();
}

// Reads the JSON text into a fresh T and writes it again, or the error.
template <typename T>
std::string JsonBack(const std::string& text) {
  Result<json::Value> json = json::Decode(text);
  // A prefix of its own keeps a mistyped table entry apart from an error of the hook under test.
  if (!json) return "bad test JSON: " + json.error().message();
  // Every call starts from a default value; that is why a null id setting is written as null
  // again.
  T value{};
  if (Status status = yaml::DecodeJson(*json, value); !status) return "error: " + status.error().message();
  return JsonOf(value);
}

template <typename T>
std::string YamlOf(const T& value) {
  Result<std::string> text = yaml::Marshal(value);
  return text ? *text : "error: " + text.error().message();
}

// Sets `is_map` by hand: without it Map({}) would count as plain text, and Resolve would return
// `value` before looking at any locale.
LocalizedString Map(std::map<std::string, std::string> values) { return {.values = std::move(values), .is_map = true}; }

TEST(LocalizedStringTest, ResolvePrefersLocaleThenFallback) {
  struct Case {
    LocalizedString text;
    std::string locale;
    std::string fallback;
    std::string want;
  };
  // The rows follow the order of the search: plain text, locale, fallback, then the first entry,
  // and last an empty map.
  const Case cases[] = {
      {{.value = "Plain"}, "ja", "en", "Plain"},
      {Map({{"en", "User"}, {"ja", "ユーザー"}}), "ja", "en", "ユーザー"},
      {Map({{"en", "User"}}), "ja", "en", "User"},
      // An empty entry for the locale still wins.
      {Map({{"en", "User"}, {"ja", ""}}), "ja", "en", ""},
      // Neither: the first locale in byte order.
      {Map({{"fr", "Utilisateur"}, {"de", "Benutzer"}}), "ja", "en", "Benutzer"},
      {Map({}), "ja", "en", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.want);
    EXPECT_EQ(c.text.Resolve(c.locale, c.fallback), c.want);
  }
  EXPECT_EQ(Resolve(std::nullopt, "en", "en"), "");
}

TEST(EnumFieldTest, StringValuesAndEmptiness) {
  EnumField ref{.string_ref = "OrderStatus", .is_ref = true};
  // A reference without a name: empty by IsEmpty, though GetStringValues would give one empty
  // string for it.
  EnumField named_nothing{.is_ref = true};
  EnumField inline_values{.values = {EnumValue{.string_val = "draft"},
                                     EnumValue{.object_val = InlineEnumValue{.value = "done"}, .is_object = true}}};
  EXPECT_EQ(ref.GetStringValues(), std::vector<std::string>{"OrderStatus"});
  // Both shapes mix in one list and keep their written order.
  EXPECT_EQ(inline_values.GetStringValues(), (std::vector<std::string>{"draft", "done"}));
  EXPECT_FALSE(ref.IsEmpty());
  EXPECT_TRUE(named_nothing.IsEmpty());
  // The default has `is_ref` false and no values, so the list branch answers.
  EXPECT_TRUE(EnumField{}.IsEmpty());
  EXPECT_FALSE(inline_values.IsEmpty());
  EXPECT_TRUE(IsEmpty(std::nullopt));
  EXPECT_TRUE(GetStringValues(std::nullopt).empty());

  PropertyDefinition property;
  // Checked before `enum_field` is assigned, for the accessor of a property without an enum.
  EXPECT_TRUE(property.GetEnumStringValues().empty());
  property.enum_field = inline_values;
  EXPECT_EQ(property.GetEnumStringValues(), (std::vector<std::string>{"draft", "done"}));
}

TEST(PropertyAccessorTest, FlagsAreFalseWhenAbsent) {
  PropertyDefinition property;
  EXPECT_FALSE(property.IsNullable() || property.IsUnique() || property.IsPrimary() || property.IsTranslatable() ||
               property.IsUnsigned());
  property.nullable = true;
  // A written false and an absent flag read alike; the accessor does not tell them apart.
  property.unique = false;
  property.is_unsigned = true;
  EXPECT_TRUE(property.IsNullable());
  EXPECT_FALSE(property.IsUnique());
  EXPECT_TRUE(property.IsUnsigned());
}

TEST(UnionJsonTest, ValuesAreWrittenInTheShapeTheyWereRead) {
  EXPECT_EQ(JsonOf(IdSetting{}), "null");
  // Only `is_set` differs from the line above; it separates a written false from nothing.
  EXPECT_EQ(JsonOf(IdSetting{.enabled = false, .is_set = true}), "false");
  EXPECT_EQ(JsonOf(IdSetting{.enabled = true, .type = "BigInt", .is_set = true}), "true");
  // The encoder takes an empty type for "BigInt", so both rows give true.
  EXPECT_EQ(JsonOf(IdSetting{.enabled = true, .is_set = true}), "true");
  EXPECT_EQ(JsonOf(IdSetting{.enabled = true, .type = "Ulid", .is_set = true}), R"("Ulid")");
  // The JSON writer escapes angle brackets inside strings.
  EXPECT_EQ(JsonOf(LocalizedString{.value = "<b>"}), R"("\u003cb\u003e")");
  // Built with "ja" first; the sorted map puts "en" before it.
  EXPECT_EQ(JsonOf(Map({{"ja", "名前"}, {"en", "Name"}})), R"({"en":"Name","ja":"名前"})");
  EXPECT_EQ(JsonOf(EnumValue{.string_val = "a"}), R"("a")");
  // `value` is written even when empty; label and extra are left out.
  EXPECT_EQ(JsonOf(EnumValue{.object_val = InlineEnumValue{}, .is_object = true}), R"({"value":""})");
  EXPECT_EQ(JsonOf(EnumField{.string_ref = "Status", .is_ref = true}), R"("Status")");
  EXPECT_EQ(JsonOf(EnumField{}), "[]");
  EXPECT_EQ(JsonOf(OrderByList{{"name", "asc"}}), R"([{"column":"name","direction":"asc"}])");
  // The missing "asc" is filled in by decoding alone, so a list built in code keeps its empty
  // direction, which is left out; the empty column stays.
  EXPECT_EQ(JsonOf(OrderByList{{"", ""}}), R"([{"column":""}])");
}

TEST(UnionJsonTest, HooksReadBothShapes) {
  struct Case {
    std::string json;
    std::string want;  // written again, or the error
  };
  // The number is refused here, although the YAML hook would take the scalar 5 as a type name.
  const Case ids[] = {
      {"true", "true"},
      {"false", "false"},
      {R"("Uuid")", R"("Uuid")"},
      {"null", "null"},
      {"5", "error: id: expected bool or string"},
      {"[true]", "error: id: expected bool or string"},
  };
  for (const Case& c : ids) {
    SCOPED_TRACE(c.json);
    EXPECT_EQ(JsonBack<IdSetting>(c.json), c.want);
  }

  // A bare name comes back as an array and null as [], since JSON has one written form for
  // orderings. The last three fail at different points: 5 and the object are no arrays, ["name"]
  // fails in its item.
  const Case orders[] = {
      {R"("name")", R"([{"column":"name","direction":"asc"}])"},
      {R"([{"column":"a"},{"column":"b","direction":"desc"}])",
       R"([{"column":"a","direction":"asc"},{"column":"b","direction":"desc"}])"},
      {"[]", "[]"},
      {"null", "[]"},
      {"5", "error: orderBy: expected string or array of {column, direction}"},
      {R"(["name"])", "error: orderBy: expected string or array of {column, direction}"},
      {R"({"column":"name"})", "error: orderBy: expected string or array of {column, direction}"},
  };
  for (const Case& c : orders) {
    SCOPED_TRACE(c.json);
    EXPECT_EQ(JsonBack<OrderByList>(c.json), c.want);
  }

  // The number is handed to the map decoder, so the error names the map type and not
  // LocalizedString.
  const Case texts[] = {
      {R"("User")", R"("User")"},
      {R"({"ja":"ユーザー","en":"User"})", R"({"en":"User","ja":"ユーザー"})"},
      {"5", "error: json: cannot unmarshal number into Go value of type map[string]string"},
  };
  for (const Case& c : texts) {
    SCOPED_TRACE(c.json);
    EXPECT_EQ(JsonBack<LocalizedString>(c.json), c.want);
  }

  // Fields are written in the order of the field table, whatever order they were read in, and the
  // keys of `extra` are sorted: "b" before "z".
  const Case values[] = {
      {R"("a")", R"("a")"},
      {R"({"label":{"en":"A"},"value":"a","extra":{"z":1,"b":[true]}})",
       R"({"value":"a","label":{"en":"A"},"extra":{"b":[true],"z":1}})"},
      {"5", "error: json: cannot unmarshal number into Go value of type schema.InlineEnumValue"},
  };
  for (const Case& c : values) {
    SCOPED_TRACE(c.json);
    EXPECT_EQ(JsonBack<EnumValue>(c.json), c.want);
  }

  // An object is neither a name nor a list; the value decoder's error names the list type.
  const Case fields[] = {
      {R"("Status")", R"("Status")"},
      {R"(["a",{"value":"b"}])", R"(["a",{"value":"b"}])"},
      {R"({"value":"b"})", "error: json: cannot unmarshal object into Go value of type []schema.EnumValue"},
  };
  for (const Case& c : fields) {
    SCOPED_TRACE(c.json);
    EXPECT_EQ(JsonBack<EnumField>(c.json), c.want);
  }
}

TEST(UnionYamlTest, ReEncodingKeepsTheReadableShapes) {
  struct Case {
    std::string got;
    std::string want;
  };
  // `got` is computed while the table is built, so the loop below only compares. Texts that YAML
  // could read as something else, "yes" and "1", come out quoted.
  const Case cases[] = {
      {YamlOf(IdSetting{.enabled = false, .is_set = true}), "false\n"},
      {YamlOf(IdSetting{.enabled = true, .type = "BigInt", .is_set = true}), "true\n"},
      {YamlOf(IdSetting{.enabled = true, .type = "Uuid", .is_set = true}), "Uuid\n"},
      {YamlOf(OrderByList{{"name", "asc"}}), "name\n"},
      // Only exactly "asc" makes the bare form.
      {YamlOf(OrderByList{{"name", "ASC"}}), "- column: name\n  direction: ASC\n"},
      {YamlOf(OrderByList{{"a", "asc"}, {"b", "desc"}}),
       "- column: a\n  direction: asc\n- column: b\n  direction: desc\n"},
      {YamlOf(LocalizedString{.value = "yes"}), "\"yes\"\n"},
      {YamlOf(Map({{"ja", "名前"}, {"en", "Name"}})), "en: Name\nja: 名前\n"},
      {YamlOf(EnumField{.string_ref = "Status", .is_ref = true}), "Status\n"},
      // A property's values as written: a text, or the value/label mapping.
      {YamlOf(EnumField{.values = {EnumValue{.string_val = "a"}, EnumValue{.string_val = "1"},
                                   EnumValue{.object_val = InlineEnumValue{.value = "b",
                                                                           .label = LocalizedString{.value = "B"}},
                                             .is_object = true}}}),
       "- a\n- \"1\"\n- value: b\n  label: B\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.want);
    EXPECT_EQ(c.got, c.want);
  }
}

}  // namespace
}  // namespace plivex::schema
