// Boxed and SlimString members are read, written and compared exactly as
// the same members held in a std::optional and a std::string: two records
// that differ only in that are run through the same documents and must agree
// on every outcome.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "base/boxed.h"
#include "base/slim_string.h"
#include "json/decode.h"
#include "json/encode.h"
#include "yaml/fields.h"

namespace plivex::yaml {
namespace {

struct Limits {
  std::optional<bool> required;
  std::optional<std::int64_t> max_length;
  Value starts_with;

  friend bool operator==(const Limits&, const Limits&) = default;
};

const Fields<Limits>& FieldsOf(Tag<Limits>) {
  static const Fields<Limits> fields("test.Limits", {
      Field<&Limits::required>("required").OmitEmpty(),
      Field<&Limits::max_length>("maxLength").OmitEmpty(),
      Field<&Limits::starts_with>("startsWith").OmitEmpty(),
  });
  return fields;
}

template <template <typename> class Holder, typename Text>
struct Column {
  std::string type;
  Text relation;
  Text on_delete;
  Holder<Limits> rules;
  Holder<std::string> stored_as;
  Holder<std::int64_t> length;
  Holder<std::vector<std::string>> accept;

  friend bool operator==(const Column&, const Column&) = default;
};

template <typename T>
using Optional = std::optional<T>;
using PlainColumn = Column<Optional, std::string>;
using BoxedColumn = Column<Boxed, SlimString>;

template <typename C>
const Fields<C>& ColumnFields() {
  static const Fields<C> fields("test.Column", {
      Field<&C::type>("type"),
      Field<&C::relation>("relation").OmitEmpty(),
      Field<&C::on_delete>("onDelete"),
      Field<&C::rules>("rules").OmitEmpty(),
      Field<&C::stored_as>("storedAs").JsonMode(json::FieldMode::kWhenSet),
      Field<&C::length>("length").OmitEmpty(),
      Field<&C::accept>("accept").JsonMode(json::FieldMode::kAlways),
  });
  return fields;
}
const Fields<PlainColumn>& FieldsOf(Tag<PlainColumn>) { return ColumnFields<PlainColumn>(); }
const Fields<BoxedColumn>& FieldsOf(Tag<BoxedColumn>) { return ColumnFields<BoxedColumn>(); }

// Everything a pass shows of a record: its error, or its YAML and JSON forms.
template <typename C>
std::string Outcome(const Status& status, const C& column) {
  if (!status) return "error: " + status.error().message();
  auto yaml = Marshal(column);
  auto json = EncodeJson(column);
  if (!yaml) return "yaml error: " + yaml.error().message();
  if (!json) return "json error: " + json.error().message();
  auto text = json::Encode(*json);
  return *yaml + "|" + (text ? *text : "json text error: " + text.error().message());
}

TEST(CompactFields, YamlReadsAndWritesAsStdOptional) {
  const char* const documents[] = {
      "type: String\n",
      "type: String\nrules:\n  required: true\n  maxLength: 20\n",
      "type: String\nrules: {}\n",
      "type: String\nrules: null\nstoredAs: null\nlength: null\naccept: null\n",
      "type: String\nstoredAs: ''\nlength: 0\naccept: []\n",
      "type: String\nstoredAs: json\nlength: 12\naccept: [a, b]\n",
      "type: String\nrules: {startsWith: [a, 1]}\n",
      "type: String\nbase: &b {required: true}\nrules: *b\n",
      "type: String\nrules:\n  <<: {maxLength: 3}\n  required: false\n",
      // Findings and fatal errors name the same types.
      "type: String\nrules: [x]\n",
      "type: String\nrules:\n  maxLength: many\n",
      "type: String\nlength: [1]\nstoredAs: {a: 1}\n",
      "type: String\nrules:\n  nope: 1\n",
      "type: String\nrules: {<<: 3}\n",
      "relation: ManyToOne\nonDelete: CASCADE\n",
      "relation: ''\nonDelete: \"\"\n",
      "relation: null\nonDelete: ~\n",
      "relation: 12\nonDelete: true\n",
      "relation: [a]\n",
      "onDelete: {a: 1}\n",
      "relation: &r x\nonDelete: *r\n",
      "relation: |\n  two\n  lines\n",
  };
  for (const char* document : documents) {
    SCOPED_TRACE(document);
    for (bool strict : {false, true}) {
      PlainColumn plain;
      BoxedColumn boxed;
      const Status plain_status = Decode(document, plain, DecodeOptions{.known_fields = strict});
      const Status boxed_status = Decode(document, boxed, DecodeOptions{.known_fields = strict});
      EXPECT_EQ(Outcome(boxed_status, boxed), Outcome(plain_status, plain));
    }
  }
}

TEST(CompactFields, JsonReadsAndWritesAsStdOptional) {
  const char* const documents[] = {
      R"({"type":"String"})",
      R"({"type":"String","rules":{"required":true,"maxLength":5},"storedAs":"","length":0,"accept":[]})",
      R"({"rules":null,"storedAs":null,"length":null,"accept":null})",
      R"({"RULES":{"REQUIRED":false},"StoredAs":"json"})",
      R"({"rules":{"maxLength":"x"}})",
      R"({"rules":[1]})",
      R"({"length":1.5,"storedAs":3})",
      R"({"accept":"a"})",
      R"({"relation":"ManyToOne","onDelete":""})",
      R"({"relation":null,"onDelete":null})",
      R"({"relation":1})",
      R"({"onDelete":["x"]})",
      R"({"RELATION":"x"})",
  };
  for (const char* document : documents) {
    SCOPED_TRACE(document);
    auto json = json::Decode(document);
    ASSERT_TRUE(json.has_value()) << json.error().message();
    PlainColumn plain;
    BoxedColumn boxed;
    const Status plain_status = DecodeJson(*json, plain);
    const Status boxed_status = DecodeJson(*json, boxed);
    EXPECT_EQ(Outcome(boxed_status, boxed), Outcome(plain_status, plain));
  }
}

TEST(CompactFields, ReadingIntoAPresentValueMergesAsStdOptional) {
  // A second document read into the same record keeps what it does not
  // mention, inside a present box too.
  PlainColumn plain;
  BoxedColumn boxed;
  for (const char* document : {"rules: {required: true}\nrelation: a\n", "rules: {maxLength: 4}\nrelation: null\n"}) {
    ASSERT_TRUE(Decode(document, plain).has_value());
    ASSERT_TRUE(Decode(document, boxed).has_value());
  }
  EXPECT_EQ(Outcome(Status{}, boxed), Outcome(Status{}, plain));
  ASSERT_TRUE(boxed.rules);
  EXPECT_EQ(boxed.rules->required, true);
}

TEST(CompactFields, RecordsCompareByValue) {
  BoxedColumn a;
  BoxedColumn b;
  EXPECT_EQ(a, b);
  a.rules.emplace();
  EXPECT_NE(a, b);  // present and empty is not absent
  b.rules = Limits{};
  EXPECT_EQ(a, b);
  b.rules->max_length = 3;
  EXPECT_NE(a, b);
  BoxedColumn c = b;
  EXPECT_EQ(c, b);
  c.relation = "x";
  EXPECT_NE(c, b);
}

TEST(CompactFields, TypeNamesInMessagesMatchStdOptional) {
  EXPECT_EQ(TypeName<Boxed<Limits>>(), TypeName<std::optional<Limits>>());
  EXPECT_EQ(TypeName<Boxed<std::int64_t>>(), "*int");
  EXPECT_EQ(TypeName<SlimString>(), "string");
}

}  // namespace
}  // namespace plivex::yaml
