/*
 * Runs the policy checks over small YAML schemas and compares the exact finding texts. Most tests
 * are tables of PolicyCase rows for RunPolicyCases, which builds a collection around Post,
 * validates it, keeps policy findings and warnings, and matches them in any order. When writes the
 * YAML for a policy with a single condition. The last test calls ValidateSchemas itself, because
 * it also checks the order of the findings and that the input collection stays unchanged.
 */
#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "validation/test_schemas.h"

namespace plivex::validation {
namespace {

using ::testing::ElementsAreArray;
using ::testing::UnorderedElementsAreArray;

// The attribute rows depend on this set: $user.department passes because it is listed, while
// $user.team and $user.level are reported.
constexpr std::string_view kUser =
    "options:\n  authenticatable: true\nproperties:\n  name: {type: String}\n  department: {type: String}\n";
// A path must end in a ManyToMany to User. Here members meets both halves, owner fails on the
// relation, clients on the target and sponsor on both, so a change to a line changes what the
// ThroughAssociation rows expect.
constexpr std::string_view kTeam =
    "properties:\n  members: {type: Association, relation: ManyToMany, target: User}\n"
    "  owner: {type: Association, relation: ManyToOne, target: User}\n"
    "  clients: {type: Association, relation: ManyToMany, target: Account}\n"
    "  sponsor: {type: Association, relation: ManyToOne, target: Account}\n";

// Post's properties, shared by most rows; each row adds its policies.
constexpr std::string_view kPostProperties = R"(properties:
  title: {type: String}
  status: {type: String}
  author: {type: Association, relation: ManyToOne, target: User}
  account: {type: Association, relation: ManyToOne, target: Account}
  readers: {type: Association, relation: OneToMany, target: User}
  editors: {type: Association, relation: ManyToMany, target: User}
  accounts: {type: Association, relation: ManyToMany, target: Account}
  team: {type: Association, relation: ManyToOne, target: Team}
  ghostTeam: {type: Association, relation: ManyToOne, target: Ghost}
)";

// Rows fill these fields by position, so a row that sets with_user has to write options as well,
// if only as an empty text.
struct PolicyCase {
  std::string_view title;
  std::string policies;  // the `policies:` block of Post
  std::vector<std::string> want;
  // Has to end in a newline when given, since it is put directly in front of the properties: line.
  std::string_view options = "";  // Post's options block
  bool with_user = true;
};

void RunPolicyCases(std::span<const PolicyCase> cases) {
  for (const PolicyCase& c : cases) {
    SCOPED_TRACE(c.title);
    // The parts join into one YAML text and the policies: key is added here, so a row supplies
    // just the indented list items below it.
    testing::SchemaTexts schemas = {
        {"Post", std::string(c.options) + std::string(kPostProperties) + "policies:\n" + c.policies},
        {"Team", std::string(kTeam)},
        {"Account", "{}\n"},
    };
    if (c.with_user) schemas["User"] = kUser;
    std::vector<std::string> found = testing::Validate(schemas);
    // Only the policy findings matter here; the associations to Ghost are
    // there on purpose.
    std::erase_if(found, [](const std::string& text) { return text.find("policy #") == std::string::npos &&
                                                                text.find("warning:") == std::string::npos; });
    // Order is ignored but the count is not: a finding reported twice fails a row that lists it
    // once.
    EXPECT_THAT(found, UnorderedElementsAreArray(c.want));
  }
}

// One policy with one condition, written as a single-quoted YAML text.
std::string When(std::string_view effect, std::string_view actions, std::string_view condition) {
  std::string quoted;
  // Inside single-quoted YAML a quote is written twice, so a'b becomes a''b and reads back as a'b.
  // Double quotes need no escaping in this form.
  for (char c : condition) quoted += c == '\'' ? std::string("''") : std::string(1, c);
  return fmt::format("  - {}: [{}]\n    when: '{}'\n", effect, actions, quoted);
}

// Action names are matched with letter case, so View is unknown although view is allowed. An
// unknown action does not end the checks of its policy: policy #2 also gets the finding for nope.
TEST(PolicyRulesTest, Actions) {
  const PolicyCase cases[] = {
      {"known actions and *", "  - permit: [view, list, create, edit, delete]\n  - permit: ['*']\n", {}},
      {"an unknown action", "  - permit: [view, publish]\n",
       {"[Post] policy #1: unknown action \"publish\" (must be view, list, create, edit, delete, or *)"}},
      {"numbered from 1 and checked further", "  - permit: [view]\n  - permit: [View]\n    when: 'nope = 1'\n",
       {"[Post] policy #2: unknown action \"View\" (must be view, list, create, edit, delete, or *)",
        "[Post] policy #2: references unknown property \"nope\""}},
  };
  RunPolicyCases(cases);
}

// A text that cannot be parsed is reported with its position, condition #2 here, whereas an
// unknown name is reported with the policy alone. Besides the declared properties, columns
// switched on by options are known: id passes while the automatic id is active and created_by_id
// passes with createdBy, but author_id fails although author is an association.
TEST(PolicyRulesTest, ParsingAndPropertyReferences) {
  const PolicyCase cases[] = {
      {"an empty text", "  - permit: [view]\n    when: ['status = 1', '']\n",
       {"[Post] policy #1 condition #2: empty condition"}},
      {"an unknown property on either side", When("permit", "view", "tenant_id = owner"),
       {"[Post] policy #1: references unknown property \"tenant_id\"",
        "[Post] policy #1: references unknown property \"owner\""}},
      {"an unchecked variable", When("permit", "view", "$tenant = title"), {}},
      {"timestamps and foreign keys are not known",
       "  - permit: [view]\n    when: ['created_at = 1', 'author_id = 2', 'id = 3']\n",
       {"[Post] policy #1: references unknown property \"created_at\"",
        "[Post] policy #1: references unknown property \"author_id\""}},
      {"id without the automatic id", When("permit", "view", "id = 3"),
       {"[Post] policy #1: references unknown property \"id\""}, "options: {id: false}\n"},
      {"an active audit column", When("permit", "view", "created_by_id = $user.id"), {},
       "options: {audit: {createdBy: true}}\n"},
      {"an audit column that is off", When("permit", "view", "updated_by_id = $user.id"),
       {"[Post] policy #1: references unknown property \"updated_by_id\""}, "options: {audit: {createdBy: true}}\n"},
  };
  RunPolicyCases(cases);
}

// An equality with $user needs a to-one association to User, and "$user in" needs a ManyToMany to
// User. The owner check judges target and relation separately: accounts is wrong in both and gives
// two findings, while account has a fitting relation and gives one.
TEST(PolicyRulesTest, OwnerAndMembership) {
  const PolicyCase cases[] = {
      {"owner to User", When("permit", "edit", "author = $user"), {}},
      {"owner to another schema", When("permit", "edit", "account = $user"),
       {"[Post] policy #1: \"account\" = $user requires association target to be User (got \"Account\")"}},
      {"owner through a to-many", When("permit", "edit", "readers = $user"),
       {"[Post] policy #1: \"readers\" = $user requires ManyToOne or OneToOne relation (got OneToMany)"}},
      {"owner through a many-to-many to another schema", When("permit", "edit", "accounts = $user"),
       {"[Post] policy #1: \"accounts\" = $user requires association target to be User (got \"Account\")",
        "[Post] policy #1: \"accounts\" = $user requires ManyToOne or OneToOne relation (got ManyToMany)"}},
      {"owner that is no association", When("permit", "edit", "title = $user"),
       {"[Post] policy #1: \"title\" = $user requires an Association property"}},
      {"owner that is missing", When("permit", "edit", "writer = $user"),
       {"[Post] policy #1: references unknown property \"writer\""}},
      {"other operators are not owner checks", When("permit", "edit", "title != $user"), {}},
      {"membership of a many-to-many to User", When("permit", "view", "$user in editors"), {}},
      {"membership of a to-one", When("permit", "view", "$user in author"),
       {"[Post] policy #1: $user in \"author\" requires ManyToMany association (got ManyToOne)"}},
      {"membership of a many-to-many to another schema", When("permit", "view", "$user in accounts"),
       {"[Post] policy #1: $user in \"accounts\" requires association target to be User (got \"Account\")"}},
      {"membership of a plain property", When("permit", "view", "$user in title"),
       {"[Post] policy #1: $user in \"title\" requires an Association property"}},
      {"not in is no membership check", When("permit", "view", "$user not in author"), {}},
  };
  RunPolicyCases(cases);
}

// The path is followed from Post segment by segment, and one that cannot be resolved gives a
// single finding: team leads to Team, members to User, and x is missing there. The ManyToMany and
// User demands apply to the last segment, so team itself may be a ManyToOne.
TEST(PolicyRulesTest, ThroughAssociation) {
  const PolicyCase cases[] = {
      {"team.members", When("permit", "view", "$user in team.members"), {}},
      {"a missing first segment", When("permit", "view", "$user in crew.members"),
       {"[Post] policy #1: \"crew.members\" — Post has no property \"crew\""}},
      {"a missing later segment", When("permit", "view", "$user in team.players"),
       {"[Post] policy #1: \"team.players\" — Team has no property \"players\""}},
      {"a segment that is no association", When("permit", "view", "$user in title.members"),
       {"[Post] policy #1: \"title.members\" — \"title\" is not an Association"}},
      {"a target outside the collection", When("permit", "view", "$user in ghostTeam.members"),
       {"[Post] policy #1: \"ghostTeam.members\" — target \"Ghost\" not found for \"ghostTeam\""}},
      {"a final to-one", When("permit", "view", "$user in team.owner"),
       {"[Post] policy #1: $user in \"team.owner\" — final segment \"owner\" must be ManyToMany (got ManyToOne)"}},
      {"a final many-to-many to another schema", When("permit", "view", "$user in team.clients"),
       {"[Post] policy #1: $user in \"team.clients\" — final segment \"clients\" must target User (got "
        "\"Account\")"}},
      {"a final to-one to another schema", When("permit", "view", "$user in team.sponsor"),
       {"[Post] policy #1: $user in \"team.sponsor\" — final segment \"sponsor\" must be ManyToMany (got "
        "ManyToOne)",
        "[Post] policy #1: $user in \"team.sponsor\" — final segment \"sponsor\" must target User (got "
        "\"Account\")"}},
      {"three segments", When("permit", "view", "$user in team.members.x"),
       {"[Post] policy #1: \"team.members.x\" — User has no property \"x\""}},
      {"a path on the left is not checked", When("permit", "view", "team.members = 1"), {}},
  };
  RunPolicyCases(cases);
}

TEST(PolicyRulesTest, UserAttributesAndAddressRanges) {
  const PolicyCase cases[] = {
      {"a User property", When("permit", "view", "$user.department = title"), {}},
      {"a missing User property, on either side",
       "  - permit: [view]\n    when: ['$user.team = title', 'title = $user.level']\n",
       {"[Post] policy #1: User schema has no property \"team\" (referenced as $user.team)",
        "[Post] policy #1: User schema has no property \"level\" (referenced as $user.level)"}},
      {"id and role are never checked", "  - permit: [view]\n    when: ['$user.id = title', '$user.role = title']\n",
       {}},
      {"no User schema, no check", When("permit", "view", "$user.team = title"), {}, "", false},
      {"a network", When("permit", "view", "$ip in cidr(10.0.0.0/8)"), {}},
      {"an IPv6 network", "  - permit: [view]\n    when: '$ip in cidr(\"2001:db8::/32\")'\n", {}},
      {"an address without prefix length", When("permit", "view", "$ip in cidr(10.0.0.0)"),
       {"[Post] policy #1: invalid CIDR \"10.0.0.0\": invalid CIDR address: 10.0.0.0"}},
      {"ranges are only checked for $ip in", When("permit", "view", "$client in cidr(10.0.0.0)"), {}},
  };
  RunPolicyCases(cases);
}

// A clash needs the same action and the same condition text, compared as written, spacing
// included. Several texts are joined with && first, and a missing when counts as the empty text. A
// star standing alone covers view; inside [view, '*'] it does not stand for the other actions, so
// that row gives one warning, for view.
TEST(PolicyRulesTest, ContradictingPolicies) {
  const PolicyCase cases[] = {
      {"permit and forbid under the same text",
       When("permit", "edit", "status = \"draft\"") + When("forbid", "edit", "status = \"draft\""),
       {"[Post] warning: permit and forbid both match action \"edit\" with same condition \"status = \\\"draft\\\"\""}},
      {"forbid * against permit view, both without when", "  - permit: [view]\n  - forbid: ['*']\n",
       {"[Post] warning: permit and forbid both match action \"view\" with same condition \"\""}},
      {"* beside other actions is the literal action", "  - permit: ['*']\n  - forbid: [view, '*']\n",
       {"[Post] warning: permit and forbid both match action \"view\" with same condition \"\""}},
      {"two permits", When("permit", "edit", "status = \"draft\"") + When("permit", "edit", "status = \"draft\""), {}},
      {"other spacing is another condition",
       When("permit", "edit", "status = \"draft\"") + When("forbid", "edit", "status=\"draft\""), {}},
      {"texts joined with &&",
       "  - permit: [list]\n    when: ['status = 1', 'title = 2']\n  - forbid: [list]\n    when: ['status = 1', "
       "'title = 2']\n",
       {"[Post] warning: permit and forbid both match action \"list\" with same condition \"status = 1 && title = "
        "2\""}},
  };
  RunPolicyCases(cases);
}

// Of the three conditions the second cannot be parsed and the third names an unknown property.
// Both are reported, so a parse failure does not hide findings from later conditions.
TEST(PolicyRulesTest, ConditionsAreParsedForTheChecksAndTheRecordsKeepTheirTexts) {
  const schema::SchemaCollection schemas = testing::Collection(
      {{"Post", std::string(kPostProperties) + "policies:\n  - permit: [view]\n    when: ['status = 1', 'bad (', "
                                               "'ghost = 2']\n  - permit: [list]\n"},
       {"Team", std::string(kTeam)},
       {"User", std::string(kUser)},
       {"Account", "{}\n"}});
  const schema::SchemaCollection before = schemas;
  // The second pass must give the same two findings, which would fail if the first left anything
  // behind that affects the result.
  for (int run = 0; run < 2; ++run) {
    SCOPED_TRACE(run);
    std::vector<std::string> found = testing::Texts(ValidateSchemas(schemas, {}, "mysql", {}).findings);
    // Stricter than the filter in RunPolicyCases: warnings begin with "[Post] warning:" and are
    // dropped here as well.
    std::erase_if(found, [](const std::string& text) { return !text.starts_with("[Post] policy"); });
    // This matcher also fixes the order, with the parse failure before the unknown property.
    EXPECT_THAT(found, ElementsAreArray({"[Post] policy #1 condition #2: expected operator, got \"(\"",
                                         "[Post] policy #1: references unknown property \"ghost\""}));
  }
  EXPECT_EQ(schemas, before);
  // The parsed form stays out of the record: conditions is empty although this policy has three
  // condition texts.
  EXPECT_THAT(schemas.at("Post").policies[0].when->conditions, ::testing::IsEmpty());
}

}  // namespace
}  // namespace plivex::validation
