// Boxed, SlimString, OptionalBool, OptionalInt64, SlimVector and SlimMap
// members are read, written and compared exactly as the same members held in
// a std::optional, a std::string, a std::vector and a std::map: two records
// that differ only in that are run through the same documents and must agree
// on every outcome.

#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "base/boxed.h"
#include "base/compact_optional.h"
#include "base/slim_container.h"
#include "base/slim_string.h"
#include "json/decode.h"
#include "json/encode.h"
#include "yaml/fields.h"

namespace plivex::yaml {
namespace {

// The inner record uses standard types in both variants, so a difference between two outcomes can
// come only from what holds it.
struct Limits {
  std::optional<bool> required;
  std::optional<std::int64_t> max_length;
  // An untyped value, so a document can put a list such as [a, 1] here.
  Value starts_with;

  friend bool operator==(const Limits&, const Limits&) = default;
};

// The Tag argument carries no data and only selects the overload for the type. The table is a
// static, built on the first call, so the returned reference stays valid.
const Fields<Limits>& FieldsOf(Tag<Limits>) {
  static const Fields<Limits> fields("test.Limits", {
      Field<&Limits::required>("required").OmitEmpty(),
      Field<&Limits::max_length>("maxLength").OmitEmpty(),
      Field<&Limits::starts_with>("startsWith").OmitEmpty(),
  });
  return fields;
}

// One definition with the holders left open: Holder wraps the members that may be absent and Text
// is the string type. Both records thus have the same members in the same order, and only the
// storage differs.
template <template <typename> class Holder, typename Text>
struct Column {
  std::string type;
  Text relation;
  Text on_delete;
  Holder<Limits> rules;
  Holder<std::string> stored_as;
  Holder<std::int64_t> length;
  Holder<std::vector<std::string>> accept;

  // The defaulted comparison goes member by member, so it relies on the == of each holder and
  // thereby tests it.
  friend bool operator==(const Column&, const Column&) = default;
};

// Holder takes exactly one type parameter. The alias gives std::optional that form, as Boxed
// already has it.
template <typename T>
using Optional = std::optional<T>;
using PlainColumn = Column<Optional, std::string>;
using BoxedColumn = Column<Boxed, SlimString>;

// Both records share this table, so names and write modes cannot drift apart. They also share the
// type name "test.Column", because error messages are compared as text.
template <typename C>
const Fields<C>& ColumnFields() {
  // The modes are mixed on purpose: relation is dropped when empty and onDelete is not, so the two
  // texts show how an empty string is treated in either case. storedAs, length and accept do the
  // same for the holders.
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
// Ties the shared table to a concrete record. Each instantiation of ColumnFields has a static
// table of its own.
const Fields<PlainColumn>& FieldsOf(Tag<PlainColumn>) { return ColumnFields<PlainColumn>(); }
const Fields<BoxedColumn>& FieldsOf(Tag<BoxedColumn>) { return ColumnFields<BoxedColumn>(); }

// Everything a pass shows of a record: its error, or its YAML and JSON forms.
template <typename C>
std::string Outcome(const Status& status, const C& column) {
  // After a failed read only the message is compared and the record is left out. A caller that
  // wants to see what a failed read left behind passes an empty Status instead.
  if (!status) return "error: " + status.error().message();
  auto yaml = Marshal(column);
  auto json = EncodeJson(column);
  if (!yaml) return "yaml error: " + yaml.error().message();
  if (!json) return "json error: " + json.error().message();
  // A failed encoding becomes part of the text instead of ending the test, so two records that
  // fail alike still agree.
  auto text = json::Encode(*json);
  return *yaml + "|" + (text ? *text : "json text error: " + text.error().message());
}

// Each YAML document, read loosely and strictly, gives the two records the
// same outcome.
template <typename Plain, typename Slim>
void ExpectSameYamlOutcomes(std::span<const char* const> documents) {
  // The expected outcome is nowhere written down: whatever the standard types do with a document
  // is the rule for the compact ones. A table may therefore hold faulty documents without saying
  // how they fail.
  for (const char* document : documents) {
    SCOPED_TRACE(document);
    // With known_fields set, a key that the table lacks, such as "nope", matters to the reader, so
    // both ways are run.
    for (bool strict : {false, true}) {
      // New records for each run, or values left from the one before would be merged in.
      Plain plain;
      Slim slim;
      const Status plain_status = Decode(document, plain, DecodeOptions{.known_fields = strict});
      const Status slim_status = Decode(document, slim, DecodeOptions{.known_fields = strict});
      EXPECT_EQ(Outcome(slim_status, slim), Outcome(plain_status, plain));
    }
  }
}

// Each JSON document gives the two records the same outcome.
template <typename Plain, typename Slim>
void ExpectSameJsonOutcomes(std::span<const char* const> documents) {
  for (const char* document : documents) {
    SCOPED_TRACE(document);
    auto json = json::Decode(document);
    // A text that is no JSON would be a mistake in the table, not a result to compare. The
    // assertion leaves only this helper, and the documents after it are not run.
    ASSERT_TRUE(json.has_value()) << json.error().message();
    Plain plain;
    Slim slim;
    const Status plain_status = DecodeJson(*json, plain);
    const Status slim_status = DecodeJson(*json, slim);
    EXPECT_EQ(Outcome(slim_status, slim), Outcome(plain_status, plain));
  }
}

// Flags, counts, lists and maps, in every write mode.
template <typename Flag, typename Count, typename List, typename Map>
struct Switches {
  // The flags, counts and lists come in threes so that each type meets several write modes:
  // nullable, unique and hidden have the same value type but are written by different rules. The
  // maps come as a pair.
  std::string type;
  Flag nullable;
  Flag unique;
  Flag hidden;
  Count length;
  Count max_size;
  Count scale;
  List accept;
  List targets;
  List values;
  Map fields;
  Map overrides;

  friend bool operator==(const Switches&, const Switches&) = default;
};

using PlainSwitches =
    Switches<std::optional<bool>, std::optional<std::int64_t>, std::vector<std::string>, std::map<std::string, Limits>>;
using CompactSwitches = Switches<OptionalBool, OptionalInt64, SlimVector<std::string>, SlimMap<std::string, Limits>>;

template <typename S>
const Fields<S>& SwitchFields() {
  // Shared by both variants for the same reason as ColumnFields: with one set of names, modes and
  // one type name, an outcome can differ only through the storage.
  static const Fields<S> fields("test.Switches", {
      Field<&S::type>("type"),
      Field<&S::nullable>("nullable").JsonMode(json::FieldMode::kWhenSet),
      Field<&S::unique>("unique").OmitEmpty(),
      Field<&S::hidden>("hidden"),
      Field<&S::length>("length").JsonMode(json::FieldMode::kWhenSet),
      Field<&S::max_size>("maxSize").OmitEmpty(),
      Field<&S::scale>("scale"),
      Field<&S::accept>("accept").OmitEmpty(),
      Field<&S::targets>("targets").JsonMode(json::FieldMode::kWhenNotEmpty),
      Field<&S::values>("values"),
      Field<&S::fields>("fields").OmitEmpty(),
      Field<&S::overrides>("overrides"),
  });
  return fields;
}
const Fields<PlainSwitches>& FieldsOf(Tag<PlainSwitches>) { return SwitchFields<PlainSwitches>(); }
const Fields<CompactSwitches>& FieldsOf(Tag<CompactSwitches>) { return SwitchFields<CompactSwitches>(); }

TEST(CompactFields, FlagsCountsListsAndMapsReadAndWriteAsStdTypes) {
  // The large numbers are the ends of the 64-bit range, 2^63-1 and -2^63, with 2^62 between them,
  // and then 2^63, which no longer fits. A compact count that gave up a bit or a value to mark
  // absence would show it here. Other lines cover null, wrong types, aliases, merge keys, a
  // repeated key and an unknown one.
  const char* const documents[] = {
      "type: String\n",
      "nullable: true\nunique: false\nhidden: false\n",
      "nullable: false\nunique: true\nhidden: true\n",
      "nullable: null\nunique: ~\nhidden: null\nlength: null\nmaxSize: ~\naccept: null\nfields: null\n",
      "nullable: yes\nunique: off\nhidden: Y\n",
      "nullable: maybe\n",
      "nullable: 1\nunique: [true]\nhidden: {a: 1}\n",
      "length: 0\nmaxSize: 0\nscale: 0\n",
      "length: 255\nmaxSize: -3\nscale: 2.9\n",
      "length: 9223372036854775807\nmaxSize: -9223372036854775808\nscale: 4611686018427387904\n",
      "length: 9223372036854775808\n",
      "length: 1e300\nmaxSize: .nan\n",
      "length: ten\nmaxSize: true\nscale: [1]\n",
      "accept: []\ntargets: []\nvalues: []\nfields: {}\noverrides: {}\n",
      "accept: [a, b]\ntargets: [x]\nvalues: ['', c]\n",
      "accept: [a, [b], c]\n",
      "accept: a\ntargets: {a: 1}\n",
      "accept: [null, a]\nvalues: [~]\n",
      "fields: {a: {required: true}, b: {}}\noverrides: {c: null}\n",
      "fields: {a: 1, b: {maxLength: 2}}\n",
      "fields: [a]\n",
      "base: &b {a: {required: true}}\nfields:\n  <<: *b\n  c: {}\n",
      "fields:\n  <<: [{a: {maxLength: 1}}, {a: {maxLength: 2}, b: {}}]\n",
      "fields: {<<: 3}\n",
      "flag: &f true\nnullable: *f\nlist: &l [a]\naccept: *l\nn: &n 5\nlength: *n\n",
      "nullable: true\nnullable: false\n",
      "nope: 1\nlength: 3\n",
  };
  ExpectSameYamlOutcomes<PlainSwitches, CompactSwitches>(documents);
  // The same ground in JSON, with keys in another case added. The texts are raw strings, so their
  // quotes need no escapes.
  const char* const json_documents[] = {
      R"({"type":"String"})",
      R"({"nullable":false,"unique":false,"hidden":false,"length":0,"maxSize":0,"scale":0})",
      R"({"nullable":true,"unique":true,"hidden":true,"length":12,"maxSize":-1,"scale":2})",
      R"({"nullable":null,"unique":null,"length":null,"accept":null,"fields":null})",
      R"({"NULLABLE":true,"MaxSize":4,"Accept":["a"]})",
      R"({"nullable":"yes","unique":1,"length":1.5,"maxSize":"3"})",
      R"({"length":9223372036854775807,"maxSize":-9223372036854775808,"scale":4611686018427387904})",
      R"({"length":9223372036854775808})",
      R"({"accept":[],"targets":[],"values":[],"fields":{},"overrides":{}})",
      R"({"accept":["a",1,"b"],"targets":"x"})",
      R"({"fields":{"a":{"required":true},"b":{}},"overrides":{"c":null}})",
      R"({"fields":{"a":1},"overrides":[]})",
  };
  ExpectSameJsonOutcomes<PlainSwitches, CompactSwitches>(json_documents);
}

TEST(CompactFields, FlagsCountsListsAndMapsMergeIntoPresentValuesAsStdTypes) {
  // Both records live through all the documents below, so each read meets the values the earlier
  // ones left.
  PlainSwitches plain;
  CompactSwitches compact;
  // The second document is faulty on purpose. It hits nullable and length while they hold a value,
  // and unique and maxSize while they hold none, so a failed read is tried on both states.
  for (const char* document : {"nullable: true\nlength: 5\naccept: [a]\nfields: {a: {required: true}}\n",
                               "nullable: bad\nunique: bad\nlength: bad\nmaxSize: bad\nfields: {b: {}}\n", "unique: false\nfields: {a: null}\n"}) {
    (void)Decode(document, plain);
    (void)Decode(document, compact);
    // The status of the read is dropped and an empty one passed, because the point is what the
    // records hold after a failure.
    EXPECT_EQ(Outcome(Status{}, compact), Outcome(Status{}, plain));
  }
  // The JSON reads go on with the same records, now with values already in place. The second
  // document then sets a count and a list to null.
  for (const char* document : {R"({"nullable":false,"hidden":"x","length":"x","scale":"x","fields":{"c":{}}})", R"({"length":null,"accept":null})"}) {
    auto json = json::Decode(document);
    ASSERT_TRUE(json.has_value());
    (void)DecodeJson(*json, plain);
    (void)DecodeJson(*json, compact);
    EXPECT_EQ(Outcome(Status{}, compact), Outcome(Status{}, plain));
  }
}

TEST(CompactFields, FlagsCountsListsAndMapsCompareByValue) {
  CompactSwitches a;
  CompactSwitches b;
  EXPECT_EQ(a, b);
  a.nullable = false;
  EXPECT_NE(a, b);  // written false is not absent
  b.nullable = false;
  EXPECT_EQ(a, b);
  a.length = 0;
  EXPECT_NE(a, b);
  b.length = 0;
  // A list that is filled and cleared must equal one that was never filled, whatever storage it
  // may have kept.
  a.accept.push_back("x");
  EXPECT_NE(a, b);
  a.accept.clear();
  EXPECT_EQ(a, b);
  // The entry is itself empty, yet the map is not: the key counts.
  a.fields["f"] = Limits{};
  EXPECT_NE(a, b);
}

TEST(CompactFields, YamlReadsAndWritesAsStdOptional) {
  // "rules: {}" is present but empty while "rules: null" is absent, and the two must stay apart in
  // the output. The alias and the merge key reach the box by other ways than a plain mapping.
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
  ExpectSameYamlOutcomes<PlainColumn, BoxedColumn>(documents);
}

TEST(CompactFields, JsonReadsAndWritesAsStdOptional) {
  // An empty string, a 0 and an empty list are values that were set, in contrast to the nulls of
  // the next document.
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
  ExpectSameJsonOutcomes<PlainColumn, BoxedColumn>(documents);
}

TEST(CompactFields, ReadingIntoAPresentValueMergesAsStdOptional) {
  // A second document read into the same record keeps what it does not
  // mention, inside a present box too.
  PlainColumn plain;
  // Filled by the same two reads as the plain record. The second gives only maxLength, so
  // replacing the box instead of reading into it would lose required.
  BoxedColumn boxed;
  for (const char* document : {"rules: {required: true}\nrelation: a\n", "rules: {maxLength: 4}\nrelation: null\n"}) {
    ASSERT_TRUE(Decode(document, plain).has_value());
    ASSERT_TRUE(Decode(document, boxed).has_value());
  }
  EXPECT_EQ(Outcome(Status{}, boxed), Outcome(Status{}, plain));
  // Agreement alone would also hold if both records had lost the value, so it is checked directly.
  // The assertion comes first because the next line looks inside the box.
  ASSERT_TRUE(boxed.rules);
  EXPECT_EQ(boxed.rules->required, true);
}

TEST(CompactFields, RecordsCompareByValue) {
  BoxedColumn a;
  BoxedColumn b;
  EXPECT_EQ(a, b);
  a.rules.emplace();
  EXPECT_NE(a, b);  // present and empty is not absent
  // Assigning a value and calling emplace are two ways to the same state, so the records are equal
  // again.
  b.rules = Limits{};
  EXPECT_EQ(a, b);
  b.rules->max_length = 3;
  EXPECT_NE(a, b);
  // The copy has to carry the contents of the box, maxLength 3 included, to equal b. Changing one
  // text is then enough to part them.
  BoxedColumn c = b;
  EXPECT_EQ(c, b);
  c.relation = "x";
  EXPECT_NE(c, b);
}

TEST(CompactFields, TypeNamesInMessagesMatchStdOptional) {
  // These names end up in error messages, so a compact type has to go by the name of the standard
  // one, or the outcomes compared above would differ.
  EXPECT_EQ(TypeName<Boxed<Limits>>(), TypeName<std::optional<Limits>>());
  EXPECT_EQ(TypeName<Boxed<std::int64_t>>(), "*int");
  EXPECT_EQ(TypeName<SlimString>(), "string");
  EXPECT_EQ(TypeName<OptionalBool>(), TypeName<std::optional<bool>>());
  EXPECT_EQ(TypeName<OptionalInt64>(), "*int");
  EXPECT_EQ(TypeName<SlimVector<std::string>>(), "[]string");
  // The extra parentheses are needed: the comma between the template arguments would otherwise
  // split the macro's argument in two.
  EXPECT_EQ((TypeName<SlimMap<std::string, Limits>>()), "map[string]test.Limits");
}

}  // namespace
}  // namespace plivex::yaml
