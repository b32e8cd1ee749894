#include "generator/tables/drops.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "generator/tables/test_support.h"

namespace plivex::generator::tables {
namespace {

using Names = std::vector<std::string>;

std::string BelongsTo(const std::string& target) {
  return "properties:\n  parent:\n    type: Association\n    relation: ManyToOne\n    target: " + target + "\n";
}

const std::string kPlain = "properties:\n  name:\n    type: String\n";
const std::string kManyToManyTag = "properties:\n  tags:\n    type: Association\n    relation: ManyToMany\n    target: Tag\n";

TEST(RemovalsInDropOrder, ATableGoesBeforeTheRemovedTablesItRefersTo) {
  struct Case {
    std::string name;
    std::vector<std::pair<std::string, std::string>> before;
    Names kept;
    Names want;
  };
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
      {"a cycle is broken where it is entered",
       {{"Left", BelongsTo("Right")}, {"Right", BelongsTo("Left")}},
       {},
       {"Right", "Left"}},
      {"a kept target does not matter", {{"Post", kPlain}, {"Review", BelongsTo("Post")}}, {"Post"}, {"Review"}},
      {"a removed schema referring to itself", {{"Node", BelongsTo("Node")}}, {}, {"Node"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    schema::SchemaCollection before;
    schema::SchemaCollection after;
    for (const auto& [name, yaml] : c.before) {
      test::Add(before, name, yaml);
      if (std::ranges::find(c.kept, name) != c.kept.end()) test::Add(after, name, yaml);
    }
    const lock::SnapshotMap previous = lock::BuildSnapshot(before);
    const lock::DiffResult diff = lock::DiffSnapshots(&previous, lock::BuildSnapshot(after), &after);
    Names got;
    for (const Removal& removal : RemovalsInDropOrder(diff, &previous)) got.push_back(removal.change->schema);
    EXPECT_EQ(got, c.want);
  }
}

TEST(PreviousJoinTable, NamesTheJoinTableOfThePivotsAssociation) {
  schema::SchemaCollection before;
  test::Add(before, "Post", kManyToManyTag);
  test::Add(before, "Tag", kPlain);
  const lock::SnapshotMap previous = lock::BuildSnapshot(before);
  EXPECT_EQ(PreviousJoinTable(previous, "PostTag"), std::optional<std::string>("post_tag_pivot"));
  EXPECT_EQ(PreviousJoinTable(previous, "TagUser"), std::nullopt);
}

}  // namespace
}  // namespace plivex::generator::tables
