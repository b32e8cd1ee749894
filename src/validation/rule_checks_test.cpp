// The `rules` block: which rules suit which types, value ranges, and rules
// that contradict or repeat each other.

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "validation/rule_checks.h"
#include "validation/test_schemas.h"

namespace plivex::validation {
namespace {

using testing::LoadSchema;
using testing::Texts;

// CheckRules of a property of schema Post written as `{type: <type>,
// <attributes>}`.
std::vector<std::string> CheckRulesOf(const std::string& type, const std::string& attributes) {
  // The attributes land beside `type`, not inside `rules`, so a case can also set `length` or
  // leave the block out.
  const schema::LoadedSchema post =
      LoadSchema("Post", "properties:\n  v: {type: " + type + ", " + attributes + "}\n");
  std::vector<ValidationError> out;
  // CheckRules is called without CheckProperty around it, so an unknown type such as Money brings
  // no message about the type itself, only about its rules.
  CheckRules("Post", "v", post.properties.at("v"), out);
  return Texts(out);
}

// Type and attributes are kept apart because the YAML text is put together in CheckRulesOf.
struct RuleCase {
  std::string type;
  std::string attributes;
  std::vector<std::string> want;  // messages in order; each carries [Post.v]
};

// The full list is compared, so order and number of messages count too. An empty `want` states
// that the block is accepted.
void RunRuleCases(const std::vector<RuleCase>& cases) {
  for (const RuleCase& c : cases) {
    SCOPED_TRACE(c.type + ": " + c.attributes);
    std::vector<std::string> want;
    for (const std::string& message : c.want) want.push_back("[Post.v] " + message);
    EXPECT_EQ(CheckRulesOf(c.type, c.attributes), want);
  }
}

// `required` belongs to no category, so it suits even a type like Money, whether true or false. A
// rule written as YAML null (`~`) counts as not written, and a property with no block at all
// returns early.
TEST(RuleChecksTest, NoRulesOrOnlyRequired) {
  RunRuleCases({
      {"Int", "nullable: true", {}},
      {"Int", "rules: {required: true}", {}},
      {"Money", "rules: {required: false}", {}},
      {"String", "rules: {url: ~}", {}},
  });
}

// Checks the category table row by row: each rule is tried once on a type that takes it and once
// on one that doesn't. A new row in RuleRows should get one here.
TEST(RuleChecksTest, EachRuleHasItsCategory) {
  struct Row {
    std::string rule;  // as written in the block
    std::string category;
    // A type that accepts the category. The rows vary it, so the string rules together also cover
    // Email, Password, the text types and Uuid.
    std::string fitting_type;
  };
  // The values are in range and each block has a single rule, so no range or exclusion message can
  // mix with the one about the category. `startsWith` is given as a string and `endsWith` as a
  // list to cover both forms.
  const std::vector<Row> rows = {
      {"minLength: 1", "string", "String"},   {"maxLength: 1", "string", "Email"},
      {"url: true", "string", "Password"},    {"uuid: true", "string", "Text"},
      {"ip: true", "string", "MediumText"},   {"ipv4: true", "string", "LongText"},
      {"ipv6: true", "string", "Uuid"},       {"alpha: true", "string", "String"},
      {"alphaNum: true", "string", "String"}, {"alphaDash: true", "string", "String"},
      {"numeric: true", "string", "String"},  {"digits: 3", "string", "String"},
      {"digitsBetween: [1, 3]", "string", "String"},
      {"startsWith: ab", "string", "String"}, {"endsWith: [a, b]", "string", "String"},
      {"lowercase: true", "string", "String"}, {"uppercase: true", "string", "String"},
      {"min: 1", "numeric", "TinyInt"},       {"max: 1", "numeric", "Int"},
      {"between: [1, 2]", "numeric", "BigInt"}, {"gt: 1", "numeric", "Float"},
      {"lt: 1", "numeric", "Decimal"},        {"multipleOf: 2", "numeric", "Int"},
      {"arrayMin: 1", "array", "Json"},       {"arrayMax: 1", "array", "Json"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.rule);
    const std::string attributes = "rules: {" + row.rule + "}";
    EXPECT_EQ(CheckRulesOf(row.fitting_type, attributes), std::vector<std::string>{});
    // Takes the text before the first colon: "digitsBetween: [1, 3]" gives "digitsBetween", the
    // name the message must show.
    const std::string name = row.rule.substr(0, row.rule.find(':'));
    // Boolean takes string, numeric and array rules alike with no effect, so one type serves every
    // row and exactly one message is due.
    EXPECT_EQ(CheckRulesOf("Boolean", attributes),
              std::vector<std::string>{"[Post.v] " + row.category + " rule '" + name +
                                       "' has no effect on type \"Boolean\""});
  }
}

// Fit depends on the rule being written, not on its value. In the Json row `max` is written first
// but reported last, because the table puts string rules before numeric ones. The last row shows
// that a misfit doesn't spare the values: `min: 10, max: 5` on String gets two messages about fit
// and a third about the range.
TEST(RuleChecksTest, CategoryFit) {
  RunRuleCases({
      {"Int", "rules: {minLength: 3}", {"string rule 'minLength' has no effect on type \"Int\""}},
      {"String", "rules: {arrayMax: 3}", {"array rule 'arrayMax' has no effect on type \"String\""}},
      {"Money", "rules: {min: 1, arrayMin: 1}",
       {"numeric rule 'min' has no effect on type \"Money\"", "array rule 'arrayMin' has no effect on type \"Money\""}},
      // A rule written false is still written.
      {"Int", "rules: {url: false}", {"string rule 'url' has no effect on type \"Int\""}},
      // In table order, not in written order.
      {"Json", "rules: {max: 1, uuid: true, minLength: 1}",
       {"string rule 'minLength' has no effect on type \"Json\"", "string rule 'uuid' has no effect on type \"Json\"",
        "numeric rule 'max' has no effect on type \"Json\""}},
      // Categories and ranges are judged independently.
      {"String", "rules: {min: 10, max: 5}",
       {"numeric rule 'min' has no effect on type \"String\"", "numeric rule 'max' has no effect on type \"String\"",
        "'min' (10) must be <= 'max' (5)"}},
  });
}

// Covers both sides of each limit. A minimum length may be 0, but a maximum length and digit
// counts start at 1. Where a value is itself out of range, no second message about the order of
// the two appears: `minLength: 0, maxLength: 0` gives one, and [0, -2] gives one for each end.
TEST(RuleChecksTest, LengthAndDigitRanges) {
  RunRuleCases({
      {"String", "rules: {minLength: 0}", {}},
      {"String", "rules: {minLength: -1}", {"'minLength' must be non-negative (got -1)"}},
      {"String", "rules: {maxLength: 0}", {"'maxLength' must be positive (got 0)"}},
      {"String", "rules: {minLength: 0, maxLength: 0}", {"'maxLength' must be positive (got 0)"}},
      {"String", "rules: {minLength: 5, maxLength: 3}", {"'minLength' (5) must be <= 'maxLength' (3)"}},
      {"String", "rules: {minLength: 3, maxLength: 3}", {}},
      {"String", "rules: {digits: 0}", {"'digits' must be positive (got 0)"}},
      {"String", "rules: {digitsBetween: [0, -2]}",
       {"'digitsBetween' min must be positive (got 0)", "'digitsBetween' max must be positive (got -2)"}},
      {"String", "rules: {digitsBetween: [5, 3]}", {"'digitsBetween' min (5) must be <= max (3)"}},
      {"String", "rules: {digitsBetween: [3, 3]}", {}},
  });
}

// Equal values separate the inclusive bounds from the strict ones: `min: 5, max: 5` passes and
// `gt: 5, lt: 5` doesn't. The rows also pin how numbers are printed: 0.5 stays as it is, while
// 1000000 becomes 1e+06 and -0.000025 becomes -2.5e-05. In the NaN row the two messages come from
// the exclusion pass, which asks only whether the rules are written.
TEST(RuleChecksTest, NumberRanges) {
  RunRuleCases({
      {"Int", "rules: {min: 10, max: 5}", {"'min' (10) must be <= 'max' (5)"}},
      {"Int", "rules: {min: 5, max: 5}", {}},
      {"Float", "rules: {min: 0.5, max: 0.25}", {"'min' (0.5) must be <= 'max' (0.25)"}},
      {"Int", "rules: {between: [10, 1]}", {"'between' min (10) must be <= max (1)"}},
      {"Int", "rules: {between: [1, 1]}", {}},
      {"Int", "rules: {gt: 5, lt: 5}", {"'gt' (5) must be < 'lt' (5)"}},
      {"Int", "rules: {gt: 1000000, lt: 5}", {"'gt' (1e+06) must be < 'lt' (5)"}},
      {"Int", "rules: {gt: 4, lt: 5}", {}},
      {"Float", "rules: {multipleOf: 0}", {"'multipleOf' must be positive (got 0)"}},
      {"Float", "rules: {multipleOf: -0.000025}", {"'multipleOf' must be positive (got -2.5e-05)"}},
      {"Float", "rules: {multipleOf: 0.5}", {}},
      // NaN compares false both ways, so it adds nothing.
      {"Float", "rules: {min: .nan, max: 1, gt: 2, lt: .nan, multipleOf: .nan}",
       {"'min' and 'gt' both define a lower bound; use only one",
        "'max' and 'lt' both define an upper bound; use only one"}},
      {"Float", "rules: {between: [.nan, 1]}", {}},
  });
}

// An array minimum may be 0 and a maximum may not, as with lengths. The row with 0 and 0 expects
// one message, since the two are compared only from 1 upward.
TEST(RuleChecksTest, ArraySizes) {
  RunRuleCases({
      {"Json", "rules: {arrayMin: -1}", {"'arrayMin' must be non-negative (got -1)"}},
      {"Json", "rules: {arrayMin: 0, arrayMax: 0}", {"'arrayMax' must be positive (got 0)"}},
      {"Json", "rules: {arrayMin: 5, arrayMax: 2}", {"'arrayMin' (5) must be <= 'arrayMax' (2)"}},
      {"Json", "rules: {arrayMin: 2, arrayMax: 5}", {}},
  });
}

// The character classes are written in reverse in one row, yet the message lists them in the
// code's fixed order. Rows with a false flag show that only true ones clash, while `min: 0` counts
// although its value is zero. Rows with `between` expect the message about the doubled bound
// first, then one for each rule that `between` makes redundant.
TEST(RuleChecksTest, ExclusionsAndRedundancies) {
  RunRuleCases({
      {"String", "rules: {lowercase: true, uppercase: true}", {"'lowercase' and 'uppercase' are mutually exclusive"}},
      {"String", "rules: {lowercase: true, uppercase: false}", {}},
      {"String", "rules: {numeric: true, alphaNum: true, alpha: true}",
       {"'alpha', 'alphaNum', 'numeric' are mutually exclusive (pick one)"}},
      {"String", "rules: {alphaDash: true, numeric: true}",
       {"'alphaDash', 'numeric' are mutually exclusive (pick one)"}},
      {"String", "rules: {alpha: true, alphaNum: false}", {}},
      {"String", "rules: {ip: true, ipv4: true, ipv6: true}",
       {"'ipv4' is redundant when 'ip' is set ('ip' matches both v4 and v6)",
        "'ipv6' is redundant when 'ip' is set ('ip' matches both v4 and v6)"}},
      {"String", "rules: {ip: false, ipv4: true, ipv6: true}", {}},
      {"String", "rules: {url: true, uuid: true}", {"'url' and 'uuid' are mutually exclusive"}},
      {"Int", "rules: {between: [1, 10], min: 0}", {"'min' is redundant when 'between' is set"}},
      {"Int", "rules: {between: [1, 10], min: 0, gt: 0}",
       {"'min' and 'gt' both define a lower bound; use only one", "'min' is redundant when 'between' is set",
        "'gt' is redundant when 'between' is set"}},
      {"Int", "rules: {between: [1, 10], max: 20, lt: 30}",
       {"'max' and 'lt' both define an upper bound; use only one", "'max' is redundant when 'between' is set",
        "'lt' is redundant when 'between' is set"}},
      {"String", "rules: {digits: 3, digitsBetween: [1, 4]}",
       {"'digits' and 'digitsBetween' both constrain digit count; use only one"}},
  });
}

// Only two written and different values conflict. Equal ones pass, and with either side absent
// there is nothing to compare; `minLength` is not measured against the column length.
TEST(RuleChecksTest, MaxLengthAgainstColumnLength) {
  RunRuleCases({
      {"String", "length: 255, rules: {maxLength: 100}",
       {"'rules.maxLength' (100) conflicts with 'length' (255); rules.maxLength will override length-based max "
        "validation"}},
      {"String", "length: 100, rules: {maxLength: 100}", {}},
      {"String", "rules: {maxLength: 100}", {}},
      {"String", "length: 100, rules: {minLength: 1}", {}},
  });
}

}  // namespace
}  // namespace plivex::validation
