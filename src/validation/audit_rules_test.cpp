// Morph column conflicts, the options.audit and options.api blocks, and the
// project-level checks of the audit settings.

#include <set>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "base/format.h"
#include "validation/context.h"
#include "validation/test_schemas.h"
#include "validation/validate.h"

namespace plivex::validation {
namespace {

using ::testing::UnorderedElementsAreArray;
using testing::Collection;
using testing::SchemaTexts;
using testing::Texts;

using SchemaCheck = void (*)(const Context&, std::string_view, const schema::LoadedSchema&,
                             std::vector<ValidationError>&);

// One schema-level check over schema X written as `text`.
std::vector<std::string> RunCheck(SchemaCheck check, const std::string& text) {
  // The schema is stored under the name X, which is why the expected texts begin with [X] or
  // [X.property].
  const schema::SchemaCollection schemas = Collection({{"X", text}});
  const std::set<std::string> none;
  // Advisories get a list of their own that is not returned, so the cases judge only what a check
  // appends to out.
  std::vector<ValidationError> advisories;
  const Context ctx{schemas, none, none, "mysql", advisories};
  std::vector<ValidationError> out;
  // The map key and the name argument must both be X: the first selects the schema, the second is
  // what the findings print.
  check(ctx, "X", schemas.at("X"), out);
  return Texts(out);
}

// One schema text with the complete messages it must produce. An empty want means the check has to
// stay silent, not that the result is ignored.
struct AuditCase {
  std::string text;
  std::vector<std::string> want;
};

// Compared as sets: the findings follow the walk over the properties, whose
// order the rules do not fix.
void RunAuditCases(SchemaCheck check, const std::vector<AuditCase>& cases) {
  for (const AuditCase& c : cases) {
    // The cases share one loop and one assertion, so the schema text in the trace is what
    // identifies a failing case.
    SCOPED_TRACE(c.text);
    // Only the order is free. The matcher still pairs findings one to one, so a missing, extra or
    // repeated message fails the case.
    EXPECT_THAT(RunCheck(check, c.text), UnorderedElementsAreArray(c.want));
  }
}

// Covers a morph name taken from the property and one set by morphName, then properties that have
// no column of their own, then shared morph names. In the silent cases author or avatarId would
// clash on author_id or avatar_id if an inverse association or a file were given a column.
TEST(AuditRulesTest, MorphColumnConflicts) {
  // The two shared-name cases at the end do depend on the walk: a has to be met before b, and
  // owner before z, because the finding goes to the later property and names the earlier one.
  RunAuditCases(CheckMorphColumnConflicts, {
      {"properties:\n  commentable: {type: Association, relation: MorphTo, targets: [Post]}\n"
       "  commentableType: {type: String}\n",
       {"[X.commentable] MorphTo morphName \"commentable\" generates column \"commentable_type\" which conflicts "
        "with property \"commentableType\""}},
      {"properties:\n  subject: {type: Association, relation: MorphTo, targets: [Post], morphName: author}\n"
       "  author: {type: Association, relation: ManyToOne, target: User}\n",
       {"[X.subject] MorphTo morphName \"author\" generates column \"author_id\" which conflicts with property "
        "\"author\""}},
      // Both morph columns can clash at once.
      {"properties:\n  owner: {type: Association, relation: MorphTo, targets: [Post]}\n"
       "  ownerType: {type: String}\n  owner_id: {type: BigInt}\n",
       {"[X.owner] MorphTo morphName \"owner\" generates column \"owner_type\" which conflicts with property "
        "\"ownerType\"",
        "[X.owner] MorphTo morphName \"owner\" generates column \"owner_id\" which conflicts with property "
        "\"owner_id\""}},
      // Only the side that holds the foreign key has a column.
      {"properties:\n  subject: {type: Association, relation: MorphTo, targets: [Post], morphName: author}\n"
       "  author: {type: Association, relation: OneToMany, target: User}\n",
       {}},
      {"properties:\n  subject: {type: Association, relation: MorphTo, targets: [Post], morphName: author}\n"
       "  author: {type: Association, relation: ManyToOne, target: User, mappedBy: posts}\n",
       {}},
      {"properties:\n  avatar: {type: Association, relation: MorphTo, targets: [Post]}\n"
       "  avatarId: {type: File}\n",
       {}},
      // Two MorphTo with one morph name: one finding, on the one met second.
      {"properties:\n  a: {type: Association, relation: MorphTo, targets: [Post], morphName: owner}\n"
       "  b: {type: Association, relation: MorphTo, targets: [Post], morphName: owner}\n",
       {"[X.b] morphName \"owner\" conflicts with property \"a\" (same morph name)"}},
      {"properties:\n  owner: {type: Association, relation: MorphTo, targets: [Post]}\n"
       "  z: {type: Association, relation: MorphTo, targets: [Post], morphName: owner}\n",
       {"[X.z] morphName \"owner\" conflicts with property \"owner\" (same morph name)"}},
  });
}

// Most cases come in pairs that keep the property and change the option, which shows that the
// option causes the finding. The defaults matter here: timestamps are on without an options block,
// while softDelete and nestedSet have to be switched on.
TEST(AuditRulesTest, OptionColumnConflicts) {
  // The view at the end would clash on created_at through the default timestamps, but the check
  // returns on its kind before it builds the column map.
  RunAuditCases(CheckOptionColumnConflicts, {
      {"properties:\n  createdAt: {type: DateTime}\n",
       {"[X.createdAt] property \"createdAt\" makes column \"created_at\", which timestamps makes too — remove "
        "the property, or switch timestamps off"}},
      {"options:\n  timestamps: false\nproperties:\n  createdAt: {type: DateTime}\n", {}},
      {"options:\n  softDelete: true\nproperties:\n  deletedAt: {type: DateTime, nullable: true}\n",
       {"[X.deletedAt] property \"deletedAt\" makes column \"deleted_at\", which softDelete makes too — remove "
        "the property, or switch softDelete off"}},
      {"properties:\n  deletedAt: {type: DateTime, nullable: true}\n", {}},
      // The key column of the association is the nested set's own.
      {"options:\n  nestedSet: true\n"
       "properties:\n  parent: {type: Association, relation: ManyToOne, target: X, nullable: true}\n",
       {"[X.parent] property \"parent\" makes column \"parent_id\", which nestedSet makes too — remove the "
        "property, or switch nestedSet off"}},
      {"properties:\n  parent: {type: Association, relation: ManyToOne, target: X, nullable: true}\n", {}},
      {"options:\n  nestedSet: true\n"
       "properties:\n  children: {type: Association, relation: OneToMany, target: X, mappedBy: parent}\n",
       {}},
      {"kind: view\nproperties:\n  createdAt: {type: DateTime}\n", {}},
  });
}

// The first case has a property that would clash with deletedBy, yet no audit block, so the check
// returns at once. The later cases go through the kind gate, the softDelete rule, the column
// clashes and the exclude list.
TEST(AuditRulesTest, AuditOptions) {
  // Both logExclude cases spell out the whole known list in sorted order, so adding or removing a
  // system column means updating both texts. In the case with three switches on, createdBy gives
  // created_by, which no switch adds, so only two of its three properties are reported.
  RunAuditCases(CheckAuditOptions, {
      {"properties:\n  deletedById: {type: BigInt}\n", {}},
      // Only object schemas take the block, and nothing else is judged then.
      {"kind: pivot\npivotFor: [Post, Tag]\noptions:\n  audit:\n    deletedBy: true\n    logExclude: [nope]\n",
       {"[X] 'audit' is only allowed on object schemas (kind is \"pivot\")"}},
      {"kind: view\noptions:\n  audit: {createdBy: true}\n",
       {"[X] 'audit' is only allowed on object schemas (kind is \"view\")"}},
      {"options:\n  audit: {deletedBy: true}\nproperties:\n  deletedById: {type: BigInt}\n",
       {"[X] 'audit.deletedBy' requires 'softDelete: true'",
        "[X.deletedById] property \"deleted_by_id\" conflicts with audit.deletedBy column — remove the property, "
        "audit handles it"}},
      {"options:\n  softDelete: true\n  audit: {createdBy: true, updatedBy: true, deletedBy: true}\n"
       "properties:\n  createdById: {type: BigInt}\n  updated_by_id: {type: BigInt}\n  createdBy: {type: String}\n",
       {"[X.createdById] property \"created_by_id\" conflicts with audit.createdBy column — remove the property, "
        "audit handles it",
        "[X.updated_by_id] property \"updated_by_id\" conflicts with audit.updatedBy column — remove the property, "
        "audit handles it"}},
      {"options:\n  audit: {createdBy: false}\nproperties:\n  createdById: {type: BigInt}\n", {}},
      {"options:\n  audit:\n    logExclude: [password, createdAt, id, deleted_by_id]\n"
       "properties:\n  password: {type: Password}\n",
       {"[X] audit.logExclude entry \"createdAt\" does not match any property or system column on this schema — "
        "typo? known columns include: created_at, created_by_id, deleted_at, deleted_by_id, id, password, "
        "updated_at, updated_by_id"}},
      // A foreign key is not a known column; the property's own name is.
      {"options:\n  audit:\n    logExclude: [author_id, author]\n"
       "properties:\n  author: {type: Association, relation: ManyToOne, target: User}\n",
       {"[X] audit.logExclude entry \"author_id\" does not match any property or system column on this schema — "
        "typo? known columns include: author, created_at, created_by_id, deleted_at, deleted_by_id, id, "
        "updated_at, updated_by_id"}},
  });
}

// The first case sits on the edge of what is accepted, with all five actions and perPage at 1. The
// pivot case holds a bad action and a bad perPage as well, and its single finding proves that the
// kind gate ends the check.
TEST(AuditRulesTest, ApiOptions) {
  // In the last case restore is present but false, so softDelete is not required and only perPage
  // is reported. The case before it has restore on, and there the two rules report side by side.
  RunAuditCases(CheckApiOptions, {
      {"options:\n  softDelete: true\n  api: {actions: [index, store, show, update, destroy], restore: true, "
       "perPage: 1}\n",
       {}},
      {"kind: pivot\npivotFor: [A, B]\noptions:\n  api: {actions: [nope], perPage: 0}\n",
       {"[X] 'api' is only allowed on object schemas (kind is \"pivot\")"}},
      {"options:\n  api: {actions: [index, list, Show]}\n",
       {"[X] invalid api action \"list\" (valid: index, store, show, update, destroy)",
        "[X] invalid api action \"Show\" (valid: index, store, show, update, destroy)"}},
      {"options:\n  api: {restore: true, perPage: 0}\n",
       {"[X] 'api.restore' requires 'softDelete: true'", "[X] 'api.perPage' must be positive (got 0)"}},
      {"options:\n  api: {restore: false, perPage: -5}\n", {"[X] 'api.perPage' must be positive (got -5)"}},
  });
}

TEST(AuditRulesTest, AuditModel) {
  // Unlike AuditCase this holds several named schemas, because the check searches a whole
  // collection and its result depends on the names in it.
  struct ModelCase {
    std::string model;
    SchemaTexts texts;
    std::vector<std::string> want;
  };
  // Neither text sets a kind, and the first case below expects no finding, so it relies on a
  // schema without a kind counting as an object.
  const std::string user = "options:\n  authenticatable: true\n";
  const std::string audited = "options:\n  audit: {createdBy: true}\n";
  // The pivot case fails on kind and on authenticatable, since the first finding does not end the
  // check. With an empty model, the block that has createdBy false and only log true is accepted,
  // because no audit column is switched on.
  const std::vector<ModelCase> cases = {
      {"User", {{"User", user}}, {}},
      {"User", {{"Account", user}}, {"[] audit.model \"User\" does not match any schema"}},
      {"User",
       {{"User", "kind: pivot\npivotFor: [A, B]\n"}},
       {"[] audit.model \"User\" must be a kind: object schema",
        "[] audit.model \"User\" must have options.authenticatable: true"}},
      {"User", {{"User", "options:\n  authenticatable: false\n"}},
       {"[] audit.model \"User\" must have options.authenticatable: true"}},
      {"", {{"Post", audited}}, {"[Post] audit fields require 'audit.model' in plivex.yaml"}},
      {"", {{"Post", "options:\n  audit: {createdBy: false, log: true}\n"}}, {}},
      {"", {{"Post", "options:\n  audit: {deletedBy: true}\n"}, {"Tag", "properties:\n  a: {type: String}\n"}},
       {"[Post] audit fields require 'audit.model' in plivex.yaml"}},
  };
  for (const ModelCase& c : cases) {
    SCOPED_TRACE(c.model);
    // Compared in order, unlike the schema-level cases: these findings follow the fixed sequence
    // of tests in ValidateAuditConfig, not a walk over properties.
    EXPECT_EQ(Texts(ValidateAuditConfig(c.model, Collection(c.texts))), c.want);
  }
  // Several schemas qualify: one finding, naming any of them.
  const std::vector<std::string> found =
      Texts(ValidateAuditConfig("", Collection({{"Post", audited}, {"Tag", audited}})));
  // Each alternative lists exactly one element, so reporting both schemas would fail just as
  // reporting none would.
  EXPECT_THAT(found, ::testing::AnyOf(
                         ::testing::ElementsAre("[Post] audit fields require 'audit.model' in plivex.yaml"),
                         ::testing::ElementsAre("[Tag] audit fields require 'audit.model' in plivex.yaml")));
}

// Walks through the combinations of log on or off with an empty or unknown model, leaving the
// retention empty so that it adds nothing.
TEST(AuditRulesTest, AuditLog) {
  const std::string model_required =
      "[] audit.log: true requires audit.model — set `audit.model: <SchemaName>` in plivex.yaml so the user_id "
      "column has a typed FK to the audit user";
  // This schema turns on updatedBy alone, which is enough to make the model check ask for a model
  // when none is given.
  const SchemaTexts audited = {{"Post", "options:\n  audit: {updatedBy: true}\n"}};
  // Two findings in a fixed order: the log's own demand for a model comes first, then the one from
  // the model check, which names Post.
  EXPECT_EQ(Texts(ValidateAuditLogConfig("", true, "", Collection(audited))),
            (std::vector<std::string>{model_required, "[Post] audit fields require 'audit.model' in plivex.yaml"}));
  // The model check runs only with the log on.
  EXPECT_EQ(Texts(ValidateAuditLogConfig("", false, "", Collection(audited))), std::vector<std::string>{});
  // A name is given, so the demand for a model stays silent. The lookup then fails and the model
  // check returns at once with a single finding.
  EXPECT_EQ(Texts(ValidateAuditLogConfig("Ghost", true, "", Collection(audited))),
            std::vector<std::string>{"[] audit.model \"Ghost\" does not match any schema"});
  // The same unknown name goes unreported with the log off, as this function then leaves the model
  // alone.
  EXPECT_EQ(Texts(ValidateAuditLogConfig("Ghost", false, "", Collection(audited))), std::vector<std::string>{});
}

// Runs with the log off and no schemas, so whatever is reported can come only from the retention
// check.
TEST(AuditRulesTest, LogRetention) {
  struct RetentionCase {
    std::string retention;
    bool valid;
  };
  // Accepted values are digits followed by one lowercase unit with nothing around them. Zero
  // passes, as in 0d, while a sign, a fraction, a space, a doubled unit or a trailing newline is
  // rejected, and so is a digit from another script. The empty string passes because the check
  // skips it.
  const std::vector<RetentionCase> cases = {
      {"", true},     {"90d", true},  {"6m", true},    {"1y", true},     {"12w", true},  {"0d", true},
      {"90", false},  {"90D", false}, {"1.5y", false}, {"90 d", false},  {" 90d", false}, {"90d\n", false},
      {"d", false},   {"-1d", false}, {"90dd", false}, {"٣d", false},
  };
  for (const RetentionCase& c : cases) {
    SCOPED_TRACE(c.retention);
    std::vector<std::string> want;
    // For a valid value want stays empty, so the comparison below also proves that nothing was
    // reported.
    if (!c.valid) {
      want.push_back(fmt::format(
          "[] audit.logRetention {} is not a valid duration — must match <number><d|w|m|y> (e.g. \"90d\", \"6m\", "
          "\"1y\"). Empty string keeps audits forever",
          Quote(c.retention)));
    }
    // The message quotes the value through the same Quote helper, so inputs with a newline or
    // non-ASCII text are compared in their quoted form.
    EXPECT_EQ(Texts(ValidateAuditLogConfig("", false, c.retention, {})), want);
  }
  // The quoting escapes what it must.
  EXPECT_EQ(Texts(ValidateAuditLogConfig("", false, "9\"0", {})),
            std::vector<std::string>{"[] audit.logRetention \"9\\\"0\" is not a valid duration — must match "
                                     "<number><d|w|m|y> (e.g. \"90d\", \"6m\", \"1y\"). Empty string keeps audits "
                                     "forever"});
}

}  // namespace
}  // namespace plivex::validation
