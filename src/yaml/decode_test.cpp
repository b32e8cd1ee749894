/*
 * Runs YAML text through Decode into small records declared here and checks either the resulting
 * values or the exact error message. Each record is described by a FieldsOf table that binds its
 * members to YAML keys; Label and Targets bring their own DecodeYaml hook instead. Successful
 * decodes into Settings are mostly compared by encoding the record to JSON again, so one string
 * covers all its encoded fields at once. Failures are compared as whole messages, which fixes the
 * wording, the line numbers and the order of the findings.
 */
#include "yaml/decode.h"

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "json/encode.h"
#include "yaml/fields.h"

namespace plivex::yaml {
namespace {

// The optional flag keeps an absent stableTimestamps apart from one set to false, which a plain
// bool could not do.
struct Migration {
  std::string type;
  std::string path;
  std::optional<bool> stable_timestamps;
};

struct Connection {
  std::string driver;
  std::vector<Migration> migrations;
};

// A text or a map from locale to text, as display names are written.
struct Label {
  static constexpr std::string_view kTypeName = "test.Label";
  // Shared by all labels in the process and raised by other tests too, so a test that counts calls
  // must set it to zero first.
  static inline int hook_calls = 0;

  std::string text;
  std::map<std::string, std::string> locales;

  // A scalar is taken by its text whatever its tag, so the hook reports no type findings for it. A
  // mapping goes through DecodeNode, a pass of its own whose status becomes the hook's result. A
  // sequence or alias ends in the error, which prints the number of the kind; for a sequence that
  // number is 2, as HookErrorEndsThePassUnchanged expects.
  Status DecodeYaml(const Node& node, Decoder&) {
    ++hook_calls;
    if (node.kind == Kind::kScalar) {
      text = node.value;
      return {};
    }
    if (node.kind == Kind::kMapping) return DecodeNode(node, locales);
    return Fail(fmt::format("Label: expected string or map, got {}", static_cast<int>(node.kind)));
  }
  // The choice rests on locales alone, so a label read from an empty map encodes as its text,
  // which is then the empty string.
  Result<json::Value> EncodeJson() const {
    if (locales.empty()) return json::Value(text);
    return yaml::EncodeJson(locales);
  }
};

// The members cover the kinds of target the decoder must fill: scalars, containers, optionals, a
// hook type, a generic Value, a fixed-size array and a raw Node. The zero defaults matter, because
// an untouched record must encode as {}.
struct Settings {
  std::string name;
  std::int64_t count = 0;
  double ratio = 0;
  bool verbose = false;
  std::optional<bool> debug;
  std::vector<std::string> tags;
  std::map<std::string, Connection> connections;
  std::optional<Connection> primary;
  std::optional<Label> label;
  Value extra;
  std::optional<std::array<std::int64_t, 2>> range;
  Node raw;
};

// The table is a function-local static, built on the first call and then shared, so the returned
// reference stays valid. The name given here is the one that findings print, as in "field oops not
// found in type test.Migration".
const Fields<Migration>& FieldsOf(Tag<Migration>) {
  static const Fields<Migration> fields("test.Migration", {
      Field<&Migration::type>("type"),
      Field<&Migration::path>("path").OmitEmpty(),
      Field<&Migration::stable_timestamps>("stableTimestamps").OmitEmpty(),
  });
  return fields;
}

// The driver has no OmitEmpty, so a connection read from null still shows up as {"driver":""} in
// the expected JSON.
const Fields<Connection>& FieldsOf(Tag<Connection>) {
  static const Fields<Connection> fields("test.Connection", {
      Field<&Connection::driver>("driver"),
      Field<&Connection::migrations>("migrations").OmitEmpty(),
  });
  return fields;
}

// The order of the entries is the order of keys in the JSON. That is why connections stands before
// primary in the expected texts even where the YAML has them the other way round. OmitEmpty still
// lets a debug of false through, because the optional is set. The raw node is kept out of the JSON
// and is checked on its own in NodeFieldKeepsTheSubtreeAsWritten.
const Fields<Settings>& FieldsOf(Tag<Settings>) {
  static const Fields<Settings> fields("test.Settings", {
      Field<&Settings::name>("name").OmitEmpty(),
      Field<&Settings::count>("count").OmitEmpty(),
      Field<&Settings::ratio>("ratio").OmitEmpty(),
      Field<&Settings::verbose>("verbose").OmitEmpty(),
      Field<&Settings::debug>("debug").OmitEmpty(),
      Field<&Settings::tags>("tags").OmitEmpty(),
      Field<&Settings::connections>("connections").OmitEmpty(),
      Field<&Settings::primary>("primary").OmitEmpty(),
      Field<&Settings::label>("label").OmitEmpty(),
      Field<&Settings::extra>("extra").OmitEmpty(),
      Field<&Settings::range>("range").OmitEmpty(),
      Field<&Settings::raw>("raw").NoJson(),
  });
  return fields;
}

// The decoded record in its compact JSON form, which shows every set field.
std::string Dump(const Settings& settings) {
  // Encoding failures are returned as text instead of failing the test, so a table row can name
  // one as its expected result. The row with an integer key in AliasesAndMergeKeys does this.
  auto value = EncodeJson(settings);
  if (!value) return "encode error: " + value.error().message();
  auto text = json::Encode(*value);
  return text ? *text : "encode error: " + text.error().message();
}

TEST(DecodeTest, FillsFieldsOfEveryKind) {
  struct Case {
    std::string yaml;
    std::string json;
  };
  // Some rows pin down limits that are easy to miss. Truncation goes toward zero, so -2.5 gives -2
  // and not -3. A null inside tags is dropped instead of becoming an empty string, while a null
  // connection keeps its key. The number 18446744073709551615 is the largest unsigned 64-bit
  // value, so it comes out intact only if the generic value can hold unsigned integers. Generic
  // maps encode with sorted keys, so a comes before b.
  const Case cases[] = {
      {"name: demo\ncount: 3\nratio: 0.5\nverbose: true\ndebug: false\n",
       R"({"name":"demo","count":3,"ratio":0.5,"verbose":true,"debug":false})"},
      // Any scalar fills a text field as written.
      {"name: 0x1F", R"({"name":"0x1F"})"},
      {"name: true", R"({"name":"true"})"},
      {"name: 2001-12-14", R"({"name":"2001-12-14"})"},
      {"name: ~", "{}"},
      // Flags take the old spellings too; integers take floats, truncated.
      {"verbose: yes\ndebug: Off", R"({"verbose":true,"debug":false})"},
      {"verbose: 'on'", R"({"verbose":true})"},
      {"count: 1.9", R"({"count":1})"},
      {"count: -2.5", R"({"count":-2})"},
      {"count: 0b101", R"({"count":5})"},
      {"count: 1_000", R"({"count":1000})"},
      {"ratio: 3", R"({"ratio":3})"},
      {"ratio: 1e3", R"({"ratio":1000})"},
      // Null leaves plain fields alone and empties the others.
      {"count: ~\nverbose: null\ndebug:\ntags:\n", "{}"},
      {"tags: [a, 1, true]", R"({"tags":["a","1","true"]})"},
      {"tags: [a, ~, b]", R"({"tags":["a","b"]})"},
      {"connections:\n  main:\n    driver: mysql\n    migrations:\n      - type: sql\n        stableTimestamps: yes\n",
       R"({"connections":{"main":{"driver":"mysql","migrations":[{"type":"sql","stableTimestamps":true}]}}})"},
      {"connections: {a: ~}", R"({"connections":{"a":{"driver":""}}})"},
      {"primary: {driver: sqlite}", R"({"primary":{"driver":"sqlite"}})"},
      {"primary: ~", "{}"},
      {"label: Title", R"({"label":"Title"})"},
      {"label: {en: Title, ja: タイトル}", R"({"label":{"en":"Title","ja":"タイトル"}})"},
      {"extra: {b: [1, 2.5, x], a: ~}", R"({"extra":{"a":null,"b":[1,2.5,"x"]}})"},
      {"extra: 18446744073709551615", R"({"extra":18446744073709551615})"},
      {"extra: 2001-12-14", R"({"extra":"2001-12-14"})"},
      {"extra: ''", R"({"extra":""})"},
      {"range: [1, 5]", R"({"range":[1,5]})"},
      // Keys the record does not know are ignored unless the pass is strict.
      {"unknown: 1\nname: x", R"({"name":"x"})"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.yaml);
    // A new record for each row, since Decode leaves fields alone that the text does not mention
    // and values from an earlier row would show up in the dump.
    Settings settings;
    Status status = Decode(c.yaml, settings);
    // A failed ASSERT leaves the whole test, so later rows do not run; the trace above names the
    // YAML at fault.
    ASSERT_TRUE(status.has_value()) << status.error().message();
    EXPECT_EQ(Dump(settings), c.json);
  }
}

TEST(DecodeTest, ReportsFindingsOfOnePassTogether) {
  struct Case {
    std::string yaml;
    // Passed on as known_fields. With false, a misspelled key would pass unnoticed and the row
    // would lack that finding.
    bool strict;
    std::string error;
  };
  const Case cases[] = {
      {"count: abc", false, "yaml: unmarshal errors:\n  line 1: cannot unmarshal !!str `abc` into int"},
      {"count: true", false, "yaml: unmarshal errors:\n  line 1: cannot unmarshal !!bool `true` into int"},
      {"count: 2001-12-14", false,
       "yaml: unmarshal errors:\n  line 1: cannot unmarshal !!timestamp `2001-12-14` into int"},
      {"count: \"12\"", false, "yaml: unmarshal errors:\n  line 1: cannot unmarshal !!str `12` into int"},
      {"count: .nan", false, "yaml: unmarshal errors:\n  line 1: cannot unmarshal !!float `.nan` into int"},
      {"count: 1e30", false, "yaml: unmarshal errors:\n  line 1: cannot unmarshal !!float `1e30` into int"},
      {"ratio: abc", false, "yaml: unmarshal errors:\n  line 1: cannot unmarshal !!str `abc` into float64"},
      {"verbose: 1", false, "yaml: unmarshal errors:\n  line 1: cannot unmarshal !!int `1` into bool"},
      {"debug: maybe", false, "yaml: unmarshal errors:\n  line 1: cannot unmarshal !!str `maybe` into bool"},
      {"name: [a]", false, "yaml: unmarshal errors:\n  line 1: cannot unmarshal !!seq into string"},
      {"name: {a: 1}", false, "yaml: unmarshal errors:\n  line 1: cannot unmarshal !!map into string"},
      {"tags: abc", false, "yaml: unmarshal errors:\n  line 1: cannot unmarshal !!str `abc` into []string"},
      {"tags: [[a]]", false, "yaml: unmarshal errors:\n  line 1: cannot unmarshal !!seq into string"},
      {"primary: 5", false, "yaml: unmarshal errors:\n  line 1: cannot unmarshal !!int `5` into test.Connection"},
      {"connections: [a]", false,
       "yaml: unmarshal errors:\n  line 1: cannot unmarshal !!seq into map[string]test.Connection"},
      {"range: x", false, "yaml: unmarshal errors:\n  line 1: cannot unmarshal !!str `x` into [2]int"},
      // The value part is cut to 7 bytes and "..." beyond 10 bytes.
      {"count: abcdefghij", false, "yaml: unmarshal errors:\n  line 1: cannot unmarshal !!str `abcdefghij` into int"},
      {"count: abcdefghijk", false, "yaml: unmarshal errors:\n  line 1: cannot unmarshal !!str `abcdefg...` into int"},
      // ... but never inside a character, so the message stays UTF-8.
      {"count: \xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9", false,
       "yaml: unmarshal errors:\n  line 1: cannot unmarshal !!str `\xC3\xA9\xC3\xA9\xC3\xA9...` into int"},
      {"count: !thing x", false, "yaml: unmarshal errors:\n  line 1: cannot unmarshal !thing `x` into int"},
      {"nmae: x", true, "yaml: unmarshal errors:\n  line 1: field nmae not found in type test.Settings"},
      {"primary:\n  driver: x\n  drvier: y\n", true,
       "yaml: unmarshal errors:\n  line 3: field drvier not found in type test.Connection"},
      {"a: 1\nname: x\na: 2\na: 3\n", false,
       "yaml: unmarshal errors:\n  line 3: mapping key \"a\" already defined at line 1\n"
       "  line 4: mapping key \"a\" already defined at line 1\n"
       "  line 4: mapping key \"a\" already defined at line 3"},
      {"connections:\n  m: {driver: a}\n  m: {driver: b}\n", false,
       "yaml: unmarshal errors:\n  line 3: mapping key \"m\" already defined at line 2"},
      // Several findings of one document, in the order met, at every depth.
      {"nmae: x\ncount: abc\nconnections:\n  main:\n    driver: [x]\n    migrations:\n      - type: sql\n        "
       "oops: 1\nverbose: 2\n",
       true,
       "yaml: unmarshal errors:\n"
       "  line 1: field nmae not found in type test.Settings\n"
       "  line 2: cannot unmarshal !!str `abc` into int\n"
       "  line 5: cannot unmarshal !!seq into string\n"
       "  line 8: field oops not found in type test.Migration\n"
       "  line 9: cannot unmarshal !!int `2` into bool"},
      // Fatal errors are reported alone.
      {"nmae: x\nrange: [1, 2, 3]", true, "yaml: invalid array: want 2 elements but got 3"},
      {"count: !!int abc", false, "yaml: cannot decode !!str `abc` as a !!int"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.yaml);
    Settings settings;
    Status status = Decode(c.yaml, settings, {.known_fields = c.strict});
    // Should the decode succeed against expectation, the dump shows what was stored, and the
    // assert keeps error() from being called on a status without one.
    ASSERT_FALSE(status.has_value()) << Dump(settings);
    EXPECT_EQ(status.error().message(), c.error);
  }
}

TEST(DecodeTest, ValuesWithFindingsAreLeftAsTheyWere) {
  Settings settings;
  // A value other than the default, so that a reset to zero would be noticed as well as a wrong
  // store.
  settings.count = 7;
  Status status = Decode("count: abc\nname: kept\ntags: [a, [b], c]\n", settings);
  ASSERT_FALSE(status.has_value());
  EXPECT_EQ(settings.count, 7);
  EXPECT_EQ(settings.name, "kept");
  // The list is still stored when one element has a finding: [b] cannot become a string and is
  // left out, while its neighbours stay in order.
  EXPECT_EQ(settings.tags, (std::vector<std::string>{"a", "c"}));
}

// The unknown key nmae is already a finding when the label hook fails, and count would give
// another. Neither appears: the hook's own error becomes the whole result, without the "yaml:
// unmarshal errors" heading.
TEST(DecodeTest, HookErrorEndsThePassUnchanged) {
  Settings settings;
  Status status = Decode("nmae: x\nlabel: [a]\ncount: abc\n", settings, {.known_fields = true});
  ASSERT_FALSE(status.has_value());
  EXPECT_EQ(status.error().message(), "Label: expected string or map, got 2");
}

TEST(DecodeTest, HookWrapsFindingsOfItsOwnPass) {
  Settings settings;
  Status status = Decode("label:\n  en: [x]\n", settings);
  ASSERT_FALSE(status.has_value());
  EXPECT_EQ(status.error().message(),
            "yaml: unmarshal errors:\n  line 2: cannot unmarshal !!seq into string");
}

TEST(DecodeTest, NullNeverReachesAHook) {
  // The last input reaches null through an alias, so the check for null has to look at the node
  // the alias stands for. Its key base is unknown to Settings, which is allowed since this pass is
  // not strict.
  const std::string inputs[] = {"label:\n", "label: ~\n", "label: null\n", "base: &n ~\nlabel: *n\n"};
  for (const std::string& input : inputs) {
    SCOPED_TRACE(input);
    Label::hook_calls = 0;
    Settings settings;
    // The label starts out filled, because an empty optional at the end would otherwise prove
    // nothing about null clearing it.
    settings.label = Label{.text = "before", .locales = {}};
    Status status = Decode(input, settings);
    ASSERT_TRUE(status.has_value()) << status.error().message();
    EXPECT_EQ(Label::hook_calls, 0);
    EXPECT_FALSE(settings.label.has_value());
  }
  // The counterpart: a quoted empty string is a string and not a null, so the hook must run
  // exactly once.
  Label::hook_calls = 0;
  Settings settings;
  ASSERT_TRUE(Decode("label: ''\n", settings).has_value());
  EXPECT_EQ(Label::hook_calls, 1);
}

TEST(DecodeTest, AliasesAndMergeKeys) {
  struct Case {
    std::string yaml;
    std::string json;
  };
  // The anchors often sit under extra because that field takes any content, so a strict pass finds
  // no unknown keys there. Strictness also shows that << itself is not reported as an unknown
  // field. In the row with x and y, the driver comes from x, the first in the list, and the
  // migrations from y, since x has none. In the last row the integer key 2 turns the map into one
  // with keys of any type: decoding succeeds and only the JSON encoding refuses it.
  const Case cases[] = {
      {"primary: &p {driver: mysql}\nconnections: {a: *p, b: *p}\n",
       R"({"connections":{"a":{"driver":"mysql"},"b":{"driver":"mysql"}},"primary":{"driver":"mysql"}})"},
      {"tags: &t [x, y]\nextra: *t\n", R"({"tags":["x","y"],"extra":["x","y"]})"},
      // Own keys win over merged ones; earlier merged mappings over later ones.
      {"extra:\n  base: &b {driver: mysql, migrations: [{type: sql}]}\n"
       "primary:\n  <<: *b\n  driver: pgsql\n",
       R"({"primary":{"driver":"pgsql","migrations":[{"type":"sql"}]},"extra":{"base":{"driver":"mysql","migrations":[{"type":"sql"}]}}})"},
      {"extra:\n  - &x {driver: x1}\n  - &y {driver: y1, migrations: [{type: y}]}\n"
       "primary:\n  <<: [*x, *y]\n",
       R"({"primary":{"driver":"x1","migrations":[{"type":"y"}]},"extra":[{"driver":"x1"},{"driver":"y1","migrations":[{"type":"y"}]}]})"},
      {"extra:\n  a: &a {k: 1, j: 2}\n  b:\n    <<: *a\n    k: 3\n",
       R"({"extra":{"a":{"j":2,"k":1},"b":{"j":2,"k":3}}})"},
      {"connections:\n  base: &base {driver: a}\n  copy:\n    <<: *base\n",
       R"({"connections":{"base":{"driver":"a"},"copy":{"driver":"a"}}})"},
      {"extra: {<<: {a: 1}, 2: b}", R"(encode error: json: unsupported type: map[interface {}]interface {})"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.yaml);
    Settings settings;
    Status status = Decode(c.yaml, settings, {.known_fields = true});
    ASSERT_TRUE(status.has_value()) << status.error().message();
    EXPECT_EQ(Dump(settings), c.json);
  }

  // Merging a list of plain scalars is a fatal error, not a finding, so the message has no heading
  // and no line.
  Settings settings;
  Status status = Decode("primary:\n  <<: [a, b]\n", settings);
  ASSERT_FALSE(status.has_value());
  EXPECT_EQ(status.error().message(), "yaml: map merge requires map or sequence of maps as the value");
}

TEST(DecodeTest, ReadsOnlyTheFirstDocument) {
  Settings settings;
  // The third document is an unclosed list. The decode can succeed only because parsing stops
  // before reaching it.
  ASSERT_TRUE(Decode("name: first\n---\nname: second\n--- [\n", settings).has_value());
  EXPECT_EQ(settings.name, "first");
}

TEST(DecodeTest, EmptyAndBrokenInput) {
  // One record serves all the inputs here, since only the statuses are checked. Text without any
  // document, whether empty or just a comment, is reported as EOF, unlike the bare "---" below,
  // which does begin a document.
  Settings settings;
  Status empty = Decode("", settings, {.known_fields = true});
  ASSERT_FALSE(empty.has_value());
  EXPECT_EQ(empty.error().message(), "EOF");

  Status comments = Decode("# nothing here\n", settings);
  ASSERT_FALSE(comments.has_value());
  EXPECT_EQ(comments.error().message(), "EOF");

  // An empty document is a null, which leaves the record as it was.
  EXPECT_TRUE(Decode("---\n", settings).has_value());

  Status broken = Decode("name: x\ncount: [1,\n", settings);
  ASSERT_FALSE(broken.has_value());
  EXPECT_EQ(broken.error().message(), "yaml: line 3: did not find expected node content");
}

TEST(DecodeTest, NodeFieldKeepsTheSubtreeAsWritten) {
  Settings settings;
  // A Node field takes the tree before aliases are resolved: x remains *a and is not replaced by
  // the list, and the quotes around q survive.
  ASSERT_TRUE(Decode("extra: &a [1]\nraw:\n  x: *a\n  y: 'q'\n", settings).has_value());
  EXPECT_EQ(DebugString(settings.raw), "!!map{!!str x: *a, !!str y: !!str 'q'}");
  EXPECT_EQ(settings.raw.line, 3);
}

TEST(DecodeTest, GenericValues) {
  struct Case {
    std::string yaml;
    std::string type;
    std::string text;
  };
  // Rows for decoding without a target type. The number 9223372036854775808 is 2^63, one more than
  // a signed 64-bit integer holds, hence uint64. Here yes stays a string, although a bool field
  // accepts it as true. A map has string keys only if each key is a string: 1 or a null key turns
  // it into a map with keys of any type, while the quoted '1' does not.
  const Case cases[] = {
      {"~", "<nil>", "<nil>"},
      {"12", "int", "12"},
      {"9223372036854775808", "uint64", "9223372036854775808"},
      {"1e6", "float64", "1e+06"},
      {"0.0001", "float64", "0.0001"},
      {"true", "bool", "true"},
      {"yes", "string", "yes"},
      {"'12'", "string", "12"},
      {"2001-12-14", "string", "2001-12-14"},
      {"[a, 1, ~]", "[]interface {}", "[a 1 <nil>]"},
      {"{b: 1, a: [x]}", "map[string]interface {}", "map[a:[x] b:1]"},
      {"{1: a, b: 2}", "map[interface {}]interface {}", "map[1:a b:2]"},
      {"{~: a}", "map[interface {}]interface {}", "map[<nil>:a]"},
      {"{'1': a}", "map[string]interface {}", "map[1:a]"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.yaml);
    Value value;
    Status status = Decode(c.yaml, value);
    ASSERT_TRUE(status.has_value()) << status.error().message();
    EXPECT_EQ(TypeName(value), c.type);
    EXPECT_EQ(Format(value), c.text);
  }

  // A list cannot serve as a key of a generic map, so the whole decode fails instead of skipping
  // the entry.
  Value key_list;
  Status status = Decode("{[a]: 1, 2: b}", key_list);
  ASSERT_FALSE(status.has_value());
  EXPECT_EQ(status.error().message(), "yaml: invalid map key: [a]");
}

// A list that takes one mapping or a sequence of mappings, checked strictly
// on its own text: as the code-generation target lists are read.
struct Targets {
  static constexpr std::string_view kTypeName = "test.Targets";
  std::vector<Migration> items;
  // Set by the test before decoding, never read from the YAML. It picks the route in DecodeYaml,
  // so setting it after the call has no effect.
  bool join = false;

  // Both routes run a strict pass, even when the outer one is not strict. DecodeJoined works
  // through the outer decoder, so its findings end up in the outer list and the pass goes on.
  // DecodeNode returns a status of its own, which is wrapped under "targets" and ends the outer
  // pass as a hook error. The check for a sequence applies only to the second route.
  Status DecodeYaml(const Node& node, Decoder& decoder) {
    const DecodeOptions strict{.known_fields = true, .rewrite = true};
    if (join) return decoder.DecodeJoined(node, items, strict);
    if (node.kind != Kind::kSequence) return Fail(fmt::format("targets: expected sequence, got {}", static_cast<int>(node.kind)));
    if (Status status = DecodeNode(node, items, strict); !status) return Fail(Error::Wrap("targets", status.error()));
    return {};
  }
};

struct Project {
  std::string name;
  Targets targets;
};

const Fields<Project>& FieldsOf(Tag<Project>) {
  static const Fields<Project> fields("test.Project", {
      Field<&Project::name>("name"),
      Field<&Project::targets>("targets"),
  });
  return fields;
}

TEST(DecodeTest, HooksRunFreshPassesOverTheirNode) {
  // Two faults on purpose: name gets a list, a finding of the outer pass, and extra is unknown to
  // Migration, a finding of the hook's pass. The outer pass is not strict, so only the hook can
  // object to extra.
  const std::string text =
      "name: [bad]\n"
      "targets:\n"
      "  - type: sql\n"
      "    extra: 1\n";

  // Without join the hook's error stands alone, and the finding about name is lost from the
  // message.
  Project wrapped;
  Status status = Decode(text, wrapped);
  ASSERT_FALSE(status.has_value());
  EXPECT_EQ(status.error().message(),
            "targets: yaml: unmarshal errors:\n  line 2: field extra not found in type test.Migration");

  // Joined: the hook's findings take their place among the pass's own, with
  // lines counted within the rewritten fragment.
  Project joined;
  joined.targets.join = true;
  status = Decode(text, joined);
  ASSERT_FALSE(status.has_value());
  EXPECT_EQ(status.error().message(),
            "yaml: unmarshal errors:\n"
            "  line 1: cannot unmarshal !!seq into string\n"
            "  line 2: field extra not found in type test.Migration");
  // An unknown key does not discard the element that holds it: the item is stored with its type.
  ASSERT_EQ(joined.targets.items.size(), 1u);
  EXPECT_EQ(joined.targets.items[0].type, "sql");
}

// The anchor n is defined on name, outside the list that the hook rewrites. The fragment alone
// would contain *n without a definition, so the rewriting has to bring the value along. Using the
// alias twice checks that the second use works as well as the first.
TEST(DecodeTest, RewrittenFragmentCarriesAnchorsDefinedOutsideIt) {
  Project joined;
  joined.targets.join = true;
  Status status = Decode(
      "name: &n sql\n"
      "targets:\n"
      "  - type: *n\n"
      "    path: *n\n"
      "  - type: x\n",
      joined);
  ASSERT_TRUE(status.has_value()) << status.error().message();
  ASSERT_EQ(joined.targets.items.size(), 2u);
  EXPECT_EQ(joined.targets.items[0].type, "sql");
  EXPECT_EQ(joined.targets.items[0].path, "sql");
}

// The member space is bound to the key "namespace" in the table below, as that word is a C++
// keyword and cannot name a member.
struct Paths {
  std::string path;
  std::string space;
};

struct Layer {
  std::string name;
  Paths paths;
  std::optional<bool> enable;
};

const Fields<Paths>& FieldsOf(Tag<Paths>) {
  static const Fields<Paths> fields("test.Paths", {
      Field<&Paths::path>("path").OmitEmpty(),
      Field<&Paths::space>("namespace").OmitEmpty(),
  });
  return fields;
}

// Inline gives the entry no key of its own: the keys of Paths are read at the level of Layer and
// take the entry's place in the order.
const Fields<Layer>& FieldsOf(Tag<Layer>) {
  static const Fields<Layer> fields("test.Layer", {
      Field<&Layer::name>("name"),
      Inline<&Layer::paths>(),
      Field<&Layer::enable>("enable").OmitEmpty(),
  });
  return fields;
}

TEST(DecodeTest, InlineRecordsShareTheKeysOfTheirHolder) {
  // The order follows the table, with path and namespace standing where the inline entry is. The
  // holder answers for namespace, but paths is not a key at all.
  EXPECT_EQ(KnownKeys<Layer>(), (std::vector<std::string_view>{"name", "path", "namespace", "enable"}));
  EXPECT_TRUE(FieldsOf(Tag<Layer>{}).HasYamlKey("namespace"));
  EXPECT_FALSE(FieldsOf(Tag<Layer>{}).HasYamlKey("paths"));

  Layer layer;
  ASSERT_TRUE(Decode("name: model\npath: app/Models\nnamespace: App\\Models\nenable: true\n", layer,
                     {.known_fields = true})
                  .has_value());
  EXPECT_EQ(layer.paths.path, "app/Models");
  EXPECT_EQ(layer.paths.space, "App\\Models");

  // A strict pass therefore treats paths like a misspelled key and names the holder's type,
  // test.Layer, in the finding.
  Status status = Decode("name: x\npaths: {}\n", layer, {.known_fields = true});
  ASSERT_FALSE(status.has_value());
  EXPECT_EQ(status.error().message(), "yaml: unmarshal errors:\n  line 2: field paths not found in type test.Layer");
}

}  // namespace
}  // namespace plivex::yaml
