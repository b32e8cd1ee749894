// The alter decisions every target shares, from two versions of a schema
// set diffed the way a generating run diffs them.

#include "generator/tables/alter_plan.h"

#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "compound/registry.h"
#include "generator/tables/test_support.h"
#include "lock/diff.h"
#include "lock/snapshot.h"

namespace plivex::generator::tables {
namespace {

using Names = std::vector<std::string>;
using YamlSchemas = std::map<std::string, std::string>;  // schema name → YAML

// Turns a map of schema name to YAML text into the collection the functions under test take. The
// map is sorted by name, so schemas are added in name order whatever order a test lists them in,
// which helps keep expected lists stable.
schema::SchemaCollection Collection(const YamlSchemas& schemas) {
  schema::SchemaCollection collection;
  for (const auto& [name, yaml] : schemas) test::Add(collection, name, yaml);
  return collection;
}

// One before-and-after scenario in the forms the decisions read: `previous` is the snapshot of
// `before`, `diff` leads from that snapshot to `after`. `before` itself is kept so that a test can
// compare a restored schema with the one it started from.
struct Versions {
  schema::SchemaCollection before = {};
  schema::SchemaCollection after = {};
  lock::SnapshotMap previous = {};
  lock::DiffResult diff = {};
};

// Builds the whole scenario from two sets of YAML. A schema given in both sets with the same text
// is no change; one given only in `after` is new, so it has no entry in `previous`.
Versions Diff(const YamlSchemas& before, const YamlSchemas& after) {
  Versions v{.before = Collection(before), .after = Collection(after)};
  // Must be filled before the next line, which diffs against its address. The two members left out
  // of the initializer above are derived from the two collections, so they can only be set once
  // those exist.
  v.previous = lock::BuildSnapshot(v.before);
  v.diff = lock::DiffSnapshots(&v.previous, lock::BuildSnapshot(v.after), &v.after);
  return v;
}

// Runs each switch through both functions that have to agree on it: the columns listed as dropped,
// and the schema rebuilt for a down() that makes them again.
TEST(SwitchedOptionColumnsTest, TimestampsAndSoftDeleteBothWays) {
  struct Case {
    std::string name;
    std::string before, after;  // Post's options block, "" for none
    Names added, dropped;
  };
  // The expected lists follow table order. In "both at once", timestamps go from written off to
  // unwritten, which means on, while soft delete is switched on: the three columns come in one
  // list, created_at, updated_at, deleted_at. The `timestamps: true` in the last case only writes
  // out the default, so it adds nothing next to the three dropped columns.
  const std::vector<Case> cases = {
      {"nothing switched", "", "options:\n  authenticatable: true\n", {}, {}},
      {"soft delete on", "", "options:\n  softDelete: true\n", {"deleted_at"}, {}},
      {"soft delete off", "options:\n  softDelete: true\n", "options:\n  softDelete: false\n", {}, {"deleted_at"}},
      // Timestamps are on unless switched off, written or not.
      {"timestamps off", "", "options:\n  timestamps: false\n", {}, {"created_at", "updated_at"}},
      {"timestamps on again by leaving the option out", "options:\n  timestamps: false\n", "",
       {"created_at", "updated_at"}, {}},
      {"both at once", "options:\n  timestamps: false\n", "options:\n  softDelete: true\n",
       {"created_at", "updated_at", "deleted_at"}, {}},
      {"nested set on", "", "options:\n  nestedSet: true\n", {"_lft", "_rgt", "parent_id"}, {}},
      {"nested set off", "options:\n  nestedSet: true\n", "options:\n  timestamps: true\n", {},
       {"_lft", "_rgt", "parent_id"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The options block is put in front of this text, as a second top-level key of the same YAML
    // file. The properties are the same on both sides, so only the options can make a difference.
    const std::string properties = "properties:\n  title:\n    type: String\n";
    Versions v = Diff({{"Post", c.before + properties}}, {{"Post", c.after + properties}});
    // Takes the recorded snapshot and the schema as it is now, not `v.diff`: the diff would only
    // say that an option changed, not which columns follow from it.
    const OptionColumns switched = SwitchedOptionColumns(v.previous.at("Post"), v.after.at("Post"));
    EXPECT_EQ(switched.added, c.added);
    EXPECT_EQ(switched.dropped, c.dropped);
    // The schema as it was holds what a switch dropped.
    std::optional<schema::LoadedSchema> undone = WithDroppedColumnsBack(v.after.at("Post"), &v.previous.at("Post"));
    // A switch that only adds columns must give no restored schema. This is a fatal assertion, so
    // a mismatch ends the test instead of comparing a schema that should not be there.
    ASSERT_EQ(undone.has_value(), !c.dropped.empty());
    if (undone) {
      // These three settings are compared with `before`, not `after`: for soft delete switched
      // off, the restored schema must have it on again, with timestamps and the nested set as they
      // were.
      EXPECT_EQ(schema::HasTimestamps(undone->options), schema::HasTimestamps(v.before.at("Post").options));
      EXPECT_EQ(schema::HasSoftDelete(undone->options), schema::HasSoftDelete(v.before.at("Post").options));
      EXPECT_EQ(schema::HasNestedSet(undone->options), schema::HasNestedSet(v.before.at("Post").options));
      // No property was removed in these cases, so bringing back option columns must leave the
      // property list as the current schema has it.
      EXPECT_EQ(undone->properties, v.after.at("Post").properties);
    }
  }
}

// A lock written before the nested set was recorded holds no word of it:
// it had the nested set as the schema has it now, and nothing switched.
TEST(SwitchedOptionColumnsTest, ALockWithoutTheNestedSetTakesItAsItIs) {
  const std::string post = "options:\n  nestedSet: true\nproperties:\n  title:\n    type: String\n";
  Versions v = Diff({{"Post", post}}, {{"Post", post}});
  // Imitates the older lock by clearing the one recorded setting. `v.diff` was made before this
  // and still reflects the full snapshot, so the last check of this test diffs again instead of
  // using it.
  v.previous.at("Post").options->nested_set.reset();
  EXPECT_TRUE(SwitchedOptionColumns(v.previous.at("Post"), v.after.at("Post")).empty());
  EXPECT_FALSE(lock::DiffSnapshots(&v.previous, lock::BuildSnapshot(v.after), &v.after).HasChanges());
}

// The id's type changed: what stays, with the key columns that refer to it
// (a belongs-to key, a join table's, a morph join table's, a MorphTo's
// whose targets shared the type, not one that holds ids as text); a key in
// place of the id (or the id back) is refused.
TEST(KeptIdTypesTest, TypeChangesAndReplacedIds) {
  // Tag is the schema whose id changes; the others refer to it in different ways or switch their
  // own id. In Remark, `subject` points only at Tag and shares its id type, while `either` points
  // at Tag (BigInt) and Doc (Uuid), so its id column is text already and must not be listed.
  const YamlSchemas before = {
      {"Tag", "properties:\n  name:\n    type: String\n"},
      {"Post", "properties:\n  tag:\n    type: Association\n    relation: ManyToOne\n    target: Tag\n"},
      {"Note", "options:\n  primaryKey: [code]\nproperties:\n  code:\n    type: String\n"},
      {"Book", "properties:\n  tags:\n    type: Association\n    relation: ManyToMany\n    target: Tag\n"},
      {"BookTag", "kind: pivot\npivotFor: [Book, Tag]\n"},
      {"Photo", "properties:\n  tags:\n    type: Association\n    relation: MorphToMany\n    target: Tag\n"
                "    morphName: taggable\n"},
      {"Remark", "properties:\n  subject:\n    type: Association\n    relation: MorphTo\n    targets: [Tag]\n"
                 "  either:\n    type: Association\n    relation: MorphTo\n    targets: [Tag, Doc]\n"},
      {"Doc", "options:\n  id: Uuid\nproperties:\n  title:\n    type: String\n"},
  };
  // Starts from a copy so that only the three schemas replaced below differ; the rest are there to
  // refer to Tag without being changes themselves.
  YamlSchemas after = before;
  // Tag wrote no id type before, which means BigInt, so this is a change from BigInt to Uuid.
  after["Tag"] = "options:\n  id: Uuid\n" + before.at("Tag");
  // Leaving out the options block gives up the written key `code`, so the automatic id comes back:
  // the `added = true` direction.
  after["Note"] = "properties:\n  code:\n    type: String\n";
  // The opposite direction: Post had the automatic id and now has a written key in its place. Its
  // tag_id column still refers to Tag, so it also stays among the keys expected for Tag.
  after["Post"] = "options:\n  primaryKey: [tag]\n" + before.at("Post");
  Versions v = Diff(before, after);
  // One entry, for Tag alone: Note and Post replace their id instead of changing its type. The
  // keys are sorted by "table.column", and `remarks.either_id` is absent because that column holds
  // text.
  EXPECT_EQ(KeptIdTypes(v.diff, &v.previous, v.after),
            (std::vector<KeptIdType>{{.schema = "Tag",
                                      .table = "tags",
                                      .from = schema::IdType::kBigInt,
                                      .to = schema::IdType::kUuid,
                                      .keys = {"book_tag_pivot.tag_id", "posts.tag_id", "remarks.subject_id",
                                               "taggables.tag_id"}}}));
  // Tag is absent here, since it keeps an automatic id and only the type differs. Post's column is
  // given as `tag`, the name written in `primaryKey`, not as the column tag_id.
  EXPECT_EQ(ReplacedAutoIds(v.diff, &v.previous, v.after),
            (std::vector<ReplacedAutoId>{{.schema = "Note", .table = "notes", .added = true, .columns = {"code"}},
                                         {.schema = "Post", .table = "posts", .added = false, .columns = {"tag"}}}));
  // An id written as it was is no change.
  after = before;
  // `after` was reset to `before` on the line above, so the only difference left is that Tag now
  // writes out the BigInt it had by default.
  after["Tag"] = "options:\n  id: BigInt\n" + before.at("Tag");
  v = Diff(before, after);
  EXPECT_TRUE(KeptIdTypes(v.diff, &v.previous, v.after).empty());
}

TEST(FormerActionsTest, TheActionsBeforeOnlyWhenOneChanged) {
  const std::string user = "properties:\n  name:\n    type: String\n";
  // Gives Post with one required belongs-to association. The extra lines are appended right after
  // `target`, so they must be indented by four spaces to belong to `author`.
  auto post = [](std::string_view author) {
    return "properties:\n  author:\n    type: Association\n    relation: ManyToOne\n    target: User\n" +
           std::string(author);
  };
  // `former_delete` does two jobs: without a value it says that no former actions are expected at
  // all, and `former_update` is then not looked at.
  struct Case {
    std::string name;
    std::string before, after;  // lines added to Post's author
    std::optional<KeyAction> former_delete;  // none: no former actions
    KeyAction former_update = {};
    bool only_the_actions;
  };
  // The second member tells whether the action was written in the schema: true for a written
  // CASCADE, false for the default that stands in for an unwritten one. Equality includes it, so a
  // written action and the same one by default are different expectations.
  const KeyAction cascade = {schema::ReferentialAction::kCascade, true};
  const KeyAction default_update = {schema::ReferentialAction::kCascade, false};
  const KeyAction default_delete = {schema::ReferentialAction::kRestrict, false};
  // When either action changes, both former ones are expected, including the one that stayed. For
  // example, adding `onUpdate: RESTRICT` beside a written CASCADE gives the former delete
  // {kCascade, true} and the former update {kCascade, false}. The cases that also set `nullable`
  // expect false last, because the column's definition changes with the key. Lower-case `cascade`
  // names no action, yet counts as written: {nullopt, true}.
  const std::vector<Case> cases = {
      {"cascade to set null", "    onDelete: CASCADE\n", "    onDelete: SET NULL\n    nullable: true\n", cascade,
       default_update, false},
      {"written for the first time: the default before", "", "    onDelete: CASCADE\n", default_delete,
       default_update, true},
      {"no longer written", "    onDelete: CASCADE\n", "", cascade, default_update, true},
      {"a text that names no action before", "    onDelete: cascade\n", "    onDelete: CASCADE\n",
       KeyAction{std::nullopt, true}, default_update, true},
      {"the action stayed", "", "    nullable: true\n", std::nullopt, {}, false},
      {"the update action changed: the delete action as it is", "    onDelete: CASCADE\n",
       "    onDelete: CASCADE\n    onUpdate: RESTRICT\n", cascade, default_update, true},
      {"both changed", "    onUpdate: RESTRICT\n", "    onDelete: CASCADE\n    onUpdate: SET NULL\n"
       "    nullable: true\n", default_delete, {schema::ReferentialAction::kRestrict, true}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Versions v = Diff({{"User", user}, {"Post", post(c.before)}}, {{"User", user}, {"Post", post(c.after)}});
    // User is the same on both sides, so Post is the only change. The assertion has to come before
    // `front()`, which must not be called on an empty list.
    ASSERT_EQ(v.diff.changes.size(), 1u);
    const lock::SchemaChange& change = v.diff.changes.front();
    std::optional<FormerKeyActions> former = FormerActions(change, "author", v.after.at("Post").properties.at("author"));
    ASSERT_EQ(former.has_value(), c.former_delete.has_value());
    if (former) {
      // `former_delete` has a value here, since the assertion above found it to match `former`.
      EXPECT_EQ(former->on_delete, *c.former_delete);
      EXPECT_EQ(former->on_update, c.former_update);
    }
    EXPECT_EQ(ChangesOnlyTheKey(change), c.only_the_actions);
  }
}

// Adds one property at a time to a table that exists already and collects the columns for which
// its rows would have no value.
TEST(UnfilledAddedColumnsTest, RequiredColumnsWithoutAValueForTheRows) {
  const std::string user = "properties:\n  name:\n    type: String\n";
  const std::string base = "properties:\n  title:\n    type: String\n";
  struct Case {
    std::string name;
    std::string added;  // properties added to Post
    std::vector<std::string> columns;
  };
  // The unit is the column, not the property: the morph-to brings two, subject_type and
  // subject_id, both expected. Columns that are nullable, have a default, are computed or take the
  // current time give existing rows something to hold, and a ManyToMany or a File puts no column
  // in this table.
  const std::vector<Case> cases = {
      {"required, no default", "  body:\n    type: Text\n", {"body"}},
      {"nullable", "  body:\n    type: Text\n    nullable: true\n", {}},
      {"with a default", "  views:\n    type: Int\n    default: 0\n", {}},
      {"computed", "  shout:\n    type: String\n    storedAs: upper(title)\n", {}},
      {"filled with the current time", "  seen:\n    type: Timestamp\n    useCurrent: true\n", {}},
      {"translatable: its copy is nullable", "  summary:\n    type: String\n    translatable: true\n", {}},
      {"a required belongs-to key",
       "  author:\n    type: Association\n    relation: ManyToOne\n    target: User\n", {"author_id"}},
      {"a nullable belongs-to key",
       "  author:\n    type: Association\n    relation: ManyToOne\n    target: User\n    nullable: true\n", {}},
      {"a to-many association has no column here",
       "  readers:\n    type: Association\n    relation: ManyToMany\n    target: User\n", {}},
      {"a morph-to written not nullable",
       "  subject:\n    type: Association\n    relation: MorphTo\n    targets: [User]\n    nullable: false\n",
       {"subject_type", "subject_id"}},
      {"a file keeps its rows elsewhere", "  cover:\n    type: File\n", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // `base` ends inside its `properties` block, so added text indented by two spaces becomes a
    // further property of Post. User stands unchanged on both sides as the target of the
    // associations.
    Versions v = Diff({{"User", user}, {"Post", base}}, {{"User", user}, {"Post", base + c.added}});
    std::vector<std::string> columns;
    for (const UnfilledColumn& column : UnfilledAddedColumns(v.diff, v.after, nullptr)) {
      EXPECT_EQ(column.table, "posts");
      EXPECT_EQ(column.schema, "Post");
      columns.push_back(column.column);
    }
    EXPECT_EQ(columns, c.columns);
  }
}

TEST(UnfilledAddedColumnsTest, OnlyTablesThatExistAlready) {
  // The same two properties serve both schemas. For Note, `body` is an addition to a table that
  // exists; for Post, which is new, both columns come with the table itself.
  const std::string required = "properties:\n  title:\n    type: String\n  body:\n    type: Text\n";
  // A new schema is created with its column; a table named otherwise is
  // named so in the warning.
  Versions v = Diff({{"Note", "options:\n  tableName: memos\nproperties:\n  title:\n    type: String\n"}},
                    {{"Note", "options:\n  tableName: memos\n" + required}, {"Post", required}});
  const std::vector<UnfilledColumn> unfilled = UnfilledAddedColumns(v.diff, v.after, nullptr);
  // Post's required columns must be missing from the result although they look just like Note's.
  // The table is `memos`, from `tableName`, and `key` keeps its default false because body is no
  // association's key.
  EXPECT_EQ(unfilled, (std::vector<UnfilledColumn>{
                          {.table = "memos", .column = "body", .schema = "Note", .property = "body"}}));
}

TEST(UnfilledAddedColumnsTest, CompoundColumnsEach) {
  compound::Registry registry;
  // JapaneseName comes from this group of built-in types. The registry has to know it before the
  // columns are asked for, as it is what expands the one property into several columns.
  registry.RegisterBuiltIn("japan");
  const std::string base = "properties:\n  title:\n    type: String\n";
  Versions v = Diff({{"Customer", base}}, {{"Customer", base + "  name:\n    type: JapaneseName\n"}});
  std::vector<std::string> columns;
  // Passes the registry, where the tests above pass null because their properties use no compound
  // type.
  for (const UnfilledColumn& column : UnfilledAddedColumns(v.diff, v.after, &registry)) columns.push_back(column.column);
  // The kana columns are nullable by the type.
  EXPECT_EQ(columns, (std::vector<std::string>{"name_lastname", "name_firstname"}));
}

TEST(NarrowedEnumColumnsTest, ValuesTakenFromAnExistingTable) {
  // The property is in camel case on purpose of the check below: its column is `user_role`, so a
  // result that mixed up the two names would not match.
  auto member = [](std::string_view values) {
    return "properties:\n  userRole:\n    type: Enum\n    enum: [" + std::string(values) + "]\n";
  };
  struct Case {
    std::string name, before, after;
    std::vector<std::string> removed;  // empty: no finding
  };
  // Only values that disappear count. From [a, b, c] to [b], a and c are reported in the order
  // they had; a renamed value counts as its old name removed, so `editor` is reported and `author`
  // is not.
  const std::vector<Case> cases = {
      {"a value renamed", member("reader, editor"), member("reader, author"), {"editor"}},
      {"two values removed", member("a, b, c"), member("b"), {"a", "c"}},
      {"a value added", member("reader"), member("reader, author"), {}},
      {"values reordered", member("a, b"), member("b, a"), {}},
      // A text column takes every value the enum held.
      {"made a String", member("reader, editor"), "properties:\n  userRole:\n    type: String\n", {}},
      {"made a Text", member("reader, editor"), "properties:\n  userRole:\n    type: Text\n", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Versions v = Diff({{"Member", c.before}}, {{"Member", c.after}});
    const std::vector<NarrowedEnum> narrowed = NarrowedEnumColumns(v.diff, v.after);
    // No finding means an empty result, not an entry with an empty `removed` list, so these cases
    // are checked apart from the comparison below.
    if (c.removed.empty()) {
      EXPECT_TRUE(narrowed.empty());
      continue;
    }
    EXPECT_EQ(narrowed, (std::vector<NarrowedEnum>{{.table = "members",
                                                    .column = "user_role",
                                                    .schema = "Member",
                                                    .property = "userRole",
                                                    .removed = c.removed}}));
  }
}

// Columns made unique together on a table that holds rows: a constraint
// or unique index over them that no key the table had covers, unless a
// new column of it is NULL in every row.
TEST(RiskyColumnChangesTest, ColumnsMadeUniqueTogether) {
  const std::string user = "properties:\n  name:\n    type: String\n";
  // `author` stands last because the cases append to this text: a line indented by four spaces,
  // such as `unique: true`, becomes an attribute of the author, and one indented by two starts a
  // new property.
  const std::string properties = "properties:\n  title:\n    type: String\n  code:\n    type: String\n"
                                 "  author:\n    type: Association\n    relation: ManyToOne\n    target: User\n";
  // The double brackets make a list holding one constraint, whose columns are the given names.
  const auto unique = [](std::string_view names) { return "options:\n  unique: [[" + std::string(names) + "]]\n"; };
  // Lines in `extra` are indented by six spaces so that they continue the same index entry, which
  // is how `unique` and `name` are set on it.
  const auto index = [](std::string_view names, std::string_view extra = "") {
    return "options:\n  indexes:\n    - columns: [" + std::string(names) + "]\n" + std::string(extra);
  };
  // `column` and `property` stay empty because the finding concerns a combination; `columns`
  // carries the names. The expectations below are copies of this one with a single field or two
  // changed.
  const RiskyColumn added{.kind = RiskKind::kUniqueAdded, .table = "posts", .schema = "Post",
                          .from = "options.unique", .columns = {"title", "code"}};
  // The constraint is written with the property `author`, but the finding must name the key's
  // column.
  RiskyColumn by_key = added;
  by_key.columns = {"title", "author_id"};
  RiskyColumn new_index = added;
  new_index.from = "options.indexes";
  RiskyColumn made_unique = new_index;
  made_unique.kind = RiskKind::kIndexMadeUnique;
  struct Case {
    std::string name;
    std::string before, after;  // Post's whole file
    std::vector<RiskyColumn> risky;
  };
  // A key the table had over some of the columns is enough to rule out duplicates: if no two rows
  // share `code`, none can share the pair of title and code. The same goes for a unique author and
  // for the id. A renamed unique index is no risk because its columns were unique before. A new
  // nullable column holds NULL in existing rows, and unique keys treat NULLs as distinct.
  const std::vector<Case> cases = {
      {"a constraint over two columns", properties, unique("title, code") + properties, {added}},
      {"a constraint naming a key by its property", properties, unique("title, author") + properties, {by_key}},
      {"one column of it unique already", properties + "    unique: true\n",
       unique("title, author") + properties + "    unique: true\n", {}},
      {"over the id", properties, unique("id, title") + properties, {}},
      {"a unique index covers some of it", index("code", "      unique: true\n") + properties,
       "options:\n  unique: [[title, code]]\n  indexes:\n    - columns: [code]\n      unique: true\n" +
           properties,
       {}},
      {"an index made unique", index("title, code") + properties,
       index("title, code", "      unique: true\n") + properties, {made_unique}},
      {"a unique index added", properties, index("title, code", "      unique: true\n") + properties,
       {new_index}},
      {"a unique index renamed", index("title, code", "      unique: true\n      name: a\n") + properties,
       index("title, code", "      unique: true\n      name: b\n") + properties, {}},
      {"a plain index added", properties, index("title, code") + properties, {}},
      {"with a new column NULL in every row", properties,
       unique("title, extra") + properties + "  extra:\n    type: String\n    nullable: true\n", {}},
      {"with a new column every row gets the default of", properties,
       unique("title, code") + properties + "  extra:\n    type: String\n    default: x\n", {added}},
      {"a constraint removed", unique("title, code") + properties, properties, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Versions v = Diff({{"User", user}, {"Post", c.before}}, {{"User", user}, {"Post", c.after}});
    // The last argument is false as no property here is translatable. The comparison is of whole
    // lists, so an additional finding fails a case as much as a missing one does.
    EXPECT_EQ(RiskyColumnChanges(v.diff, &v.previous, v.after, false), c.risky);
  }
  // A renamed property keeps the key it had: the constraint names it anew.
  Versions renamed = Diff({{"Post", "properties:\n  title:\n    type: String\n  slug:\n    type: String\n"
                                    "    unique: true\n"}},
                          {{"Post", "options:\n  unique: [[title, handle]]\nproperties:\n  title:\n    type: String\n"
                                    "  handle:\n    type: String\n    unique: true\n    renamedFrom: slug\n"}});
  // The column's own `unique: true` must not be reported either: `handle` is matched with `slug`
  // through `renamedFrom`, and `slug` was unique already.
  EXPECT_TRUE(RiskyColumnChanges(renamed.diff, &renamed.previous, renamed.after, false).empty());
  // A new table holds no rows.
  Versions created = Diff({{"User", user}}, {{"User", user}, {"Post", unique("title, code") + properties}});
  EXPECT_TRUE(RiskyColumnChanges(created.diff, &created.previous, created.after, false).empty());
}

// A Decimal with fewer decimal places rounds its values; one with fewer
// digits before the point no longer holds the larger ones.
TEST(RiskyColumnChangesTest, DecimalsNarrowed) {
  // With no attributes the column is DECIMAL(8, 2), as the expectations show, so `price("")`
  // serves as the usual starting point. Attributes need four spaces to belong to `amount`.
  const auto price = [](std::string_view attributes) {
    return "properties:\n  amount:\n    type: Decimal\n" + std::string(attributes);
  };
  // Holds what the expected findings share. `kind` is left at its default here, so each of the two
  // builders below has to set it on its copy.
  const RiskyColumn base{.table = "prices", .column = "amount", .schema = "Price", .property = "amount"};
  const auto fewer_decimals = [&](std::string from, std::string to) {
    RiskyColumn risky = base;
    risky.kind = RiskKind::kFewerDecimals;
    risky.from = std::move(from);
    risky.to = std::move(to);
    return risky;
  };
  // `largest` is what the new type can hold at most, not the old one: precision minus scale nines
  // before the point and scale nines after it. DECIMAL(8, 4) gives 9999.9999.
  const auto fewer_digits = [&](std::string from, std::string to, std::string largest) {
    RiskyColumn risky = base;
    risky.kind = RiskKind::kFewerDigits;
    risky.from = std::move(from);
    risky.to = std::move(to);
    risky.largest = std::move(largest);
    return risky;
  };
  struct Case {
    std::string name, before, after;
    std::vector<RiskyColumn> risky;
  };
  // Digits before the point are precision minus scale, checked apart from the scale. DECIMAL(8, 2)
  // to DECIMAL(6, 0) keeps six and only loses decimals, while DECIMAL(8, 2) to DECIMAL(8, 4) goes
  // from six to four although the precision stays. DECIMAL(10, 4) to DECIMAL(6, 2) loses both and
  // gives two findings. DECIMAL(12, 4) has eight digits and a larger scale, so nothing is at risk.
  const std::vector<Case> cases = {
      {"precision lowered", price(""), price("    precision: 6\n"),
       {fewer_digits("DECIMAL(8, 2)", "DECIMAL(6, 2)", "9999.99")}},
      {"scale raised within the precision", price(""), price("    precision: 8\n    scale: 4\n"),
       {fewer_digits("DECIMAL(8, 2)", "DECIMAL(8, 4)", "9999.9999")}},
      {"scale lowered, as many digits before the point", price(""), price("    precision: 6\n    scale: 0\n"),
       {fewer_decimals("2", "0")}},
      {"both", price("    precision: 10\n    scale: 4\n"), price("    precision: 6\n    scale: 2\n"),
       {fewer_decimals("4", "2"), fewer_digits("DECIMAL(10, 4)", "DECIMAL(6, 2)", "9999.99")}},
      {"all decimal places", price(""), price("    precision: 2\n    scale: 2\n"),
       {fewer_digits("DECIMAL(8, 2)", "DECIMAL(2, 2)", "0.99")}},
      {"widened", price(""), price("    precision: 12\n    scale: 4\n"), {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Versions v = Diff({{"Price", c.before}}, {{"Price", c.after}});
    // List order counts: where one column has both findings, the lost decimals are expected before
    // the lost digits.
    EXPECT_EQ(RiskyColumnChanges(v.diff, &v.previous, v.after, false), c.risky);
  }
}

}  // namespace
}  // namespace plivex::generator::tables
