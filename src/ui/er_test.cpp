/*
 * Checks the ER diagram from schema text to JSON. Most tests decode small YAML schemas into a
 * collection, build the diagram data from it and compare either the encoded JSON or single nodes
 * and edges. One test goes through a running server instead, on a temporary copy of the blog
 * example, and compares its answers with golden files.
 */
#include "ui/er.h"

#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>

#include <gtest/gtest.h>

#include "json/encode.h"
#include "testing/golden.h"
#include "testing/testing.h"
#include "ui/test_server.h"

namespace plivex::ui {
namespace {

// Decodes each text and files it under its map key. A text that does not decode fails the test but
// is left out, so the other schemas are still built.
schema::SchemaCollection Collection(const std::map<std::string, std::string>& files) {
  schema::SchemaCollection schemas;
  for (const auto& [name, text] : files) {
    Result<schema::SchemaDefinition> definition = schema::DecodeSchema(text);
    EXPECT_TRUE(definition.has_value()) << name;
    // EXPECT does not stop the function, and ASSERT cannot be used in one that returns a value, so
    // this keeps the failed result from being dereferenced below.
    if (!definition) continue;
    schema::LoadedSchema loaded;
    // Only the base part is assigned, since decoding yields a plain definition. The name comes
    // from the map key, as the text holds none.
    static_cast<schema::SchemaDefinition&>(loaded) = std::move(*definition);
    loaded.name = name;
    schemas.emplace(name, std::move(loaded));
  }
  return schemas;
}

// A failed encoding gives "?", which equals none of the expected texts, so the comparison fails
// instead of the helper.
std::string Json(const ERData& data) { return json::Encode(ERDataJson(data)).value_or("?"); }

// Associations become edges and do not appear among a node's properties. Edges are numbered in one
// run over the whole diagram, and a target that is not in the collection uses up no number: author
// is e1, ghost to Nobody is skipped, and owner's targets Post and Video become e2 and e3. An enum
// has an empty table name, and an unknown relation such as Sideways is shown as it stands.
TEST(ERData, NodesInNameOrderAndNumberedEdges) {
  const schema::SchemaCollection schemas = Collection({
      {"Post",
       "properties:\n  title: {type: String, nullable: true}\n"
       "  author: {type: Association, relation: ManyToOne, target: User}\n"
       "  ghost: {type: Association, relation: ManyToOne, target: Nobody}\n"
       "  owner: {type: Association, relation: MorphTo, targets: [Post, Nobody, Video]}\n"},
      {"User", "properties:\n  id: {type: Uuid, primary: true, unique: true}\n  self: {type: Association, target: User}\n"},
      {"Video", "properties:\n  x: {type: Association, relation: Sideways, target: Post}\n"},
      {"Level", "kind: enum\nvalues: [a]\n"},
  });
  EXPECT_EQ(Json(BuildERData(schemas)),
            R"j({"nodes":[)j"
            R"j({"id":"Level","name":"Level","kind":"enum","group":"","tableName":"","properties":null},)j"
            R"j({"id":"Post","name":"Post","kind":"object","group":"","tableName":"posts","properties":[{"name":"title","type":"String","nullable":true}]},)j"
            R"j({"id":"User","name":"User","kind":"object","group":"","tableName":"users","properties":[{"name":"id","type":"Uuid","primary":true,"unique":true}]},)j"
            R"j({"id":"Video","name":"Video","kind":"object","group":"","tableName":"videos","properties":null}],)j"
            R"j("edges":[)j"
            R"j({"id":"e1","source":"Post","target":"User","relation":"ManyToOne","label":"author (N:1)"},)j"
            R"j({"id":"e2","source":"Post","target":"Post","relation":"MorphTo","label":"owner (morph)"},)j"
            R"j({"id":"e3","source":"Post","target":"Video","relation":"MorphTo","label":"owner (morph)"},)j"
            R"j({"id":"e4","source":"User","target":"User","relation":"","label":"self ()"},)j"
            R"j({"id":"e5","source":"Video","target":"Post","relation":"Sideways","label":"x (Sideways)"}]})j");
}

// A pivot's own associations come first and then one edge for each side in pivotFor: note is e1,
// blog_post_id is e2 and tag_id is e3. Orphan's side Missing does not exist, so its only edge is
// e4 to Tag.
TEST(ERData, PivotSidesFollowTheAssociations) {
  const schema::SchemaCollection schemas = Collection({
      {"BlogPost", "properties: {}\n"},
      {"Tag", "properties: {}\n"},
      {"BlogPostTag",
       "kind: pivot\npivotFor: [BlogPost, Tag]\n"
       "properties:\n  note: {type: Association, relation: ManyToOne, target: Tag}\n"},
      {"Orphan", "kind: pivot\npivotFor: [Missing, Tag]\nproperties: {}\n"},
  });
  const ERData data = BuildERData(schemas);
  // The size is asserted, not just expected, because the lines below index into the list and would
  // read past a shorter one.
  ASSERT_EQ(data.edges.size(), 4u);
  EXPECT_EQ(data.edges[0].label, "note (N:1)");
  EXPECT_EQ(data.edges[1].id, "e2");
  EXPECT_EQ(data.edges[1].target, "BlogPost");
  EXPECT_EQ(data.edges[1].relation, "ManyToOne");
  EXPECT_EQ(data.edges[1].label, "blog_post_id (pivot)");
  EXPECT_EQ(data.edges[2].label, "tag_id (pivot)");
  EXPECT_EQ(data.edges[3].id, "e4");
  EXPECT_EQ(data.edges[3].source, "Orphan");
  EXPECT_EQ(data.edges[3].target, "Tag");
  // The pivot's node names the join table the migrations create.
  ASSERT_EQ(data.nodes.size(), 4u);
  // In name order the nodes are BlogPost, BlogPostTag, Orphan and Tag, so the pivot is at index 1.
  EXPECT_EQ(data.nodes[1].id, "BlogPostTag");
  EXPECT_EQ(data.nodes[1].table_name, "blog_post_tag_pivot");
}

// A relation that is not in the table is its own label. The match heeds case, so "manytoone" stays
// as it is and does not become N:1.
TEST(ERData, RelationLabels) {
  const std::pair<std::string, std::string> cases[] = {
      {"OneToOne", "1:1"},   {"OneToMany", "1:N"},        {"ManyToOne", "N:1"},          {"ManyToMany", "N:N"},
      {"MorphTo", "morph"},  {"MorphOne", "morph 1"},     {"MorphMany", "morph N"},      {"MorphToMany", "morph N:N"},
      {"MorphedByMany", "morphed N:N"}, {"manytoone", "manytoone"}, {"", ""},
  };
  for (const auto& [relation, label] : cases) EXPECT_EQ(RelationLabel(relation), label) << relation;
}

// Edges keep the ids they had in the whole diagram. There e1 runs from Comment to Post, because
// post is numbered before user though declared after it. Filtering for User drops e1, although
// both its ends stay as neighbours of User, and leaves e2 and e3.
TEST(ERData, NeighbourhoodKeepsTouchingEdgesOnly) {
  const schema::SchemaCollection schemas = Collection({
      {"Comment",
       "properties:\n  user: {type: Association, relation: ManyToOne, target: User}\n"
       "  post: {type: Association, relation: ManyToOne, target: Post}\n"},
      {"Post", "properties:\n  user: {type: Association, relation: ManyToOne, target: User}\n"},
      {"User", "properties: {}\n"},
      {"Alone", "properties: {}\n"},
  });
  const ERData all = BuildERData(schemas);
  const ERData user = FilterERForSchema(all, "User");
  EXPECT_EQ(Json(user),
            R"j({"nodes":[)j"
            R"j({"id":"Comment","name":"Comment","kind":"object","group":"","tableName":"comments","properties":null},)j"
            R"j({"id":"Post","name":"Post","kind":"object","group":"","tableName":"posts","properties":null},)j"
            R"j({"id":"User","name":"User","kind":"object","group":"","tableName":"users","properties":null}],)j"
            R"j("edges":[)j"
            R"j({"id":"e2","source":"Comment","target":"User","relation":"ManyToOne","label":"user (N:1)"},)j"
            R"j({"id":"e3","source":"Post","target":"User","relation":"ManyToOne","label":"user (N:1)"}]})j");
  EXPECT_EQ(Json(FilterERForSchema(all, "Alone")),
            R"j({"nodes":[{"id":"Alone","name":"Alone","kind":"object","group":"","tableName":"alones","properties":null}],"edges":null})j");
  // An unknown name gives an empty diagram, not an error.
  EXPECT_EQ(Json(FilterERForSchema(all, "Nobody")), R"j({"nodes":null,"edges":null})j");
}

// The shipped blog example, served: the whole diagram and one schema's.
TEST(ERData, BlogExampleOverHttp) {
  plivex::testing::TempDir project;
  // The server runs on a copy, so nothing it may write reaches the source tree.
  std::filesystem::copy(PLIVEX_SOURCE_DIR "/examples/blog", project.path(), std::filesystem::copy_options::recursive);
  TestServer server(project.path());
  const std::pair<std::string, std::string> cases[] = {{"/api/er", "blog_er.json"},
                                                       {"/api/er/User", "blog_er_user.json"}};
  for (const auto& [target, file] : cases) {
    SCOPED_TRACE(target);
    const Reply reply = server.Get(target);
    EXPECT_EQ(reply.status, 200);
    plivex::testing::ExpectGolden(std::string(PLIVEX_TESTDATA "/golden/") + file, reply.body);
  }
  // The line break stands in an ordinary literal because a raw one would hold a backslash and an
  // n.
  EXPECT_EQ(server.Get("/api/er/Nobody").body, R"j({"nodes":null,"edges":null})j" "\n");
}

}  // namespace
}  // namespace plivex::ui
