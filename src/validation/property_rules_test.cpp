// The per-property rules: type, attribute fit, exclusive combinations, the
// order in which a property's findings come out (its own, then association,
// default, rules and SQLite checks), and the searchable hint.

#include <set>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "validation/context.h"
#include "validation/test_schemas.h"
#include "validation/validate.h"

namespace plivex::validation {
namespace {

using testing::Collection;
using testing::SchemaTexts;
using testing::Texts;

// Holds the result of one check as plain text, so a test compares strings instead of
// ValidationError fields. Findings stay a list because their order is tested.
struct Outcome {
  std::vector<std::string> findings;
  // One string for the whole list, empty when there was no advisory.
  std::string advisories;
};

// The advisories as the command line shows them, a line each.
std::string AdvisoryLines(const std::vector<ValidationError>& advisories) {
  std::string lines;
  // A newline follows each advisory, the last one included, so the expected texts of one hint end
  // in "\n".
  for (const ValidationError& advisory : advisories) lines += AdvisoryLine(advisory) + "\n";
  return lines;
}

// Checks the property `title` of schema Post, written as `property` (a YAML
// flow mapping) below Post's `options` text. Status (an enum) and Comment
// exist beside it; JapaneseAddress is a custom type.
Outcome CheckTitle(const std::string& property, std::string_view dialect = "mysql",
                   const std::string& post_options = "") {
  // `post_options` is pasted directly before "properties:", so a non-empty value must end in a
  // newline and start at column zero, or Post's YAML no longer parses as two top-level keys.
  SchemaTexts texts = {
      {"Status", "kind: enum\nvalues: [active, inactive]\n"},
      {"Comment", "properties:\n  body: {type: Text}\n"},
      {"Post", post_options + "properties:\n  title: " + property + "\n"},
  };
  const schema::SchemaCollection schemas = Collection(texts);
  // Membership here is what makes the name acceptable as a type: `{type: JapaneseAddress}` gives
  // no finding, while `{type: string}`, in neither set, is reported as unknown.
  const std::set<std::string> custom = {"JapaneseAddress"};
  const std::set<std::string> compound = {"JapaneseAddress"};
  std::vector<ValidationError> advisories;
  const Context ctx{schemas, custom, compound, dialect, advisories};
  std::vector<ValidationError> out;
  // Only `title` is handed to CheckProperty, so nothing about Status, Comment or Post as a whole
  // can slip into the outcome. Findings go to `out`, while advisories take the separate list that
  // `ctx` carries.
  CheckProperty(ctx, "Post", "title", schemas.at("Post").properties.at("title"), out);
  return {Texts(out), AdvisoryLines(advisories)};
}

// One row of a table test. `dialect` stands last with a default, so a row names it only when the
// database matters, as the Point rows do.
struct PropertyCase {
  std::string property;
  std::vector<std::string> want;  // messages in order; each carries [Post.title]
  std::string dialect = "mysql";
};

// Compares whole lists, so a missing, extra or reordered message fails the row. EXPECT_EQ lets the
// loop go on after a failure, and the trace tells which property and dialect it was.
void RunPropertyCases(const std::vector<PropertyCase>& cases) {
  for (const PropertyCase& c : cases) {
    SCOPED_TRACE(c.property + " on " + c.dialect);
    std::vector<std::string> want;
    // The location prefix is added here to keep the rows short; "enum type must have 'enum'
    // values" becomes "[Post.title] enum type must have 'enum' values".
    for (const std::string& message : c.want) want.push_back("[Post.title] " + message);
    EXPECT_EQ(CheckTitle(c.property, c.dialect).findings, want);
  }
}

// Without a type the other rules have nothing to judge against, so the check ends there. The first
// row also has a zero length, a bad relation and a list as default, yet one message is expected.
// An empty type string counts as missing.
TEST(PropertyRulesTest, MissingTypeIsTheOnlyFinding) {
  RunPropertyCases({
      {"{nullable: true, length: 0, relation: Nope, default: [1]}", {"property must have 'type'"}},
      {"{type: '', rules: {min: 1}}", {"property must have 'type'"}},
  });
}

// Type names are case-sensitive: `String` is known and `string` is not. An unknown type doesn't
// end the check as a missing one does, so `length: 50` on it brings a second message.
TEST(PropertyRulesTest, UnknownTypeIsJudgedByTheLaterStepsToo) {
  RunPropertyCases({
      {"{type: string}", {"unknown type \"string\""}},
      {"{type: string, length: 50}",
       {"unknown type \"string\"", "'length' has no effect on type \"string\" (only String, Email, Password, Binary)"}},
      {"{type: JapaneseAddress}", {}},
      {"{type: String, length: 50}", {}},
  });
}

// A blank expression still counts as a written `storedAs`, so the checks on what may stand beside
// it run too: the Int row gets three messages, and the custom type a fourth for not being scalar.
// `default: 0` counts as a default although its value is zero. `fillable: false` is accepted,
// since only true contradicts a generated column.
TEST(PropertyRulesTest, GeneratedColumns) {
  RunPropertyCases({
      {"{type: Int, storedAs: '  ', default: 0, fillable: true}",
       {"'storedAs' must be a non-empty SQL expression",
        "'storedAs' columns are database-generated and cannot set 'fillable: true'",
        "'storedAs' and 'default' cannot be used together"}},
      {"{type: JapaneseAddress, storedAs: '  ', default: 0, fillable: true}",
       {"'storedAs' must be a non-empty SQL expression",
        "'storedAs' is only supported on scalar database columns (got \"JapaneseAddress\")",
        "'storedAs' columns are database-generated and cannot set 'fillable: true'",
        "'storedAs' and 'default' cannot be used together"}},
      // An ideographic space is white space too.
      {"{type: String, storedAs: \"\\u3000\"}", {"'storedAs' must be a non-empty SQL expression"}},
      {"{type: File, storedAs: 'x'}", {"'storedAs' is only supported on scalar database columns (got \"File\")"}},
      {"{type: String, storedAs: 'upper(name)', translatable: true, fillable: false}",
       {"'storedAs' columns cannot be translatable"}},
      {"{type: Int, storedAs: 'price * qty'}", {}},
  });
}

// An absent `enum` and an empty one get the same message, for Enum and EnumRef alike. A lookup
// among the schemas happens only for a non-empty name: `Missing` fails it, while `Status` and
// `Comment` pass because they exist.
TEST(PropertyRulesTest, EnumsNeedValuesOrAnExistingReference) {
  RunPropertyCases({
      {"{type: Enum}", {"enum type must have 'enum' values"}},
      {"{type: Enum, enum: []}", {"enum type must have 'enum' values"}},
      {"{type: Enum, enum: [a, b]}", {}},
      {"{type: EnumRef}", {"enumRef type must reference an enum"}},
      {"{type: EnumRef, enum: ''}", {"enumRef type must reference an enum"}},
      {"{type: EnumRef, enum: Missing}", {"enumRef target \"Missing\" not found"}},
      {"{type: EnumRef, enum: Status}", {}},
      // Inline values are not a reference, so there is nothing to look up;
      // nor is the referenced schema's kind judged.
      {"{type: EnumRef, enum: [a, b]}", {}},
      {"{type: EnumRef, enum: Comment}", {}},
  });
}

// For numbers and flags such as `length` and `unsigned`, being written is what counts, so
// `unsigned: false` on String is reported. An empty `accept` or `collection` and `translatable:
// false` count as not used. Fit and range are separate checks: `maxFiles: 0` on String gets both
// messages, and the range messages follow the four about fit.
TEST(PropertyRulesTest, AttributesThatOnlySomeTypesUse) {
  RunPropertyCases({
      {"{type: Int, length: 0}",
       {"'length' has no effect on type \"Int\" (only String, Email, Password, Binary)",
        "'length' must be positive (got 0)"}},
      {"{type: Binary, length: 16}", {}},
      {"{type: String, unsigned: false}",
       {"'unsigned' has no effect on type \"String\" (only TinyInt, Int, BigInt)"}},
      {"{type: Int, unsigned: false}", {}},
      {"{type: Float, precision: 10, scale: 2}",
       {"'precision' has no effect on type \"Float\" (only Decimal)",
        "'scale' has no effect on type \"Float\" (only Decimal)"}},
      {"{type: Date, useCurrent: true, useCurrentOnUpdate: false}",
       {"'useCurrent' has no effect on type \"Date\" (only Timestamp, DateTime)",
        "'useCurrentOnUpdate' has no effect on type \"Date\" (only Timestamp, DateTime)"}},
      {"{type: Timestamp, useCurrent: true, useCurrentOnUpdate: true}", {}},
      {"{type: String, enum: [a]}", {"'enum' has no effect on type \"String\" (only Enum, EnumRef)"}},
      {"{type: String, maxFiles: 0, maxSize: 0, accept: [image/png], collection: photos}",
       {"'maxFiles' has no effect on type \"String\" (only File)",
        "'maxSize' has no effect on type \"String\" (only File)",
        "'accept' has no effect on type \"String\" (only File)",
        "'collection' has no effect on type \"String\" (only File)", "'maxFiles' must be positive (got 0)",
        "'maxSize' must be positive (got 0)"}},
      {"{type: File, maxFiles: 2, maxSize: 1024, accept: [image/png], collection: photos}", {}},
      {"{type: String, accept: [], collection: ''}", {}},
      {"{type: Int, translatable: true}",
       {"'translatable' is not supported on type \"Int\" (only String, Text, MediumText, LongText, Email, EnumRef, "
        "Json)"}},
      {"{type: Json, translatable: true}", {}},
      {"{type: Int, translatable: false}", {}},
  });
}

// Precision and scale are compared only when both are written and each is valid alone. With 0 and
// 8 the sole message is about the zero, not also about 0 being less than 8. Equal values pass, and
// a lone `scale: 8` is not measured against any default precision.
TEST(PropertyRulesTest, DecimalPrecisionAndScale) {
  RunPropertyCases({
      {"{type: Decimal, precision: 5, scale: 8}", {"'precision' (5) must be >= 'scale' (8)"}},
      {"{type: Decimal, precision: 0, scale: 8}", {"'precision' must be positive (got 0)"}},
      {"{type: Decimal, precision: 8, scale: -1}", {"'scale' must be non-negative (got -1)"}},
      {"{type: Decimal, precision: 8, scale: 8}", {}},
      {"{type: Decimal, scale: 8}", {}},
  });
}

// Three of the four association attributes are reported, in a fixed order; `orderBy` on a String
// brings no message.
TEST(PropertyRulesTest, AssociationAttributesOnOtherTypes) {
  RunPropertyCases({
      {"{type: String, relation: ManyToOne, target: Comment, targets: [Comment], orderBy: body}",
       {"'relation' has no effect on type \"String\" (only Association)",
        "'target' has no effect on type \"String\" (only Association)",
        "'targets' has no effect on type \"String\" (only Association)"}},
  });
}

// `nullable: false` beside `primary: true` is fine, as only two true flags clash. For an
// association, `unique` depends on the relation, not on the type alone. The last row breaks two
// key rules at once and pins their order: the clash with `nullable` first, then the association.
TEST(PropertyRulesTest, KeyFlags) {
  RunPropertyCases({
      {"{type: Int, primary: true, nullable: true}", {"'primary: true' and 'nullable: true' cannot be used together"}},
      {"{type: Int, primary: true, nullable: false}", {}},
      {"{type: Association, relation: OneToMany, target: Comment, unique: true}",
       {"'unique' has no effect on OneToMany relation (only ManyToOne, OneToOne)"}},
      {"{type: Association, relation: ManyToOne, target: Comment, unique: true}", {}},
      {"{type: Association, relation: OneToOne, target: Comment, unique: true}", {}},
      {"{type: Association, relation: ManyToOne, target: Comment, primary: true, nullable: true}",
       {"'primary: true' and 'nullable: true' cannot be used together",
        "'primary: true' cannot be used on Association type"}},
  });
}

// The same property runs on three dialects, so the refusal is shown to come from the dialect and
// not from the type.
TEST(PropertyRulesTest, PointIsRefusedOnSqliteOnly) {
  RunPropertyCases({
      {"{type: Point}", {"Point type is not supported on SQLite"}, "sqlite"},
      {"{type: Point}", {}, "mysql"},
      {"{type: Point}", {}, "pgsql"},
  });
}

// Each row breaks rules of several groups at once, because order between groups shows only when
// more than one of them reports. In the first row the unknown relation `HasMany` still goes
// through the `unique` check. In the second, the invalid length 0 is still compared with
// `maxLength: 10`, as the two differ.
TEST(PropertyRulesTest, FindingsFollowTheStepOrderAcrossRuleGroups) {
  RunPropertyCases({
      // Own rules, then the association's, then the key flags, then default
      // and rules.
      {"{type: Association, relation: HasMany, unique: true, default: 1, rules: {min: 1}}",
       {"unknown relation \"HasMany\"", "'unique' has no effect on HasMany relation (only ManyToOne, OneToOne)",
        "'default' has no effect on Association type", "numeric rule 'min' has no effect on type \"Association\""}},
      {"{type: String, length: 0, default: 5, rules: {min: 1, maxLength: 10}}",
       {"'length' must be positive (got 0)", "'default' for String must be a string (got int)",
        "numeric rule 'min' has no effect on type \"String\"",
        "'rules.maxLength' (10) conflicts with 'length' (0); rules.maxLength will override length-based max "
        "validation"}},
  });
  // The SQLite index check comes last, after the Point check.
  const std::string options = "options:\n  indexes:\n    - columns: [title]\n      type: spatial\n";
  // Calls CheckTitle directly, since a PropertyCase has no place for schema options. The index is
  // declared on Post, but its message names `title`, the column it lists. `default: 1` on a Point
  // adds no message.
  EXPECT_EQ(CheckTitle("{type: Point, default: 1}", "sqlite", options).findings,
            (std::vector<std::string>{"[Post.title] Point type is not supported on SQLite",
                                      "[Post.title] index type \"spatial\" is not supported on SQLite"}));
}

TEST(PropertyRulesTest, SearchableLongTextWritesAHintAndNoFinding) {
  struct HintCase {
    std::string property;
    std::string want;
  };
  // The expected text is the full printed line, with indent, sign and line end. MediumText has the
  // flag off and String is not a long text type, so both expect an empty string.
  const std::vector<HintCase> cases = {
      {"{type: LongText, searchable: true}",
       "  ⚠ [Post.title] 'searchable' on \"LongText\" type may cause slow LIKE queries — consider fulltext index "
       "or Scout\n"},
      {"{type: Text, searchable: true}",
       "  ⚠ [Post.title] 'searchable' on \"Text\" type may cause slow LIKE queries — consider fulltext index or "
       "Scout\n"},
      {"{type: MediumText, searchable: false}", ""},
      {"{type: String, searchable: true}", ""},
  };
  for (const HintCase& c : cases) {
    SCOPED_TRACE(c.property);
    const Outcome outcome = CheckTitle(c.property);
    EXPECT_EQ(outcome.advisories, c.want);
    // The hint must stay out of the findings: a slow query is something to consider, not a schema
    // error.
    EXPECT_THAT(outcome.findings, ::testing::IsEmpty());
  }
}

// Runs the entire validation instead of one property, to show that the hint reaches the caller as
// data and that printing is left to the caller.
TEST(PropertyRulesTest, ValidationReturnsTheSearchableHintAndWritesNothing) {
  const schema::SchemaCollection schemas =
      testing::Collection({{"Post", "properties:\n  body: {type: LongText, searchable: true}\n"}});
  ::testing::internal::CaptureStderr();
  ::testing::internal::CaptureStdout();
  // Both captures start after the schemas are loaded, so only output of this call is counted. They
  // must also be read back afterwards, because GoogleTest allows just one active capture per
  // stream.
  const Validation validation = ValidateSchemas(schemas, {}, "mysql", {});
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
  EXPECT_THAT(validation.findings, ::testing::IsEmpty());
  EXPECT_EQ(AdvisoryLines(validation.advisories),
            "  ⚠ [Post.body] 'searchable' on \"LongText\" type may cause slow LIKE queries — consider fulltext index "
            "or Scout\n");
}

}  // namespace
}  // namespace plivex::validation
