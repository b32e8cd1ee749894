#include "generator/tables/renames.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "generator/tables/order.h"
#include "generator/tables/test_support.h"

namespace plivex::generator::tables {
namespace {

using Names = std::vector<std::string>;
using Yaml = std::map<std::string, std::string>;

const std::string kPostTags =
    "properties:\n  tags:\n    type: Association\n    relation: ManyToMany\n    target: Tag\n";
const std::string kNameOnly = "properties:\n  name:\n    type: String\n";
// Without a tableName the pivot's table is named after its two sides, so a new table name for Post
// reaches this schema too.
const std::string kPostTagPivot = "kind: pivot\npivotFor: [Post, Tag]\n";

using test::Schemas;

TEST(TableRenames, ATableAndTheJoinTablesNamedAfterIt) {
  const Yaml before = {{"Post", kPostTags}, {"Tag", kNameOnly}, {"PostTag", kPostTagPivot}};
  struct Case {
    std::string name;
    Yaml after;
    Names want;  // "Schema: from -> to", in create order
  };
  // A tableName on Post alone gives two renames, the pivot's following from its side's. One that
  // repeats the name in use gives none, as both names come out as "posts". A tableName on the
  // pivot itself wins over the name made from its sides, and Note has no snapshot to be renamed
  // from.
  const std::vector<Case> cases = {
      {"nothing renamed", before, {}},
      {"a tableName set",
       {{"Post", "options:\n  tableName: articles\n" + kPostTags}, {"Tag", kNameOnly}, {"PostTag", kPostTagPivot}},
       {"Post: posts -> articles", "PostTag: post_tag_pivot -> article_tag_pivot"}},
      {"a tableName that names the same table",
       {{"Post", "options:\n  tableName: posts\n" + kPostTags}, {"Tag", kNameOnly}, {"PostTag", kPostTagPivot}},
       {}},
      {"a tableName given to the pivot",
       {{"Post", "options:\n  tableName: articles\n" + kPostTags},
        {"Tag", kNameOnly},
        {"PostTag", kPostTagPivot + "options:\n  tableName: post_tags\n"}},
       {"Post: posts -> articles", "PostTag: post_tag_pivot -> post_tags"}},
      {"a new schema was never named",
       {{"Post", kPostTags}, {"Tag", kNameOnly}, {"PostTag", kPostTagPivot}, {"Note", kNameOnly}},
       {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const lock::SnapshotMap previous = lock::BuildSnapshot(Schemas(before));
    // The renames point at schemas of this collection, so it is a named local that outlives the
    // loop reading rename.schema.
    const schema::SchemaCollection after = Schemas(c.after);
    Names got;
    for (const TableRename& rename : TableRenames(&previous, TopologicalSort(after), after)) {
      got.push_back(rename.schema->name + ": " + rename.from + " -> " + rename.to);
    }
    EXPECT_EQ(got, c.want);
  }
  // With no previous run there is nothing to rename, even though `order` is full.
  const schema::SchemaCollection after = Schemas(before);
  EXPECT_TRUE(TableRenames(nullptr, TopologicalSort(after), after).empty());
}

TEST(PreviousModelTable, TheSnapshotsTableOrThePivotsJoinTable) {
  // Left non-const because the recorded sides are cleared further down.
  lock::SnapshotMap previous =
      lock::BuildSnapshot(Schemas({{"Post", "options:\n  tableName: articles\n" + kPostTags},
                                        {"Tag", kNameOnly},
                                        {"PostTag", kPostTagPivot},
                                        {"Membership", "kind: pivot\npivotFor: [Tag, Note]\n"},
                                        {"Status", "kind: enum\nvalues: [a, b]\n"}}));
  {
    // Read while the sides are still recorded. The block ends its life before the snapshots are
    // altered.
    const PreviousPivots pivots(previous);
    EXPECT_EQ(PreviousModelTable(previous, pivots, "Post"), std::optional<std::string>("articles"));
    EXPECT_EQ(PreviousModelTable(previous, pivots, "PostTag"), std::optional<std::string>("article_tag_pivot"));
    // No association names it; its recorded sides do.
    EXPECT_EQ(PreviousModelTable(previous, pivots, "Membership"), std::optional<std::string>("note_tag_pivot"));
    // Two ways to get none: Status has a snapshot but an enum has no table, while Missing has no
    // snapshot at all.
    EXPECT_EQ(PreviousModelTable(previous, pivots, "Status"), std::nullopt);
    EXPECT_EQ(PreviousModelTable(previous, pivots, "Missing"), std::nullopt);
  }
  // A lock written before the sides were recorded: only an association of
  // the pivot's name tells its table.
  for (auto& [name, snapshot] : previous) snapshot.pivot_for.clear();
  // Built anew, so that the lookups go by the cleared snapshots. Post's association with Tag still
  // tells the table of PostTag; no schema here has an association between Tag and Note, so
  // Membership is left without one.
  const PreviousPivots pivots(previous);
  EXPECT_EQ(PreviousModelTable(previous, pivots, "PostTag"), std::optional<std::string>("article_tag_pivot"));
  EXPECT_EQ(PreviousModelTable(previous, pivots, "Membership"), std::nullopt);
}

// A rename onto a name another rename frees goes through a stand-in; one
// onto a free name goes straight.
TEST(RenameStandIn, OnlyWhereAnotherRenameFreesTheName) {
  const std::vector<TableRename> swap = {{.from = "firsts", .to = "seconds"}, {.from = "seconds", .to = "firsts"}};
  EXPECT_EQ(RenameStandIn(swap[0], swap), "firsts__swap");
  EXPECT_EQ(RenameStandIn(swap[1], swap), "seconds__swap");
  const std::vector<TableRename> chain = {{.from = "a", .to = "b"}, {.from = "b", .to = "c"}};
  EXPECT_EQ(RenameStandIn(chain[0], chain), "a__swap");
  EXPECT_EQ(RenameStandIn(chain[1], chain), "");
}

}  // namespace
}  // namespace plivex::generator::tables
