// Defaults against their property's type, including the values that could
// never be written to the lock file (NaN, infinities, non-text map keys).

#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "validation/context.h"
#include "validation/default_rules.h"
#include "validation/test_schemas.h"

namespace plivex::validation {
namespace {

using testing::Collection;
using testing::SchemaTexts;
using testing::Texts;

// CheckDefault of the property `v` of schema Post, written as a YAML flow
// mapping. Status is an enum schema with one plain and one object value.
std::vector<std::string> CheckV(const std::string& property) {
  // The property text lands on the line of its key, so a case must be a one-line YAML value.
  // Status stands in the collection for every case, which lets EnumRef cases find it; no schema is
  // called Ghost, which gives the missing-enum cases.
  const SchemaTexts texts = {
      {"Status", "kind: enum\nvalues:\n  - active\n  - value: inactive\n    label: Inactive\n"},
      {"Post", "properties:\n  v: " + property + "\n"},
  };
  const schema::SchemaCollection schemas = Collection(texts);
  // Serves as both the custom and the compound type set below, so Money is a known type in either
  // sense.
  const std::set<std::string> custom = {"Money"};
  std::vector<ValidationError> advisories;
  // The context borrows the schemas, the type set and the advisories, so all of them are declared
  // before it and must outlive the call.
  const Context ctx{schemas, custom, custom, "mysql", advisories};
  std::vector<ValidationError> out;
  // Calls the rule directly rather than through CheckProperty, so findings of the other property
  // rules, such as one about an enum schema that does not exist, cannot mix into the result.
  CheckDefault(ctx, "Post", "v", schemas.at("Post").properties.at("v"), out);
  return Texts(out);
}

// An empty `want` states that the default is accepted without any finding.
struct DefaultCase {
  std::string property;
  std::vector<std::string> want;  // messages in order; each carries [Post.v]
};

// Compares whole lists, so a finding that is extra, absent or out of order fails the case.
void RunDefaultCases(const std::vector<DefaultCase>& cases) {
  for (const DefaultCase& c : cases) {
    // All cases share one expectation, so the trace is what tells which property text failed.
    SCOPED_TRACE(c.property);
    std::vector<std::string> want;
    // The prefix is the form ValidationError::String gives a finding with a property, so each case
    // also checks that the schema and property names were carried along.
    for (const std::string& message : c.want) want.push_back("[Post.v] " + message);
    EXPECT_EQ(CheckV(c.property), want);
  }
}

// A default left out, written as ~ or written as null counts as unset, so neither useCurrent nor
// the Association type gives a finding.
TEST(DefaultRulesTest, UnsetDefaultIsNotLookedAt) {
  RunDefaultCases({
      {"{type: Boolean, useCurrent: true}", {}},
      {"{type: Boolean, useCurrent: true, default: ~}", {}},
      {"{type: Association, default: null}", {}},
  });
}

// useCurrent set to false counts the same as leaving it out. The last case fixes the order of the
// two findings: the clash first, then the type.
TEST(DefaultRulesTest, UseCurrentBesideADefault) {
  RunDefaultCases({
      {"{type: Timestamp, useCurrent: true, default: '2024-01-01 00:00:00'}",
       {"'useCurrent' and 'default' are both set; use only one (useCurrent takes precedence)"}},
      {"{type: Timestamp, useCurrent: false, default: '2024-01-01 00:00:00'}", {}},
      // The type check still runs after it.
      {"{type: DateTime, useCurrent: true, default: 5}",
       {"'useCurrent' and 'default' are both set; use only one (useCurrent takes precedence)",
        "'default' for DateTime must be a string (got int)"}},
  });
}

// These types are settled before the value is examined: .nan on a File gives the File message and
// nothing about the number. The useCurrent clash is still reported ahead of it.
TEST(DefaultRulesTest, AssociationsAndFilesTakeNoDefault) {
  RunDefaultCases({
      {"{type: Association, default: 1}", {"'default' has no effect on Association type"}},
      {"{type: Association, useCurrent: true, default: x}",
       {"'useCurrent' and 'default' are both set; use only one (useCurrent takes precedence)",
        "'default' has no effect on Association type"}},
      {"{type: File, default: .nan}", {"'default' has no effect on File type"}},
  });
}

// Numbers are compared by value, so 0.0 passes like 0, while texts must match exactly, so 'false'
// passes and 'True' does not. The type names in the last two messages are those of yaml::TypeName.
TEST(DefaultRulesTest, Boolean) {
  RunDefaultCases({
      {"{type: Boolean, default: true}", {}},
      {"{type: Boolean, default: 1}", {}},
      {"{type: Boolean, default: 0}", {}},
      {"{type: Boolean, default: 0.0}", {}},
      {"{type: Boolean, default: 'false'}", {}},
      {"{type: Boolean, default: '1'}", {}},
      {"{type: Boolean, default: 2}", {"'default' for Boolean must be true or false (got 2)"}},
      {"{type: Boolean, default: 18446744073709551615}",
       {"'default' for Boolean must be true or false (got 18446744073709551615)"}},
      {"{type: Boolean, default: 0.5}", {"'default' for Boolean must be true or false (got 0.5)"}},
      {"{type: Boolean, default: .nan}", {"'default' for Boolean must be true or false (got NaN)"}},
      {"{type: Boolean, default: yes}", {"'default' for Boolean must be true or false (got \"yes\")"}},
      {"{type: Boolean, default: 'True'}", {"'default' for Boolean must be true or false (got \"True\")"}},
      {"{type: Boolean, default: [true]}", {"'default' for Boolean must be true or false (got []interface {})"}},
      {"{type: Boolean, default: {a: 1}}",
       {"'default' for Boolean must be true or false (got map[string]interface {})"}},
  });
}

// One case for each kind of value that is not a text, spread over several text types to show that
// the message names the type of the property. The content of a text is not judged, even for
// Password.
TEST(DefaultRulesTest, Texts) {
  RunDefaultCases({
      {"{type: String, default: 5}", {"'default' for String must be a string (got int)"}},
      {"{type: Email, default: 2.5}", {"'default' for Email must be a string (got float64)"}},
      {"{type: LongText, default: false}", {"'default' for LongText must be a string (got bool)"}},
      {"{type: Uuid, default: [a]}", {"'default' for Uuid must be a string (got []interface {})"}},
      {"{type: Password, default: ''}", {}},
      {"{type: Text, default: anything goes}", {}},
  });
}

// 1e20 is a whole number but lies beyond 2^63, about 9.22e18, so it is refused as a double,
// whereas 18446744073709551615 is read as an integer and passes. NaN and the infinities get the
// integer message on whole types and the finite-number message on Float and Decimal.
TEST(DefaultRulesTest, Numbers) {
  RunDefaultCases({
      {"{type: Int, default: 3}", {}},
      {"{type: Int, default: 3.0}", {}},
      {"{type: BigInt, default: 18446744073709551615}", {}},
      {"{type: Int, default: 2.5}", {"'default' for Int must be an integer (got 2.5)"}},
      {"{type: TinyInt, default: 1e20}", {"'default' for TinyInt must be an integer (got 1e+20)"}},
      {"{type: BigInt, default: .nan}", {"'default' for BigInt must be an integer (got NaN)"}},
      {"{type: Int, default: -.inf}", {"'default' for Int must be an integer (got -Inf)"}},
      {"{type: Int, default: '10'}", {"'default' for Int must be a number (got string \"10\")"}},
      {"{type: Decimal, default: true}", {"'default' for Decimal must be a number (got bool)"}},
      {"{type: Float, default: {a: 1}}", {"'default' for Float must be a number (got map[string]interface {})"}},
      {"{type: Float, default: 2.5}", {}},
      {"{type: Decimal, default: 0.000025}", {}},
      {"{type: Float, default: .inf}", {"'default' for Float must be a finite number (got +Inf)"}},
      {"{type: Decimal, default: .NaN}", {"'default' for Decimal must be a finite number (got NaN)"}},
  });
}

// Membership is case-sensitive, so Active is not active, and the list in the message shows
// inactive, the value of the object entry, rather than its label. The last Ghost case shows that
// the text check runs before the enum is looked up.
TEST(DefaultRulesTest, EnumMembers) {
  RunDefaultCases({
      {"{type: Enum, enum: [a, b], default: c}", {"'default' value \"c\" is not in enum values [a, b]"}},
      {"{type: Enum, enum: [a, {value: b, label: Bee}], default: b}", {}},
      {"{type: Enum, enum: [a, b], default: 1}", {"'default' for Enum must be a string (got int)"}},
      {"{type: Enum, default: anything}", {}},
      {"{type: EnumRef, enum: Status, default: archived}",
       {"'default' value \"archived\" is not in enum Status values [active, inactive]"}},
      {"{type: EnumRef, enum: Status, default: inactive}", {}},
      {"{type: EnumRef, enum: Status, default: Active}",
       {"'default' value \"Active\" is not in enum Status values [active, inactive]"}},
      // A missing enum schema is the property rules' finding, not this one.
      {"{type: EnumRef, enum: Ghost, default: x}", {}},
      {"{type: EnumRef, enum: Ghost, default: [x]}", {"'default' for EnumRef must be a string (got []interface {})"}},
  });
}

// Faults are found at any depth: in the second item of a list, or two mappings down. A single key
// that is not a text, such as 1 or true, is enough to refuse its mapping, and the message names
// that key.
TEST(DefaultRulesTest, JsonTakesAnyValueThatHasAJsonForm) {
  RunDefaultCases({
      {"{type: Json, default: {a: 1, b: [1, x]}}", {}},
      {"{type: Json, default: [1, 2]}", {}},
      {"{type: Json, default: 2.5}", {}},
      {"{type: Json, default: {1: a}}", {"'default' for Json must use text keys in its mappings (got key 1)"}},
      {"{type: Json, default: [{a: 1}, {true: x}]}",
       {"'default' for Json must use text keys in its mappings (got key true)"}},
      {"{type: Json, default: [1, .nan]}", {"'default' for Json must contain only finite numbers (got NaN)"}},
      {"{type: Json, default: {a: {b: -.inf}}}", {"'default' for Json must contain only finite numbers (got -Inf)"}},
  });
}

// Dates and times need only be texts; they are not parsed. The last four types have no default
// form to check, so any value passes, and Mystery passes although, unlike Money, it is in no type
// set.
TEST(DefaultRulesTest, DatesAndUncheckedTypes) {
  RunDefaultCases({
      {"{type: Date, default: 'not a date'}", {}},
      {"{type: Time, default: '12:00'}", {}},
      {"{type: Date, default: 5}", {"'default' for Date must be a string (got int)"}},
      {"{type: Time, default: true}", {"'default' for Time must be a string (got bool)"}},
      {"{type: Binary, default: [1]}", {}},
      {"{type: Point, default: {x: 1}}", {}},
      {"{type: Money, default: 5}", {}},
      {"{type: Mystery, default: 5}", {}},
  });
}

}  // namespace
}  // namespace plivex::validation
