/*
 * Checks the table rules against small schemas written as YAML text. ParseSchema turns a text into
 * a schema, Add places one in a collection for target lookups, and key results are compared whole,
 * so a change in one field fails the case. Tests that loop over a table of cases use SCOPED_TRACE
 * to tell which row failed.
 */
#include "generator/tables/model.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "generator/tables/test_support.h"

namespace plivex::generator::tables {
namespace {

using test::Add;
using test::ParseSchema;
using Lines = std::vector<std::string>;

TEST(DeterminePrimaryKeyTest, InOrderOfPrecedence) {
  struct Case {
    std::string yaml;
    Lines want;
  };
  // The rows go down the order of precedence. No options at all still means an automatic id,
  // whereas a primaryKey without an id option replaces it. The later rows need id: false, or the
  // automatic id would win before the marked property or the pivot's columns are looked at.
  const std::vector<Case> cases = {
      {"properties: {}\n", {"id"}},
      {"options:\n  id: true\nproperties: {}\n", {"id"}},
      {"options:\n  primaryKey: [code, owner]\nproperties:\n  owner:\n    type: Association\n    relation: ManyToOne\n"
       "    target: User\n",
       {"code", "owner_id"}},
      {"options:\n  primaryKey: code\nproperties: {}\n", {"code"}},
      {"options:\n  id: false\nproperties:\n  aCode:\n    type: String\n    primary: true\n", {"a_code"}},
      {"kind: pivot\npivotFor: [BlogPost, Tag]\noptions:\n  id: false\nproperties: {}\n", {"blog_post_id", "tag_id"}},
      {"options:\n  id: false\nproperties: {}\n", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.yaml);
    EXPECT_EQ(DeterminePrimaryKey(ParseSchema("T", c.yaml)), c.want);
  }
}

TEST(NamesTest, PivotTableNamesColumnNamesAndTableNames) {
  // The arguments come in reverse alphabetical order, so these names show the singular forms
  // sorted before joining; a given join table name is returned unchanged.
  EXPECT_EQ(GeneratePivotTableName("users", "roles", ""), "role_user_pivot");
  EXPECT_EQ(GeneratePivotTableName("post_tags", "articles", ""), "article_post_tag_pivot");
  EXPECT_EQ(GeneratePivotTableName("users", "roles", "memberships"), "memberships");

  schema::LoadedSchema schema =
      ParseSchema("Post",
                  "properties:\n"
                  "  author:\n    type: Association\n    relation: ManyToOne\n    target: User\n"
                  "  subject:\n    type: Association\n    relation: MorphTo\n    targets: [A]\n"
                  "  reader:\n    type: Association\n    relation: OneToOne\n    target: User\n    mappedBy: post\n");
  // Only the association that owns its key gains _id: the MorphTo and the side with mappedBy keep
  // the plain name. publishedAt is not declared in the schema and is still converted.
  EXPECT_EQ(PropToColumnName("author", schema), "author_id");
  EXPECT_EQ(PropToColumnName("subject", schema), "subject");
  EXPECT_EQ(PropToColumnName("reader", schema), "reader");
  EXPECT_EQ(PropToColumnName("publishedAt", schema), "published_at");

  schema::SchemaCollection schemas;
  Add(schemas, "Person", "options:\n  tableName: people_v2\nproperties: {}\n");
  EXPECT_EQ(TableNameFor("Person", schemas), "people_v2");
  // Category is not in the collection, so its table name is derived from the schema name.
  EXPECT_EQ(TableNameFor("Category", schemas), "categories");
}

TEST(OwningBelongsToKeyTest, KeyColumnTargetAndDefaults) {
  schema::SchemaCollection schemas;
  using enum schema::ReferentialAction;
  const KeyAction restrict_default = {kRestrict, false};
  const KeyAction cascade_default = {kCascade, false};
  Add(schemas, "Account", "options:\n  id: Uuid\n  tableName: accounts_v2\nproperties: {}\n");
  struct Case {
    std::string name;
    std::string yaml;  // the property "owner"
    std::optional<BelongsToKey> want;
  };
  const std::vector<Case> cases = {
      {"known target: its table and id type, restrict and cascade by default",
       "type: Association\nrelation: ManyToOne\ntarget: Account\n",
       BelongsToKey{"owner_id", "accounts_v2", "Uuid", restrict_default, cascade_default}},
      {"unknown target: its derived table, BigInt",
       "type: Association\nrelation: OneToOne\ntarget: Team\nonDelete: CASCADE\nonUpdate: RESTRICT\n",
       BelongsToKey{"owner_id", "teams", "BigInt", {kCascade, true}, {kRestrict, true}}},
      {"no target", "type: Association\nrelation: ManyToOne\n",
       BelongsToKey{"owner_id", "unknown", "BigInt", restrict_default, cascade_default}},
      {"idType wins over the target's", "type: Association\nrelation: ManyToOne\ntarget: Account\nidType: Int\n",
       BelongsToKey{"owner_id", "accounts_v2", "Int", restrict_default, cascade_default}},
      {"inverse side holds no key", "type: Association\nrelation: OneToOne\ntarget: Account\nmappedBy: owner\n",
       std::nullopt},
      {"to-many holds no key", "type: Association\nrelation: OneToMany\ntarget: Account\nmappedBy: owner\n",
       std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string yaml = "properties:\n  owner:\n";
    // Indents each line by four spaces so that it nests under owner. With the first newline at 17,
    // substr takes 18 characters, newline included, and the next line starts at 18. Each fragment
    // must end in a newline: otherwise find gives npos, end + 1 wraps to 0 and the loop starts
    // over.
    for (std::size_t start = 0; start < c.yaml.size();) {
      std::size_t end = c.yaml.find('\n', start);
      yaml += "    " + c.yaml.substr(start, end - start + 1);
      start = end + 1;
    }
    const schema::LoadedSchema post = ParseSchema("Post", yaml);
    EXPECT_EQ(OwningBelongsToKey("owner", post.properties.at("owner"), schemas), c.want);
  }
}

TEST(MorphToColumnsTest, TypeLengthAndSharedIdType) {
  schema::SchemaCollection schemas;
  Add(schemas, "Post", "properties: {}\n");
  Add(schemas, "Video", "properties: {}\n");
  Add(schemas, "Image", "options:\n  id: Uuid\nproperties: {}\n");
  struct Case {
    std::string targets;
    std::int64_t type_length;
    std::string id_type;
  };
  // Post, Video and Image are short names, so the length stays at the minimum of 100; the name of
  // 60 letters gives 60 + 50 = 110. Neither it nor Unknown is in the collection, so no id type is
  // found and BigInt stands in.
  const std::vector<Case> cases = {
      {"[Post, Video]", 100, "BigInt"},
      {"[Image]", 100, "Uuid"},
      {"[Post, Image]", 100, ""},
      {"[Unknown]", 100, "BigInt"},
      {"[" + std::string(60, 'A') + "]", 110, "BigInt"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.targets);
    // The schema writes nullable: false because true is the default, so the expected false proves
    // the setting was read.
    const schema::LoadedSchema comment = ParseSchema(
        "Comment", "properties:\n  subjectItem:\n    type: Association\n    relation: MorphTo\n    targets: " +
                       c.targets + "\n    nullable: false\n");
    std::optional<MorphToColumns> columns =
        MorphToColumnsOf("subjectItem", comment.properties.at("subjectItem"), schemas);
    ASSERT_TRUE(columns.has_value());
    EXPECT_EQ(*columns, (MorphToColumns{"subject_item_type", "subject_item_id", c.type_length, c.id_type, false}));
  }
}

}  // namespace
}  // namespace plivex::generator::tables
