/*
 * Resolves small schemas written as YAML and compares the tables that come out, mostly as lines of
 * text. Each test starts from the collection People makes, adds the schema under test and passes
 * both to ResolveTable. Columns, Keys and Indexes then print one part of the result in the order
 * the table holds it, so an expected list fixes order as well as content.
 */
#include "generator/tables/resolved.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <fmt/format.h>

#include "generator/tables/test_support.h"

namespace plivex::generator::tables {
namespace {

using test::Add;
using Lines = std::vector<std::string>;

// The three time kinds share one word, as do the three nested ones; the column's name on the same
// line tells them apart. There is no default label, so a compiler that warns about unhandled
// enumerators points here when a kind is added.
std::string_view KindName(ColumnKind kind) {
  switch (kind) {
    case ColumnKind::kId:
      return "id";
    case ColumnKind::kValue:
      return "value";
    case ColumnKind::kBelongsToKey:
      return "key";
    case ColumnKind::kPivotKey:
      return "pivot key";
    case ColumnKind::kMorphType:
      return "morph type";
    case ColumnKind::kMorphId:
      return "morph id";
    case ColumnKind::kCreatedAt:
    case ColumnKind::kUpdatedAt:
    case ColumnKind::kDeletedAt:
      return "time";
    case ColumnKind::kAuditUser:
      return "audit";
    case ColumnKind::kNestedLeft:
    case ColumnKind::kNestedRight:
    case ColumnKind::kNestedParent:
      return "nested";
  }
  return "?";
}

Lines Columns(const ResolvedTable& table) {
  Lines lines;
  for (const ResolvedColumn& column : table.columns) {
    // The id type is printed for every column, also where it has no meaning. A value column shows
    // the field's initial BigInt, so "title value BigInt" is what a String property gives.
    lines.push_back(fmt::format("{} {} {}{}", column.name, KindName(column.kind), schema::IdTypeName(column.id_type),
                                column.nullable ? " null" : ""));
  }
  return lines;
}

// The action's name, marked when it is the key's default; "" for none.
std::string ActionLine(const KeyAction& action) {
  // Text that was written but gave no action prints as "unread", which keeps it apart from a key
  // that has no action at all.
  if (!action.action) return action.written ? "unread" : "";
  return std::string(schema::ReferentialActionName(*action.action)) + (action.written ? "" : " (default)");
}

Lines Keys(const ResolvedTable& table) {
  Lines lines;
  for (const ResolvedForeignKey& key : table.foreign_keys) {
    lines.push_back(fmt::format("{} -> {}.{} delete '{}' update '{}'{}", key.column, key.ref_table, key.ref_column,
                                ActionLine(key.on_delete), ActionLine(key.on_update),
                                key.closes_cycle ? " later" : ""));
  }
  return lines;
}

Lines Indexes(const ResolvedTable& table) {
  Lines lines;
  for (const ResolvedIndex& index : table.indexes) {
    // The source and the fulltext flag are not printed. Names are joined by a bare comma, so a
    // single column called "a,b" would read the same as the columns a and b.
    lines.push_back(fmt::format("{}{}{}", fmt::join(index.columns, ","), index.unique ? " unique" : "",
                                index.name.empty() ? "" : " " + index.name));
  }
  return lines;
}

// The id types differ from each other and from the BigInt a schema gets without the option, so the
// type of a key shows which table it was taken from.
schema::SchemaCollection People() {
  schema::SchemaCollection schemas;
  Add(schemas, "User", "options:\n  id: Uuid\nproperties: {}\n");
  Add(schemas, "Tag", "options:\n  id: Int\nproperties: {}\n");
  return schemas;
}

TEST(ResolveTableTest, ColumnsInCreationOrderWithTheirKindsAndIdTypes) {
  schema::SchemaCollection schemas = People();
  Add(schemas, "Post",
      "options:\n  softDelete: true\n  nestedSet: true\n  audit: {createdBy: true}\n"
      "properties:\n"
      "  title: {type: String}\n"
      "  author: {type: Association, relation: ManyToOne, target: User, nullable: true}\n"
      "  editor: {type: Association, relation: ManyToOne, target: User, idType: Int}\n"
      "  subject: {type: Association, relation: MorphTo, targets: [User, Tag]}\n"
      "  comments: {type: Association, relation: OneToMany, target: Comment, mappedBy: post}\n");
  // author_id takes Uuid from User, while editor's own idType turns the same reference into Int.
  // The targets of subject have Uuid and Int ids, which differ, so subject_id is String.
  // created_by_id has the BigInt of Post itself, not the Uuid of User. comments is the inverse
  // side and gives no column.
  EXPECT_EQ(Columns(ResolveTable(schemas.at("Post"), schemas)),
            (Lines{"id id BigInt", "title value BigInt", "author_id key Uuid null", "editor_id key Int",
                   "subject_type morph type BigInt null", "subject_id morph id String null",
                   "created_at time BigInt null", "updated_at time BigInt null", "deleted_at time BigInt null",
                   "created_by_id audit BigInt null", "_lft nested BigInt", "_rgt nested BigInt",
                   "parent_id nested BigInt null"}));
}

// Nothing is deleted that the model did not ask to delete: an association's
// key refuses; a pivot's keys go with either end of the join.
TEST(ResolveTableTest, DeleteAndUpdateActionsAsWrittenElseTheKindsDefault) {
  schema::SchemaCollection schemas = People();
  Add(schemas, "Post",
      "properties:\n"
      "  author: {type: Association, relation: ManyToOne, target: User}\n"
      "  editor: {type: Association, relation: OneToOne, target: User, nullable: true, onDelete: SET NULL}\n"
      "  owner: {type: Association, relation: ManyToOne, target: User, onDelete: CASCADE, onUpdate: RESTRICT}\n");
  // No association is declared here: both keys come from pivotFor, in the order it lists the
  // schemas.
  Add(schemas, "PostTag", "kind: pivot\npivotFor: [Post, Tag]\nproperties: {}\n");
  EXPECT_EQ(Keys(ResolveTable(schemas.at("Post"), schemas)),
            (Lines{"author_id -> users.id delete 'RESTRICT (default)' update 'CASCADE (default)'",
                   "editor_id -> users.id delete 'SET NULL' update 'CASCADE (default)'",
                   "owner_id -> users.id delete 'CASCADE' update 'RESTRICT'"}));
  // The empty update text means that neither the schema nor a default names an action; an
  // association's key would show CASCADE there.
  EXPECT_EQ(Keys(ResolveTable(schemas.at("PostTag"), schemas)),
            (Lines{"post_id -> posts.id delete 'CASCADE (default)' update ''", "tag_id -> tags.id delete 'CASCADE (default)' update ''"}));
}

TEST(ResolveTableTest, KeyThatClosesACycleIsMarked) {
  schema::SchemaCollection schemas = People();
  Add(schemas, "Post", "properties:\n  author: {type: Association, relation: ManyToOne, target: User}\n");
  // User has no key back to Post, so there is no real cycle. The mark comes from this set alone,
  // matched by schema and property name. ResolveOptions keeps only a pointer to it, hence a named
  // object that outlives the call.
  const CycleKeys circular = {{.schema = "Post", .property = "author"}};
  EXPECT_EQ(Keys(ResolveTable(schemas.at("Post"), schemas, {.circular = &circular})),
            (Lines{"author_id -> users.id delete 'RESTRICT (default)' update 'CASCADE (default)' later"}));
  // The key of another schema's property of that name does not.
  const CycleKeys elsewhere = {{.schema = "Draft", .property = "author"}};
  EXPECT_EQ(Keys(ResolveTable(schemas.at("Post"), schemas, {.circular = &elsewhere})),
            (Lines{"author_id -> users.id delete 'RESTRICT (default)' update 'CASCADE (default)'"}));
}

// An engine refuses a second index of the same name, and every target
// names an index by its columns.
TEST(ResolveTableTest, IndexOfTheSameColumnsAndUniquenessIsWrittenOnce) {
  const std::string author = "  author: {type: Association, relation: ManyToOne, target: User}\n";
  struct Case {
    std::string options;
    std::string properties;
    Lines want;
  };
  // The key's index comes before the declared ones, so it is the declared twin that drops out,
  // along with its name: "again" is lost to the unnamed author_id,title before it. Uniqueness is
  // part of the comparison, so author_id stands both plain and unique. In the code case the
  // property's own unique index is not weighed, so the declared "first" stays beside it, and the
  // constraint on code then repeats "first" and is dropped. In the last case two flags and a
  // declared index on title leave one index.
  const std::vector<Case> cases = {
      {"  indexes:\n    - {columns: [author_id]}\n", author, {"author_id"}},
      {"  indexes:\n    - {columns: [author]}\n", author, {"author_id"}},
      // An association named in its column form, as validation lets an
      // index name it.
      {"  indexes:\n    - {columns: [main_item, title]}\n",
       "  mainItem: {type: Association, relation: ManyToOne, target: User}\n  title: {type: String}\n",
       {"main_item_id", "main_item_id,title"}},
      {"  indexes:\n    - {columns: [author], unique: true}\n", author, {"author_id", "author_id unique"}},
      {"  indexes:\n    - {columns: [author_id, title]}\n    - {columns: [author, title], name: again}\n",
       author + "  title: {type: String}\n",
       {"author_id", "author_id,title"}},
      {"  indexes:\n    - {columns: [code], unique: true, name: first}\n  unique: [[code]]\n",
       "  code: {type: String, unique: true}\n",
       {"code unique", "code unique first"}},
      {"  indexes:\n    - {columns: [a, b], unique: true, name: first}\n    - {columns: [a, b]}\n"
       "    - {columns: [a, b], unique: true, name: second}\n    - {columns: ['a,b']}\n",
       "  a: {type: String}\n  b: {type: String}\n",
       {"a,b unique first", "a,b"}},
      {"  indexes:\n    - {columns: [title]}\n", "  title: {type: String, filterable: true, sortable: true}\n",
       {"title"}},
  };
  for (const Case& c : cases) {
    // Prints the YAML of the case when a check fails, since all cases share one EXPECT line.
    SCOPED_TRACE(c.options + c.properties);
    schema::SchemaCollection schemas = People();
    // The texts of a case carry their own two-space indent, which places them under these
    // headings.
    Add(schemas, "Post", "options:\n" + c.options + "properties:\n" + c.properties);
    EXPECT_EQ(Indexes(ResolveTable(schemas.at("Post"), schemas)), c.want);
  }
}

// A key column is in the table once, whoever asks for it.
TEST(ResolveTableTest, KeyColumnDeclaredTwiceAppearsOnce) {
  schema::SchemaCollection schemas = People();
  // The value property comes first and declares author_id; the association then finds its column
  // taken and adds only its key and index.
  Add(schemas, "Post",
      "properties:\n  author_id: {type: Int}\n  author: {type: Association, relation: ManyToOne, target: User}\n");
  // The association user would make user_id, which is already the pivot's key to User.
  Add(schemas, "TagUser",
      "kind: pivot\npivotFor: [Tag, User]\noptions:\n  id: false\n"
      "properties:\n  user: {type: Association, relation: ManyToOne, target: User}\n");
  const ResolvedTable post = ResolveTable(schemas.at("Post"), schemas);
  // The kind stays value, and the Uuid of User does not reach the column.
  EXPECT_EQ(Columns(post), (Lines{"id id BigInt", "author_id value BigInt", "created_at time BigInt null",
                                  "updated_at time BigInt null"}));
  EXPECT_EQ(Keys(post), (Lines{"author_id -> users.id delete 'RESTRICT (default)' update 'CASCADE (default)'"}));

  const ResolvedTable pivot = ResolveTable(schemas.at("TagUser"), schemas);
  EXPECT_EQ(Columns(pivot), (Lines{"tag_id pivot key Int", "user_id pivot key Uuid", "created_at time BigInt null",
                                   "updated_at time BigInt null"}));
  // user_id goes by the pivot's rule, CASCADE and no update action. RESTRICT here would mean that
  // the association had replaced the pivot's key or added its own.
  EXPECT_EQ(Keys(pivot), (Lines{"tag_id -> tags.id delete 'CASCADE (default)' update ''",
                                "user_id -> users.id delete 'CASCADE (default)' update ''"}));
  EXPECT_EQ(Indexes(pivot), (Lines{"tag_id", "user_id"}));
  // With `id: false` there is no id column, and the two keys together identify a row.
  EXPECT_EQ(pivot.primary_key, (Lines{"tag_id", "user_id"}));
}

// A translatable property's copy in its own table is nullable, whatever the
// property says, and every output reads it so from the column's property.
TEST(ResolveTableTest, TranslatableColumnsAreNullable) {
  schema::SchemaCollection schemas = People();
  // title asks for the opposite with `nullable: false`, slug is the control, and owner shows that
  // the rule also covers an association's key. Without timestamps the expected list holds little
  // else.
  Add(schemas, "Post",
      "options:\n  timestamps: false\nproperties:\n"
      "  title: {type: String, translatable: true, nullable: false}\n"
      "  slug: {type: String}\n"
      "  owner: {type: Association, relation: ManyToOne, target: User, translatable: true}\n");
  const ResolvedTable post = ResolveTable(schemas.at("Post"), schemas);
  EXPECT_EQ(Columns(post), (Lines{"id id BigInt", "title value BigInt null", "slug value BigInt",
                                  "owner_id key Uuid null"}));
  // Asks the property, not the column's own flag checked above. Both have to agree, because an
  // output may read either one.
  EXPECT_TRUE(post.FindColumn("title")->Property().IsNullable());
  EXPECT_FALSE(post.FindColumn("slug")->Property().IsNullable());
  EXPECT_TRUE(post.FindColumn("owner_id")->Property().IsNullable());
}

}  // namespace
}  // namespace plivex::generator::tables
