#include "generator/golang/ddl.h"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include "generator/golang/sqlite_migrations.h"
#include "generator/golang/test_support.h"
#include "generator/golang/translation.h"

namespace plivex::generator::golang {
namespace {

using test::Add;
using test::Dialect;

schema::PropertyDefinition Property(std::string_view yaml) {
  schema::SchemaCollection schemas;
  Add(schemas, "A", "properties:\n  p: " + std::string(yaml) + "\n");
  return schemas.at("A").properties.at("p");
}

TEST(Ddl, ColumnLines) {
  struct Case {
    std::string_view property, mysql, postgres;
  };
  const Case cases[] = {
      {"{type: String, length: 255}", "`c` VARCHAR(255) NOT NULL", "\"c\" VARCHAR(255) NOT NULL"},
      {"{type: String, length: 256}", "`c` TEXT NOT NULL", "\"c\" TEXT NOT NULL"},
      {"{type: String, length: 16383}", "`c` TEXT NOT NULL", "\"c\" TEXT NOT NULL"},
      {"{type: String, length: 16384}", "`c` MEDIUMTEXT NOT NULL", "\"c\" TEXT NOT NULL"},
      {"{type: String, length: 65535}", "`c` MEDIUMTEXT NOT NULL", "\"c\" TEXT NOT NULL"},
      {"{type: String, length: 65536}", "`c` LONGTEXT NOT NULL", "\"c\" TEXT NOT NULL"},
      {"{type: Email, length: 20}", "`c` VARCHAR(255) NOT NULL", "\"c\" VARCHAR(255) NOT NULL"},
      {"{type: Binary, length: 65535}", "`c` VARBINARY(65535) NOT NULL", "\"c\" BYTEA NOT NULL"},
      {"{type: Binary, length: 65536}", "`c` LONGBLOB NOT NULL", "\"c\" BYTEA NOT NULL"},
      {"{type: Decimal, nullable: true}", "`c` DECIMAL(20,4) NULL", "\"c\" NUMERIC(20,4) NULL"},
      {"{type: Json}", "`c` JSON NOT NULL", "\"c\" JSONB NOT NULL"},
      {"{type: TinyInt}", "`c` TINYINT NOT NULL", "\"c\" SMALLINT NOT NULL"},
      {"{type: Point}", "`c` VARCHAR(255) NOT NULL", "\"c\" VARCHAR(255) NOT NULL"},
      {"{type: Boolean, default: true}", "`c` TINYINT(1) NOT NULL DEFAULT 1", "\"c\" BOOLEAN NOT NULL DEFAULT TRUE"},
      {"{type: Boolean, default: 0}", "`c` TINYINT(1) NOT NULL DEFAULT 0", "\"c\" BOOLEAN NOT NULL DEFAULT FALSE"},
      {"{type: Boolean, default: 'true'}", "`c` TINYINT(1) NOT NULL DEFAULT 1",
       "\"c\" BOOLEAN NOT NULL DEFAULT TRUE"},
      {"{type: String, default: \"it's a \\\\ path\"}", "`c` VARCHAR(255) NOT NULL DEFAULT 'it''s a \\\\ path'",
       "\"c\" VARCHAR(255) NOT NULL DEFAULT 'it''s a \\ path'"},
      {"{type: String, default: ' current_timestamp '}", "`c` VARCHAR(255) NOT NULL DEFAULT CURRENT_TIMESTAMP",
       "\"c\" VARCHAR(255) NOT NULL DEFAULT CURRENT_TIMESTAMP"},
      {"{type: String, nullable: true, default: null}", "`c` VARCHAR(255) NULL", "\"c\" VARCHAR(255) NULL"},
      {"{type: String, default: ''}", "`c` VARCHAR(255) NOT NULL DEFAULT ''", "\"c\" VARCHAR(255) NOT NULL DEFAULT ''"},
      {"{type: Float, default: 1000000.0}", "`c` FLOAT NOT NULL DEFAULT 1e+06", "\"c\" FLOAT NOT NULL DEFAULT 1e+06"},
      {"{type: Json, default: {a: [1, \"it's\"]}}", "`c` JSON NOT NULL DEFAULT '{\"a\":[1,\"it''s\"]}'",
       "\"c\" JSONB NOT NULL DEFAULT '{\"a\":[1,\"it''s\"]}'"},
      {"{type: Timestamp, useCurrentOnUpdate: true}", "`c` TIMESTAMP NOT NULL ON UPDATE CURRENT_TIMESTAMP",
       "\"c\" TIMESTAMP NOT NULL"},
      {"{type: DateTime, useCurrent: true, useCurrentOnUpdate: true}",
       "`c` DATETIME NOT NULL DEFAULT CURRENT_TIMESTAMP ON UPDATE CURRENT_TIMESTAMP",
       "\"c\" TIMESTAMP NOT NULL DEFAULT CURRENT_TIMESTAMP"},
      // One DEFAULT per column: useCurrent takes precedence.
      {"{type: DateTime, useCurrent: true, default: '2020-01-01'}", "`c` DATETIME NOT NULL DEFAULT CURRENT_TIMESTAMP",
       "\"c\" TIMESTAMP NOT NULL DEFAULT CURRENT_TIMESTAMP"},
      // useCurrent means nothing to other types, so the default stays.
      {"{type: Date, useCurrent: true, default: '2020-01-01'}", "`c` DATE NOT NULL DEFAULT '2020-01-01'",
       "\"c\" DATE NOT NULL DEFAULT '2020-01-01'"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.property);
    const schema::PropertyDefinition property = Property(c.property);
    EXPECT_EQ(RenderColumnDDL("c", property, Dialect("mysql")), c.mysql);
    EXPECT_EQ(RenderColumnDDL("c", property, Dialect("postgres")), c.postgres);
  }
}

TEST(Ddl, Quoting) {
  EXPECT_EQ(QuoteIdentifier("a`b\"c", Dialect("mysql")), "`a``b\"c`");
  EXPECT_EQ(QuoteIdentifier("a`b\"c", Dialect("mariadb")), "`a``b\"c`");
  EXPECT_EQ(QuoteIdentifier("a`b\"c", Dialect("postgres")), "\"a`b\"\"c\"");
  EXPECT_EQ(QuoteLiteral("a'b\\", Dialect("mysql")), "'a''b\\\\'");
  EXPECT_EQ(QuoteLiteral("a'b\\", Dialect("postgres")), "'a''b\\'");
  EXPECT_EQ(QuoteLiteral("a'b\\", Dialect("sqlite")), "'a''b\\'");
}

constexpr std::string_view kUser = R"(properties:
  name:
    type: String
  team:
    type: Association
    relation: ManyToOne
    target: Team
)";

TEST(Ddl, WorkedExample) {
  schema::SchemaCollection schemas;
  Add(schemas, "User", kUser);
  Add(schemas, "Team", "");
  EXPECT_EQ(BuildCreateTable(schemas.at("User"), schemas, "users", Dialect("mysql"), true),
            "CREATE TABLE IF NOT EXISTS `users` (\n"
            "    `id` BIGINT AUTO_INCREMENT PRIMARY KEY,\n"
            "    `name` VARCHAR(255) NOT NULL,\n"
            "    `team_id` BIGINT NOT NULL,\n"
            "    `created_at` DATETIME NOT NULL DEFAULT CURRENT_TIMESTAMP,\n"
            "    `updated_at` DATETIME NOT NULL DEFAULT CURRENT_TIMESTAMP ON UPDATE CURRENT_TIMESTAMP,\n"
            "    KEY `idx_users_team_id` (`team_id`),\n"
            "    CONSTRAINT `fk_users_team_id` FOREIGN KEY (`team_id`) REFERENCES `teams`(`id`) ON DELETE RESTRICT\n"
            ") ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_unicode_ci;");
  EXPECT_EQ(BuildCreateTable(schemas.at("User"), schemas, "users", Dialect("postgres"), true),
            "CREATE TABLE IF NOT EXISTS \"users\" (\n"
            "    \"id\" BIGSERIAL PRIMARY KEY,\n"
            "    \"name\" VARCHAR(255) NOT NULL,\n"
            "    \"team_id\" BIGINT NOT NULL,\n"
            "    \"created_at\" TIMESTAMP NOT NULL DEFAULT CURRENT_TIMESTAMP,\n"
            "    \"updated_at\" TIMESTAMP NOT NULL DEFAULT CURRENT_TIMESTAMP,\n"
            "    CONSTRAINT \"fk_users_team_id\" FOREIGN KEY (\"team_id\") REFERENCES \"teams\"(\"id\") ON DELETE RESTRICT\n"
            ");\n"
            "CREATE INDEX IF NOT EXISTS \"idx_users_team_id\" ON \"users\"(\"team_id\");");
}

constexpr std::string_view kPost = R"(options:
  id: Uuid
  timestamps: false
  softDelete: true
properties:
  writer:
    type: Association
    relation: ManyToOne
    target: Writer
    nullable: true
  editor:
    type: Association
    relation: OneToOne
    target: Missing
    onDelete: restrict
    column: edited_by
  slug:
    type: Slug
    unique: true
  comments:
    type: Association
    relation: OneToMany
    target: Comment
    mappedBy: post
  cover:
    type: File
)";

TEST(Ddl, KeysIndexesAndReferenceTypes) {
  schema::SchemaCollection schemas;
  Add(schemas, "Post", kPost);
  Add(schemas, "Writer", "options:\n  id: Ulid\n");
  EXPECT_EQ(BuildCreateTable(schemas.at("Post"), schemas, "posts", Dialect("mysql"), true),
            "CREATE TABLE IF NOT EXISTS `posts` (\n"
            "    `id` CHAR(36) NOT NULL PRIMARY KEY,\n"
            "    `writer_id` CHAR(26),\n"
            "    `edited_by` BIGINT NOT NULL,\n"
            "    `slug` VARCHAR(255) NOT NULL,\n"
            "    `deleted_at` DATETIME NULL,\n"
            "    KEY `idx_posts_edited_by` (`edited_by`),\n"
            "    KEY `idx_posts_writer_id` (`writer_id`),\n"
            "    UNIQUE KEY `uniq_posts_slug` (`slug`),\n"
            "    CONSTRAINT `fk_posts_writer_id` FOREIGN KEY (`writer_id`) REFERENCES `writers`(`id`) ON DELETE RESTRICT,\n"
            "    CONSTRAINT `fk_posts_edited_by` FOREIGN KEY (`edited_by`) REFERENCES `missings`(`id`) ON DELETE RESTRICT\n"
            ") ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_unicode_ci;");
  EXPECT_EQ(BuildCreateTable(schemas.at("Post"), schemas, "posts", Dialect("postgres"), true),
            "CREATE TABLE IF NOT EXISTS \"posts\" (\n"
            "    \"id\" CHAR(36) NOT NULL PRIMARY KEY,\n"
            "    \"writer_id\" CHAR(26),\n"
            "    \"edited_by\" BIGINT NOT NULL,\n"
            "    \"slug\" VARCHAR(255) NOT NULL UNIQUE,\n"
            "    \"deleted_at\" TIMESTAMP NULL,\n"
            "    CONSTRAINT \"fk_posts_writer_id\" FOREIGN KEY (\"writer_id\") REFERENCES \"writers\"(\"id\") ON DELETE RESTRICT,\n"
            "    CONSTRAINT \"fk_posts_edited_by\" FOREIGN KEY (\"edited_by\") REFERENCES \"missings\"(\"id\") ON DELETE RESTRICT\n"
            ");\n"
            "CREATE INDEX IF NOT EXISTS \"idx_posts_edited_by\" ON \"posts\"(\"edited_by\");\n"
            "CREATE INDEX IF NOT EXISTS \"idx_posts_writer_id\" ON \"posts\"(\"writer_id\");");
}

TEST(Ddl, Pivots) {
  schema::SchemaCollection schemas;
  Add(schemas, "Post", "");
  Add(schemas, "Tag", "options:\n  id: String\n");
  Add(schemas, "PostTag", "kind: pivot\npivotFor: [Post, Tag]\n");
  Add(schemas, "Keyed",
      "kind: pivot\npivotFor: [Post, Tag]\noptions:\n  id: false\n  timestamps: false\nproperties:\n"
      "  post:\n    type: Association\n    relation: ManyToOne\n    target: Post\n    column: article_id\n");
  EXPECT_EQ(BuildCreateTable(schemas.at("PostTag"), schemas, "post_tags", Dialect("mysql"), true),
            "CREATE TABLE IF NOT EXISTS `post_tags` (\n"
            "    `id` BIGINT AUTO_INCREMENT PRIMARY KEY,\n"
            "    `post_id` BIGINT NOT NULL,\n"
            "    `tag_id` VARCHAR(64) NOT NULL,\n"
            "    `created_at` DATETIME NOT NULL DEFAULT CURRENT_TIMESTAMP,\n"
            "    `updated_at` DATETIME NOT NULL DEFAULT CURRENT_TIMESTAMP ON UPDATE CURRENT_TIMESTAMP,\n"
            "    CONSTRAINT `fk_post_tags_post_id` FOREIGN KEY (`post_id`) REFERENCES `posts`(`id`) ON DELETE CASCADE,\n"
            "    CONSTRAINT `fk_post_tags_tag_id` FOREIGN KEY (`tag_id`) REFERENCES `tags`(`id`) ON DELETE CASCADE\n"
            ") ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_unicode_ci;");
  EXPECT_EQ(BuildCreateTable(schemas.at("Keyed"), schemas, "keyeds", Dialect("postgres"), true),
            "CREATE TABLE IF NOT EXISTS \"keyeds\" (\n"
            "    \"article_id\" BIGINT NOT NULL,\n"
            "    \"tag_id\" VARCHAR(64) NOT NULL,\n"
            "    PRIMARY KEY (\"article_id\", \"tag_id\"),\n"
            "    CONSTRAINT \"fk_keyeds_article_id\" FOREIGN KEY (\"article_id\") REFERENCES \"posts\"(\"id\") ON DELETE CASCADE,\n"
            "    CONSTRAINT \"fk_keyeds_tag_id\" FOREIGN KEY (\"tag_id\") REFERENCES \"tags\"(\"id\") ON DELETE CASCADE\n"
            ");");
}

// A Go migration creates what the other migrations create for the same
// schema: a key of the type its association names, a key column a value
// property declares written once, a declared primary key.
TEST(Ddl, TablesFollowTheModel) {
  struct Case {
    std::string_view name, yaml, mysql, sqlite;
  };
  const Case cases[] = {
      {"key type named by the association",
       "properties:\n  owner: {type: Association, relation: ManyToOne, target: Team, idType: Uuid}\n",
       "    `owner_id` CHAR(36) NOT NULL,\n", "    \"owner_id\" TEXT NOT NULL,\n"},
      {"key column declared by a value property",
       "properties:\n  ownerId: {type: BigInt}\n  owner: {type: Association, relation: ManyToOne, target: Team}\n",
       "    `owner_id` BIGINT NOT NULL,\n", "    \"owner_id\" INTEGER NOT NULL,\n"},
      {"declared primary key",
       "options:\n  primaryKey: [code, region]\nproperties:\n  code: {type: String}\n  region: {type: String}\n",
       "    PRIMARY KEY (`code`, `region`)", "    PRIMARY KEY (\"code\", \"region\")"},
  };
  for (const Case& c : cases) {
    schema::SchemaCollection schemas;
    Add(schemas, "Team", "");
    Add(schemas, "A", c.yaml);
    for (const auto& [text, line] :
         {std::pair{BuildCreateTable(schemas.at("A"), schemas, "as", Dialect("mysql"), true), c.mysql},
          std::pair{GenerateSQLiteTable(schemas.at("A"), schemas, "as", true), c.sqlite}}) {
      const std::size_t at = text.find(line);
      EXPECT_NE(at, std::string::npos) << c.name << "\n" << text;
      if (at != std::string::npos) {
        EXPECT_EQ(text.find(line, at + 1), std::string::npos) << c.name << "\n" << text;
      }
    }
  }
}

// A to-one key marked unique gets the unique index the SQL output gives it,
// in place of the plain one, so that a one-to-one keeps one row per target.
TEST(Ddl, UniqueToOneKeys) {
  struct Case {
    std::string_view name, relation, unique, mysql, postgres, sqlite;
  };
  const Case cases[] = {
      {"ManyToOne unique", "ManyToOne", "true", "    UNIQUE KEY `idx_as_owner_id_unique` (`owner_id`)",
       "CREATE UNIQUE INDEX IF NOT EXISTS \"idx_as_owner_id_unique\" ON \"as\"(\"owner_id\");",
       "CREATE UNIQUE INDEX IF NOT EXISTS \"idx_as_owner_id_unique\" ON \"as\"(\"owner_id\");"},
      {"OneToOne unique", "OneToOne", "true", "    UNIQUE KEY `idx_as_owner_id_unique` (`owner_id`)",
       "CREATE UNIQUE INDEX IF NOT EXISTS \"idx_as_owner_id_unique\" ON \"as\"(\"owner_id\");",
       "CREATE UNIQUE INDEX IF NOT EXISTS \"idx_as_owner_id_unique\" ON \"as\"(\"owner_id\");"},
      {"OneToOne not unique", "OneToOne", "false", "    KEY `idx_as_owner_id` (`owner_id`)",
       "CREATE INDEX IF NOT EXISTS \"idx_as_owner_id\" ON \"as\"(\"owner_id\");",
       "CREATE INDEX IF NOT EXISTS \"idx_as_owner_id\" ON \"as\"(\"owner_id\");"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    schema::SchemaCollection schemas;
    Add(schemas, "Team", "");
    Add(schemas, "A",
        fmt::format("properties:\n  owner: {{type: Association, relation: {}, target: Team, unique: {}}}\n",
                    c.relation, c.unique));
    const std::string mysql = BuildCreateTable(schemas.at("A"), schemas, "as", Dialect("mysql"), true);
    const std::string postgres = BuildCreateTable(schemas.at("A"), schemas, "as", Dialect("postgres"), true);
    const std::string sqlite = GenerateSQLiteTable(schemas.at("A"), schemas, "as", true);
    for (const auto& [text, line] : {std::pair{mysql, c.mysql}, std::pair{postgres, c.postgres},
                                     std::pair{sqlite, c.sqlite}}) {
      EXPECT_NE(text.find(line), std::string::npos) << text;
      // One index on the key column, whichever it is.
      const std::size_t first = text.find("idx_as_owner_id");
      EXPECT_EQ(text.find("idx_as_owner_id", first + 1), std::string::npos) << text;
    }
  }
}

TEST(Ddl, LongKeyNamesAreShortened) {
  schema::SchemaCollection schemas;
  const std::string table(60, 't');
  Add(schemas, "A", "properties:\n  owner:\n    type: Association\n    relation: ManyToOne\n    target: B\n");
  const std::string text = BuildCreateTable(schemas.at("A"), schemas, table, Dialect("mysql"), true);
  EXPECT_EQ(text.find("idx_" + table), std::string::npos) << text;
  EXPECT_EQ(text.find("fk_" + table), std::string::npos) << text;
  EXPECT_NE(text.find("_index` (`owner_id`)"), std::string::npos) << text;
  EXPECT_NE(text.find("_foreign` FOREIGN KEY (`owner_id`)"), std::string::npos) << text;
}

TEST(Ddl, TranslationTable) {
  schema::SchemaCollection schemas;
  Add(schemas, "BlogPost",
      "options:\n  id: Uuid\n  tableName: articles\nproperties:\n  title:\n    type: String\n    translatable: true\n"
      "  body:\n    type: Text\n    translatable: true\n    nullable: true\n    default: \"it's\"\n");
  const std::optional<TranslationInfo> info = ExtractTranslatableFields(schemas.at("BlogPost"), {});
  ASSERT_TRUE(info.has_value());
  EXPECT_EQ(BuildTranslationCreate(*info, Dialect("mysql")),
            "CREATE TABLE IF NOT EXISTS `blog_post_translations` (\n"
            "    `id` BIGINT AUTO_INCREMENT PRIMARY KEY,\n"
            "    `blog_post_id` CHAR(36) NOT NULL,\n"
            "    `locale` VARCHAR(10) NOT NULL,\n"
            "    `title` VARCHAR(255) NULL,\n"
            "    `body` TEXT NULL DEFAULT 'it''s',\n"
            "    UNIQUE KEY `uniq_blog_post_translations_locale` (`blog_post_id`, `locale`),\n"
            "    KEY `idx_blog_post_translations_locale` (`locale`),\n"
            "    CONSTRAINT `fk_blog_post_translations_parent` FOREIGN KEY (`blog_post_id`) REFERENCES `articles`(`id`) ON DELETE CASCADE\n"
            ") ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_unicode_ci;");
  EXPECT_EQ(BuildTranslationCreate(*info, Dialect("postgres")),
            "CREATE TABLE IF NOT EXISTS \"blog_post_translations\" (\n"
            "    \"id\" BIGSERIAL PRIMARY KEY,\n"
            "    \"blog_post_id\" CHAR(36) NOT NULL,\n"
            "    \"locale\" VARCHAR(10) NOT NULL,\n"
            "    \"title\" VARCHAR(255) NULL,\n"
            "    \"body\" TEXT NULL DEFAULT 'it''s',\n"
            "    CONSTRAINT \"fk_blog_post_translations_parent\" FOREIGN KEY (\"blog_post_id\") REFERENCES \"articles\"(\"id\") ON DELETE CASCADE\n"
            ");\n"
            "CREATE UNIQUE INDEX IF NOT EXISTS \"uniq_blog_post_translations_locale\" ON \"blog_post_translations\"(\"blog_post_id\", \"locale\");\n"
            "CREATE INDEX IF NOT EXISTS \"idx_blog_post_translations_locale\" ON \"blog_post_translations\"(\"locale\");");
  // SQLite's file: no defaults on the translated columns, an unnamed key.
  EXPECT_EQ(GenerateSQLiteTranslationTable(*info),
            "-- Code generated by plivex. DO NOT EDIT.\n\n"
            "CREATE TABLE IF NOT EXISTS \"blog_post_translations\" (\n"
            "    \"id\" INTEGER PRIMARY KEY AUTOINCREMENT,\n"
            "    \"blog_post_id\" TEXT NOT NULL,\n"
            "    \"locale\" TEXT NOT NULL,\n"
            "    \"title\" TEXT,\n"
            "    \"body\" TEXT,\n"
            "    FOREIGN KEY (\"blog_post_id\") REFERENCES \"articles\"(\"id\") ON DELETE CASCADE\n"
            ");\n"
            "\n"
            "CREATE UNIQUE INDEX IF NOT EXISTS \"uniq_blog_post_translations_locale\" ON \"blog_post_translations\"(\"blog_post_id\", \"locale\");\n"
            "CREATE INDEX IF NOT EXISTS \"idx_blog_post_translations_locale\" ON \"blog_post_translations\"(\"locale\");\n");
}

}  // namespace
}  // namespace plivex::generator::golang
