/*
 * Checks the creation order of tables, the belongs-to keys that close a cycle, and the records
 * made from those keys. The tests build a collection, mostly from YAML, and compare the names that
 * the helpers Sorted and Circular read off the two searches. Both searches start from the schemas
 * in byte order of their names and follow each schema's keys in file order, so the expected lists
 * can be traced by hand.
 */
#include "generator/tables/order.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "generator/tables/test_support.h"

namespace plivex::generator::tables {
namespace {

using test::Add;
using Names = std::vector<std::string>;

Names Sorted(const schema::SchemaCollection& schemas) {
  Names names;
  for (const schema::LoadedSchema* schema : TopologicalSort(schemas)) names.push_back(schema->name);
  return names;
}

// The keys come out of a set, by schema and then property. Joining with a dot loses the border
// between the two when a schema name is dotted, so the test on such names also reads the record's
// fields.
Names Circular(const schema::SchemaCollection& schemas) {
  Names names;
  for (const CycleKey& key : DetectCircularDependencies(schemas)) names.push_back(key.schema + "." + key.property);
  return names;
}

// `extra` is pasted in behind the target, so its lines need the four-space indent of the
// association's attributes and a closing newline, or the next property would run into it.
std::string BelongsTo(std::string property, std::string target, std::string extra = "") {
  return "  " + property + ":\n    type: Association\n    relation: ManyToOne\n    target: " + target + "\n" + extra;
}

// Post sorts before User by bytes, so only the dependency can put User first.
TEST(OrderTest, DependenciesComeFirst) {
  schema::SchemaCollection schemas;
  Add(schemas, "Post", "properties:\n" + BelongsTo("user", "User"));
  Add(schemas, "User", "properties: {}\n");
  EXPECT_EQ(Sorted(schemas), (Names{"User", "Post"}));
  EXPECT_EQ(Circular(schemas), Names{});
}

// The search starts at Team, the first name by bytes, and follows owner to User. There team leads
// back to Team, which is still on the path, so that key is deferred and User is finished first.
TEST(OrderTest, TwoSchemaCycleDefersTheFirstCreatedTablesKey) {
  schema::SchemaCollection schemas;
  Add(schemas, "User", "properties:\n" + BelongsTo("team", "Team", "    onDelete: SET NULL\n    onUpdate: CASCADE\n"));
  Add(schemas, "Team", "properties:\n" + BelongsTo("owner", "User"));
  EXPECT_EQ(Sorted(schemas), (Names{"User", "Team"}));
  EXPECT_EQ(Circular(schemas), Names{"User.team"});
  // The comparison covers all fields, so `connection`, not named here, must be empty. The flag in
  // each action is true because the schema writes both; RingOfThree expects false for the
  // defaults.
  EXPECT_EQ(ExtractDeferredFKs(schemas, DetectCircularDependencies(schemas)),
            (std::vector<DeferredForeignKey>{{.schema_name = "User",
                                              .property_name = "team",
                                              .table_name = "users",
                                              .column_name = "team_id",
                                              .target_table = "teams",
                                              .on_delete = {schema::ReferentialAction::kSetNull, true},
                                              .on_update = {schema::ReferentialAction::kCascade, true}}}));
}

// The path runs Ant, Bee, Cat, and Cat.ant returns to Ant, so the ring finishes in reverse. Zoo
// points into the ring without lying on it: Cat is done by then, and Zoo.cat is not deferred.
TEST(OrderTest, RingOfThree) {
  schema::SchemaCollection schemas;
  Add(schemas, "Ant", "properties:\n" + BelongsTo("bee", "Bee"));
  Add(schemas, "Bee", "properties:\n" + BelongsTo("cat", "Cat"));
  Add(schemas, "Cat", "options:\n  tableName: felines\nproperties:\n" + BelongsTo("ant", "Ant", "    column: prey_id\n"));
  Add(schemas, "Zoo", "connection: other\nproperties:\n" + BelongsTo("cat", "Cat"));
  EXPECT_EQ(Sorted(schemas), (Names{"Cat", "Bee", "Ant", "Zoo"}));
  EXPECT_EQ(Circular(schemas), Names{"Cat.ant"});
  std::vector<DeferredForeignKey> keys = ExtractDeferredFKs(schemas, DetectCircularDependencies(schemas));
  ASSERT_EQ(keys.size(), 1u);
  EXPECT_EQ(keys[0].table_name, "felines");
  EXPECT_EQ(keys[0].target_table, "ants");
  // The key as its table would create it: its own column, the default
  // actions.
  EXPECT_EQ(keys[0].column_name, "prey_id");
  EXPECT_EQ(keys[0].on_delete, (KeyAction{schema::ReferentialAction::kRestrict, false}));
  EXPECT_EQ(keys[0].on_update, (KeyAction{schema::ReferentialAction::kCascade, false}));
}

// A schema's name may hold a dot: the key belongs to "Shop.Order", not to
// "Shop".
TEST(OrderTest, DeferredKeysOfDottedSchemaNames) {
  // By bytes Shop.Buyer precedes Shop.Order, so the walk goes from Buyer to Order, and buyer
  // closes the cycle.
  schema::SchemaCollection schemas;
  Add(schemas, "Shop.Order", "properties:\n" + BelongsTo("buyer", "Shop.Buyer"));
  Add(schemas, "Shop.Buyer", "properties:\n" + BelongsTo("last", "Shop.Order"));
  Add(schemas, "Shop", "properties: {}\n");
  EXPECT_EQ(Circular(schemas), Names{"Shop.Order.buyer"});
  std::vector<DeferredForeignKey> keys = ExtractDeferredFKs(schemas, DetectCircularDependencies(schemas));
  ASSERT_EQ(keys.size(), 1u);
  EXPECT_EQ(keys[0].schema_name, "Shop.Order");
  EXPECT_EQ(keys[0].property_name, "buyer");
}

// The graph keeps a self-reference among the dependencies, where the sort skips it as a node on
// the current path, but leaves it out of the keys searched for cycles.
TEST(OrderTest, SelfReferenceIsNoCycle) {
  schema::SchemaCollection schemas;
  Add(schemas, "Category", "properties:\n" + BelongsTo("parent", "Category"));
  Add(schemas, "Alpha", "properties: {}\n");
  EXPECT_EQ(Sorted(schemas), (Names{"Alpha", "Category"}));
  EXPECT_EQ(Circular(schemas), Names{});
  EXPECT_EQ(ExtractDependencies(schemas.at("Category")), Names{"Category"});
}

TEST(OrderTest, PivotComesAfterBothSidesAndClosesNoCycle) {
  schema::SchemaCollection schemas;
  Add(schemas, "RoleUser", "kind: pivot\npivotFor: [Role, User]\n");
  Add(schemas, "User", "properties:\n" + BelongsTo("favourite", "RoleUser"));
  Add(schemas, "Role", "properties: {}\n");
  EXPECT_EQ(ExtractDependencies(schemas.at("RoleUser")), (Names{"Role", "User"}));
  // RoleUser → User → RoleUser: the sort cuts at RoleUser, the edge search
  // sees no pivot edges.
  EXPECT_EQ(Sorted(schemas), (Names{"Role", "User", "RoleUser"}));
  EXPECT_EQ(Circular(schemas), Names{});
}

TEST(OrderTest, NonDependenciesAndSkippedSchemas) {
  schema::SchemaCollection schemas;
  Add(schemas, "Zeta",
      "properties:\n"
      "  profile:\n    type: Association\n    relation: OneToOne\n    target: Alpha\n    mappedBy: zeta\n"
      "  tags:\n    type: Association\n    relation: ManyToMany\n    target: Alpha\n"
      "  subject:\n    type: Association\n    relation: MorphTo\n    targets: [Alpha]\n" +
          BelongsTo("status", "Status") + BelongsTo("remote", "Elsewhere"));
  Add(schemas, "Alpha", "properties:\n" + BelongsTo("zeta", "Zeta"));
  Add(schemas, "Status", "kind: enum\nvalues: [a]\n");
  Add(schemas, "Extra", "kind: extend\ntarget: Zeta\nproperties: {}\n");
  Add(schemas, "Owned", "kind: partial\nproperties: {}\n");
  EXPECT_EQ(ExtractDependencies(schemas.at("Zeta")), (Names{"Status", "Elsewhere"}));
  EXPECT_EQ(Sorted(schemas), (Names{"Zeta", "Alpha"}));
  // Alpha.zeta points at Zeta, so if profile, tags or subject counted as a key back to Alpha, a
  // cycle would show up here.
  EXPECT_EQ(Circular(schemas), Names{});
}

// The graph reads each schema's keys once, in file order: the order in
// which a schema's keys are followed decides the sort and which key of a
// cycle waits, and a key the recorded order leaves out is none.
TEST(OrderTest, KeysAreFollowedInFileOrder) {
  struct Case {
    std::string name;
    std::vector<std::pair<std::string, std::string>> schemas;
    std::vector<std::string> recorded_order_of_a;  // replaces A's recorded order when set
    Names sorted;
    Names circular;
  };
  // In the first case A follows zb to B and then C, whose bb returns to B, so C.bb waits; byte
  // order would take ac first and report B.cc instead. In the second, leaving out b removes the
  // edge from A to B, and B.a alone closes nothing.
  const std::vector<Case> cases = {
      {"file order, not byte order",
       {{"A", "properties:\n" + BelongsTo("zb", "B") + BelongsTo("ac", "C")},
        {"B", "properties:\n" + BelongsTo("cc", "C")},
        {"C", "properties:\n" + BelongsTo("bb", "B")}},
       {},
       {"C", "B", "A"},
       {"C.bb"}},
      {"a key left out of the recorded order",
       {{"A", "properties:\n  name:\n    type: String\n" + BelongsTo("b", "B")},
        {"B", "properties:\n" + BelongsTo("a", "A")}},
       {"name"},
       {"A", "B"},
       {}},
      {"a recorded name twice",
       {{"A", "properties:\n" + BelongsTo("b", "B") + BelongsTo("c", "C")},
        {"B", "properties: {}\n"},
        {"C", "properties: {}\n"}},
       {"c", "b", "c"},
       {"C", "B", "A"},
       {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    schema::SchemaCollection schemas;
    for (const auto& [name, yaml] : c.schemas) Add(schemas, name, yaml);
    if (!c.recorded_order_of_a.empty()) schemas.at("A").property_order = c.recorded_order_of_a;
    EXPECT_EQ(Sorted(schemas), c.sorted);
    EXPECT_EQ(Circular(schemas), c.circular);
  }
}

TEST(OrderTest, ExternallyManagedSchemasTakeNoPart) {
  schema::SchemaCollection schemas;
  Add(schemas, "User", "properties: {}\n");
  schemas["User"].options.emplace().externally_managed = true;
  EXPECT_TRUE(TopologicalSort(schemas).empty());
  EXPECT_TRUE(TopologicalSort({}).empty());
}

// S0 is first by bytes, so the whole chain of 10000 nodes lies on the search's path before S9999,
// which has no key, is finished first. The schemas are built without a `property_order`, in which
// case the associations are used as stored.
TEST(OrderTest, LongChainsNeedNoDeepStack) {
  schema::SchemaCollection schemas;
  const int n = 10000;
  for (int i = 0; i < n; ++i) {
    schema::LoadedSchema& schema = schemas["S" + std::to_string(i)];
    schema.name = "S" + std::to_string(i);
    if (i + 1 < n) {
      schema.properties["next"] = schema::PropertyDefinition{
          .type = "Association", .relation = "ManyToOne", .target = "S" + std::to_string(i + 1)};
    }
  }
  Names sorted = Sorted(schemas);
  ASSERT_EQ(sorted.size(), static_cast<std::size_t>(n));
  EXPECT_EQ(sorted.front(), "S" + std::to_string(n - 1));
  EXPECT_EQ(Circular(schemas), Names{});
}

}  // namespace
}  // namespace plivex::generator::tables
