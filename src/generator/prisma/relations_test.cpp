/*
 * Checks the relations of generated Prisma text from end to end: each test builds schemas from
 * inline YAML, runs Generate and compares selected lines or whole blocks with literal text. The
 * large table covers how relation ends are paired, named and inferred, with RelationLines reducing
 * a model to its relation fields. The smaller tests cover foreign key types, unique keys,
 * translation models and pivot models. Because the comparison is exact, a change in spacing,
 * attribute order or field order fails here as much as a wrong relation does.
 */
#include "generator/prisma/relations.h"

#include <string>
#include <utility>
#include <vector>

#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "generator/prisma/generate.h"
#include "generator/prisma/test_support.h"

namespace plivex::generator::prisma {
namespace {

using test::Add;
using test::Block;
using test::LinesWith;

// Put before the YAML of the table's object schemas. It is a complete `options:` section, so the
// text added after it must not open another one.
constexpr std::string_view kNoTimestamps = "options:\n  timestamps: false\n";

// The result is a property indented by two spaces, so it must follow a "properties:" line, and
// several can be joined with +. `extra` holds further attributes of the same property: indent them
// by four spaces and end them with a line feed, or the next property runs into them.
std::string Assoc(std::string_view name, std::string_view relation, std::string_view target,
                  std::string_view extra = "") {
  return fmt::format("  {}:\n    type: Association\n    relation: {}\n    target: {}\n{}", name, relation, target,
                     extra);
}

// The relation fields of a model: lines with a relation attribute, list
// fields and optional single fields without attributes.
std::string RelationLines(const std::string& text, std::string_view model) {
  std::string block = Block(text, fmt::format("model {} {{", model));
  std::string out;
  std::size_t start = 0;
  // An absent model gives an empty block and so an empty result. A found block ends in "}" and a
  // line feed, so each search for a line's end succeeds and the last step lands exactly on the
  // block's size.
  while (start < block.size()) {
    std::size_t end = block.find('\n', start);
    std::string line = block.substr(start, end - start);
    // "[]" finds list fields without matching index lines such as `@@index([authorId])`, whose
    // brackets are not empty. A trailing "?" finds fields like `profile Profile?`, but nullable
    // DateTime columns can end the same way and are excluded. Another nullable scalar without
    // attributes would be counted as a relation, so keep such properties out of the table's cases.
    const bool relation = line.find("@relation") != std::string::npos || line.find("[]") != std::string::npos ||
                          (line.ends_with("?") && line.find(" DateTime?") == std::string::npos);
    if (relation) out += line + "\n";
    start = end + 1;
  }
  return out;
}

// `expected` may name just some of the models; those left out are not compared. An empty string
// demands that the model has no relation lines.
struct Case {
  std::string name;
  std::vector<std::pair<std::string, std::string>> schemas;
  // model -> its relation lines
  std::vector<std::pair<std::string, std::string>> expected;
};

// Goes through Generate rather than BuildRelationPlan, so the cases also cover what is outside the
// plan, such as delete actions, optional keys and the suffix of a clashing field name.
TEST(Relations, PairsAndNamesRelations) {
  // In the case with two relations, Post.author and Post.editor share the pair of Post and User,
  // so the count is 2 and the names become Post_author and Post_editor, with authorPosts and
  // editorPosts on User. With `mappedBy: editor`, the declared posts takes Post_editor and only
  // authorPosts is inferred, after the declared field. The lone self-relation is named as well,
  // yet its back field stays short, `categorys`. SET NULL turns the field into `User?` although
  // the property is not nullable, since a required key could not be set to null.
  const Case cases[] = {
      {"back-relations in schema order, unnamed",
       {{"User", ""},
        {"Comment", "properties:\n" + Assoc("author", "ManyToOne", "User")},
        {"Post", "properties:\n" + Assoc("author", "ManyToOne", "User")}},
       {{"User", "  comments Comment[]\n  posts Post[]\n"},
        {"Post", "  author User @relation(fields: [authorId], references: [id], onDelete: Restrict)\n"}}},
      {"two relations to one model are named on both sides",
       {{"User", ""},
        {"Post", "properties:\n" + Assoc("author", "ManyToOne", "User") + Assoc("editor", "ManyToOne", "User")}},
       {{"User", "  authorPosts Post[] @relation(\"Post_author\")\n  editorPosts Post[] @relation(\"Post_editor\")\n"},
        {"Post",
         "  author User @relation(\"Post_author\", fields: [authorId], references: [id], onDelete: Restrict)\n"
         "  editor User @relation(\"Post_editor\", fields: [editorId], references: [id], onDelete: Restrict)\n"}}},
      {"a declared one-to-many is the other end",
       {{"User", "properties:\n" + Assoc("posts", "OneToMany", "Post")},
        {"Post", "properties:\n" + Assoc("author", "ManyToOne", "User")}},
       {{"User", "  posts Post[]\n"},
        {"Post", "  author User @relation(fields: [authorId], references: [id], onDelete: Restrict)\n"}}},
      {"a declared inverse of one of two relations takes its name, the other is inferred",
       {{"User", "properties:\n" + Assoc("posts", "OneToMany", "Post", "    mappedBy: editor\n")},
        {"Post", "properties:\n" + Assoc("author", "ManyToOne", "User") + Assoc("editor", "ManyToOne", "User")}},
       {{"User", "  posts Post[] @relation(\"Post_editor\")\n  authorPosts Post[] @relation(\"Post_author\")\n"},
        {"Post",
         "  author User @relation(\"Post_author\", fields: [authorId], references: [id], onDelete: Restrict)\n"
         "  editor User @relation(\"Post_editor\", fields: [editorId], references: [id], onDelete: Restrict)\n"}}},
      {"a one-to-many without an owning side has no field",
       {{"User", "properties:\n" + Assoc("posts", "OneToMany", "Post")}, {"Post", ""}},
       {{"User", ""}, {"Post", ""}}},
      {"self-relation named on both sides",
       {{"Category", "properties:\n" + Assoc("parent", "ManyToOne", "Category", "    nullable: true\n")}},
       {{"Category",
         "  parent Category? @relation(\"Category_parent\", fields: [parentId], references: [id], onDelete: "
         "Restrict)\n"
         "  categorys Category[] @relation(\"Category_parent\")\n"}}},
      {"self-relation with its declared children",
       {{"Category", "properties:\n" + Assoc("parent", "ManyToOne", "Category", "    nullable: true\n") +
                         Assoc("children", "OneToMany", "Category", "    mappedBy: parent\n")}},
       {{"Category",
         "  parent Category? @relation(\"Category_parent\", fields: [parentId], references: [id], onDelete: "
         "Restrict)\n"
         "  children Category[] @relation(\"Category_parent\")\n"}}},
      {"owning one-to-one and its inferred single field",
       {{"User", ""}, {"Profile", "properties:\n" + Assoc("user", "OneToOne", "User")}},
       {{"User", "  profile Profile?\n"},
        {"Profile", "  user User @relation(fields: [userId], references: [id], onDelete: Restrict)\n"}}},
      {"owning one-to-one keeps its delete action",
       {{"User", ""}, {"Profile", "properties:\n" + Assoc("user", "OneToOne", "User", "    onDelete: CASCADE\n")}},
       {{"Profile", "  user User @relation(fields: [userId], references: [id], onDelete: Cascade)\n"}}},
      {"no action is Prisma's NoAction",
       {{"User", ""}, {"Post", "properties:\n" + Assoc("author", "ManyToOne", "User", "    onDelete: NO ACTION\n")}},
       {{"Post", "  author User @relation(fields: [authorId], references: [id], onDelete: NoAction)\n"}}},
      {"set null on a required one-to-one key makes the key optional",
       {{"User", ""}, {"Profile", "properties:\n" + Assoc("user", "OneToOne", "User", "    onDelete: SET NULL\n")}},
       {{"Profile", "  user User? @relation(fields: [userId], references: [id], onDelete: SetNull)\n"}}},
      {"a text that names no action (validation refuses it) restricts",
       {{"User", ""}, {"Post", "properties:\n" + Assoc("author", "ManyToOne", "User", "    onDelete: set null\n")}},
       {{"Post", "  author User @relation(fields: [authorId], references: [id], onDelete: Restrict)\n"}}},
      {"declared inverse one-to-one",
       {{"User", "properties:\n" + Assoc("profile", "OneToOne", "Profile", "    mappedBy: user\n")},
        {"Profile", "properties:\n" + Assoc("user", "OneToOne", "User", "    nullable: true\n")}},
       {{"User", "  profile Profile?\n"},
        {"Profile", "  user User? @relation(fields: [userId], references: [id], onDelete: Restrict)\n"}}},
      {"many-to-many declared on one side",
       {{"Post", "properties:\n" + Assoc("tags", "ManyToMany", "Tag")},
        {"Tag", ""},
        {"PostTag", "kind: pivot\npivotFor: [Post, Tag]\n"}},
       {{"Post", "  tags PostTag[] @relation(\"PostTag_to_Post\")\n"},
        {"Tag", "  posts PostTag[] @relation(\"PostTag_to_Tag\")\n"}}},
      {"many-to-many declared on both sides",
       {{"Post", "properties:\n" + Assoc("tags", "ManyToMany", "Tag")},
        {"Tag", "properties:\n" + Assoc("posts", "ManyToMany", "Post", "    mappedBy: tags\n")},
        {"PostTag", "kind: pivot\npivotFor: [Post, Tag]\n"}},
       {{"Post", "  tags PostTag[] @relation(\"PostTag_to_Post\")\n"},
        {"Tag", "  posts PostTag[] @relation(\"PostTag_to_Tag\")\n"}}},
      {"a second many-to-many over the same pivot has no field",
       {{"Post", "properties:\n" + Assoc("tags", "ManyToMany", "Tag") + Assoc("topics", "ManyToMany", "Tag")},
        {"Tag", ""},
        {"PostTag", "kind: pivot\npivotFor: [Post, Tag]\n"}},
       {{"Post", "  tags PostTag[] @relation(\"PostTag_to_Post\")\n"},
        {"Tag", "  posts PostTag[] @relation(\"PostTag_to_Tag\")\n"}}},
      {"many-to-many without a pivot schema has no field",
       {{"Post", "properties:\n" + Assoc("tags", "ManyToMany", "Tag")}, {"Tag", ""}},
       {{"Post", ""}, {"Tag", ""}}},
      {"a pivot that nothing declares still has both ends",
       {{"Post", ""}, {"Tag", ""}, {"PostTag", "kind: pivot\npivotFor: [Post, Tag]\n"}},
       {{"Post", "  tags PostTag[] @relation(\"PostTag_to_Post\")\n"},
        {"Tag", "  posts PostTag[] @relation(\"PostTag_to_Tag\")\n"}}},
      {"an inferred name that a property holds gets a suffix",
       {{"User", "properties:\n  posts:\n    type: Int\n"},
        {"Post", "properties:\n" + Assoc("author", "ManyToOne", "User")}},
       {{"User", "  posts_2 Post[]\n"}}},
      {"a target that is not loaded keeps its key but gets no relation",
       {{"Post", "properties:\n" + Assoc("author", "ManyToOne", "Ghost")}},
       {{"Post", ""}}},
      {"set null on a required key makes the key optional",
       {{"User", ""}, {"Post", "properties:\n" + Assoc("author", "ManyToOne", "User", "    onDelete: SET NULL\n")}},
       {{"Post", "  author User? @relation(fields: [authorId], references: [id], onDelete: SetNull)\n"}}},
      {"polymorphic associations give nothing",
       {{"Comment",
         "properties:\n  commentable:\n    type: Association\n    relation: MorphTo\n"
         "    targets: [Post]\n    morphName: commentable\n"},
        {"Post", "properties:\n" + Assoc("comments", "MorphMany", "Comment", "    morphName: commentable\n")}},
       {{"Comment", ""}, {"Post", ""}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    schema::SchemaCollection schemas;
    for (const auto& [name, yaml] : c.schemas) {
      // Pivot texts start with "kind:" and are passed as they are; the others, including empty
      // ones, get the timestamps option first.
      Add(schemas, name, yaml.starts_with("kind:") ? yaml : std::string(kNoTimestamps) + yaml);
    }
    const std::string text = Generate(schemas, {});
    for (const auto& [model, lines] : c.expected) {
      // The whole generated text goes into the failure message, because the reduced lines alone
      // rarely show why a pairing went wrong.
      EXPECT_EQ(RelationLines(text, model), lines) << model << "\n" << text;
    }
  }
}

// The key column has to match the type of the id it refers to: the three textual ids give a
// 36-character column, while Int gives BigInt. The local Case hides the table's struct of the same
// name.
TEST(Relations, ForeignKeysFollowTheTargetsIdType) {
  struct Case {
    std::string id;
    std::string key_line;
  };
  const Case cases[] = {
      {"Ulid", "  ownerId String @map(\"owner_id\") @db.Char(36)\n"},
      {"Uuid", "  ownerId String @map(\"owner_id\") @db.Char(36)\n"},
      {"String", "  ownerId String @map(\"owner_id\") @db.Char(36)\n"},
      {"Int", "  ownerId BigInt @map(\"owner_id\")\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    schema::SchemaCollection schemas;
    Add(schemas, "Owner", "options:\n  id: " + c.id + "\n");
    Add(schemas, "Pet", "properties:\n" + Assoc("owner", "ManyToOne", "Owner"));
    const std::string text = Generate(schemas, {});
    // The space after ownerId limits the match to the column, as the relation and index lines have
    // "]" after the name.
    EXPECT_EQ(LinesWith(text, "ownerId "), c.key_line);
    // SQLite lines carry no `@db` attribute. For Ulid the cut at " @db" also drops the line feed,
    // which is added back. For Int nothing is found, substr keeps the whole line with its line
    // feed, and nothing is added.
    EXPECT_EQ(LinesWith(Generate(schemas, {.provider = "sqlite"}), "ownerId "),
              c.key_line.substr(0, c.key_line.find(" @db")) + (c.key_line.contains("@db") ? "\n" : ""));
  }
}

// Prisma accepts a one-to-one relation only if its foreign key is unique, hence `@unique` on the
// column. The needle has no trailing space, so the column, relation and index lines are all
// compared. `nullable: true` must show on both the key and the relation field.
TEST(Relations, OneToOneKeyIsUnique) {
  schema::SchemaCollection schemas;
  Add(schemas, "Profile", "");
  Add(schemas, "User", "properties:\n" + Assoc("profile", "OneToOne", "Profile", "    nullable: true\n"));
  const std::string text = Generate(schemas, {});
  EXPECT_EQ(LinesWith(text, "profileId"),
            "  profileId BigInt? @unique @map(\"profile_id\")\n"
            "  profile Profile? @relation(fields: [profileId], references: [id], onDelete: Restrict)\n"
            "  @@index([profileId])\n");
}

// Only translatable properties are copied, so slug is absent from the translation block. The
// unique pair of postId and locale allows one row per language and post, and the cascade removes
// translations together with their post.
TEST(Relations, TranslationModel) {
  schema::SchemaCollection schemas;
  Add(schemas, "Post",
      "properties:\n"
      "  title:\n    type: String\n    length: 200\n    translatable: true\n"
      "  body:\n    type: Text\n    translatable: true\n    nullable: true\n"
      "  slug:\n    type: String\n");
  const std::string text = Generate(schemas, {});
  // A translated copy is nullable, as the translation table's column is.
  EXPECT_EQ(Block(text, "model PostTranslation {"),
            "model PostTranslation {\n"
            "  id BigInt @id @default(autoincrement())\n"
            "  postId BigInt @map(\"post_id\")\n"
            "  locale String @db.VarChar(5)\n"
            "  title String? @db.VarChar(200)\n"
            "  body String? @db.Text\n"
            "  post Post @relation(fields: [postId], references: [id], onDelete: Cascade)\n"
            "  @@unique([postId, locale])\n"
            "  @@map(\"post_translations\")\n"
            "}\n");
  // The trailing space keeps the `@@map("post_translations")` line out of the match, where a quote
  // follows the word.
  EXPECT_EQ(LinesWith(text, "translations "), "  translations PostTranslation[]\n");
  // So is the copy in the model's own table.
  EXPECT_EQ(LinesWith(Block(text, "model Post {"), "title "), "  title String? @db.VarChar(200)\n");
  // Any strategy but "sidecar" leaves translation_names empty, so no translation model may appear
  // anywhere in the text.
  EXPECT_EQ(Generate(schemas, {.translatable = "inline"}).find("Translation"), std::string::npos);
}

// The parent's table is called articles, yet the translation table takes its name from the schema,
// BlogPost, and becomes blog_post_translations. The Uuid id makes the foreign key textual, as in
// the test of key types.
TEST(Relations, TranslationModelOfATextKeyedSchemaWithItsOwnTable) {
  schema::SchemaCollection schemas;
  Add(schemas, "BlogPost",
      "options:\n  id: Uuid\n  tableName: articles\nproperties:\n  title:\n    type: String\n"
      "    translatable: true\n");
  const std::string block = Block(Generate(schemas, {.provider = "postgresql"}), "model BlogPostTranslation {");
  EXPECT_EQ(LinesWith(block, "blogPostId"),
            "  blogPostId String @map(\"blog_post_id\") @db.Char(36)\n"
            "  blogPost BlogPost @relation(fields: [blogPostId], references: [id], onDelete: Cascade)\n"
            "  @@unique([blogPostId, locale])\n");
  EXPECT_EQ(LinesWith(block, "@@map"), "  @@map(\"blog_post_translations\")\n");
}

// The pivot declares post_id itself, which is also the key made for its first end; the column must
// appear once. The additional sort_order follows the relations. Each relation name, such as
// PostTag_to_Post, must equal the one on that end's list field, or Prisma cannot match the two
// sides.
TEST(Relations, PivotModel) {
  schema::SchemaCollection schemas;
  Add(schemas, "Post", "");
  Add(schemas, "Tag", "");
  Add(schemas, "PostTag",
      "kind: pivot\npivotFor: [Post, Tag]\n"
      "properties:\n  post_id:\n    type: BigInt\n  sort_order:\n    type: Int\n    nullable: true\n");
  EXPECT_EQ(Block(Generate(schemas, {}), "model PostTag {"),
            "model PostTag {\n"
            "  postId BigInt @map(\"post_id\")\n"
            "  tagId BigInt @map(\"tag_id\")\n"
            "  post Post @relation(\"PostTag_to_Post\", fields: [postId], references: [id], onDelete: Cascade)\n"
            "  tag Tag @relation(\"PostTag_to_Tag\", fields: [tagId], references: [id], onDelete: Cascade)\n"
            "  sortOrder Int? @map(\"sort_order\")\n"
            "\n"
            "  @@id([postId, tagId])\n"
            "  @@map(\"post_tag_pivot\")\n"
            "}\n");
}

// ChooseBlocks skips the pivot because both ends are User, so the pair is never registered and the
// many-to-many finds no pivot. Both halves are checked: neither the model nor a friends field may
// be written, as either one alone would leave a relation with a missing end.
TEST(Relations, PivotOfASchemaWithItselfIsLeftOut) {
  schema::SchemaCollection schemas;
  Add(schemas, "User", "properties:\n" + Assoc("friends", "ManyToMany", "User", "    mappedBy: friends\n"));
  Add(schemas, "UserUser", "kind: pivot\npivotFor: [User, User]\n");
  const std::string text = Generate(schemas, {});
  EXPECT_EQ(text.find("model UserUser"), std::string::npos);
  EXPECT_EQ(text.find("friends"), std::string::npos);
}

}  // namespace
}  // namespace plivex::generator::prisma
