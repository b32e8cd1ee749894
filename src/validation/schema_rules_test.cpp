/*
 * Pins the wording of the findings for small schemas written as YAML text, first the string
 * helpers, then the rules of a single schema, then the run over a whole collection. Most schema
 * cases are rows of a table that RunSchemaCases passes to Validate and compares without regard to
 * order. The tests where order is the point compare the list element by element instead. Rows
 * often carry faults on purpose in parts that must not be checked, so a step that runs too far
 * shows up as an extra finding.
 */
#include "validation/schema_rules.h"

#include <string>
#include <vector>

#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "schema/loader.h"
#include "validation/test_schemas.h"
#include "validation/validate.h"

namespace plivex::validation {
namespace {

using ::testing::ElementsAreArray;
using ::testing::IsEmpty;
using ::testing::UnorderedElementsAreArray;
using testing::Validate;

// Starts in mid-sentence, because NameFinding puts the label and the quoted name in front of it.
constexpr std::string_view kNameMessage =
    "is not a valid identifier (must start with a letter and contain only letters, digits, and underscores). "
    "Generated PHP / TS class names would be syntactically invalid.";

// Uses the name twice, as the label in brackets and between quotes in the message. It adds plain
// quotes and escapes nothing, so it fits only names that need no escaping.
std::string NameFinding(std::string_view name) {
  return fmt::format("[{}] schema name \"{}\" {}", name, name, kNameMessage);
}

// An empty property takes its dot away too, and an empty schema leaves bare brackets, the form of
// a finding that belongs to no single schema.
TEST(ValidationErrorTest, StringShowsPropertyOnlyWhenGiven) {
  EXPECT_EQ("[Order] M", (ValidationError{"Order", "", "M"}.String()));
  EXPECT_EQ("[Order.total] M", (ValidationError{"Order", "total", "M"}.String()));
  EXPECT_EQ("[] audit.model \"X\" does not match any schema",
            (ValidationError{"", "", "audit.model \"X\" does not match any schema"}.String()));
}

// Each ASCII capital after the start gets an underscore of its own, so a run of capitals is split
// letter by letter: IDCard gives i_d_card, not id_card. Bytes outside ASCII pass through
// unchanged, which is why Ä stays a capital while the B after it becomes _b.
TEST(ToSnakeCaseTest, LowersAsciiCapitalsOnly) {
  struct SchemaCase {
    std::string_view name, want;
  };
  const SchemaCase cases[] = {
      {"CreatedBy", "created_by"}, {"IDCard", "i_d_card"}, {"UserID", "user_i_d"}, {"größe", "größe"},
      {"ÄpfelBaum", "Äpfel_baum"},  // only ASCII capitals are lowered
      {"already_snake", "already_snake"}, {"", ""}, {"X", "x"},
  };
  for (const SchemaCase& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.want, ToSnakeCase(c.name));
  }
}

// The texts ending in a line break guard the end of the match: a pattern whose end anchor
// tolerates a final newline would let "User\n" and "90d\n" through.
TEST(PatternTest, SchemaNameAndRetentionMatchTheWholeText) {
  struct SchemaCase {
    std::string_view text;
    bool schema_name, retention;
  };
  // No row passes both checks, since a schema name must start with a letter and a retention with a
  // digit. The lone "d" is a good name but no retention, because the number is required; "90"
  // lacks the unit and "90D" has it in the wrong case.
  const SchemaCase cases[] = {
      {"User", true, false},   {"user_2", true, false}, {"2fa", false, false},  {"user-profile", false, false},
      {"_User", false, false}, {"User\n", false, false}, {"", false, false},     {"Ü", false, false},
      {"90d", false, true},    {"6m", false, true},      {"1y", false, true},    {"12w", false, true},
      {"90", false, false},    {"90D", false, false},    {"1.5y", false, false}, {"90 d", false, false},
      {"d", true, false},      {"90d\n", false, false},
  };
  for (const SchemaCase& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(c.schema_name, IsValidSchemaName(c.text));
    EXPECT_EQ(c.retention, IsValidRetention(c.text));
  }
}

// One row of a table test: a set of schemas validated together and all the findings they must
// give.
struct SchemaCase {
  std::string_view title;
  // Maps each schema name to its text. A schema that a rule looks up needs an entry here, or the
  // row gains a finding for a missing target.
  testing::SchemaTexts schemas;
  std::vector<std::string> want;  // compared as a set
};

// The match fails on an extra finding as well as on a missing one, so an empty want demands that
// the schemas pass without any. The trace puts the title of the row into the failure message,
// since a failed expectation does not stop the loop.
void RunSchemaCases(std::span<const SchemaCase> cases) {
  for (const SchemaCase& c : cases) {
    SCOPED_TRACE(c.title);
    EXPECT_THAT(Validate(c.schemas), UnorderedElementsAreArray(c.want));
  }
}

TEST(SchemaRulesTest, NameAndKind) {
  // The faults planted in the enum and partial rows, such as type Nope or action fly, prove that
  // checking ended early: CheckBody would report them. The text {} is a valid object, as the
  // hyphen row shows by getting the name finding alone; it takes id: false to provoke the missing
  // primary key in the 2fa and Thing rows.
  const SchemaCase cases[] = {
      {"a valid object", {{"User", "properties:\n  email: {type: String}\n"}}, {}},
      {"a name starting with a digit is reported and the schema still checked",
       {{"2fa", "options: {id: false}\n"}},
       {NameFinding("2fa"),
        "[2fa] schema has no primary key: set 'id: true', 'primaryKey', or mark a property with 'primary: true'"}},
      {"a hyphen in the name", {{"user-profile", "{}\n"}}, {NameFinding("user-profile")}},
      {"an enum without values stops there",
       {{"Status",
         "kind: enum\noptions: {id: Snowflake, indexes: [{columns: []}]}\nproperties:\n  x: {type: Nope}\n"
         "policies:\n  - permit: [fly]\n"}},
       {"[Status] enum schema must have 'values'"}},
      {"an enum with a bad name and no values", {{"bad name", "kind: enum\n"}},
       {NameFinding("bad name"), "[bad name] enum schema must have 'values'"}},
      {"an enum with values", {{"Status", "kind: enum\nvalues: [draft, published]\n"}}, {}},
      {"a partial without target stops there",
       {{"UserExtra", "kind: partial\noptions: {id: Snowflake}\nproperties:\n  x: {type: Nope}\n"}},
       {"[UserExtra] partial schema must have 'target'"}},
      {"extend is a partial", {{"UserExtra", "kind: extend\n"}}, {"[UserExtra] partial schema must have 'target'"}},
      // Before merging, an extend of its own name is a partial like any
      // other; loading makes it the stand-in of a table owned elsewhere.
      {"a partial that targets itself is not checked further",
       {{"User", "kind: partial\ntarget: User\nproperties:\n  x: {type: Nope}\n"}}, {}},
      {"an extend that targets itself", {{"User", "kind: extend\ntarget: User\n"}}, {}},
      {"a partial with a target is not checked further",
       {{"UserExtra", "kind: partial\ntarget: User\noptions: {id: Snowflake}\n"}}, {}},
      {"an unknown kind goes through the object steps", {{"Thing", "kind: view\noptions: {id: false}\n"}},
       {"[Thing] schema has no primary key: set 'id: true', 'primaryKey', or mark a property with 'primary: true'"}},
      {"policies of an unknown kind are not checked", {{"Thing", "kind: view\npolicies:\n  - permit: [fly]\n"}}, {}},
      {"policies of a pivot are not checked",
       {{"PostTag", "kind: pivot\npivotFor: [Post, Tag]\npolicies:\n  - permit: [fly]\n"},
        {"Post", "properties:\n  tags: {type: Association, relation: ManyToMany, target: Tag}\n"},
        {"Tag", "{}\n"}},
       {}},
      {"policies of an object are checked", {{"Post", "policies:\n  - permit: [fly]\n"}},
       {"[Post] policy #1: unknown action \"fly\" (must be view, list, create, edit, delete, or *)"}},
  };
  RunSchemaCases(cases);
}

// FormatList separates the entries by a space, hence [Tag Tag]; the message for a pair without a
// many-to-many writes its two names with a comma.
constexpr std::string_view kDuplicatePivot =
    "pivot schema cannot reference the same schema twice (pivotFor: [Tag Tag]). Self-referencing many-to-many "
    "needs distinct FK column names (e.g. follower_id / followed_id), which plivex auto-pivot cannot derive. Model "
    "the relation explicitly: declare a regular `kind: object` schema with two ManyToOne associations under "
    "different property names.";

TEST(SchemaRulesTest, Pivot) {
  // This text and the next mirror each other, so using one at a time tests each half of the
  // either-side condition in CheckPivot.
  const std::string post_to_tag = "properties:\n  tags: {type: Association, relation: ManyToMany, target: Tag}\n";
  const std::string tag_to_post = "properties:\n  posts: {type: Association, relation: ManyToMany, target: Post}\n";
  // Several rows would gain a finding if CheckPivot did not return early. [Tag, Tag] names a
  // schema that does not exist, yet only the duplicate is wanted. [Post, Ghost] has no
  // many-to-many on Post, yet only the missing target is wanted. [A, B, C] has no associations at
  // all, which would be a finding for a pair.
  const SchemaCase cases[] = {
      {"the same schema twice gives only the duplicate finding",
       {{"TagTag", "kind: pivot\npivotFor: [Tag, Tag]\n"}},
       {fmt::format("[TagTag] {}", kDuplicatePivot)}},
      {"one entry, and the later steps still run",
       {{"PostTag", "kind: pivot\npivotFor: [Post]\noptions: {primaryKey: nope}\n"}},
       {"[PostTag] pivot schema must have 'pivotFor' with at least 2 schemas",
        "[PostTag] primaryKey references unknown property \"nope\""}},
      {"no entries", {{"PostTag", "kind: pivot\n"}},
       {"[PostTag] pivot schema must have 'pivotFor' with at least 2 schemas"}},
      {"a missing entry, and no many-to-many check",
       {{"PostGhost", "kind: pivot\npivotFor: [Post, Ghost]\n"}, {"Post", "{}\n"}},
       {"[PostGhost] pivotFor target \"Ghost\" not found"}},
      {"two missing entries in list order", {{"AB", "kind: pivot\npivotFor: [B, A]\n"}},
       {"[AB] pivotFor target \"B\" not found", "[AB] pivotFor target \"A\" not found"}},
      {"only the second side declares the many-to-many",
       {{"PostTag", "kind: pivot\npivotFor: [Post, Tag]\n"}, {"Post", "{}\n"}, {"Tag", tag_to_post}},
       {}},
      {"only the first side declares it",
       {{"PostTag", "kind: pivot\npivotFor: [Post, Tag]\n"}, {"Post", post_to_tag}, {"Tag", "{}\n"}},
       {}},
      {"neither side declares it",
       {{"PostTag", "kind: pivot\npivotFor: [Post, Tag]\n"}, {"Post", "{}\n"}, {"Tag", "{}\n"}},
       {"[PostTag] pivot schema declares pivotFor: [Post, Tag] but neither side has a `relation: ManyToMany` "
        "association pointing to the other. Add `relation: ManyToMany, target: Tag` to Post (or vice versa), or "
        "remove this pivot schema."}},
      {"a one-to-many does not count",
       {{"PostTag", "kind: pivot\npivotFor: [Post, Tag]\n"},
        {"Post", "properties:\n  tags: {type: Association, relation: OneToMany, target: Tag}\n"},
        {"Tag", "{}\n"}},
       {"[PostTag] pivot schema declares pivotFor: [Post, Tag] but neither side has a `relation: ManyToMany` "
        "association pointing to the other. Add `relation: ManyToMany, target: Tag` to Post (or vice versa), or "
        "remove this pivot schema."}},
      {"three entries get no many-to-many check",
       {{"ABC", "kind: pivot\npivotFor: [A, B, C]\n"}, {"A", "{}\n"}, {"B", "{}\n"}, {"C", "{}\n"}},
       {}},
  };
  RunSchemaCases(cases);
}

// The steps of one schema come in their fixed order, and the cascade cycles
// after every schema.
TEST(SchemaRulesTest, StepOrderWithinASchemaThenCascadeCycles) {
  // B has one fault for each of several steps, so its findings spell out the order in CheckBody:
  // id type, index, property, audit, api, default order, policies. A has no fault of its own
  // besides its part in the cycle with B. Its single finding therefore stands last although A is
  // the first schema, which shows that cycles are looked for after all schemas.
  const testing::SchemaTexts schemas = {
      {"A", "properties:\n  b: {type: Association, relation: ManyToOne, target: B, onDelete: CASCADE}\n"},
      {"B", R"(options:
  id: Snowflake
  indexes: [{columns: [nope]}]
  audit: {deletedBy: true}
  api: {actions: [list]}
  defaultOrder: [{column: ghost}]
properties:
  a: {type: Association, relation: ManyToOne, target: A, onDelete: CASCADE}
  z: {type: Nope}
policies:
  - permit: [fly]
)"},
      {"b2", "kind: enum\n"},
  };
  EXPECT_THAT(Validate(schemas),
              ElementsAreArray({
                  "[B] unknown id type \"Snowflake\" (must be true, false, BigInt, Int, Uuid, Ulid, or String)",
                  "[B] index references unknown column \"nope\"",
                  "[B.z] unknown type \"Nope\"",
                  "[B] 'audit.deletedBy' requires 'softDelete: true'",
                  "[B] invalid api action \"list\" (valid: index, store, show, update, destroy)",
                  "[B] options.defaultOrder[0]: column \"ghost\" does not exist on this schema",
                  "[B] policy #1: unknown action \"fly\" (must be view, list, create, edit, delete, or *)",
                  "[b2] enum schema must have 'values'",
                  "[A] circular cascade: every FK on the cycle [A.b → B.a] uses onDelete: CASCADE — MySQL accepts the "
                  "CREATE but DELETE behaviour is undefined and can hit error 1452. Switch at least one onDelete to "
                  "RESTRICT or SET NULL to break the cascade chain.",
              }));
}

// Each connection's schemas are validated alone: a key into another
// connection's schema is a missing target, and no cycle spans the two.
TEST(ValidateSchemasTest, ConnectionGroupsAreValidatedApart) {
  // The two keys point at each other with CASCADE, so validated together they would form a cycle.
  // The test does the grouping itself by passing each text to Validate in a separate call, where
  // the other schema is simply not there.
  const std::string author = "connection: main\nproperties:\n  book: {type: Association, relation: ManyToOne, target: "
                             "Book, onDelete: CASCADE}\n";
  const std::string book = "connection: archive\nproperties:\n  author: {type: Association, relation: ManyToOne, "
                           "target: Author, onDelete: CASCADE}\n";
  EXPECT_THAT(Validate({{"Author", author}}), ElementsAreArray({"[Author.book] target \"Book\" not found"}));
  EXPECT_THAT(Validate({{"Book", book}}), ElementsAreArray({"[Book.author] target \"Author\" not found"}));
}

// Many schemas, so that their checks are spread over threads: the findings
// and advisories still come in the collection's order, and every schema's
// own conditions are checked.
TEST(ValidateSchemasTest, ManySchemasKeepTheCollectionsOrder) {
  testing::SchemaTexts texts;
  std::vector<std::string> want;
  std::vector<std::string> want_advisories;
  // The zero padding makes name order equal to number order for M000 to M299; without it M10 would
  // sort before M2 and the expected lists would be out of step.
  for (int i = 0; i < 300; ++i) {
    const std::string name = fmt::format("M{:03d}", i);
    // Doubled braces come out as single ones, and {0} repeats the one argument: for i = 7 the text
    // holds n7 with type Nope7 and the condition m7 = 7. As the number is part of each message, a
    // result credited to the wrong schema would not match.
    texts[name] = fmt::format(
        "properties:\n  note: {{type: LongText, searchable: true}}\n  n{0}: {{type: Nope{0}}}\n"
        "policies:\n  - permit: [view]\n    when: m{0} = {0}\n",
        i);
    // Each schema gives two findings, the property before the policy as in CheckBody, so 600
    // findings and 300 advisories are expected in all.
    want.push_back(fmt::format("[{}.n{}] unknown type \"Nope{}\"", name, i, i));
    want.push_back(fmt::format("[{}] policy #1: references unknown property \"m{}\"", name, i));
    want_advisories.push_back(fmt::format(
        "  ⚠ [{}.note] 'searchable' on \"LongText\" type may cause slow LIKE queries — consider fulltext index or "
        "Scout",
        name));
  }
  // Calls ValidateSchemas directly because the advisories come in a list of their own, apart from
  // the findings, and both are compared here.
  const Validation validation = ValidateSchemas(testing::Collection(texts), {}, "mysql", {});
  EXPECT_THAT(testing::Texts(validation.findings), ElementsAreArray(want));
  std::vector<std::string> advisories;
  for (const ValidationError& advisory : validation.advisories) advisories.push_back(AdvisoryLine(advisory));
  EXPECT_THAT(advisories, ElementsAreArray(want_advisories));
}

// A schema for a table created and owned elsewhere (Laravel's own users
// table, say) is an extend of its own name: loading makes it the stand-in of
// that table, which associations may refer to, written id type or not.
TEST(ValidateSchemasTest, AnExtendOfItselfStandsForATableOwnedElsewhere) {
  // The empty text leaves the id type unwritten and the second writes it; the association from
  // Post must be accepted both ways.
  for (const std::string_view id : {"", "options: {id: BigInt}\n"}) {
    SCOPED_TRACE(id);
    // No text defines Legacy, the target of Ghost, so its entry asserted below can only come from
    // the merge.
    schema::SchemaCollection schemas = testing::Collection({
        {"User", "kind: extend\ntarget: User\n" + std::string(id)},
        {"Post", "properties:\n  author: {type: Association, relation: ManyToOne, target: User}\n"},
        {"Ghost", "kind: extend\ntarget: Legacy\noptions: {id: BigInt}\n"},
    });
    // Must come before the validation, since until it runs User is a partial like any other, as
    // the rows of NameAndKind show. These are assertions that end the test, because an empty list
    // of findings would prove little if the merge had not produced these two schemas.
    ASSERT_TRUE(schema::MergePartialSchemas(schemas, {}));
    ASSERT_TRUE(schemas.contains("Legacy"));
    ASSERT_TRUE(schemas.at("User").options->IsExternallyManaged());
    EXPECT_THAT(testing::Texts(ValidateSchemas(schemas, {}, "mysql", {}).findings), IsEmpty());
  }
}

TEST(ValidateSchemasTest, EmptyCollectionIsValid) { EXPECT_THAT(Validate({}), IsEmpty()); }

}  // namespace
}  // namespace plivex::validation
