// The generated files of small schemas, as they land on disk (formatted),
// compared byte for byte with testdata/golden. PLIVEX_UPDATE_GOLDEN=1
// rewrites the golden files instead.

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

#include <fmt/format.h>

#include "base/fs.h"
#include "generator/golang/domain.h"
#include "generator/golang/enum.h"
#include "generator/golang/format/format.h"
#include "generator/golang/order.h"
#include "generator/golang/repository.h"
#include "generator/golang/sqlc.h"
#include "generator/golang/test_support.h"
#include "generator/golang/translation.h"
#include "testing/testing.h"
#include "testing/golden.h"

namespace plivex::generator::golang {
namespace {

using test::Add;

// The Uuid id makes Post's author and editor keys take a type other than the default id type,
// which Tag uses.
constexpr std::string_view kGoldenUser = "options:\n  id: Uuid\nproperties:\n  name:\n    type: String\n";

// Pairs a required and a nullable form of the same thing, author with editor and status with
// previous, so both show in one golden file. Two keys to User also show that a key is named after
// its property and not its target. Comment is not among the schemas of Blog(), so the relation to
// it has to be generated without its definition.
constexpr std::string_view kGoldenPost = R"(options:
  softDelete: true
properties:
  title:
    type: String
    translatable: true
  body:
    type: Text
    translatable: true
  slug:
    type: Slug
    unique: true
  bio:
    type: Text
    nullable: true
  author:
    type: Association
    relation: ManyToOne
    target: User
  editor:
    type: Association
    relation: ManyToOne
    target: User
    nullable: true
  comments:
    type: Association
    relation: OneToMany
    target: Comment
    mappedBy: post
  status:
    type: EnumRef
    enum: PostStatus
  previous:
    type: EnumRef
    enum: PostStatus
    nullable: true
  mood:
    type: Enum
    enum: [happy, sad]
  views:
    type: Int
    default: 0
  rating:
    type: Decimal
    nullable: true
    default: 2.5
  publishedAt:
    type: DateTime
    useCurrent: true
  tags:
    type: Json
    items: String
  cover:
    type: File
)";

// Covers the forms a value can take: bare, with labels for both locales, with one plain label
// containing quotes, and with a label for ja only, which leaves en without one.
constexpr std::string_view kStatus = R"(kind: enum
values:
  - draft
  - in_progress
  - value: published
    label:
      en: Published
      ja: 公開済み
  - value: archived
    label: "Old \"news\""
  - value: only_ja
    label:
      ja: 日本語のみ
)";

// The collection shared by the golden tests that generate files. A change to one of these schemas
// can alter several golden files at once, so it calls for rewriting them and reading the
// difference.
schema::SchemaCollection Blog() {
  schema::SchemaCollection schemas;
  Add(schemas, "User", kGoldenUser);
  Add(schemas, "Post", kGoldenPost);
  Add(schemas, "PostStatus", kStatus);
  Add(schemas, "Tag", "");
  Add(schemas, "PostTag", "kind: pivot\npivotFor: [Post, Tag]\n");
  return schemas;
}

// The import path is set separately from enums_dir because it appears inside the generated Go
// text, while the directory only shapes the file's path.
GoGenerateOptions BunOptionsFor() {
  GoGenerateOptions options;
  options.domain_dir = "internal/domain";
  options.domain_package = "domain";
  options.enums_dir = "internal/domain/enums";
  options.enums_package = "enums";
  options.enums_import_path = "shop/app/internal/domain/enums";
  options.locales = {"en", "ja"};
  options.bun.enabled = true;
  return options;
}

// Starts from the Bun options and flips two switches, so a difference between post_bun.go and
// post_plain.go comes from one of these.
GoGenerateOptions PlainOptions() {
  GoGenerateOptions options = BunOptionsFor();
  options.bun.enabled = false;
  options.emit_translations = false;
  return options;
}

// `golden` is a path below the golden directory and may have a directory of its own, as in
// "repo/errors.go".
void ExpectGoldenText(std::string_view text, std::string_view golden) {
  plivex::testing::ExpectGolden(std::string(PLIVEX_TESTDATA) + "/golden/" + std::string(golden), text);
}

// Checks the path, then the content: SQL as it stands, Go after formatting. The ASSERT returns
// from this helper only, so the calling test goes on to its next file.
void ExpectGolden(const GeneratedFile& file, std::string_view golden, std::string_view want_path) {
  SCOPED_TRACE(golden);
  EXPECT_EQ(file.path, want_path);
  if (file.path.ends_with(".sql")) {
    // The writer passes SQL through as it stands.
    ExpectGoldenText(file.content, golden);
    return;
  }
  Result<std::string> formatted = format::Format(file.content);
  // On failure the unformatted source is printed, since there is no formatted text to compare.
  ASSERT_TRUE(formatted.has_value()) << formatted.error().message() << "\n" << file.content;
  ExpectGoldenText(*formatted, golden);
  // Produced in its final layout already, an unchanged file is recognised
  // before formatting; otherwise every run formats it again.
  EXPECT_EQ(file.content, *formatted) << "not in the formatter's layout as produced";
}

// A run keeps a Go file that holds the text as produced without formatting
// it, which is sound only while formatting the formatter's own output gives
// it back unchanged.
TEST(Golden, FormattingTheFormattedChangesNothing) {
  // Reads the golden files from disk and generates nothing, so it tests the formatter alone. The
  // list is kept by hand: a new Go golden file has to be added here to be covered. The SQL ones
  // are absent because they are never formatted.
  for (std::string_view golden : {"post_bun.go", "post_plain.go", "post_tag.go", "post_translation.go",
                                  "post_status.go", "repo/errors.go", "repo/post_repo.go", "repo/tag_repo.go",
                                  "repo/user_repo.go", "migrations_postgres/migrations.go"}) {
    SCOPED_TRACE(golden);
    Result<std::string> text = ReadFile(std::string(PLIVEX_TESTDATA) + "/golden/" + std::string(golden));
    ASSERT_TRUE(text.has_value()) << text.error().message();
    Result<std::string> again = format::Format(*text);
    ASSERT_TRUE(again.has_value()) << again.error().message();
    EXPECT_EQ(*again, *text);
  }
}

// The whole collection is passed along with Post because its associations refer to other schemas.
TEST(Golden, DomainStructWithBunAndTranslations) {
  const schema::SchemaCollection schemas = Blog();
  ExpectGolden(GenerateDomainStruct(schemas.at("Post"), schemas, BunOptionsFor()), "post_bun.go",
               "internal/domain/post.go");
}

// Writes to the same path as the Bun form and differs only in content, hence a golden name of its
// own.
TEST(Golden, DomainStructPlain) {
  const schema::SchemaCollection schemas = Blog();
  ExpectGolden(GenerateDomainStruct(schemas.at("Post"), schemas, PlainOptions()), "post_plain.go",
               "internal/domain/post.go");
}

// PostTag declares no properties, so what its struct holds is derived from the two schemas in
// pivotFor.
TEST(Golden, AutoPivot) {
  const schema::SchemaCollection schemas = Blog();
  ExpectGolden(GenerateDomainStruct(schemas.at("PostTag"), schemas, BunOptionsFor()), "post_tag.go",
               "internal/domain/post_tag.go");
}

// Needs Post alone, as its translatable fields title and body belong to the schema itself.
TEST(Golden, TranslationStruct) {
  const schema::SchemaCollection schemas = Blog();
  ExpectGolden(GenerateTranslationStruct(schemas.at("Post"), BunOptionsFor()), "post_translation.go",
               "internal/domain/post_translation.go");
}

TEST(Golden, Enum) {
  const schema::SchemaCollection schemas = Blog();
  ExpectGolden(GenerateEnum(schemas.at("PostStatus"), BunOptionsFor()), "post_status.go",
               "internal/domain/enums/post_status.go");
}

TEST(Golden, Repositories) {
  const schema::SchemaCollection schemas = Blog();
  GoGenerateOptions options = BunOptionsFor();
  options.repo_dir = "internal/repo";
  options.repo_package = "repo";
  // The repositories live in a package apart from the structs and import them by this path.
  options.domain_import_path = "shop/app/internal/domain";
  const std::vector<GeneratedFile> files = GenerateRepoFiles(SortSchemas(schemas), options);
  // Five schemas give four files: errors.go and one repository each for Tag, User and Post, with
  // none for the enum PostStatus and the pivot PostTag. The size must hold before the files are
  // indexed.
  ASSERT_EQ(files.size(), 4u);
  ExpectGolden(files[0], "repo/errors.go", "internal/repo/errors.go");
  ExpectGolden(files[1], "repo/tag_repo.go", "internal/repo/tag_repo.go");
  // User stands before Post because SortSchemas puts a referenced schema ahead of the one that
  // refers to it.
  ExpectGolden(files[2], "repo/user_repo.go", "internal/repo/user_repo.go");
  ExpectGolden(files[3], "repo/post_repo.go", "internal/repo/post_repo.go");
}

// The output path is the same for the three databases, so the database goes into the golden name
// instead: "mysql" compares db/queries/post.sql with sqlc/post_mysql.sql.
TEST(Golden, SqlcQueries) {
  const schema::SchemaCollection schemas = Blog();
  for (std::string_view database : {"sqlite", "mysql", "postgres"}) {
    GoGenerateOptions options = BunOptionsFor();
    options.sqlc_dir = "db/queries";
    options.dialect = dialect::GoTargetDialect(std::string(database));
    ExpectGolden(GenerateSqlcQueries(schemas.at("Post"), schemas, options), fmt::format("sqlc/post_{}.sql", database),
                 "db/queries/post.sql");
    ExpectGolden(GenerateSqlcQueries(schemas.at("PostTag"), schemas, options),
                 fmt::format("sqlc/post_tag_{}.sql", database), "db/queries/post_tag.sql");
  }
}

}  // namespace
}  // namespace plivex::generator::golang
