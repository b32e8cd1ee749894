/*
 * Checks the generated Bun repositories by running the generator on small in-memory schemas and
 * searching the resulting Go text for exact fragments. Tests about a single schema go through
 * RepoOf, which loads it as Thing and returns only the repository's text; tests about file lists,
 * package names or unusual schema names build their own collection and call the generator
 * directly. Each test makes its schemas and options afresh, so none depends on another's order.
 */
#include "generator/golang/repository.h"

#include <gtest/gtest.h>

#include "generator/golang/order.h"
#include "generator/golang/test_support.h"

namespace plivex::generator::golang {
namespace {

using test::Add;

// A non-empty repository directory is what switches generation on; all other options keep their
// defaults, and tests change them on the returned copy.
GoGenerateOptions RepoOptions() {
  GoGenerateOptions options;
  options.repo_dir = "internal/repo";
  return options;
}

// Keeps the generator's order, so comparing the result checks the sequence of files as well as
// which ones exist.
std::vector<std::string> FilePaths(const std::vector<GeneratedFile>& files) {
  std::vector<std::string> paths;
  for (const GeneratedFile& file : files) paths.push_back(file.path);
  return paths;
}

// The repository text of one schema named Thing.
std::string RepoOf(std::string_view yaml, GoGenerateOptions options = RepoOptions()) {
  schema::SchemaCollection schemas;
  Add(schemas, "Thing", yaml);
  std::vector<GeneratedFile> files = GenerateRepoFiles(SortSchemas(schemas), options);
  // Two files mean errors.go at index 0 and the repository at index 1. Any other count gives an
  // empty text, in which no expected fragment is found.
  if (files.size() != 2) return "";
  return files[1].content;
}

// An exact substring search: tabs and line feeds in the expected fragments count, so a change in
// the generated layout fails a test too.
bool Has(std::string_view text, std::string_view part) { return text.find(part) != std::string_view::npos; }

TEST(Repository, OnlyObjectSchemasWithAnIdKeyGetOneInTheGivenOrder) {
  schema::SchemaCollection schemas;
  Add(schemas, "BlogPost", "");
  Add(schemas, "Author", "");
  Add(schemas, "NoId", "options:\n  id: false\n");
  Add(schemas, "OwnKey", "options:\n  primaryKey: [code]\nproperties:\n  code:\n    type: String\n");
  Add(schemas, "AuthorBlogPost", "kind: pivot\npivotFor: [Author, BlogPost]\n");
  Add(schemas, "Mood", "kind: enum\nvalues: [a]\n");
  Add(schemas, "Common", "kind: partial\n");
  Add(schemas, "Legacy", "");
  // Set on the loaded schema rather than in its YAML. Legacy still has its automatic id, so being
  // externally managed is the one thing that keeps it from getting a repository.
  schemas.at("Legacy").options.emplace().externally_managed = true;

  // Given out of name order: the files follow the list, not the names.
  std::vector<const schema::LoadedSchema*> ordered;
  // The list holds pointers into the collection, so the collection must outlive it and stay
  // unchanged from here on.
  for (std::string_view name : {"NoId", "BlogPost", "Mood", "Common", "AuthorBlogPost", "Legacy", "OwnKey", "Author"}) {
    ordered.push_back(&schemas.at(std::string(name)));
  }
  const std::vector<GeneratedFile> files = GenerateRepoFiles(ordered, RepoOptions());
  // BlogPost precedes Author in the list, so blog_post_repo.go comes before author_repo.go;
  // sorting by name would swap them.
  EXPECT_EQ(FilePaths(files), (std::vector<std::string>{"internal/repo/errors.go", "internal/repo/blog_post_repo.go",
                                                    "internal/repo/author_repo.go"}));
  for (const GeneratedFile& file : files) {
    EXPECT_TRUE(file.overwrite);
    EXPECT_FALSE(file.sequenced);
  }
  // OwnKey is reported along with NoId because its primary key on code leaves it without an
  // automatic id. Mood, Common and AuthorBlogPost are not object schemas, and Legacy is left out
  // for another reason than its key, so none of them is reported.
  EXPECT_EQ(SchemasWithoutRepo(ordered, RepoOptions()), (std::vector<std::string>{"NoId", "OwnKey"}));
}

TEST(Repository, NothingWithoutARepoDirectoryAndTheErrorFileAloneWithoutKeptSchemas) {
  schema::SchemaCollection schemas;
  Add(schemas, "NoId", "options:\n  id: false\n");
  EXPECT_TRUE(GenerateRepoFiles(SortSchemas(schemas), GoGenerateOptions{}).empty());
  EXPECT_TRUE(SchemasWithoutRepo(SortSchemas(schemas), GoGenerateOptions{}).empty());
  // The shared error file does not depend on any schema getting a repository.
  EXPECT_EQ(FilePaths(GenerateRepoFiles(SortSchemas(schemas), RepoOptions())),
            (std::vector<std::string>{"internal/repo/errors.go"}));
}

TEST(Repository, PackageNameInBothFilesAndInTheErrorText) {
  struct Case {
    std::string package;
    std::string want_package;
    std::string want_error;
  };
  // An empty package name falls back to repo, and the prefix of the error text follows whichever
  // name is used.
  const Case cases[] = {
      {"", "package repo\n", "errors.New(\"repo: not found\")"},
      {"store", "package store\n", "errors.New(\"store: not found\")"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.package);
    schema::SchemaCollection schemas;
    Add(schemas, "Thing", "");
    GoGenerateOptions options = RepoOptions();
    options.repo_package = c.package;
    const std::vector<GeneratedFile> files = GenerateRepoFiles(SortSchemas(schemas), options);
    // Stops the test here on a wrong count, since indexing files[1] below needs both files.
    ASSERT_EQ(files.size(), 2u);
    EXPECT_TRUE(Has(files[0].content, c.want_package)) << files[0].content;
    EXPECT_TRUE(Has(files[0].content, c.want_error)) << files[0].content;
    EXPECT_TRUE(Has(files[1].content, c.want_package)) << files[1].content;
  }
}

TEST(Repository, KeyTypeFollowsTheIdType) {
  struct Case {
    std::string yaml;
    std::string key;
  };
  // Every integer id type maps to int64, even Int, and the textual ones map to string; a schema
  // that sets no id type behaves like BigInt.
  const Case cases[] = {
      {"", "int64"},
      {"options:\n  id: BigInt\n", "int64"},
      {"options:\n  id: Int\n", "int64"},
      {"options:\n  id: Uuid\n", "string"},
      {"options:\n  id: Ulid\n", "string"},
      {"options:\n  id: String\n", "string"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.yaml);
    const std::string text = RepoOf(c.yaml);
    EXPECT_TRUE(Has(text, "Get(ctx context.Context, id " + c.key + ") (*domain.ThingBase, error)")) << text;
    EXPECT_TRUE(Has(text, "Delete(ctx context.Context, id " + c.key + ") error")) << text;
  }
}

TEST(Repository, SoftDeletionDeletesThroughTheModel) {
  // WherePK takes the key from the model instance, so the generated code must set model.ID before
  // the query. The hard delete passes a typed nil pointer, which names the table but carries no
  // key, and therefore needs the explicit id condition.
  const std::string soft = RepoOf("options:\n  softDelete: true\n");
  EXPECT_TRUE(Has(soft, "\tmodel := &domain.ThingBase{}\n\tmodel.ID = id\n"
                        "\tres, err := r.db.NewDelete().Model(model).WherePK().Exec(ctx)\n"))
      << soft;
  EXPECT_FALSE(Has(soft, "Where(\"id = ?\", id).Exec(ctx)")) << soft;
  const std::string hard = RepoOf("");
  EXPECT_TRUE(Has(hard, "\tres, err := r.db.NewDelete().Model((*domain.ThingBase)(nil)).Where(\"id = ?\", id).Exec(ctx)\n"))
      << hard;
  EXPECT_FALSE(Has(hard, "model.ID")) << hard;
}

TEST(Repository, DomainPackageAndImport) {
  GoGenerateOptions options = RepoOptions();
  EXPECT_FALSE(Has(RepoOf("", options), "shop/app")) << "no domain import without an import path";
  // The package name qualifies the struct, as in model.ThingBase, while the import path only
  // supplies the import line. They are separate options, so both are set here to agree.
  options.domain_package = "model";
  options.domain_import_path = "shop/app/internal/model";
  const std::string text = RepoOf("", options);
  EXPECT_TRUE(Has(text, "import (\n\t\"context\"\n\t\"database/sql\"\n\t\"errors\"\n\t\"github.com/uptrace/bun\"\n"
                        "\t\"shop/app/internal/model\"\n)\n"))
      << text;
  EXPECT_TRUE(Has(text, "func (r *ThingRepo) Insert(ctx context.Context, row *model.ThingBase) error {\n")) << text;
}

TEST(Repository, NamesThatAreNoGoIdentifiersAreRepairedAsInTheDomainStructs) {
  schema::SchemaCollection schemas;
  // The YAML parser turns the escape inside the double quotes into a real line break, so the table
  // name spans two lines when it reaches the generator.
  Add(schemas, "User.v2", "options:\n  tableName: \"odd\\nname\"\n");
  const std::vector<GeneratedFile> files = GenerateRepoFiles(SortSchemas(schemas), RepoOptions());
  ASSERT_EQ(files.size(), 2u);
  const std::string& text = files[1].content;
  // The dot is dropped and the letter after it capitalised, making User.v2 into UserV2; the
  // repository type and the domain struct must share that stem for the generated code to refer to
  // an existing type.
  EXPECT_TRUE(Has(text, "type UserV2Repo struct {\n")) << text;
  EXPECT_TRUE(Has(text, "*domain.UserV2Base")) << text;
  // A line break in a name cannot end a comment early.
  EXPECT_TRUE(Has(text, "// UserV2Repo wraps the Bun queries for the odd name table.\n")) << text;
}

}  // namespace
}  // namespace plivex::generator::golang
