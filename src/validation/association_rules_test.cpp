// Association rules per relation, the orderBy list of an association and the
// schema's options.defaultOrder.

#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "validation/association_rules.h"
#include "validation/context.h"
#include "validation/test_schemas.h"

namespace plivex::validation {
namespace {

using testing::Collection;
using testing::SchemaTexts;
using testing::Texts;

// The schemas an association of BlogPost can reach. Comment switches its
// timestamps off and has an author; Image names its morph columns owner_*.
const SchemaTexts kReachable = {
    {"Author", "properties:\n  name: {type: String}\n"},
    {"Comment",
     "options:\n  timestamps: false\nproperties:\n  title: {type: String}\n"
     "  author: {type: Association, relation: ManyToOne, target: Author}\n"},
    {"Image",
     "properties:\n  imageable: {type: Association, relation: MorphTo, targets: [BlogPost], morphName: owner}\n"},
    {"Status", "kind: enum\nvalues: [draft, published]\n"},
    {"Tag", "properties:\n  name: {type: String}\n"},
};

// CheckAssociation of the property `rel` of schema BlogPost, written as a
// YAML flow mapping (its type is always Association).
std::vector<std::string> CheckRel(const std::string& property) {
  // A copy, so that the BlogPost added below does not leak into the next case.
  SchemaTexts texts = kReachable;
  texts["BlogPost"] = "properties:\n  rel: " + property + "\n";
  const schema::SchemaCollection schemas = Collection(texts);
  const std::set<std::string> none;
  std::vector<ValidationError> advisories;
  const Context ctx{schemas, none, none, "mysql", advisories};
  std::vector<ValidationError> out;
  // Calls the association rules directly rather than through CheckProperty, so the result holds
  // their findings and nothing from other property rules.
  CheckAssociation(ctx, "BlogPost", "rel", schemas.at("BlogPost").properties.at("rel"), out);
  return Texts(out);
}

// Extra findings fail a case just as missing ones do, and an empty `want` states that the property
// is accepted.
struct Case {
  std::string property;           // without the leading "{type: Association, "
  std::vector<std::string> want;  // messages in order; each carries [BlogPost.rel]
};

void RunCases(const std::vector<Case>& cases) {
  for (const Case& c : cases) {
    // The case supplies the closing brace: `relation: ManyToOne}` becomes `{type: Association,
    // relation: ManyToOne}`.
    const std::string property = "{type: Association, " + c.property;
    SCOPED_TRACE(property);
    std::vector<std::string> want;
    for (const std::string& message : c.want) want.push_back("[BlogPost.rel] " + message);
    // Compares whole vectors, so the order and number of findings count. The check is non-fatal
    // and the remaining cases still run.
    EXPECT_EQ(CheckRel(property), want);
  }
}

// The first two properties carry further mistakes, such as an orderBy without a valid direction or
// a missing target, yet yield one finding, which shows that the check returns early. The last case
// shows that relation names are case-sensitive.
TEST(AssociationRulesTest, RelationMustBeKnownBeforeAnythingElse) {
  RunCases({
      {"orderBy: [{column: nope, direction: up}], morphName: x}", {"association must have 'relation'"}},
      {"relation: HasMany, target: Ghost, onDelete: boom}", {"unknown relation \"HasMany\""}},
      {"relation: manyToOne, target: Tag}", {"unknown relation \"manyToOne\""}},
  });
}

// Covers the three ways a target is given. Relations that join to one named schema require
// `target` and look it up; MorphOne and MorphedByMany do not, so even the unknown Ghost passes
// there. MorphTo takes a list: with `target` alone it gets two findings from CheckTargets() and
// then the one about `morphName` from CheckMorph(), in that order. In a list with Tag, Ghost and
// Nope only the last two are reported, one finding each.
TEST(AssociationRulesTest, Targets) {
  RunCases({
      {"relation: ManyToOne}", {"association must have 'target'"}},
      {"relation: ManyToOne, target: Ghost}", {"target \"Ghost\" not found"}},
      {"relation: MorphToMany, morphName: taggable}", {"association must have 'target'"}},
      // A target from an external package is not in the collection.
      {"relation: ManyToOne, target: Ghost, targetNamespace: 'Vendor\\Models'}", {}},
      {"relation: OneToOne, target: Tag}", {}},
      {"relation: MorphOne}", {"MorphOne requires 'morphName'"}},
      {"relation: MorphOne, morphName: imageable}", {}},
      {"relation: MorphedByMany, target: Ghost, morphName: taggable}", {}},
      {"relation: MorphTo, target: Tag}",
       {"MorphTo must have 'targets'", "MorphTo should use 'targets' (array), not 'target'",
        "MorphTo requires 'morphName'"}},
      // targetNamespace waives only the single-target check.
      {"relation: MorphTo, targets: [Tag, Ghost, Nope], morphName: owner, targetNamespace: 'Vendor\\Models'}",
       {"MorphTo target \"Ghost\" not found", "MorphTo target \"Nope\" not found"}},
      {"relation: MorphTo, targets: [Tag, Author], morphName: owner}", {}},
      {"relation: ManyToOne, target: Tag, targets: [Tag]}",
       {"'targets' has no effect on ManyToOne relation (only MorphTo)"}},
  });
}

// An enum schema has no table: an association to it would generate no
// foreign key and keep no table alive.
TEST(AssociationRulesTest, AnEnumSchemaIsNoTarget) {
  // Starts with the lowercase `target`, so the MorphTo case can put its own word in front and
  // reuse the rest of the message.
  const std::string enum_target =
      "target \"Status\" is an enum schema, which has no table to associate with; an association needs an object "
      "schema (to store one of its values, use `type: EnumRef` with `enum: Status`)";
  // One finding per property is expected, although ManyToOne, OneToOne and ManyToMany also go
  // through the id check: that check passes over schemas that are not of kind object. Status
  // beside Tag in the MorphTo list shows that entries are judged one by one. MorphedByMany passes
  // because its target is not looked up.
  RunCases({
      {"relation: ManyToOne, target: Status}", {enum_target}},
      {"relation: OneToOne, target: Status}", {enum_target}},
      {"relation: OneToMany, target: Status}", {enum_target}},
      {"relation: ManyToMany, target: Status}", {enum_target}},
      {"relation: MorphToMany, target: Status, morphName: taggable}", {enum_target}},
      {"relation: MorphTo, targets: [Tag, Status], morphName: owner}", {"MorphTo " + enum_target}},
      // A target of an external package is not the collection's schema of
      // that name.
      {"relation: ManyToOne, target: Status, targetNamespace: 'Vendor\\Models'}", {}},
      {"relation: MorphedByMany, target: Status, morphName: taggable}", {}},
  });
}

// MorphMany gets no complaint about its absent target, only about the name. The second case is the
// reverse: a name on a relation that has no morph columns, with a valid target so that nothing
// else is reported.
TEST(AssociationRulesTest, MorphName) {
  RunCases({
      {"relation: MorphMany}", {"MorphMany requires 'morphName'"}},
      {"relation: ManyToOne, target: Tag, morphName: owner}", {"'morphName' has no effect on ManyToOne relation"}},
  });
}

// Actions are matched in upper case, so `cascade` is unknown. The OneToMany with two bad actions
// pins the order: no effect first, then the unknown onDelete, then the unknown onUpdate. A valid
// onUpdate on OneToMany passes because that key is not tied to a relation. SET NULL on ManyToMany
// passes without `nullable`, since that demand applies only to a to-one association that holds the
// foreign key.
TEST(AssociationRulesTest, ReferentialActions) {
  RunCases({
      {"relation: ManyToOne, target: Tag, onDelete: cascade}",
       {"unknown onDelete action \"cascade\" (must be CASCADE, SET NULL, SET DEFAULT, RESTRICT, or NO ACTION)"}},
      {"relation: OneToMany, target: Comment, onDelete: CASCADE}",
       {"'onDelete' has no effect on OneToMany relation (only ManyToOne, OneToOne, ManyToMany)"}},
      {"relation: OneToMany, target: Comment, onDelete: boom, onUpdate: restrict}",
       {"'onDelete' has no effect on OneToMany relation (only ManyToOne, OneToOne, ManyToMany)",
        "unknown onDelete action \"boom\" (must be CASCADE, SET NULL, SET DEFAULT, RESTRICT, or NO ACTION)",
        "unknown onUpdate action \"restrict\" (must be CASCADE, SET NULL, SET DEFAULT, RESTRICT, or NO ACTION)"}},
      {"relation: OneToMany, target: Comment, onUpdate: CASCADE}", {}},
      {"relation: ManyToMany, target: Tag, onDelete: SET NULL, onUpdate: NO ACTION}", {}},
      {"relation: OneToOne, target: Tag, onDelete: SET DEFAULT}", {}},
  });
}

// Each rejected case is otherwise valid, so its list holds the one message under test. The
// self-reference text shows the derived names: BlogPost in snake case gives the column
// `blog_post_id`, and the suggested join schema is BlogPostFollow. The same relation with
// `mappedBy` passes, as only the side without it is reported. Sorting puts Author before BlogPost
// but Tag after it, hence AuthorBlogPost and BlogPostTag.
TEST(AssociationRulesTest, JoinTablesAndRemovedPivotKeys) {
  RunCases({
      {"relation: OneToMany, target: Comment, joinTable: post_comments}",
       {"'joinTable' has no effect on OneToMany relation (only ManyToMany, MorphToMany)"}},
      {"relation: ManyToMany, target: Tag, joinTable: post_tags}", {}},
      {"relation: MorphToMany, target: Tag, morphName: taggable, joinTable: taggables}", {}},
      {"relation: ManyToMany, target: BlogPost}",
       {"self-referencing ManyToMany on `rel` is not supported by the auto-pivot path (both sides would name their "
        "FK column `blog_post_id`). Model the relation with an explicit join schema: `kind: object` "
        "`BlogPostFollow` with two ManyToOne associations to BlogPost under different property names (e.g. "
        "`follower` and `followed`)."}},
      {"relation: ManyToMany, target: BlogPost, mappedBy: followers}", {}},
      // The pivot schema's name puts the two names in byte order.
      {"relation: ManyToMany, target: Author, pivotFields: {sort: {type: Int}}}",
       {"'pivotFields' was removed in v5.0.0. Move every entry under `properties:` of the explicit pivot schema "
        "`AuthorBlogPost` (auto-created next to BlogPost.yaml on the next `plivex generate`), then delete the "
        "`pivotFields:` block from this association."}},
      {"relation: ManyToMany, target: Tag, pivotFields: {sort: {type: Int}}}",
       {"'pivotFields' was removed in v5.0.0. Move every entry under `properties:` of the explicit pivot schema "
        "`BlogPostTag` (auto-created next to BlogPost.yaml on the next `plivex generate`), then delete the "
        "`pivotFields:` block from this association."}},
      {"relation: ManyToMany, target: Tag, pivotId: uuid}",
       {"'pivotId' was removed in v5.0.0. The pivot schema's own `options.id` controls the join table's primary "
        "key; remove `pivotId:` from this association."}},
  });
}

// Column names are compared in snake case: `Title` finds `title`, and `authorId` and `author_id`
// both find the key of the `author` association. The index in a message is the position in the
// list, so an item skipped for lack of a column still counts and `nope` after it is orderBy[1]. An
// item with two faults reports the direction before the column. For Image the morph name decides:
// `owner_type` exists, `imageable_type` does not.
TEST(AssociationRulesTest, OrderBy) {
  RunCases({
      // Not looked at on a relation that cannot be ordered.
      {"relation: ManyToOne, target: Tag, orderBy: [{direction: up}, {column: nope}]}",
       {"'orderBy' has no effect on ManyToOne relation (only OneToMany, ManyToMany, MorphMany, MorphToMany)"}},
      // System columns pass whatever the target's options say.
      {"relation: OneToMany, target: Comment, orderBy: [{column: createdAt}, {column: deleted_by_id}]}", {}},
      {"relation: OneToMany, target: Comment, orderBy: [{column: author_id}, {column: authorId, direction: DESC}]}",
       {}},
      {"relation: OneToMany, target: Comment, orderBy: [{column: Title, direction: Asc}]}", {}},
      {"relation: OneToMany, target: Comment, orderBy: [{column: body}]}",
       {"orderBy[0]: column \"body\" does not exist on target schema \"Comment\""}},
      {"relation: OneToMany, target: Comment, orderBy: [{column: title, direction: down}, {column: body, direction: "
       "descending}]}",
       {"orderBy[0]: invalid direction \"down\" (must be 'asc' or 'desc')",
        "orderBy[1]: invalid direction \"descending\" (must be 'asc' or 'desc')",
        "orderBy[1]: column \"body\" does not exist on target schema \"Comment\""}},
      {"relation: OneToMany, target: Comment, orderBy: [{direction: desc}, {column: nope}]}",
       {"orderBy[0]: 'column' is required", "orderBy[1]: column \"nope\" does not exist on target schema \"Comment\""}},
      // A MorphTo on the target offers its morph columns.
      {"relation: OneToMany, target: Image, orderBy: [{column: owner_type}, {column: owner_id}]}", {}},
      {"relation: OneToMany, target: Image, orderBy: [{column: imageable_type}]}",
       {"orderBy[0]: column \"imageable_type\" does not exist on target schema \"Image\""}},
      {"relation: MorphMany, target: Comment, morphName: commentable, orderBy: [{column: nope}]}",
       {"orderBy[0]: column \"nope\" does not exist on target schema \"Comment\""}},
      // Join-table orderings and missing targets are not checked column-wise.
      {"relation: ManyToMany, target: Tag, orderBy: [{column: pivot_sort, direction: bad}]}",
       {"orderBy[0]: invalid direction \"bad\" (must be 'asc' or 'desc')"}},
      {"relation: OneToMany, target: Ghost, orderBy: [{column: nope}]}", {"target \"Ghost\" not found"}},
  });
}

// CheckDefaultOrder of a schema Post written as `text`.
std::vector<std::string> CheckOrder(const std::string& text) {
  // The collection holds Post alone, which is enough because the ordering is checked against the
  // schema's own columns; an association in the text can target only Post itself.
  const schema::SchemaCollection schemas = Collection({{"Post", text}});
  const std::set<std::string> none;
  std::vector<ValidationError> advisories;
  const Context ctx{schemas, none, none, "mysql", advisories};
  std::vector<ValidationError> out;
  // Called directly, so faults elsewhere in the schema text would not show up in the result.
  CheckDefaultOrder(ctx, "Post", schemas.at("Post"), out);
  return Texts(out);
}

// Covers the ordering of the schema itself, which has the same direction and column rules as an
// association's orderBy but always knows its columns.
TEST(AssociationRulesTest, DefaultOrder) {
  struct OrderCase {
    std::string text;
    // Full messages with their prefix, unlike in Case: the findings carry `[Post]` without a
    // property name, so RunCases() does not fit.
    std::vector<std::string> want;
  };
  // The second case has one fault per item, and the indexes 0, 1 and 2 show that the item without
  // a column is still counted. The third writes the ordering as a bare name instead of a list and
  // passes although timestamps are off, because `createdAt` is a system column. In the fourth,
  // `authorId` resolves to the ManyToOne key and `publishedAt` to the property `published_at`. The
  // last one swaps in OneToOne, and the same `author_id` is no longer found.
  const std::vector<OrderCase> cases = {
      {"properties:\n  title: {type: String}\n", {}},
      {"options:\n  defaultOrder:\n    - direction: desc\n    - column: title\n      direction: down\n"
       "    - column: nope\nproperties:\n  title: {type: String}\n",
       {"[Post] options.defaultOrder[0]: 'column' is required",
        "[Post] options.defaultOrder[1]: invalid direction \"down\" (must be 'asc' or 'desc')",
        "[Post] options.defaultOrder[2]: column \"nope\" does not exist on this schema"}},
      {"options:\n  timestamps: false\n  defaultOrder: createdAt\n", {}},
      {"options:\n  defaultOrder:\n    - column: authorId\n      direction: DESC\n    - column: publishedAt\n"
       "properties:\n  author: {type: Association, relation: ManyToOne, target: Post}\n"
       "  published_at: {type: Timestamp}\n",
       {}},
      // Only a ManyToOne offers its foreign key.
      {"options:\n  defaultOrder: author_id\n"
       "properties:\n  author: {type: Association, relation: OneToOne, target: Post}\n",
       {"[Post] options.defaultOrder[0]: column \"author_id\" does not exist on this schema"}},
  };
  for (const OrderCase& c : cases) {
    // The whole YAML text identifies the case, as the cases have no names.
    SCOPED_TRACE(c.text);
    EXPECT_EQ(CheckOrder(c.text), c.want);
  }
}

}  // namespace
}  // namespace plivex::validation
