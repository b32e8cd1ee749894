// The generated files of small schemas, as they land on disk (formatted),
// compared byte for byte with testdata/golden. PLIVEX_UPDATE_GOLDEN=1
// rewrites the golden files instead.

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

#include "generator/golang/domain.h"
#include "generator/golang/enum.h"
#include "generator/golang/format/format.h"
#include "generator/golang/test_support.h"
#include "generator/golang/translation.h"
#include "testing/testing.h"

namespace plivex::generator::golang {
namespace {

using test::Add;

constexpr std::string_view kUser = "options:\n  id: Uuid\nproperties:\n  name:\n    type: String\n";

constexpr std::string_view kPost = R"(options:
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

schema::SchemaCollection Blog() {
  schema::SchemaCollection schemas;
  Add(schemas, "User", kUser);
  Add(schemas, "Post", kPost);
  Add(schemas, "PostStatus", kStatus);
  Add(schemas, "Tag", "");
  Add(schemas, "PostTag", "kind: pivot\npivotFor: [Post, Tag]\n");
  return schemas;
}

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

GoGenerateOptions PlainOptions() {
  GoGenerateOptions options = BunOptionsFor();
  options.bun.enabled = false;
  options.emit_translations = false;
  return options;
}

void ExpectGolden(const GeneratedFile& file, std::string_view golden, std::string_view want_path) {
  SCOPED_TRACE(golden);
  EXPECT_EQ(file.path, want_path);
  Result<std::string> formatted = format::Format(file.content);
  ASSERT_TRUE(formatted.has_value()) << formatted.error().message() << "\n" << file.content;
  const std::string path = std::string(PLIVEX_TESTDATA) + "/golden/" + std::string(golden);
  if (std::getenv("PLIVEX_UPDATE_GOLDEN") != nullptr) {
    std::ofstream(path, std::ios::binary) << *formatted;
    return;
  }
  EXPECT_EQ(*formatted, plivex::testing::ReadFile(path));
}

TEST(Golden, DomainStructWithBunAndTranslations) {
  const schema::SchemaCollection schemas = Blog();
  ExpectGolden(GenerateDomainStruct(schemas.at("Post"), schemas, BunOptionsFor()), "post_bun.go",
               "internal/domain/post.go");
}

TEST(Golden, DomainStructPlain) {
  const schema::SchemaCollection schemas = Blog();
  ExpectGolden(GenerateDomainStruct(schemas.at("Post"), schemas, PlainOptions()), "post_plain.go",
               "internal/domain/post.go");
}

TEST(Golden, AutoPivot) {
  const schema::SchemaCollection schemas = Blog();
  ExpectGolden(GenerateDomainStruct(schemas.at("PostTag"), schemas, BunOptionsFor()), "post_tag.go",
               "internal/domain/post_tag.go");
}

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

}  // namespace
}  // namespace plivex::generator::golang
