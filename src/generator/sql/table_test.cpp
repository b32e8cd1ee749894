/*
 * Checks how schemas written as YAML become the columns, keys and indexes of one SQL table under
 * MySQL, PostgreSQL and SQLite. The tests that build a table parse their YAML with Collection,
 * hand the schema together with its whole collection to BuildSqlTable, and compare names, types or
 * statement text; index naming is also tested by calling IndexName directly. Two helpers flatten a
 * table's columns and indexes into one string, so an exact comparison pins their order as well as
 * their content. Column text goes through FormatColumn, so a mismatch can come from the table
 * model or from the text writer. The tests share no state, and each builds its own collection.
 */
#include "generator/sql/table.h"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include "compound/registry.h"
#include "generator/sql/test_support.h"
#include "generator/sql/text.h"

namespace plivex::generator::sql {
namespace {

using test::Collection;
using test::Dialect;

// The columns as the CREATE statement writes them, one a line.
std::string Columns(const SqlTable& table, std::string_view dialect) {
  std::string out;
  for (const SqlColumn& column : table.columns) out += FormatColumn(Dialect(dialect), column) + "\n";
  return out;
}

// One line per index in table order, such as "idx_posts_code_unique (code) unique". The fulltext
// flag does not show here, so a test that cares about it has to look at the index itself.
std::string Indexes(const SqlTable& table) {
  std::string out;
  for (const SqlIndex& index : table.indexes) {
    out += fmt::format("{} ({}){}\n", index.name, fmt::join(index.columns, ", "), index.unique ? " unique" : "");
  }
  return out;
}

// The default shape of a table: with no options set, the schema gets an automatic id in front of
// its properties and two nullable timestamps after them. The table name is the plural in lower
// case, Post giving posts.
TEST(SqlTableModel, PlainSchemaPerDialect) {
  const schema::SchemaCollection schemas = Collection({{"Post", "properties:\n  title:\n    type: String\n"}});
  struct Case {
    std::string_view dialect;
    std::string want;
  };
  // The id differs most between dialects: MySQL and SQLite carry an auto-increment word, while
  // PostgreSQL puts the counting into the type BIGSERIAL. SQLite holds the string and the
  // timestamps as TEXT.
  const Case cases[] = {
      {"mysql",
       "`id` BIGINT UNSIGNED AUTO_INCREMENT PRIMARY KEY\n`title` VARCHAR(255) NOT NULL\n"
       "`created_at` TIMESTAMP NULL\n`updated_at` TIMESTAMP NULL\n"},
      {"postgresql",
       "\"id\" BIGSERIAL PRIMARY KEY\n\"title\" VARCHAR(255) NOT NULL\n"
       "\"created_at\" TIMESTAMP NULL\n\"updated_at\" TIMESTAMP NULL\n"},
      {"sqlite",
       "\"id\" INTEGER PRIMARY KEY AUTOINCREMENT\n\"title\" TEXT NOT NULL\n"
       "\"created_at\" TEXT NULL\n\"updated_at\" TEXT NULL\n"},
  };
  for (const Case& c : cases) {
    // EXPECT failures do not stop the loop, so the trace is what tells which dialect a failure
    // belongs to.
    SCOPED_TRACE(c.dialect);
    const SqlTable table = BuildSqlTable(schemas.at("Post"), schemas, Dialect(c.dialect), nullptr);
    EXPECT_EQ(table.name, "posts");
    EXPECT_EQ(table.primary_key, std::vector<std::string>{"id"});
    EXPECT_EQ(Columns(table, c.dialect), c.want);
  }
}

// One property at a time, from its YAML to its column text. What a type turns into depends on the
// dialect and on options such as length, precision, unsigned and default.
TEST(SqlTableModel, PropertyColumnTypes) {
  struct Case {
    std::string_view yaml;
    std::string_view dialect;
    std::string want;
  };
  // Some rows differ from a neighbour in one point. A String in SQLite is TEXT without a length
  // but VARCHAR(100) with one; a Decimal without precision and scale gets 8 and 2; UNSIGNED
  // appears on MySQL integers but neither on a MySQL DECIMAL nor in PostgreSQL. The names pgsql
  // and postgres give PostgreSQL types, and a name outside the three dialects, oracle, gets double
  // quotes and a plain TINYINT.
  const Case cases[] = {
      {"{type: Decimal}", "sqlite", "\"p\" DECIMAL(8, 2) NOT NULL"},
      {"{type: Decimal, precision: 12, scale: 4}", "mysql", "`p` DECIMAL(12, 4) NOT NULL"},
      {"{type: String, length: 100}", "sqlite", "\"p\" VARCHAR(100) NOT NULL"},
      {"{type: String}", "sqlite", "\"p\" TEXT NOT NULL"},
      {"{type: Binary}", "mysql", "`p` VARCHAR(255) NOT NULL"},
      {"{type: Coordinates}", "sqlite", "\"p\" TEXT NOT NULL"},
      {"{type: Json}", "postgresql", "\"p\" JSONB NOT NULL"},
      {"{type: DateTime}", "pgsql", "\"p\" TIMESTAMP NOT NULL"},
      {"{type: MediumText}", "postgres", "\"p\" TEXT NOT NULL"},
      {"{type: TinyInt}", "oracle", "\"p\" TINYINT NOT NULL"},
      {"{type: Enum, enum: [open, closed]}", "mysql", "`p` ENUM('open', 'closed') NOT NULL"},
      {"{type: Enum, enum: [open, closed]}", "postgresql", "\"p\" VARCHAR(50) NOT NULL"},
      {"{type: Enum, enum: Status}", "mysql", "`p` ENUM('active', 'gone') NOT NULL"},
      {"{type: Boolean, default: true}", "postgresql", "\"p\" BOOLEAN NOT NULL DEFAULT TRUE"},
      {"{type: Boolean, default: true}", "mysql", "`p` TINYINT(1) NOT NULL DEFAULT 1"},
      {"{type: TinyInt, unsigned: true}", "mysql", "`p` TINYINT UNSIGNED NOT NULL"},
      {"{type: BigInt, unsigned: true}", "mysql", "`p` BIGINT UNSIGNED NOT NULL"},
      {"{type: TinyInt, unsigned: true}", "postgresql", "\"p\" SMALLINT NOT NULL"},
      {"{type: Decimal, unsigned: true}", "mysql", "`p` DECIMAL(8, 2) NOT NULL"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(fmt::format("{} / {}", c.yaml, c.dialect));
    // With id and timestamps off, p is the sole column, so the whole listing is one line. The
    // braces inside c.yaml are copied as they are, because format reads placeholders from its
    // first argument alone. Status is there for the row whose enum is a name: it resolves through
    // the collection, as the registry passed below is null.
    const schema::SchemaCollection schemas = Collection(
        {{"Post", fmt::format("options:\n  id: false\n  timestamps: false\nproperties:\n  p: {}\n", c.yaml)},
         {"Status", "kind: enum\nvalues: [active, gone]\n"}});
    EXPECT_EQ(Columns(BuildSqlTable(schemas.at("Post"), schemas, Dialect(c.dialect), nullptr), c.dialect),
              c.want + "\n");
  }
}

// The id option picks both the key's type and whether the database counts it up: Int is generated,
// while Uuid, Ulid and String keys carry no auto-increment and have to be supplied with the row.
TEST(SqlTableModel, IdTypes) {
  struct Case {
    std::string_view id;
    std::string_view dialect;
    std::string want;
  };
  // The MySQL and PostgreSQL rows need no NOT NULL, since PRIMARY KEY implies it there. The
  // lengths are those of the text forms: 36 characters for a UUID with its hyphens, 26 for a ULID.
  const Case cases[] = {
      {"Uuid", "mysql", "`id` CHAR(36) PRIMARY KEY"},
      {"Uuid", "postgresql", "\"id\" UUID PRIMARY KEY"},
      // SQLite's PRIMARY KEY takes NULLs but on the row id's INTEGER key.
      {"Uuid", "sqlite", "\"id\" TEXT NOT NULL PRIMARY KEY"},
      {"Ulid", "sqlite", "\"id\" TEXT NOT NULL PRIMARY KEY"},
      {"String", "sqlite", "\"id\" TEXT NOT NULL PRIMARY KEY"},
      {"Int", "sqlite", "\"id\" INTEGER PRIMARY KEY AUTOINCREMENT"},
      {"Ulid", "postgresql", "\"id\" CHAR(26) PRIMARY KEY"},
      {"Int", "mysql", "`id` INT UNSIGNED AUTO_INCREMENT PRIMARY KEY"},
      {"Int", "postgresql", "\"id\" SERIAL PRIMARY KEY"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(fmt::format("{} / {}", c.id, c.dialect));
    const schema::SchemaCollection schemas =
        Collection({{"Post", fmt::format("options:\n  id: {}\n  timestamps: false\n", c.id)}});
    EXPECT_EQ(Columns(BuildSqlTable(schemas.at("Post"), schemas, Dialect(c.dialect), nullptr), c.dialect),
              c.want + "\n");
  }
}

// Turning the id off leaves the key list empty instead of naming a column that does not exist, so
// no key is made up from the other properties.
TEST(SqlTableModel, NoIdMeansNoKey) {
  const schema::SchemaCollection schemas =
      Collection({{"Log", "options:\n  id: false\n  timestamps: false\nproperties:\n  line:\n    type: Text\n"}});
  const SqlTable table = BuildSqlTable(schemas.at("Log"), schemas, Dialect("mysql"), nullptr);
  EXPECT_TRUE(table.primary_key.empty());
  EXPECT_EQ(Columns(table, "mysql"), "`line` TEXT NOT NULL\n");
}

// Which associations put a column in this table: the two ManyToOne ones do, while the OneToOne
// with mappedBy and the ManyToMany add no column, key or index.
TEST(SqlTableModel, BelongsToKeyColumnAndIndex) {
  // Ghost is deliberately absent from the collection. Its key falls back to the default id type
  // and to a table name derived from the schema name, ghosts, whereas Person supplies a Uuid id
  // and the table name people.
  const schema::SchemaCollection schemas = Collection({
      {"Post",
       "options:\n  timestamps: false\nproperties:\n  author:\n    type: Association\n    relation: ManyToOne\n"
       "    target: Person\n"
       "  editor:\n    type: Association\n    relation: ManyToOne\n    target: Ghost\n    nullable: true\n"
       "    onDelete: SET NULL\n"
       "  inverse:\n    type: Association\n    relation: OneToOne\n    target: Person\n    mappedBy: post\n"
       "  many:\n    type: Association\n    relation: ManyToMany\n    target: Person\n"},
      {"Person", "options:\n  id: Uuid\n  tableName: people\n"},
  });
  const SqlTable table = BuildSqlTable(schemas.at("Post"), schemas, Dialect("postgresql"), nullptr);
  EXPECT_EQ(Columns(table, "postgresql"),
            "\"id\" BIGSERIAL PRIMARY KEY\n\"author_id\" UUID NOT NULL\n\"editor_id\" BIGINT NULL\n");
  // Stops the test here on a wrong count, because the lines below index into the list.
  ASSERT_EQ(table.foreign_keys.size(), 2u);
  // No actions are written for author, so this pins the defaults: RESTRICT on delete and CASCADE
  // on update. The editor key below replaces the first and keeps the second.
  EXPECT_EQ(FormatForeignKey(Dialect("postgresql"), table.foreign_keys[0]),
            "CONSTRAINT \"fk_posts_author_id\" FOREIGN KEY (\"author_id\") REFERENCES \"people\" (\"id\") "
            "ON DELETE RESTRICT ON UPDATE CASCADE");
  EXPECT_EQ(FormatForeignKey(Dialect("postgresql"), table.foreign_keys[1]),
            "CONSTRAINT \"fk_posts_editor_id\" FOREIGN KEY (\"editor_id\") REFERENCES \"ghosts\" (\"id\") "
            "ON DELETE SET NULL ON UPDATE CASCADE");
  EXPECT_EQ(Indexes(table), "idx_posts_author_id (author_id)\nidx_posts_editor_id (editor_id)\n");
}

// A to-one association marked unique holds one row per target: its key's
// index is a unique one, in every dialect.
TEST(SqlTableModel, KeyMarkedUniqueGetsAUniqueIndex) {
  // product and owner cover both to-one relations with the unique mark, and maker is the unmarked
  // counterpart that must keep a plain index.
  const schema::SchemaCollection schemas = Collection({
      {"Detail",
       "options:\n  timestamps: false\nproperties:\n"
       "  product:\n    type: Association\n    relation: OneToOne\n    target: Product\n    unique: true\n"
       "  owner:\n    type: Association\n    relation: ManyToOne\n    target: Product\n    unique: true\n"
       "  maker:\n    type: Association\n    relation: ManyToOne\n    target: Product\n"},
      {"Product", "kind: object\n"},
  });
  struct Case {
    std::string_view dialect, first;
  };
  const Case cases[] = {
      {"mysql", "CREATE UNIQUE INDEX `idx_details_product_id_unique` ON `details` (`product_id`);"},
      {"postgresql", "CREATE UNIQUE INDEX \"idx_details_product_id_unique\" ON \"details\" (\"product_id\");"},
      {"sqlite", "CREATE UNIQUE INDEX \"idx_details_product_id_unique\" ON \"details\" (\"product_id\");"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.dialect);
    const SqlTable table = BuildSqlTable(schemas.at("Detail"), schemas, Dialect(c.dialect), nullptr);
    // The mark changes two things at once: the index becomes unique and its name gains the _unique
    // ending, as idx_details_owner_id_unique against idx_details_maker_id.
    EXPECT_EQ(Indexes(table), "idx_details_product_id_unique (product_id) unique\n"
                              "idx_details_owner_id_unique (owner_id) unique\n"
                              "idx_details_maker_id (maker_id)\n");
    const std::vector<std::string> statements = FormatIndexes(table, Dialect(c.dialect));
    // front() on an empty vector is undefined behaviour, so the test has to end here if no
    // statement came out. The first statement belongs to product, the first property.
    ASSERT_FALSE(statements.empty());
    EXPECT_EQ(statements.front(), c.first);
  }
}

// A MorphTo association becomes a type column and an id column, plus one index over the pair. The
// association without targets, nothing, adds neither columns nor an index.
TEST(SqlTableModel, MorphColumnsAndIndexNamedWithTheTable) {
  const schema::SchemaCollection schemas = Collection({
      {"Comment",
       "options:\n  timestamps: false\nproperties:\n  subject:\n    type: Association\n    relation: MorphTo\n"
       "    targets: [Post, \"O'Video\"]\n"
       "  nothing:\n    type: Association\n    relation: MorphTo\n"},
      {"Post", ""},
  });
  // O'Video has no schema in the collection yet still appears among the ENUM values, with its
  // quote doubled as SQL string literals require. Both columns are nullable because the
  // association does not say otherwise.
  const SqlTable mysql = BuildSqlTable(schemas.at("Comment"), schemas, Dialect("mysql"), nullptr);
  EXPECT_EQ(Columns(mysql, "mysql"),
            "`id` BIGINT UNSIGNED AUTO_INCREMENT PRIMARY KEY\n`subject_type` ENUM('Post', 'O''Video') NULL\n"
            "`subject_id` BIGINT UNSIGNED NULL\n");
  EXPECT_EQ(Indexes(mysql), "idx_comments_subject_type_id (subject_type, subject_id)\n");
  // SQLite has no ENUM type, so the type column is a VARCHAR there and the target names do not
  // show in it.
  const SqlTable sqlite = BuildSqlTable(schemas.at("Comment"), schemas, Dialect("sqlite"), nullptr);
  EXPECT_EQ(Columns(sqlite, "sqlite"),
            "\"id\" INTEGER PRIMARY KEY AUTOINCREMENT\n\"subject_type\" VARCHAR(255) NULL\n\"subject_id\" INTEGER NULL\n");
}

// The id column takes its type from the targets that can be found. Gone has no schema and is
// passed over, so Post's Uuid decides, although Gone is listed first.
TEST(SqlTableModel, MorphKeyTypeFollowsAUuidTarget) {
  const schema::SchemaCollection schemas = Collection({
      {"Comment", "properties:\n  subject:\n    type: Association\n    relation: MorphTo\n    targets: [Gone, Post]\n"
                  "    nullable: false\n"},
      {"Post", "options:\n  id: Uuid\n"},
  });
  const SqlTable table = BuildSqlTable(schemas.at("Comment"), schemas, Dialect("postgresql"), nullptr);
  // FindColumn gives null for an unknown name, so this has to hold before the pointer is
  // dereferenced.
  ASSERT_NE(table.FindColumn("subject_id"), nullptr);
  EXPECT_EQ(FormatColumn(Dialect("postgresql"), *table.FindColumn("subject_id")), "\"subject_id\" UUID NOT NULL");
}

// Targets of different key types share a text column that holds each of
// their ids.
TEST(SqlTableModel, MorphKeyOverMixedTargetsHoldsEveryId) {
  // Post has a Uuid and Note the default integer id. 36 characters fit the longer form, a UUID,
  // and leave ample room for a 64-bit number, which has at most 20 digits.
  const schema::SchemaCollection schemas = Collection({
      {"Comment", "properties:\n  subject:\n    type: Association\n    relation: MorphTo\n    targets: [Post, Note]\n"
                  "    nullable: false\n"},
      {"Post", "options:\n  id: Uuid\n"},
      {"Note", "properties:\n  title:\n    type: String\n"},
  });
  for (std::string_view dialect : {"postgresql", "mysql", "sqlite"}) {
    SCOPED_TRACE(dialect);
    const SqlTable table = BuildSqlTable(schemas.at("Comment"), schemas, Dialect(dialect), nullptr);
    ASSERT_NE(table.FindColumn("subject_id"), nullptr);
    EXPECT_EQ(table.FindColumn("subject_id")->type, "VARCHAR(36)");
  }
}

// Index entries are written with property names and must come out as column names: publishedAt
// becomes published_at, and category, an association, becomes its key column category_id.
TEST(SqlTableModel, UniqueIndexesAndDeclaredIndexesNameColumns) {
  const schema::SchemaCollection schemas = Collection({
      {"Post",
       "options:\n  timestamps: false\n  indexes:\n    - columns: [category, publishedAt]\n"
       "    - columns: [body]\n      type: fulltext\n      name: post_body\n  unique: [slug, category]\n"
       "properties:\n  slug:\n    type: String\n    unique: true\n  body:\n    type: Text\n"
       "  publishedAt:\n    type: Timestamp\n"
       "  category:\n    type: Association\n    relation: ManyToOne\n    target: Category\n"},
      {"Category", ""},
  });
  const SqlTable table = BuildSqlTable(schemas.at("Post"), schemas, Dialect("mysql"), nullptr);
  // The order is fixed: indexes that come from the properties themselves, in property order, then
  // the declared indexes, then the unique constraint. slug keeps its own unique index because the
  // constraint covers slug and category_id together, which is a weaker rule.
  EXPECT_EQ(Indexes(table),
            "idx_posts_slug_unique (slug) unique\n"
            "idx_posts_category_id (category_id)\n"
            "idx_posts_category_id_published_at (category_id, published_at)\n"
            "post_body (body)\n"
            "idx_posts_slug_category_id_unique (slug, category_id) unique\n");
  // Position 3 is post_body. The listing above does not show the flag, so it is checked on the
  // index.
  EXPECT_TRUE(table.indexes[3].fulltext);
}

// The property and the table option ask for the same unique index on code. It must be made once,
// since both would carry the name idx_posts_code_unique and creating the second would fail.
TEST(SqlTableModel, UniqueColumnNamedAgainByAConstraintHasOneIndex) {
  const schema::SchemaCollection schemas =
      Collection({{"Post", "options:\n  unique: [code]\nproperties:\n  code:\n    type: String\n    unique: true\n"}});
  for (const char* dialect : {"mysql", "postgres", "sqlite"}) {
    SCOPED_TRACE(dialect);
    EXPECT_EQ(Indexes(BuildSqlTable(schemas.at("Post"), schemas, Dialect(dialect), nullptr)),
              "idx_posts_code_unique (code) unique\n");
  }
}

TEST(SqlTableModel, LongIndexNamesAreShortenedTheSameWay) {
  // With 60 characters of table name, the first full name has 4 + 60 + 1 + 26 = 91 characters,
  // well past the limit of 64.
  const std::string table(60, 't');
  const std::string name = IndexName(table, {"first_column", "second_column"}, "", false);
  EXPECT_LE(name.size(), 64u);
  // The same input must give the same name each time, or files that refer to the index by name
  // would disagree.
  EXPECT_EQ(name, IndexName(table, {"first_column", "second_column"}, "", false));
  // Both full names begin with the same 65 characters, idx_ plus the table name and an underscore,
  // so cutting them at 64 would make them equal. The shortened name therefore has to depend on the
  // part that is cut off.
  EXPECT_NE(name, IndexName(table, {"first_column", "other_column"}, "", false));
  EXPECT_EQ(IndexName("posts", {"a"}, "", true), "idx_posts_a_unique");
  // A given name is taken as it stands, and the unique ending is not added to it even when asked
  // for.
  EXPECT_EQ(IndexName("posts", {"a"}, "given", true), "given");
}

// Columns that come from options alone, in a fixed order: timestamps, then the soft delete column,
// then the nested set. The schema has no id and no properties, so nothing else is in the listing.
TEST(SqlTableModel, TimestampsSoftDeleteAndNestedSet) {
  const schema::SchemaCollection schemas =
      Collection({{"Node", "options:\n  id: false\n  softDelete: true\n  nestedSet: true\n"}});
  struct Case {
    std::string_view dialect;
    std::string want;
  };
  // parent_id is nullable, as a root node has no parent, and it keeps the default integer key type
  // even though this schema's own id is off. The bounds _lft and _rgt are NOT NULL and start at 0.
  const Case cases[] = {
      {"mysql",
       "`created_at` TIMESTAMP NULL\n`updated_at` TIMESTAMP NULL\n`deleted_at` TIMESTAMP NULL\n"
       "`_lft` INT UNSIGNED NOT NULL DEFAULT '0'\n`_rgt` INT UNSIGNED NOT NULL DEFAULT '0'\n"
       "`parent_id` BIGINT UNSIGNED NULL\n"},
      {"pgsql",
       "\"created_at\" TIMESTAMP NULL\n\"updated_at\" TIMESTAMP NULL\n\"deleted_at\" TIMESTAMP NULL\n"
       "\"_lft\" INTEGER NOT NULL DEFAULT '0'\n\"_rgt\" INTEGER NOT NULL DEFAULT '0'\n\"parent_id\" BIGINT NULL\n"},
      {"sqlite",
       "\"created_at\" TEXT NULL\n\"updated_at\" TEXT NULL\n\"deleted_at\" TEXT NULL\n"
       "\"_lft\" INT UNSIGNED NOT NULL DEFAULT '0'\n\"_rgt\" INT UNSIGNED NOT NULL DEFAULT '0'\n"
       "\"parent_id\" INTEGER UNSIGNED NULL\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.dialect);
    EXPECT_EQ(Columns(BuildSqlTable(schemas.at("Node"), schemas, Dialect(c.dialect), nullptr), c.dialect), c.want);
  }
}

// The audit columns, as the Laravel migrations make them: nullable keys of
// the audit model's id type (the schema's own when the run knows none),
// without a constraint or an index.
TEST(SqlTableModel, AuditColumnsHoldTheUsersKeys) {
  const schema::SchemaCollection schemas = Collection(
      {{"Note", "options:\n  timestamps: false\n  audit:\n    createdBy: true\n    updatedBy: true\n"
                "    deletedBy: true\n"}});
  struct Case {
    std::string_view dialect, user_id_type;
    std::string want;
  };
  // The pgsql row proves where the type comes from: the table's own id stays BIGSERIAL while the
  // audit columns become UUID. With an empty type they follow the schema's own id, without its
  // auto-increment.
  const Case cases[] = {
      {"mysql", "",
       "`id` BIGINT UNSIGNED AUTO_INCREMENT PRIMARY KEY\n`created_by_id` BIGINT UNSIGNED NULL\n"
       "`updated_by_id` BIGINT UNSIGNED NULL\n`deleted_by_id` BIGINT UNSIGNED NULL\n"},
      {"pgsql", "Uuid",
       "\"id\" BIGSERIAL PRIMARY KEY\n\"created_by_id\" UUID NULL\n\"updated_by_id\" UUID NULL\n"
       "\"deleted_by_id\" UUID NULL\n"},
      {"sqlite", "",
       "\"id\" INTEGER PRIMARY KEY AUTOINCREMENT\n\"created_by_id\" INTEGER NULL\n\"updated_by_id\" INTEGER NULL\n"
       "\"deleted_by_id\" INTEGER NULL\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.dialect);
    // The empty braces stand for the set of cycle-closing keys and are needed just to reach the
    // last parameter.
    const SqlTable table = BuildSqlTable(schemas.at("Note"), schemas, Dialect(c.dialect), nullptr, {}, c.user_id_type);
    EXPECT_EQ(Columns(table, c.dialect), c.want);
    EXPECT_TRUE(table.foreign_keys.empty());
    EXPECT_TRUE(table.indexes.empty());
  }
}

// A pivot schema declares no properties: its columns, keys and indexes come from the two schemas
// in pivotFor, in the order written there. Each key column follows its target's id type, hence
// BIGINT UNSIGNED beside CHAR(36).
TEST(SqlTableModel, PivotSchemaGetsItsKeyColumnsAndKeys) {
  const schema::SchemaCollection schemas = Collection({
      {"Post", "properties:\n  tags:\n    type: Association\n    relation: ManyToMany\n    target: Tag\n"},
      {"Tag", "options:\n  id: Uuid\n"},
      {"PostTag", "kind: pivot\npivotFor: [Post, Tag]\noptions:\n  id: false\n  timestamps: false\n"},
  });
  const SqlTable table = BuildSqlTable(schemas.at("PostTag"), schemas, Dialect("mysql"), nullptr);
  EXPECT_EQ(table.name, "post_tag_pivot");
  EXPECT_EQ(Columns(table, "mysql"), "`post_id` BIGINT UNSIGNED NOT NULL\n`tag_id` CHAR(36) NOT NULL\n");
  // The two keys together identify a row. Neither column text carries PRIMARY KEY, so the pair has
  // to be declared as a key of the table.
  EXPECT_EQ(table.primary_key, (std::vector<std::string>{"post_id", "tag_id"}));
  ASSERT_EQ(table.foreign_keys.size(), 2u);
  EXPECT_EQ(table.foreign_keys[1].ref_table, "tags");
  EXPECT_EQ(Indexes(table), "idx_post_tag_pivot_post_id (post_id)\nidx_post_tag_pivot_tag_id (tag_id)\n");
}

// A compound type replaces its property by several columns when a registry is given, and stays a
// single column when none is.
TEST(SqlTableModel, CompoundPropertyGivesOnlyItsColumns) {
  compound::Registry registry;
  compound::RegisterJapanTypes(registry);
  // Takes whichever compound type comes first, so the checks below rely on no particular type,
  // just on the home_ prefix. The types have to be registered before this line, as begin() of an
  // empty list must not be dereferenced.
  const std::string type = *registry.CompoundTypeNames().begin();
  const schema::SchemaCollection schemas = Collection(
      {{"Person", fmt::format("options:\n  id: false\n  timestamps: false\nproperties:\n  home:\n    type: {}\n"
                              "    unique: true\n",
                              type)}});
  const SqlTable table = BuildSqlTable(schemas.at("Person"), schemas, Dialect("sqlite"), &registry);
  ASSERT_FALSE(table.columns.empty());
  for (const SqlColumn& column : table.columns) EXPECT_TRUE(column.name.starts_with("home_")) << column.name;
  // The property is marked unique, but no column named home exists after the expansion, so no
  // index may be made for it.
  EXPECT_TRUE(table.indexes.empty());
  // Without a registry the type name is unknown, so the property falls back to one text column
  // under its own name, and the unique mark takes effect again.
  const SqlTable unexpanded = BuildSqlTable(schemas.at("Person"), schemas, Dialect("sqlite"), nullptr);
  EXPECT_EQ(Columns(unexpanded, "sqlite"), "\"home\" TEXT NOT NULL\n");
  ASSERT_EQ(unexpanded.indexes.size(), 1u);
  EXPECT_TRUE(unexpanded.indexes[0].unique);
}

}  // namespace
}  // namespace plivex::generator::sql
