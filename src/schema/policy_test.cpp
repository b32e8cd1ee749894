/*
 * Checks policies in both directions as text: schema file texts go through yaml::Parse and
 * DecodePoliciesYaml, JSON texts through json::Decode and yaml::DecodeJson, and the results are
 * compared with records built in place by Policy. Reading YAML leaves the parsed conditions empty,
 * so the JSON tests fill them with ParseCondition before encoding. Failing inputs are compared by
 * their whole message, which makes the wording, the policy number and the line number part of what
 * callers get. Policies are read both from raw nodes, where an alias is still an alias, and
 * through yaml::Decode, which resolves aliases first; the two give different results for the same
 * kind of input.
 */
#include "schema/policy.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "json/decode.h"
#include "json/encode.h"
#include "schema/condition.h"
#include "yaml/decode.h"
#include "yaml/encode.h"
#include "yaml/json_form.h"
#include "yaml/parse.h"

namespace plivex::schema {
namespace {

// Leaving `when` out gives a policy without conditions, while `{{}}` gives a `when` that is
// present but holds no texts. The two compare unequal and have different JSON, so a case must pick
// the right one. `{{""}}` is a third state: one text, which is empty.
PolicyDefinition Policy(std::string effect, std::vector<std::string> actions,
                        std::optional<std::vector<std::string>> when = std::nullopt, std::string desc = "") {
  PolicyDefinition policy{
      .effect = std::move(effect), .actions = std::move(actions), .when = {}, .desc = std::move(desc)};
  // `conditions` stays empty, as it does after reading YAML. A test that needs parsed conditions
  // sets them on the returned record.
  if (when) policy.when = PolicyCondition{.raw = std::move(*when), .conditions = {}};
  return policy;
}

// The policies of a schema file's text, read as the schema reader does.
Result<std::vector<PolicyDefinition>> ReadPolicies(std::string_view text) {
  // A syntax error comes back with the parser's own message. A file without the key is an error
  // here, unlike `policies:` with nothing after it, which has a node and reads as no policies.
  Result<yaml::Node> root = yaml::Parse(text);
  if (!root) return Fail(root.error());
  const yaml::Node* policies = root->Find("policies");
  if (policies == nullptr) return Fail("no policies key");
  // The node is handed over just as it was found. Resolving an alias here would turn the "alias to
  // a list gives none" case into one policy.
  return DecodePoliciesYaml(*policies);
}

// A case expects either records or a message. Since an empty `error` means success, a case that
// expects no policies must leave both empty.
struct YamlCase {
  std::string name;
  std::string text;
  std::vector<PolicyDefinition> want;  // compared when `error` is empty
  std::string error;
};

TEST(PolicyYaml, ReadsEveryShapeOrFailsWithItsMessage) {
  // Several cases fix which problem is reported when there are two: a second effect is refused
  // before its action list is looked at, and an unknown key before a missing effect. The number
  // after "got" is the kind of node met: the cases show 2 for a list, 4 for a mapping, 8 for a
  // scalar and 16 for an alias. Aliases are followed inside an action list or a list of texts, yet
  // refused as a policy or as the whole `when`. Scalars keep their spelling, so 1.50 does not
  // become 1.5.
  const YamlCase cases[] = {
      {"effects, texts and descriptions",
       R"(policies:
  - permit: [view, list]
  - forbid:
      - delete
    when: status = "archived"
    desc: Archived posts stay
  - permit: [edit]
    when:
      - owner_id = $user.id
      - status != "locked"
)",
       {Policy("permit", {"view", "list"}),
        Policy("forbid", {"delete"}, {{R"(status = "archived")"}}, "Archived posts stay"),
        Policy("permit", {"edit"}, {{"owner_id = $user.id", R"(status != "locked")"}})},
       ""},
      {"scalar actions and when of any type are texts",
       "policies:\n  - permit: [view, 3, true, 1.50]\n    when: 5\n",
       {Policy("permit", {"view", "3", "true", "1.50"}, {{"5"}})},
       ""},
      {"an empty when is one empty text", "policies:\n  - permit: [view]\n    when:\n",
       {Policy("permit", {"view"}, {{""}})}, ""},
      {"an empty when list is a condition without texts", "policies:\n  - permit: [view]\n    when: []\n",
       {Policy("permit", {"view"}, {{}})}, ""},
      {"a later when and desc replace earlier ones",
       "policies:\n  - desc: a\n    when: x = 1\n    permit: [view]\n    when: [y = 2]\n    desc: b\n",
       {Policy("permit", {"view"}, {{"y = 2"}}, "b")}, ""},
      {"a desc that is not a scalar is empty", "policies:\n  - permit: [view]\n    desc: [a]\n",
       {Policy("permit", {"view"})}, ""},
      {"alias actions", "acts: &acts [view, list]\npolicies:\n  - permit: *acts\n",
       {Policy("permit", {"view", "list"})}, ""},
      {"alias condition texts", "c: &c x = 1\npolicies:\n  - permit: [view]\n    when: [*c, y = 2]\n",
       {Policy("permit", {"view"}, {{"x = 1", "y = 2"}})}, ""},
      {"a mapping of policies gives none", "policies:\n  p1:\n    permit: [view]\n", {}, ""},
      {"a scalar gives none", "policies: all\n", {}, ""},
      {"null gives none", "policies:\n", {}, ""},
      {"an alias to a list gives none", "list: &l\n  - permit: [view]\npolicies: *l\n", {}, ""},
      // Failures.
      {"both effects", "policies:\n  - permit: [view]\n    forbid: [edit]\n", {},
       "decoding policy #1: policy cannot have both 'permit' and 'forbid'"},
      {"permit twice", "policies:\n  - permit: [view]\n    permit: [edit]\n", {},
       "decoding policy #1: policy cannot have both 'permit' and 'forbid'"},
      {"both effects before a bad action list", "policies:\n  - permit: [view]\n    forbid: edit\n", {},
       "decoding policy #1: policy cannot have both 'permit' and 'forbid'"},
      {"unknown key with its line", "policies:\n  - permit: [view]\n\n    effect: permit\n", {},
       R"(decoding policy #1: line 4: unknown field "effect" in policy (expected permit, forbid, when, desc))"},
      {"unknown key before a missing effect", "policies:\n  - \"wh\\ten\": x\n", {},
       R"(decoding policy #1: line 2: unknown field "wh\ten" in policy (expected permit, forbid, when, desc))"},
      {"merge keys are unknown keys", "base: &b {permit: [view]}\npolicies:\n  - <<: *b\n", {},
       R"(decoding policy #1: line 3: unknown field "<<" in policy (expected permit, forbid, when, desc))"},
      {"only when", "policies:\n  - when: x = 1\n", {}, "decoding policy #1: policy must have 'permit' or 'forbid'"},
      {"an empty mapping", "policies:\n  - {}\n", {}, "decoding policy #1: policy must have 'permit' or 'forbid'"},
      {"empty action list", "policies:\n  - permit: []\n", {},
       "decoding policy #1: policy must have at least one action"},
      {"permit without value", "policies:\n  - forbid:\n", {},
       "decoding policy #1: policy must have at least one action"},
      {"the second policy fails", "policies:\n  - permit: [view]\n  - forbid: []\n", {},
       "decoding policy #2: policy must have at least one action"},
      {"actions as a scalar", "policies:\n  - permit: view\n", {},
       "decoding policy #1: policy permit: actions must be a string array: yaml: unmarshal errors:\n"
       "  line 2: cannot unmarshal !!str `view` into []string"},
      {"actions with a mapping item", "policies:\n  - forbid:\n      - view\n      - {a: b}\n      - [c]\n", {},
       "decoding policy #1: policy forbid: actions must be a string array: yaml: unmarshal errors:\n"
       "  line 4: cannot unmarshal !!map into string\n"
       "  line 5: cannot unmarshal !!seq into string"},
      {"when as a mapping", "policies:\n  - permit: [view]\n    when: {x: 1}\n", {},
       "decoding policy #1: policy 'when': expected string or string array, got 4"},
      {"when as an alias", "c: &c x = 1\npolicies:\n  - permit: [view]\n    when: *c\n", {},
       "decoding policy #1: policy 'when': expected string or string array, got 16"},
      {"when list with a nested list", "policies:\n  - permit: [view]\n    when:\n      - a = 1\n      - [b = 2]\n",
       {}, "decoding policy #1: yaml: unmarshal errors:\n  line 5: cannot unmarshal !!seq into string"},
      {"a policy that is a scalar", "policies:\n  - permit\n", {},
       "decoding policy #1: policy: expected mapping, got 8"},
      {"a policy that is a list", "policies:\n  - [permit, view]\n", {},
       "decoding policy #1: policy: expected mapping, got 2"},
      {"a policy that is an alias", "p: &p {permit: [view]}\npolicies:\n  - *p\n", {},
       "decoding policy #1: policy: expected mapping, got 16"},
  };
  for (const YamlCase& c : cases) {
    SCOPED_TRACE(c.name);
    Result<std::vector<PolicyDefinition>> got = ReadPolicies(c.text);
    if (c.error.empty()) {
      // ASSERT rather than EXPECT, because the next line dereferences the result. A failure here
      // leaves the test at once, so the cases after it do not run.
      ASSERT_TRUE(got.has_value()) << got.error().message();
      EXPECT_EQ(*got, c.want);
    } else {
      ASSERT_FALSE(got.has_value());
      EXPECT_EQ(got.error().message(), c.error);
    }
  }
}

// Here the decoder resolves `*p` before it calls the record's hook, so the alias that
// DecodePolicyYaml refuses as kind 16 gives a second, equal policy.
TEST(PolicyYaml, HooksServeTheYamlDecoderWithAliasesResolved) {
  std::vector<PolicyDefinition> policies;
  ASSERT_TRUE(yaml::Decode("- &p {permit: [view], when: x = 1}\n- *p\n", policies));
  EXPECT_EQ(policies, std::vector<PolicyDefinition>(2, Policy("permit", {"view"}, {{"x = 1"}})));

  // `policies` still holds the two records read above, but only the status matters from here on.
  // The message has no "decoding policy #2:" in front, since DecodePoliciesYaml adds that and this
  // path goes through the record's hook instead.
  Status status = yaml::Decode("- permit: [view]\n- forbid: []\n", policies);
  ASSERT_FALSE(status.has_value());
  EXPECT_EQ(status.error().message(), "policy must have at least one action");
}

// Covers a single text, written as a scalar, several texts, written as a sequence, and no `when`
// at all. The action `*` has to come out quoted, because a plain `*` starts an alias in YAML and
// would not read back.
TEST(PolicyYaml, EncodedPolicyReadsBack) {
  const PolicyDefinition policies[] = {
      Policy("forbid", {"delete", "edit"}, {{R"(status = "archived")"}}, "Archived posts stay"),
      Policy("permit", {"view"}, {{"a = 1", "b in [x, y]"}}),
      Policy("permit", {"*"}),
  };
  for (const PolicyDefinition& policy : policies) {
    Result<std::string> text = yaml::Marshal(policy);
    ASSERT_TRUE(text.has_value()) << text.error().message();
    SCOPED_TRACE(*text);
    Result<yaml::Node> node = yaml::Parse(*text);
    ASSERT_TRUE(node.has_value());
    // A marshalled policy is a mapping at the root, so it goes straight to the reader of one
    // policy, without a `policies` key or a list around it.
    Result<PolicyDefinition> back = DecodePolicyYaml(*node);
    ASSERT_TRUE(back.has_value()) << back.error().message();
    EXPECT_EQ(*back, policy);
  }
  // Reading back cannot notice a change of key order, as the reader takes the keys in any order.
  // The exact text does: effect first, then `when`, then `desc`.
  EXPECT_EQ(yaml::Marshal(policies[0]).value_or(""),
            "forbid:\n- delete\n- edit\nwhen: status = \"archived\"\ndesc: Archived posts stay\n");
}

// ---- JSON --------------------------------------------------------------------

template <typename T>
std::string JsonText(const T& value) {
  // A failure turns into text, so a comparison prints it beside the expected JSON and the test
  // goes on to its next case.
  Result<json::Value> encoded = yaml::EncodeJson(value);
  if (!encoded) return "error: " + encoded.error().message();
  return json::Encode(*encoded).value_or("error");
}

// Runs two steps that can fail, JSON syntax and then the shape of the record, and passes the error
// of either on unchanged so that tests can compare messages.
template <typename T>
Result<T> FromJsonText(std::string_view text) {
  Result<json::Value> value = json::Decode(text);
  if (!value) return Fail(value.error());
  // Starts from an empty record, so keys missing in the JSON leave their members at the defaults
  // that the expected records have too.
  T out{};
  if (Status status = yaml::DecodeJson(*value, out); !status) return Fail(status.error());
  return out;
}

// When the text does not parse, the failure is recorded and an empty condition stands in, so
// tables can be built from this without checks of their own.
SingleCondition Parsed(std::string_view text) {
  Result<SingleCondition> condition = ParseCondition(text);
  EXPECT_TRUE(condition.has_value()) << text;
  return condition.value_or(SingleCondition{});
}

// `json` serves twice: as the expected output for `policy` and as the input that is read back.
struct JsonCase {
  std::string name;
  PolicyDefinition policy;
  std::string json;
};

TEST(PolicyJson, WritesTheFiveShapesOfWhenAndReadsThemBack) {
  PolicyDefinition two = Policy("permit", {"edit"}, {{"owner_id = $user.id", "score > 5"}});
  // The texts stay in `raw` beside their parsed forms, as after validation. The expected JSON then
  // proves that the parsed conditions are written in place of the texts.
  two.when->conditions = {Parsed("owner_id = $user.id"), Parsed("score > 5")};
  PolicyDefinition one = Policy("forbid", {"delete"}, {{R"(status in ["archived", locked])"}}, "no");
  one.when->conditions = {Parsed(R"(status in ["archived", locked])")};

  const JsonCase cases[] = {
      {"no when", Policy("permit", {"view", "list"}), R"({"effect":"permit","actions":["view","list"]})"},
      {"one text", Policy("permit", {"view"}, {{R"(a < "<&>")"}}),
       R"({"effect":"permit","actions":["view"],"when":"a \u003c \"\u003c\u0026\u003e\""})"},
      {"several texts", Policy("permit", {"view"}, {{"a = 1", "b = 2"}}, "d"),
       R"({"effect":"permit","actions":["view"],"when":["a = 1","b = 2"],"desc":"d"})"},
      {"one parsed condition", one,
       R"({"effect":"forbid","actions":["delete"],"when":{"operator":"in","left":{"type":"property","name":"status"},)"
       R"("right":{"type":"set","items":["archived","locked"]}},"desc":"no"})"},
      {"two parsed conditions", two,
       R"({"effect":"permit","actions":["edit"],"when":{"conditions":[)"
       R"({"operator":"=","left":{"type":"property","name":"owner_id"},"right":{"type":"variable","name":"$user.id"}},)"
       R"({"operator":"\u003e","left":{"type":"property","name":"score"},"right":{"type":"literal","value":5}}],)"
       R"("operator":"and"}})"},
  };
  for (const JsonCase& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(JsonText(c.policy), c.json);
    Result<PolicyDefinition> back = FromJsonText<PolicyDefinition>(c.json);
    ASSERT_TRUE(back.has_value()) << back.error().message();
    // Parsed conditions come back without the texts they were parsed from.
    PolicyDefinition want = c.policy;
    if (want.when && !want.when->conditions.empty()) want.when->raw.clear();
    // ParseCondition reads the 5 in "score > 5" as an integer, and JSON gives back a float. The
    // values are variants, which compare unequal when they hold different types, even for the same
    // number.
    if (c.name == "two parsed conditions") want.when->conditions[1].right.value = 5.0;  // JSON numbers are floats
    EXPECT_EQ(*back, want);
    // Writing the record that was read gives the same text again: the float 5.0 is written as 5,
    // so the change of number type does not show in the JSON.
    EXPECT_EQ(JsonText(*back), c.json);
  }
}

// This shape does not survive a round trip: a `when` without texts is written as null, and null
// reads as no `when` at all.
TEST(PolicyJson, WhenWithoutTextsIsNullAndNullReadsAsNoWhen) {
  const PolicyDefinition empty_when = Policy("permit", {"view"}, {{}});
  EXPECT_EQ(JsonText(empty_when), R"({"effect":"permit","actions":["view"],"when":null})");
  Result<PolicyDefinition> back =
      FromJsonText<PolicyDefinition>(R"({"effect":"permit","actions":["view"],"when":null})");
  ASSERT_TRUE(back.has_value());
  EXPECT_EQ(*back, Policy("permit", {"view"}));
}

// An empty set loses its `items` key, but the literals 0 and "" are values and keep theirs. `type`
// is written even when it is empty, as the default operand shows.
TEST(PolicyJson, OperandsLeaveOutOnlyWhatIsAbsent) {
  struct OperandCase {
    ConditionOperand operand;
    std::string json;
  };
  const OperandCase cases[] = {
      {Parsed("x in []").right, R"({"type":"set"})"},
      {Parsed("x = 0").right, R"({"type":"literal","value":0})"},
      {Parsed("x = \"\"").right, R"({"type":"literal","value":""})"},
      {Parsed("x = 2.5").right, R"({"type":"literal","value":2.5})"},
      {Parsed("$ip in cidr(10.0.0.0/8)").right, R"({"type":"cidr","name":"10.0.0.0/8"})"},
      {ConditionOperand{}, R"({"type":""})"},
  };
  for (const OperandCase& c : cases) {
    SCOPED_TRACE(c.json);
    EXPECT_EQ(JsonText(c.operand), c.json);
  }
}

// `want` is a condition on its own, without a policy around it, so these inputs reach
// PolicyCondition's reader directly.
struct ReadCase {
  std::string json;
  PolicyCondition want;  // compared when `error` is empty
  std::string error;
};

TEST(PolicyJson, ReadsTheFirstShapeOfWhenThatFits) {
  // The operands stay empty on purpose: when an object falls through to the single condition
  // shape, only its operator is taken and its `conditions` key is ignored.
  SingleCondition and_only;
  and_only.op = "and";
  SingleCondition or_only;
  or_only.op = "or";
  SingleCondition x_is_one = Parsed("x = 1");
  // The parsed 1 is an integer, so it is replaced by the float that JSON reading gives; otherwise
  // the comparison would fail on the type.
  x_is_one.right.value = 1.0;
  // Keys match without regard to case, and unknown ones such as "extra" are skipped. A null inside
  // an array becomes an empty text, but a bare null fails, so reading null as absent belongs to
  // the policy's `when` field and not to the condition. Problems deep inside an object, such as a
  // literal of true, end in the same general message as a wrong outer shape.
  const ReadCase cases[] = {
      {R"("a = 1")", {.raw = {"a = 1"}, .conditions = {}}, ""},
      {R"(["a = 1", null, "b = 2"])", {.raw = {"a = 1", "", "b = 2"}, .conditions = {}}, ""},
      {R"([])", {}, ""},
      {R"({"operator":"=","left":{"type":"property","name":"x"},"right":{"type":"literal","value":1}})",
       {.raw = {}, .conditions = {x_is_one}}, ""},
      {R"({"OPERATOR":"=","Left":{"TYPE":"property","name":"x"},"right":{"type":"literal","value":1},"extra":[]})",
       {.raw = {}, .conditions = {x_is_one}}, ""},
      {R"({"operator":"and","conditions":[{"operator":"=","left":{"type":"property","name":"x"},)"
       R"("right":{"type":"literal","value":1}}]})",
       {.raw = {}, .conditions = {x_is_one}}, ""},
      // An "and" without conditions reads as one condition whose operator is "and".
      {R"({"operator":"and","conditions":[]})", {.raw = {}, .conditions = {and_only}}, ""},
      {R"({"operator":"or","conditions":[{"operator":"="}]})", {.raw = {}, .conditions = {or_only}}, ""},
      {R"({"operator":""})", {}, "cannot unmarshal PolicyCondition from JSON"},
      {R"({"left":{"type":"property"}})", {}, "cannot unmarshal PolicyCondition from JSON"},
      {R"({"operator":"=","left":{"type":"literal","value":true}})", {}, "cannot unmarshal PolicyCondition from JSON"},
      {R"({"operator":"=","left":{"items":"a"}})", {}, "cannot unmarshal PolicyCondition from JSON"},
      {R"(["a", 1])", {}, "cannot unmarshal PolicyCondition from JSON"},
      {R"(5)", {}, "cannot unmarshal PolicyCondition from JSON"},
      {R"(true)", {}, "cannot unmarshal PolicyCondition from JSON"},
      {R"(null)", {}, "cannot unmarshal PolicyCondition from JSON"},
  };
  for (const ReadCase& c : cases) {
    SCOPED_TRACE(c.json);
    Result<PolicyCondition> got = FromJsonText<PolicyCondition>(c.json);
    if (c.error.empty()) {
      ASSERT_TRUE(got.has_value()) << got.error().message();
      EXPECT_EQ(*got, c.want);
    } else {
      ASSERT_FALSE(got.has_value());
      EXPECT_EQ(got.error().message(), c.error);
    }
  }
}

// Shows which messages name the field: a wrong type for `actions` names record and field, while
// the error of the `when` reader passes through without them.
TEST(PolicyJson, ReportsRecordProblemsInTheJsonStyle) {
  Result<PolicyDefinition> got = FromJsonText<PolicyDefinition>(R"({"effect":"permit","actions":"view"})");
  ASSERT_FALSE(got.has_value());
  EXPECT_EQ(got.error().message(),
            "json: cannot unmarshal string into Go struct field PolicyDefinition.actions of type []string");

  got = FromJsonText<PolicyDefinition>(R"({"effect":"permit","actions":["view"],"when":7})");
  ASSERT_FALSE(got.has_value());
  EXPECT_EQ(got.error().message(), "cannot unmarshal PolicyCondition from JSON");

  // Read on its own, a condition reports the literal's message. Inside a PolicyCondition that
  // detail is replaced by the general message.
  Result<SingleCondition> condition = FromJsonText<SingleCondition>(R"({"operator":"=","left":{"value":[1]}})");
  ASSERT_FALSE(condition.has_value());
  EXPECT_EQ(condition.error().message(),
            "json: cannot unmarshal array into a condition literal (string, number or null)");
}

}  // namespace
}  // namespace plivex::schema
