/*
 * Checks the naming rules with tables of cases: join-table names, the table a schema gets, the
 * side that owns a many-to-many association, and the column of a property. Schemas are parsed from
 * short YAML texts, and where a rule looks at other schemas these go into a collection first.
 * Several cases put a written value against the derived one, to fix which of them wins.
 */
#include "generator/tables/names.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "generator/tables/model.h"
#include "generator/tables/test_support.h"

namespace plivex::generator::tables {
namespace {

using test::Add;
using test::ParseSchema;

TEST(JoinTableNameTest, TablesAreOrderedBeforeTheyAreSingularized) {
  struct Case {
    std::string a, b, join_table, want;
  };
  // The order turns on single bytes: `_` sorts before `e` and `s`, so bus_stops comes before buses
  // and user_roles before users. For leaves and leases the fourth byte decides, `s` before `v`,
  // although their singulars leaf and leas sort the other way round.
  const std::vector<Case> cases = {
      {"buses", "bus_stops", "", "bus_stop_bus_pivot"},
      {"bus_stops", "buses", "", "bus_stop_bus_pivot"},
      {"orders", "order_items", "", "order_item_order_pivot"},
      {"users", "user_roles", "", "user_role_user_pivot"},
      {"leaves", "leases", "", "leas_leaf_pivot"},
      {"categories", "cats", "", "category_cat_pivot"},
      {"buses", "bus_stops", "stops_served", "stops_served"},
  };
  for (const Case& c : cases) EXPECT_EQ(GeneratePivotTableName(c.a, c.b, c.join_table), c.want) << c.a << " " << c.b;
}

// Each case is parsed under the name BusStop, so bus_stops is the sign that the rule fell through
// to the schema's own name. That happens for the plain object and for the pivot of three, which
// has no single pair to derive a name from.
TEST(ModelTableNameTest, WrittenNameThenJoinTableThenDerived) {
  struct Case {
    std::string name;
    std::string yaml;
    std::string want;
  };
  schema::SchemaCollection schemas;
  Add(schemas, "Bus", "properties: {}\n");
  Add(schemas, "BusStop", "properties: {}\n");
  Add(schemas, "Club", "options:\n  tableName: societies\nproperties: {}\n");
  // The only `joinTable` in the collection sits on User. The case that lists Role first therefore
  // finds it in the second direction searched, from User to Role.
  Add(schemas, "User",
      "properties:\n  roles:\n    type: Association\n    relation: ManyToMany\n    target: Role\n"
      "    joinTable: user_roles\n");
  Add(schemas, "Role", "properties: {}\n");
  const std::vector<Case> cases = {
      {"object", "properties: {}\n", "bus_stops"},
      {"object with tableName", "options:\n  tableName: stops\nproperties: {}\n", "stops"},
      {"pivot, derived", "kind: pivot\npivotFor: [Bus, BusStop]\n", "bus_stop_bus_pivot"},
      {"pivot of a side with tableName", "kind: pivot\npivotFor: [Club, Bus]\n", "bus_society_pivot"},
      {"pivot with tableName", "kind: pivot\npivotFor: [Bus, BusStop]\noptions:\n  tableName: routes\n", "routes"},
      {"pivot of an association's joinTable, either order", "kind: pivot\npivotFor: [Role, User]\n", "user_roles"},
      {"pivot of three", "kind: pivot\npivotFor: [Bus, BusStop, Club]\n", "bus_stops"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(ModelTableName(ParseSchema("BusStop", c.yaml), schemas), c.want);
  }
}

// Target lies between the two names used for `self`: Alpha sorts before it and Zed after it. Name
// order alone thus gives Alpha the join table and Zed none, and a case that ends otherwise shows a
// stronger rule at work.
TEST(OwnsManyToManyTest, WrittenFlagThenDeclaredInverseThenNameOrder) {
  struct Case {
    std::string name;
    std::string self;
    std::string extra;        // more attributes of self's ManyToMany to Target
    std::string target_yaml;  // "" for a target the collection lacks
    bool want;
  };
  const std::string inverse =
      "properties:\n  back: {type: Association, relation: ManyToMany, target: Zed, mappedBy: things}\n";
  const std::vector<Case> cases = {
      {"owning: true wins over the order", "Zed", ", owning: true", "properties: {}\n", true},
      {"owning: false wins over the order", "Alpha", ", owning: false", "properties: {}\n", false},
      {"the target declares the inverse", "Zed", "", inverse, true},
      {"else the name that sorts first", "Alpha", "", "properties: {}\n", true},
      {"and not the one that sorts last", "Zed", "", "properties: {}\n", false},
      {"an unknown target: the order", "Alpha", "", "", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const schema::LoadedSchema self = ParseSchema(
        c.self, "properties:\n  things: {type: Association, relation: ManyToMany, target: Target" + c.extra + "}\n");
    const schema::LoadedSchema target = ParseSchema("Target", c.target_yaml.empty() ? "properties: {}\n" : c.target_yaml);
    // Null stands for a target that is unknown or has no properties, as OwnsManyToMany expects. An
    // unknown target was parsed from a substitute text above, so it is recognised by its empty
    // `target_yaml`.
    const auto* target_properties = c.target_yaml.empty() || target.properties.empty() ? nullptr : &target.properties;
    EXPECT_EQ(OwnsManyToMany(self.properties.at("things"), self.name, target_properties), c.want);
  }
}

TEST(ForeignKeyColumnTest, WrittenColumnOverridesTheDerivedOne) {
  schema::SchemaCollection schemas;
  Add(schemas, "User", "properties: {}\n");
  // The `mappedBy` on reader makes its `column` irrelevant. leadWriter and lead_writer share one
  // snake_case form, which makes the lookup order in PropToColumnName matter.
  const schema::LoadedSchema post =
      ParseSchema("Post",
                  "properties:\n"
                  "  author:\n    type: Association\n    relation: ManyToOne\n    target: User\n"
                  "    column: writer_id\n"
                  "  editor:\n    type: Association\n    relation: OneToOne\n    target: User\n"
                  "  reader:\n    type: Association\n    relation: OneToOne\n    target: User\n    mappedBy: post\n"
                  "    column: ignored_id\n"
                  "  mainItem:\n    type: Association\n    relation: ManyToOne\n    target: User\n"
                  "  leadWriter:\n    type: Association\n    relation: ManyToOne\n    target: User\n"
                  "    column: lead_id\n"
                  "  lead_writer:\n    type: String\n");
  struct Case {
    std::string property;
    std::string column;
  };
  const std::vector<Case> cases = {
      {"author", "writer_id"},
      {"editor", "editor_id"},
      {"reader", "reader"},  // the inverse side holds no key
      // An association named in its column form, as an index may name it.
      {"mainItem", "main_item_id"},
      {"main_item", "main_item_id"},
      // A property of that very name is its own column.
      {"leadWriter", "lead_id"},
      {"lead_writer", "lead_writer"},
  };
  for (const Case& c : cases) EXPECT_EQ(PropToColumnName(c.property, post), c.column) << c.property;
  EXPECT_EQ(OwningBelongsToKey("author", post.properties.at("author"), schemas)->column, "writer_id");
  // A primary key must come out as columns, not properties: author yields its written key column,
  // while code, which no property declares, keeps its name.
  EXPECT_EQ(DeterminePrimaryKey(ParseSchema("Post",
                                            "options:\n  primaryKey: [author, code]\nproperties:\n"
                                            "  author:\n    type: Association\n    relation: ManyToOne\n"
                                            "    target: User\n    column: writer_id\n")),
            (std::vector<std::string>{"writer_id", "code"}));
}

}  // namespace
}  // namespace plivex::generator::tables
