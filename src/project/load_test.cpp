/*
 * Checks how schemas are split by connection, with "main" as the default connection throughout. A
 * helper builds small collections from name and connection pairs; the tests then compare the
 * groups by content and, where no copy may be made, by address.
 */
#include "project/load.h"

#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace plivex::project {
namespace {

// Schema name → its `connection` ("" for none).
schema::SchemaCollection Collection(const std::map<std::string, std::string>& connections) {
  // Only the name and the connection are set, since grouping depends on nothing else here. The map
  // key and the schema's own name agree.
  schema::SchemaCollection schemas;
  for (const auto& [name, connection] : connections) {
    schema::LoadedSchema schema;
    schema.name = name;
    schema.connection = connection;
    schemas.emplace(name, std::move(schema));
  }
  return schemas;
}

// In "one elsewhere" the first schema, A, gives "main" and B gives "logs", so the collection is
// not shared and the groups are copies. "first elsewhere" does the same with the odd one in front.
TEST(ConnectionGroups, SharesTheCollectionOnlyWhenEverySchemaIsOnOneConnection) {
  struct Case {
    std::string name;
    std::map<std::string, std::string> connections;
    bool shared;
    std::map<std::string, std::vector<std::string>> want;  // connection → schema names
  };
  const Case cases[] = {
      {"none", {}, false, {}},
      {"all on the default", {{"A", ""}, {"B", ""}}, true, {{"main", {"A", "B"}}}},
      {"the default named", {{"A", ""}, {"B", "main"}}, true, {{"main", {"A", "B"}}}},
      {"all on another", {{"A", "logs"}, {"B", "logs"}}, true, {{"logs", {"A", "B"}}}},
      {"one elsewhere", {{"A", ""}, {"B", "logs"}, {"C", ""}}, false, {{"logs", {"B"}}, {"main", {"A", "C"}}}},
      {"first elsewhere", {{"A", "logs"}, {"B", ""}}, false, {{"logs", {"A"}}, {"main", {"B"}}}},
  };
  for (const Case& c : cases) {
    schema::SchemaCollection schemas = Collection(c.connections);
    const ConnectionGroups groups(schemas, "main");
    EXPECT_EQ(groups.Shared(), c.shared) << c.name;
    std::map<std::string, std::vector<std::string>> got;
    for (const auto& [connection, group] : groups.All()) {
      for (const auto& [name, schema] : *group) got[connection].push_back(name);
      if (c.shared) {
        // Equal contents would also pass for a copy; only the address proves that the group is the
        // collection itself.
        EXPECT_EQ(group, &schemas) << c.name;
      }
    }
    EXPECT_EQ(got, c.want) << c.name;
  }
}

TEST(ConnectionGroups, AddEmptyLeavesAnExistingGroupAlone) {
  schema::SchemaCollection schemas = Collection({{"A", ""}});
  ConnectionGroups groups(schemas, "main");
  groups.AddEmpty("main");
  groups.AddEmpty("old");
  // Asking for an empty "main" must not replace the shared group, while "old" gets a collection of
  // its own.
  EXPECT_EQ(groups.Find("main"), &schemas);
  ASSERT_NE(groups.Find("old"), nullptr);
  EXPECT_TRUE(groups.Find("old")->empty());
  EXPECT_EQ(groups.Find("other"), nullptr);
}

TEST(GroupByConnection, TakingTheEntriesGivesTheGroupsOfCopying) {
  const std::map<std::string, std::string> cases[] = {
      {},
      {{"A", ""}, {"B", ""}},
      {{"A", ""}, {"B", "main"}},
      {{"A", "logs"}, {"B", ""}, {"C", "logs"}, {"D", "main"}, {"E", "audit"}},
  };
  for (const auto& connections : cases) {
    schema::SchemaCollection schemas = Collection(connections);
    // The copying overload has to run first, because the other one empties the collection. The
    // last case should give audit {E}, logs {A, C} and main {B, D} both ways.
    const std::map<std::string, schema::SchemaCollection> copied = GroupByConnection(schemas, "main");
    const std::map<std::string, schema::SchemaCollection> taken = GroupByConnection(std::move(schemas), "main");
    EXPECT_EQ(taken, copied) << connections.size();
    EXPECT_TRUE(schemas.empty());  // NOLINT(bugprone-use-after-move): left empty on purpose
  }
}

}  // namespace
}  // namespace plivex::project
