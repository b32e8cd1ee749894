/*
 * Checks which files Generate returns for small schema sets built in memory, in what order they
 * come and which key texts they hold, together with the defaults and name checks around it. A test
 * fills a SchemaCollection with YAML bodies through Add, sets directories in GoGenerateOptions and
 * compares the returned paths or parts of the content; nothing is written to disk. A kind of file
 * whose directory is left empty is not made, except that enums can get a directory derived from
 * the domain one. The tests of CheckGoNames and CheckFileNames compare the error message instead,
 * with the empty string standing for success.
 */
#include "generator/golang/generate.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string_view>
#include <utility>
#include <vector>

#include "generator/golang/order.h"
#include "generator/golang/test_support.h"

namespace plivex::generator::golang {
namespace {

using test::Add;

// Keeps the order of the files, because the tests compare the sequence of paths and not just which
// ones are present.
std::vector<std::string> Paths(const std::vector<GeneratedFile>& files) {
  std::vector<std::string> paths;
  for (const GeneratedFile& file : files) paths.push_back(file.path);
  return paths;
}

using Paths_ = std::vector<std::string>;

// Leaves the other directories empty, so an enum file can appear only through the default below
// domain_dir, and queries, repositories and migrations stay off unless a test sets them.
GoGenerateOptions DomainOnly() {
  GoGenerateOptions options;
  options.domain_dir = "internal/domain";
  options.domain_package = "domain";
  return options;
}

// The enum file comes first although "Account" sorts before "Zone": enums precede the structs
// whatever the names.
TEST(Generate, EnumsDirectoryDefaultsBelowTheDomain) {
  schema::SchemaCollection schemas;
  Add(schemas, "Account", "");
  Add(schemas, "Zone", "kind: enum\nvalues: [a]\n");
  std::vector<GeneratedFile> files = Generate(schemas, DomainOnly());
  EXPECT_EQ(Paths(files), (Paths_{"internal/domain/enums/zone.go", "internal/domain/account.go"}));
  // The package name was left unset too, so this shows that it gets a default along with the
  // directory.
  EXPECT_NE(files[0].content.find("package enums\n"), std::string::npos);
}

// The property lists its values inline as [a, b] and refers to no enum schema, so it calls for no
// enums package and the default directory must stay empty.
TEST(Generate, NoEnumsDirectoryWhenNothingNeedsEnums) {
  schema::SchemaCollection schemas;
  Add(schemas, "Account", "properties:\n  mood:\n    type: Enum\n    enum: [a, b]\n");
  GoGenerateOptions options = DomainOnly();
  // Fills in the options passed to it in place. The Generate call below starts from a fresh
  // DomainOnly() instead, so it has to come to the same result by itself.
  ApplyGenerateDefaults(options, schemas);
  EXPECT_EQ(options.enums_dir, "");
  EXPECT_EQ(Paths(Generate(schemas, DomainOnly())), (Paths_{"internal/domain/account.go"}));
}

// Enums are needed for an enum schema, an EnumRef property, or an Enum property whose `enum` is a
// name: `enum: Status` gives true, the list `enum: [a]` gives false. Properties of a partial
// schema count as well.
TEST(Generate, SchemasNeedEnums) {
  struct Case {
    std::string yaml;
    bool want;
  };
  const Case cases[] = {
      {"kind: enum\n", true},
      {"properties:\n  s:\n    type: EnumRef\n", true},
      {"properties:\n  s:\n    type: Enum\n    enum: Status\n", true},
      {"properties:\n  s:\n    type: Enum\n    enum: [a]\n", false},
      {"kind: partial\nproperties:\n  s:\n    type: EnumRef\n", true},
      {"properties:\n  s:\n    type: String\n", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.yaml);
    schema::SchemaCollection schemas;
    Add(schemas, "A", c.yaml);
    EXPECT_EQ(SchemasNeedEnums(schemas), c.want);
  }
}

// A database name is matched without regard to case or surrounding blanks, so " MySQL " gives
// kMySQL. An empty name means SQLite and an unknown one such as "Oracle" gives kOther. Of these
// engines only SQLite defaults to numbered files.
TEST(Generate, DialectAndStyleDefault) {
  using schema::Engine;
  struct Case {
    std::string_view database;
    Engine engine;
    std::string_view style;
  };
  const Case cases[] = {
      {" MySQL ", Engine::kMySQL, "inline"},         {"mariadb", Engine::kMariaDB, "inline"},
      {"postgresql", Engine::kPostgreSQL, "inline"}, {"pgsql", Engine::kPostgreSQL, "inline"},
      {"", Engine::kSQLite, "numbered_files"},       {"sqlite3", Engine::kSQLite, "numbered_files"},
      {"Oracle", Engine::kOther, "inline"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.database);
    EXPECT_EQ(dialect::GoTargetDialect(c.database).engine, c.engine);
    GoGenerateOptions options;
    options.dialect = dialect::GoTargetDialect(c.database);
    // The style is still unset here, so the default shows. An empty collection is enough, as the
    // expected style varies with the dialect alone.
    ApplyGenerateDefaults(options, {});
    EXPECT_EQ(options.migration_style, c.style);
  }
}

// User comes before Post because Post's author refers to it, and the translation struct directly
// follows the struct it belongs to. Extra (partial), Legacy (externally managed) and Empty (an
// enum without values) give no file.
TEST(Generate, OrderAndWhichSchemasGiveFiles) {
  schema::SchemaCollection schemas;
  Add(schemas, "Post",
      "properties:\n  author:\n    type: Association\n    relation: ManyToOne\n    target: User\n"
      "  title:\n    type: String\n    translatable: true\n");
  Add(schemas, "User", "");
  Add(schemas, "Extra", "kind: partial\ntarget: User\n");
  Add(schemas, "Legacy", "");
  // Only loading marks a schema externally managed.
  schemas.at("Legacy").options.emplace().externally_managed = true;
  Add(schemas, "Empty", "kind: enum\n");
  Add(schemas, "Mood", "kind: enum\nvalues: [a]\n");
  GoGenerateOptions options = DomainOnly();
  // Directories set by the caller win over the default, so mood.go lands here and not in
  // internal/domain/enums.
  options.enums_dir = "internal/enums";
  options.enums_package = "enums";
  EXPECT_EQ(Paths(Generate(schemas, options)),
            (Paths_{"internal/enums/mood.go", "internal/domain/user.go", "internal/domain/post.go",
                    "internal/domain/post_translation.go"}));
  // Post still has its translatable title, so the switch alone must remove post_translation.go and
  // leave the other paths as they were.
  options.emit_translations = false;
  EXPECT_EQ(Paths(Generate(schemas, options)),
            (Paths_{"internal/enums/mood.go", "internal/domain/user.go", "internal/domain/post.go"}));
}

// PostUser gets a struct and a query file but no repository, and it follows both schemas it joins.
// repo/errors.go leads the repositories, which keep the schema order, User before Post.
TEST(Generate, QueryFilesFollowEachSchemasStructsAndRepositoriesComeLast) {
  schema::SchemaCollection schemas;
  Add(schemas, "Post",
      "properties:\n  author:\n    type: Association\n    relation: ManyToOne\n    target: User\n"
      "  title:\n    type: String\n    translatable: true\n");
  Add(schemas, "User", "");
  Add(schemas, "Extra", "kind: partial\ntarget: User\n");
  Add(schemas, "PostUser", "kind: pivot\npivotFor: [Post, User]\n");
  Add(schemas, "Mood", "kind: enum\nvalues: [a]\n");
  GoGenerateOptions options = DomainOnly();
  options.sqlc_dir = "db";
  options.repo_dir = "repo";
  EXPECT_EQ(Paths(Generate(schemas, options)),
            (Paths_{"internal/domain/enums/mood.go", "internal/domain/user.go", "db/user.sql",
                    "internal/domain/post.go", "internal/domain/post_translation.go", "db/post.sql",
                    "internal/domain/post_user.go", "db/post_user.sql", "repo/errors.go", "repo/user_repo.go",
                    "repo/post_repo.go"}));
  // Without a domain directory there is nothing to derive an enums directory from, so Mood gives
  // no file, while the query files keep their order.
  GoGenerateOptions sqlc_only;
  sqlc_only.sqlc_dir = "db";
  EXPECT_EQ(Paths(Generate(schemas, sqlc_only)), (Paths_{"db/user.sql", "db/post.sql", "db/post_user.sql"}));
}

// The enums share one Go package, where a constant, a function and a type cannot have the same
// name. The value "active" of Status would become StatusActive, which is already a type, so the
// constant becomes StatusActive2; "idle" meets no such type and stays StatusIdle.
TEST(Generate, EnumFilesOfOnePackageNeverTakeATypesName) {
  schema::SchemaCollection schemas;
  Add(schemas, "Status", "kind: enum\nvalues: [active, idle]\n");
  Add(schemas, "StatusActive", "kind: enum\nvalues: [x]\n");
  Add(schemas, "StatusValues", "kind: enum\nvalues: [y]\n");
  GoGenerateOptions options;
  options.enums_dir = "e";
  options.enums_package = "e";
  std::vector<GeneratedFile> files = Generate(schemas, options);
  // Stops the test on a mismatch, since the checks below index the three files by position.
  ASSERT_EQ(Paths(files), (Paths_{"e/status.go", "e/status_active.go", "e/status_values.go"}));
  // Go's layout aligns the columns of a constant block, which would pad StatusIdle to the width of
  // StatusActive2. The single-space texts below match only with that padding removed.
  const std::string status = test::WithoutPadding(files[0].content);
  EXPECT_NE(status.find("\tStatusActive2 Status = \"active\"\n"), std::string::npos) << status;
  EXPECT_NE(status.find("\tStatusIdle Status = \"idle\"\n"), std::string::npos) << status;
  EXPECT_NE(status.find("func StatusValues2() []Status {\n"), std::string::npos) << status;
  // The type names stay as the schemas give them; it is the names derived from Status's values
  // that give way.
  EXPECT_NE(files[1].content.find("type StatusActive string\n"), std::string::npos);
  EXPECT_NE(files[2].content.find("type StatusValues string\n"), std::string::npos);
}

// With no directory set the result is empty and not an error. Setting the enums directory alone
// brings back mood.go but no struct for User.
TEST(Generate, NothingWithoutDirectories) {
  schema::SchemaCollection schemas;
  Add(schemas, "User", "");
  Add(schemas, "Mood", "kind: enum\nvalues: [a]\n");
  EXPECT_TRUE(Generate(schemas, GoGenerateOptions{}).empty());
  GoGenerateOptions enums_only;
  enums_only.enums_dir = "e";
  enums_only.enums_package = "e";
  EXPECT_EQ(Paths(Generate(schemas, enums_only)), (Paths_{"e/mood.go"}));
}

// What the files of a target hold where a schema asks for more than the
// common case: a pivot's table is the join table every other target
// creates, a carriage return survives into Go, and a soft-deleting query
// file ends as every query in it does.
TEST(Generate, TextsThatOtherTargetsAndGoRelyOn) {
  struct Case {
    std::string_view name;
    std::string_view database;
    std::string_view path;
    std::vector<std::string_view> holds;
    // Empty for the cases that do not look at the end: any text ends with the empty string, so the
    // check then passes.
    std::string_view ends = "";
  };
  schema::SchemaCollection schemas;
  Add(schemas, "Client", "");
  Add(schemas, "Customer", "");
  // The table name is derived as client_customer_pivot while the file name stays client_customer,
  // so the cases below tell the two apart.
  Add(schemas, "ClientCustomer", "kind: pivot\npivotFor: [Client, Customer]\n");
  // YAML turns the escapes in the double-quoted default into a real carriage return and line feed.
  // Go drops carriage returns from raw string literals, so the cases expect an interpreted literal
  // with a written-out \r.
  Add(schemas, "Note",
      "options:\n  softDelete: true\nproperties:\n  body:\n    type: String\n    default: \"a\\r\\nb\"\n");
  const Case cases[] = {
      {"pivot table in the migration", "postgres", "db/migrations/migrations.go",
       {"CREATE TABLE IF NOT EXISTS \"client_customer_pivot\" ("}},
      {"pivot table in the queries", "postgres", "db/queries/client_customer.sql",
       {"INSERT INTO \"client_customer_pivot\" (\"client_id\", \"customer_id\")"}},
      {"pivot table in the struct", "mysql", "internal/domain/client_customer.go",
       {"the client_customer_pivot table", "table:client_customer_pivot"}},
      {"carriage return in a statement", "mysql", "db/migrations/migrations.go",
       {"DEFAULT 'a\\r\\nb'", "\"CREATE TABLE IF NOT EXISTS `notes` (\\n"}},
      {"carriage return in a tag", "mysql", "internal/domain/note.go", {"default:'a\\r\\nb'"}},
      {"soft-deleting query file", "sqlite", "db/queries/note.sql",
       {"-- name: SoftDeleteNote :exec\n"},
       "WHERE \"id\" = ?;\n\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    GoGenerateOptions options = DomainOnly();
    options.dialect = dialect::GoTargetDialect(c.database);
    // The same blocks are switched on for all cases, so that only the dialect differs between them
    // and c.path picks the file to look at.
    options.bun.enabled = true;
    options.migrations_dir = "db/migrations";
    options.migration_style = "inline";
    options.sqlc_dir = "db/queries";
    const std::vector<GeneratedFile> files = Generate(schemas, options);
    auto file = std::ranges::find(files, c.path, &GeneratedFile::path);
    // Guards the dereferences below. As an ASSERT in the test body it ends the whole test, so
    // later cases do not run after a missing file.
    ASSERT_NE(file, files.end());
    for (std::string_view text : c.holds) {
      EXPECT_NE(file->content.find(text), std::string::npos) << text << "\n" << file->content;
    }
    EXPECT_TRUE(file->content.ends_with(c.ends)) << file->content;
  }
}

// Two schemas whose files come out at one path would write it in turn,
// the later one losing the earlier, so the check refuses them before any
// write; files that only look alike pass.
TEST(CheckGoNames, TwoSchemasNeverWriteOneFile) {
  // `change` adjusts options that already have "d" as the domain directory; an empty `error` means
  // that the check accepts the schemas.
  struct Case {
    std::string_view name;
    std::vector<std::pair<std::string, std::string>> schemas;
    std::function<void(GoGenerateOptions&)> change;
    std::string error;
  };
  // Makes Item write a second file, item_translation.go, which is the path a schema named
  // ItemTranslation writes too.
  const std::string translated = "properties:\n  title:\n    type: String\n    translatable: true\n";
  // Gives ItemTranslation a table name unlike that of Item's translations, so that the file path
  // is what the two have in common.
  const std::string own_table = "options:\n  tableName: item_notes\n";
  const auto same = [](GoGenerateOptions&) {};
  // OrderStatus and order_status both come out as order_status.go, and they are caught below
  // d/enums though no enums directory is set. In the last case the suffixes keep the paths apart:
  // item.go, item_translation.go, item_repo.go and item.sql can share one directory.
  const Case cases[] = {
      {"a translation struct and a struct", {{"Item", translated}, {"ItemTranslation", own_table}}, same,
       "schemas \"Item\" and \"ItemTranslation\" both write the Go file \"d/item_translation.go\""},
      {"no translation struct without translations", {{"Item", translated}, {"ItemTranslation", own_table}},
       [](GoGenerateOptions& o) { o.emit_translations = false; }, ""},
      {"a repository and a struct in one directory", {{"Item", ""}, {"ItemRepo", ""}},
       [](GoGenerateOptions& o) { o.repo_dir = "d"; },
       "schemas \"Item\" and \"ItemRepo\" both write the Go file \"d/item_repo.go\""},
      {"two enums in the default enums directory",
       {{"OrderStatus", "kind: enum\nvalues: [a]\n"}, {"order_status", "kind: enum\nvalues: [b]\n"}}, same,
       "schemas \"OrderStatus\" and \"order_status\" both write the Go file \"d/enums/order_status.go\""},
      {"every block in one directory", {{"Item", translated}, {"Tag", ""}},
       [](GoGenerateOptions& o) { o.repo_dir = o.sqlc_dir = o.enums_dir = "d"; }, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    schema::SchemaCollection schemas;
    for (const auto& [name, yaml] : c.schemas) Add(schemas, name, yaml);
    GoGenerateOptions options;
    options.domain_dir = "d";
    c.change(options);
    const Status status = CheckGoNames(SortSchemas(schemas), options);
    EXPECT_EQ(status ? "" : status.error().message(), c.error);
  }
}

// A schema or table name ends up in a file name, so "/", "\" and a NUL byte are refused. The
// partial schema passes with the table name a/b because it gives no file.
TEST(CheckFileNames, NamesThatWouldLeaveTheDirectory) {
  struct Case {
    std::string name, yaml, error;
  };
  // The messages show names escaped: a backslash is doubled and a NUL prints as \x00. The name
  // with the NUL is built with an explicit length of 3, since from the bare literal the string
  // would end after "A".
  const Case cases[] = {
      {"Fine", "", ""},
      {"../Up", "", "schema \"../Up\": the name cannot be used in a file name"},
      {"A/B", "kind: enum\n", "schema \"A/B\": the name cannot be used in a file name"},
      {"A\\B", "", "schema \"A\\\\B\": the name cannot be used in a file name"},
      {std::string("A\0B", 3), "", "schema \"A\\x00B\": the name cannot be used in a file name"},
      {"Odd", "options:\n  tableName: ../odd\n",
       "schema \"Odd\": the table name \"../odd\" cannot be used in a file name"},
      {"Part", "kind: partial\noptions:\n  tableName: a/b\n", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    schema::SchemaCollection schemas;
    Add(schemas, c.name, c.yaml);
    Status status = CheckFileNames(schemas);
    EXPECT_EQ(status ? "" : status.error().message(), c.error);
  }
}

}  // namespace
}  // namespace plivex::generator::golang
