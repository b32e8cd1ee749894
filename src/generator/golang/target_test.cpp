/*
 * Checks how a Go target's configuration becomes generator options, which schemas a target gets,
 * and what a run refuses, writes and reports. The first option test changes one target step by
 * step and builds its options anew, so a difference comes from the setting just added. The run
 * tests write below a temporary directory and then look at which files exist. The refusal tests
 * compare whole messages, so new wording in a check has to be repeated here.
 */
#include "generator/golang/target.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "generator/golang/names.h"
#include "generator/golang/test_support.h"
#include "testing/testing.h"

namespace plivex::generator::golang {
namespace {

using plivex::testing::TempDir;
using test::Add;

config::CodegenGoPathConfig Block(std::string output, std::string package = "") {
  return {.output_path = std::move(output), .package_name = std::move(package)};
}

TEST(BuildGoGenerateOptions, ImportPathsFromGoMod) {
  TempDir dir;
  // The module line is indented and has trailing blanks, yet gives "shop/app"; the later "module
  // other" is ignored because the first matching line wins.
  dir.Write({{"go.mod", "// header\n\n  module shop/app  \n\ngo 1.19\nmodule other\n"}});
  config::CodegenGoTarget target{.root_path = dir.path(), .domain = Block("internal/domain")};
  GoGenerateOptions options = BuildGoGenerateOptions({"en"}, "en", target);
  // Without an enums block the enums live below the domain directory: "shop/app" +
  // "/internal/domain" + "/enums". The directory and package options for enums stay empty all the
  // same.
  EXPECT_EQ(options.enums_import_path, "shop/app/internal/domain/enums");
  EXPECT_EQ(options.domain_import_path, "");
  EXPECT_EQ(options.enums_dir, "");
  EXPECT_EQ(options.enums_package, "");
  EXPECT_EQ(options.domain_package, "domain");

  target.repo = Block("internal/repo");
  options = BuildGoGenerateOptions({"en"}, "en", target);
  // Empty before, this path is filled once the target has a repo block.
  EXPECT_EQ(options.domain_import_path, "shop/app/internal/domain");
  EXPECT_EQ(options.repo_package, "repo");

  target.enums = Block("pkg/enums", "kinds");
  // The target's own module path takes precedence over go.mod, which is still in the directory and
  // still names shop/app.
  target.module_path = "example.com/x";
  options = BuildGoGenerateOptions({"en"}, "en", target);
  EXPECT_EQ(options.enums_import_path, "example.com/x/pkg/enums");
  EXPECT_EQ(options.enums_package, "kinds");
  EXPECT_EQ(options.domain_import_path, "example.com/x/internal/domain");
}

// With neither a go.mod nor a module path, both import paths stay empty instead of becoming a path
// without its module, such as "/d/enums".
TEST(BuildGoGenerateOptions, NoModulePathNoImportPaths) {
  TempDir dir;
  config::CodegenGoTarget target{.root_path = dir.path(), .domain = Block("d"), .repo = Block("r")};
  GoGenerateOptions options = BuildGoGenerateOptions({"en"}, "en", target);
  EXPECT_EQ(options.enums_import_path, "");
  EXPECT_EQ(options.domain_import_path, "");
}

TEST(BuildGoGenerateOptions, SwitchesBunAndPackages) {
  config::CodegenGoTarget target{
      .database = " MySQL ",
      .sqlc = Block("store"),
      .bun = config::CodegenGoBunConfig{.enable = true, .alias = "-", .soft_delete_tag = "soft_delete"},
      .migration_style = "Inline",
      .json_tags = false,
  };
  GoGenerateOptions options = BuildGoGenerateOptions({"en", "ja"}, "ja", target);
  EXPECT_FALSE(options.json_tags);
  // This switch and the next are not written in the target, and an absent switch counts as true;
  // json_tags is off only because it is written false.
  EXPECT_TRUE(options.omitempty_for_nullable);
  EXPECT_TRUE(options.emit_translations);
  EXPECT_EQ(options.sqlc_package, "store");
  // Default package names go to blocks that exist, so a target with only an sqlc block has no
  // domain package.
  EXPECT_EQ(options.domain_package, "");
  EXPECT_TRUE(options.bun.enabled);
  EXPECT_EQ(options.bun.alias, "-");
  EXPECT_EQ(options.bun.ResolvedBaseModelImport(), "github.com/uptrace/bun");
  // Blanks and case in " MySQL " do not matter to the engine, whereas the migration style keeps
  // its capital as written.
  EXPECT_EQ(options.dialect.engine, schema::Engine::kMySQL);
  EXPECT_EQ(options.migration_style, "Inline");
  EXPECT_EQ(options.locales, (std::vector<std::string>{"en", "ja"}));
  EXPECT_EQ(options.default_locale, "ja");
  EXPECT_FALSE(BuildGoGenerateOptions({"en"}, "en", config::CodegenGoTarget{}).bun.enabled);
}

TEST(ReadGoModulePath, MissingFileOrLine) {
  TempDir dir;
  EXPECT_EQ(ReadGoModulePath(dir.path()), "");
  dir.Write({{"go.mod", "go 1.19\nmodules x\n"}});
  EXPECT_EQ(ReadGoModulePath(dir.path()), "");
  // The text after "module " is taken as it stands, so quotes and a trailing comment become part
  // of the result.
  dir.Write({{"go.mod", "module \"quoted\" // note"}});
  EXPECT_EQ(ReadGoModulePath(dir.path()), "\"quoted\" // note");
}

TEST(SelectSchemas, FilterKeepsEnums) {
  schema::SchemaCollection schemas;
  Add(schemas, "User", "");
  Add(schemas, "Post", "");
  Add(schemas, "Mood", "kind: enum\nvalues: [a]\n");
  // Collects the names in the collection's own order, so the expectations also fix that schemas
  // come out sorted by name, not in the order they were added.
  auto names = [&](const config::CodegenGoTarget& target) {
    std::vector<std::string> out;
    for (const auto& [name, schema] : SelectSchemas(target, schemas)) out.push_back(name);
    return out;
  };
  using Names = std::vector<std::string>;
  EXPECT_EQ(names({}), (Names{"Mood", "Post", "User"}));
  // Mood comes out although include does not list it, and again below although exclude does: the
  // filter applies only to schemas that are not enums.
  EXPECT_EQ(names({.schemas = config::CodegenGoSchemaFilter{.include = {"User"}}}), (Names{"Mood", "User"}));
  EXPECT_EQ(names({.schemas = config::CodegenGoSchemaFilter{.exclude = {"User", "Mood"}}}), (Names{"Mood", "Post"}));
}

TEST(RunGoTargets, WritesEnabledTargetsAndReports) {
  TempDir dir;
  schema::SchemaCollection schemas;
  Add(schemas, "User", "");
  Add(schemas, "Mood", "kind: enum\nvalues: [a]\n");
  config::PlivexConfig config;
  config.codegen.emplace();
  // Not enabled, so it must create no directory and add no line to the report.
  config.codegen->go.push_back({.name = "off", .root_path = dir.Join("off"), .domain = Block("d")});
  config.codegen->go.push_back(
      {.name = "api", .enable = true, .root_path = dir.Join("api"), .domain = Block("d"), .migrations = Block("m")});
  std::vector<std::string> lines;
  Result<int> written = RunGoTargets(
      config, schemas, {.progress = [&](std::string_view line) { lines.emplace_back(line); }});
  ASSERT_TRUE(written.has_value()) << written.error().message();
  // One struct file for User, one enum file for Mood and one migration for the users table: 1 + 1
  // + 1. The enum gets no migration of its own.
  EXPECT_EQ(*written, 3);
  EXPECT_TRUE(dir.Exists("api/d/user.go"));
  EXPECT_TRUE(dir.Exists("api/d/enums/mood.go"));
  EXPECT_TRUE(dir.Exists("api/m/001_users.sql"));
  EXPECT_FALSE(dir.Exists("off"));
  EXPECT_EQ(lines, (std::vector<std::string>{"Go [api]: 3 file(s) written to " + dir.Join("api")}));
}

TEST(RunGoTargets, BadNameFailsBeforeAnyWrite) {
  TempDir dir;
  schema::SchemaCollection schemas;
  // A valid schema that sorts before the bad one: if names were checked only while writing, its
  // file would already be in "d" when Odd fails.
  Add(schemas, "Aaa", "");
  Add(schemas, "Odd", "options:\n  tableName: x/y\n");
  config::PlivexConfig config;
  config.codegen.emplace();
  config.codegen->go.push_back({.name = "api", .enable = true, .root_path = dir.path(), .domain = Block("d")});
  Status checked = CheckGoTargets(config, schemas);
  ASSERT_FALSE(checked.has_value());
  EXPECT_EQ(checked.error().message(),
            "Go codegen target \"api\": schema \"Odd\": the table name \"x/y\" cannot be used in a file name");
  // The run is not told that the check was made (`checked` defaults to kNotYet), so it checks by
  // itself and must end with the same message.
  Result<int> written = RunGoTargets(config, schemas, {});
  ASSERT_FALSE(written.has_value());
  EXPECT_EQ(written.error().message(), checked.error().message());
  EXPECT_FALSE(dir.Exists("d"));
}

TEST(RunGoTargets, UnknownDatabaseFailsBeforeAnyWrite) {
  TempDir dir;
  schema::SchemaCollection schemas;
  Add(schemas, "User", "");
  config::PlivexConfig config;
  config.codegen.emplace();
  // The domain block alone would give files to write, so the missing "d" at the end shows that the
  // database is checked first.
  config.codegen->go.push_back({.name = "api", .enable = true, .root_path = dir.path(), .database = "oracle",
                                .domain = Block("d"), .migrations = Block("m")});
  const std::string want =
      "Go codegen target \"api\": unknown database \"oracle\": migrations are written for mysql, mariadb, "
      "postgres or sqlite";
  Status checked = CheckGoTargets(config, schemas);
  ASSERT_FALSE(checked.has_value());
  EXPECT_EQ(checked.error().message(), want);
  Result<int> written = RunGoTargets(config, schemas, {});
  ASSERT_FALSE(written.has_value());
  EXPECT_EQ(written.error().message(), want);
  EXPECT_FALSE(dir.Exists("d"));
  // Without migrations the database is not read.
  config.codegen->go.back().migrations.reset();
  EXPECT_TRUE(CheckGoTargets(config, schemas).has_value());
}

// What would write broken Go, or Go outside the root, stops the run before
// its first write, with a message naming what to change.
TEST(CheckGoTargets, RefusesWhatWouldWriteBrokenGo) {
  // One refusal: `change` alters a target that is otherwise accepted, or the schemas clash among
  // themselves. `want` is the message without the "Go codegen target" prefix, which the loop adds.
  struct Case {
    std::string_view name;
    std::function<void(config::CodegenGoTarget&)> change;
    std::vector<std::pair<std::string, std::string>> schemas;
    std::string want;
  };
  const std::vector<std::pair<std::string, std::string>> user = {{"User", ""}};
  // The clash cases use schema names that differ and meet only as Go names: Box and Boxe both end
  // at ListBoxes, User.v2 and UserV2 at UserV2Base. The last case does the same with columns: the
  // association `author` is stored in author_id, which is also the column of the property
  // `authorId`.
  const Case cases[] = {
      {"package name with a dash",
       [](config::CodegenGoTarget& t) { t.domain = Block("d", "my-domain"); },
       user,
       "domain.packageName \"my-domain\" is not a Go package name (letters, digits and \"_\", not a keyword)"},
      {"package name that is a keyword", [](config::CodegenGoTarget& t) { t.repo = Block("r", "func"); }, user,
       "repo.packageName \"func\" is not a Go package name (letters, digits and \"_\", not a keyword)"},
      {"package name with a line break",
       [](config::CodegenGoTarget& t) { t.domain = Block("d", "domain\nimport \"os\""); },
       user,
       "domain.packageName \"domain\\nimport \\\"os\\\"\" is not a Go package name (letters, digits and \"_\", "
       "not a keyword)"},
      {"module path with a quote", [](config::CodegenGoTarget& t) { t.module_path = "example.com/x\""; }, user,
       "modulePath \"example.com/x\\\"\" holds a quote, a blank or a control character"},
      {"module path with a space", [](config::CodegenGoTarget& t) { t.module_path = "example.com/my app"; }, user,
       "modulePath \"example.com/my app\" holds a quote, a blank or a control character"},
      {"absolute output path", [](config::CodegenGoTarget& t) { t.sqlc = Block("/srv/queries"); }, user,
       "sqlc.outputPath \"/srv/queries\" is absolute: it must be a directory below rootPath \"api\""},
      {"repository names that clash", [](config::CodegenGoTarget& t) { t.repo = Block("r"); },
       {{"A", ""}, {"NewA", ""}},
       "schemas \"A\" and \"NewA\" both give the Go name \"NewARepo\" in \"r\""},
      {"struct names that clash", [](config::CodegenGoTarget&) {}, {{"User.v2", ""}, {"UserV2", ""}},
       "schemas \"User.v2\" and \"UserV2\" both give the Go name \"UserV2Base\" in \"d\""},
      {"query names that clash", [](config::CodegenGoTarget& t) { t.sqlc = Block("q"); },
       {{"Box", ""}, {"Boxe", ""}},
       "schemas \"Box\" and \"Boxe\" both give the Go name \"ListBoxes\" in \"q\""},
      {"two fields on one column", [](config::CodegenGoTarget&) {},
       {{"Post", "properties:\n  author:\n    type: Association\n    relation: ManyToOne\n    target: User\n"
                 "  authorId:\n    type: Int\n"},
        {"User", ""}},
       "schema \"Post\": two fields map to the column \"author_id\""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    schema::SchemaCollection schemas;
    for (const auto& [name, yaml] : c.schemas) Add(schemas, name, yaml);
    // Only the check runs, so nothing is written below this relative root. The absolute path case
    // quotes "api" in its message, so the two must change together.
    config::CodegenGoTarget target{.name = "api", .enable = true, .root_path = "api", .domain = Block("d")};
    c.change(target);
    config::PlivexConfig config;
    config.codegen.emplace();
    config.codegen->go.push_back(target);
    Status checked = CheckGoTargets(config, schemas);
    ASSERT_FALSE(checked.has_value());
    EXPECT_EQ(checked.error().message(), "Go codegen target \"api\": " + c.want);
  }
}

// The counterpart to the refusals above, asked of IsGoPackageName directly: a leading underscore,
// a digit after the first character and letters beyond ASCII are accepted.
TEST(CheckGoTargets, PackageNamesThatGoTakes) {
  for (std::string_view name : {"domain", "my_domain", "v2", "_internal", "données"}) {
    SCOPED_TRACE(name);
    EXPECT_TRUE(IsGoPackageName(name));
  }
}

}  // namespace
}  // namespace plivex::generator::golang
