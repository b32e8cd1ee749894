/*
 * Checks the drop order of removed tables, the keys that close a cycle among them, the join table
 * a pivot stood for, and the sides given to former pivot schemas. The cases are small YAML
 * schemas, loaded with test::Add into a collection that BuildSnapshot turns into the previous
 * run's snapshots. Where removals matter, these are diffed against the snapshots of a second
 * collection, and a schema is removed by being in the first and not in the second. A lock without
 * recorded sides is imitated by clearing pivot_for in the snapshots before the call.
 */
#include "generator/tables/drops.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "generator/tables/test_support.h"

namespace plivex::generator::tables {
namespace {

using Names = std::vector<std::string>;

// Gives the whole `properties:` block, so it cannot be joined to another block such as kPlain; Key
// gives a bare property for that. The property is `parent` in every case, which makes the key
// column parent_id.
std::string BelongsTo(const std::string& target) {
  return "properties:\n  parent:\n    type: Association\n    relation: ManyToOne\n    target: " + target + "\n";
}

const std::string kPlain = "properties:\n  name:\n    type: String\n";
// Ends inside the `tags` mapping, so a line indented by four spaces that is appended to it, such
// as `joinTable: labels`, becomes a setting of that association.
const std::string kManyToManyTag = "properties:\n  tags:\n    type: Association\n    relation: ManyToMany\n    target: Tag\n";

TEST(RemovalsInDropOrder, ATableGoesBeforeTheRemovedTablesItRefersTo) {
  struct Case {
    std::string name;
    std::vector<std::pair<std::string, std::string>> before;
    Names kept;
    Names want;
  };
  // The first case adds Book before Album and wants Album first: the order kept is that of the
  // names, not that in which the schemas were added.
  const std::vector<Case> cases = {
      {"unrelated tables keep the name order", {{"Book", kPlain}, {"Album", kPlain}}, {}, {"Album", "Book"}},
      {"a referrer first", {{"Post", kPlain}, {"Review", BelongsTo("Post")}}, {}, {"Review", "Post"}},
      {"a chain, last link first",
       {{"Alpha", kPlain}, {"Beta", BelongsTo("Alpha")}, {"Gamma", BelongsTo("Beta")}},
       {},
       {"Gamma", "Beta", "Alpha"}},
      {"a pivot before both its sides",
       {{"Post", kManyToManyTag}, {"Tag", kPlain}, {"PostTag", "kind: pivot\npivotFor: [Post, Tag]\n"}},
       {},
       {"PostTag", "Post", "Tag"}},
      {"a pivot named other than its sides, before both",
       {{"Post", kManyToManyTag}, {"Tag", kPlain}, {"Tagging", "kind: pivot\npivotFor: [Post, Tag]\n"}},
       {},
       {"Tagging", "Post", "Tag"}},
      // The key the creates added last goes first (CycleKeysOfRemovals):
      // rights.parent_id, so lefts, which still refers to rights, goes first.
      {"a cycle, as if its closing key were gone",
       {{"Left", BelongsTo("Right")}, {"Right", BelongsTo("Left")}},
       {},
       {"Left", "Right"}},
      {"a kept target does not matter", {{"Post", kPlain}, {"Review", BelongsTo("Post")}}, {"Post"}, {"Review"}},
      {"a removed schema referring to itself", {{"Node", BelongsTo("Node")}}, {}, {"Node"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    schema::SchemaCollection before;
    schema::SchemaCollection after;
    for (const auto& [name, yaml] : c.before) {
      test::Add(before, name, yaml);
      // A kept schema goes into both collections with the same YAML. With Post kept and Review
      // removed, Post is no removal, so Review's key to it has nothing to order.
      if (std::ranges::find(c.kept, name) != c.kept.end()) test::Add(after, name, yaml);
    }
    const lock::SnapshotMap previous = lock::BuildSnapshot(before);
    const lock::DiffResult diff = lock::DiffSnapshots(&previous, lock::BuildSnapshot(after), &after);
    Names got;
    for (const Removal& removal : RemovalsInDropOrder(diff, &previous)) got.push_back(removal.change->schema);
    // Whole lists are compared, so a removal that is missing or listed twice fails as well as a
    // wrong order.
    EXPECT_EQ(got, c.want);
  }
}

// The removals of `before` that `kept` does not name, as a diff from
// `before` to the kept schemas.
struct Removed {
  // Held beside the diff, which is made from it and from `after`, so that all three live equally
  // long.
  lock::SnapshotMap previous;
  schema::SchemaCollection after;
  lock::DiffResult diff;
};

// `before` takes every schema, `removed.after` only those named in `kept`. With User and Team
// before and User kept, Team is the one removal; with `kept` empty, every schema is.
Removed Remove(const std::vector<std::pair<std::string, std::string>>& before_yaml, const Names& kept) {
  schema::SchemaCollection before;
  Removed removed;
  for (const auto& [name, yaml] : before_yaml) {
    test::Add(before, name, yaml);
    if (std::ranges::find(kept, name) != kept.end()) test::Add(removed.after, name, yaml);
  }
  removed.previous = lock::BuildSnapshot(before);
  removed.diff = lock::DiffSnapshots(&removed.previous, lock::BuildSnapshot(removed.after), &removed.after);
  return removed;
}

// One property without the `properties:` line, which the caller writes once in front of it, after
// an `options:` block if there is one.
std::string Key(const std::string& property, const std::string& target) {
  return "  " + property + ":\n    type: Association\n    relation: ManyToOne\n    target: " + target +
         "\n    nullable: true\n";
}

TEST(CycleKeysOfRemovals, TheKeyTheCreatesAddedLast) {
  struct Case {
    std::string name;
    std::vector<std::pair<std::string, std::string>> before;
    Names kept;
    Names want;  // "table.column -> target"
  };
  // The schemas are taken by name. In the ring, Ant's key to Bee and Bee's key to Cat close
  // nothing yet; Cat's key to Ant completes the circle, so cats.ant_id is the one wanted. With two
  // tables, Team comes before User, so its key to User is harmless and users.team_id closes the
  // cycle.
  const std::vector<Case> cases = {
      {"two tables",
       {{"User", "properties:\n" + Key("team", "Team")}, {"Team", "properties:\n" + Key("owner", "User")}},
       {},
       {"users.team_id -> teams"}},
      {"a ring of three",
       {{"Ant", "properties:\n" + Key("bee", "Bee")},
        {"Bee", "properties:\n" + Key("cat", "Cat")},
        {"Cat", "properties:\n" + Key("ant", "Ant")}},
       {},
       {"cats.ant_id -> ants"}},
      {"a table name of its own",
       {{"User", "options:\n  tableName: members\nproperties:\n" + Key("team", "Team")},
        {"Team", "properties:\n" + Key("owner", "User")}},
       {},
       {"members.team_id -> teams"}},
      {"a cycle through a kept table",
       {{"User", "properties:\n" + Key("team", "Team")}, {"Team", "properties:\n" + Key("owner", "User")}},
       {"User"},
       {}},
      {"no cycle", {{"Post", kPlain}, {"Review", BelongsTo("Post")}}, {}, {}},
      {"a key to itself", {{"Node", BelongsTo("Node")}}, {}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Names got;
    for (const DeferredForeignKey& key : CycleKeysOfRemovals(Remove(c.before, c.kept).diff)) {
      got.push_back(key.table_name + "." + key.column_name + " -> " + key.target_table);
    }
    EXPECT_EQ(got, c.want);
  }
}

TEST(PreviousJoinTable, NamesTheJoinTableThePivotsCreateMade) {
  // Tagging is not its sides' names put together, so the recorded sides are the only way from it
  // to the association of Post and Tag.
  const std::string tagging = "kind: pivot\npivotFor: [Post, Tag]\n";
  struct Case {
    std::string name;
    std::vector<std::pair<std::string, std::string>> before;
    bool drop_recorded_sides;  // as a lock written before the sides were recorded
    std::string pivot;
    std::optional<std::string> want;
  };
  // The default name is built from the sides' table names, not from their schema names: posts and
  // tags give post_tag_pivot, and a Post whose table is articles gives article_tag_pivot. A
  // joinTable on the association replaces the default.
  const std::vector<Case> cases = {
      {"the association's, by the pivot's name", {{"Post", kManyToManyTag}, {"Tag", kPlain}}, false, "PostTag",
       "post_tag_pivot"},
      {"no association of that name", {{"Post", kManyToManyTag}, {"Tag", kPlain}}, false, "TagUser", std::nullopt},
      {"the recorded sides' association", {{"Post", kManyToManyTag}, {"Tag", kPlain}, {"Tagging", tagging}}, false,
       "Tagging", "post_tag_pivot"},
      {"the association's joinTable",
       {{"Post", kManyToManyTag + "    joinTable: labels\n"}, {"Tag", kPlain}, {"Tagging", tagging}},
       false,
       "Tagging",
       "labels"},
      {"the recorded sides without an association", {{"Post", kPlain}, {"Tag", kPlain}, {"Tagging", tagging}}, false,
       "Tagging", "post_tag_pivot"},
      {"the sides' own table names",
       {{"Post", "options:\n  tableName: articles\n" + kPlain}, {"Tag", kPlain}, {"Tagging", tagging}},
       false,
       "Tagging",
       "article_tag_pivot"},
      {"a lock without the sides: only the name tells",
       {{"Post", kManyToManyTag}, {"Tag", kPlain}, {"Tagging", tagging}},
       true,
       "Tagging",
       std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    schema::SchemaCollection before;
    for (const auto& [name, yaml] : c.before) test::Add(before, name, yaml);
    lock::SnapshotMap previous = lock::BuildSnapshot(before);
    if (c.drop_recorded_sides) {
      for (auto& [name, snapshot] : previous) snapshot.pivot_for.clear();
    }
    EXPECT_EQ(PreviousJoinTable(previous, c.pivot), c.want);
  }
}

TEST(FormerSchemasWithPivotSides, RecordedSidesElseThoseTheNameStandsFor) {
  schema::SchemaCollection before;
  test::Add(before, "Post", kManyToManyTag);
  test::Add(before, "Tag", kPlain);
  // The sides stand against byte order on purpose: recorded sides must come back as written, Tag
  // before Post, and not sorted.
  test::Add(before, "Tagging", "kind: pivot\npivotFor: [Tag, Post]\n");
  test::Add(before, "PostTag", "kind: pivot\npivotFor: [Post, Tag]\n");
  lock::SnapshotMap previous = lock::BuildSnapshot(before);
  EXPECT_EQ(FormerSchemasWithPivotSides(previous).at("Tagging").pivot_for, Names({"Tag", "Post"}));
  // From here on only names can tell the sides. PostTag is Post and Tag joined, and Post's `tags`
  // association links the two; no association stands behind the name Tagging, so it must stay
  // without sides.
  for (auto& [name, snapshot] : previous) snapshot.pivot_for.clear();
  const schema::SchemaCollection guessed = FormerSchemasWithPivotSides(previous);
  EXPECT_EQ(guessed.at("PostTag").pivot_for, Names({"Post", "Tag"}));
  EXPECT_TRUE(guessed.at("Tagging").pivot_for.empty());
}

}  // namespace
}  // namespace plivex::generator::tables
