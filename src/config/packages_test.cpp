/*
 * Checks package resolution and the merging of codegen settings. The resolution tests load a host
 * configuration from the fixture directory through ResolveFixture and compare each package as one
 * line of text from Describe, or build entries in memory to reach the error cases. The merge tests
 * use no fixtures: they construct targets directly, setting fields that must be taken beside
 * fields that must be ignored. Expected paths depend on the fixture tree under kBase, so a change
 * to its directories or its plivex.yaml changes the results here.
 */
#include "config/packages.h"

#include <unistd.h>

#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "config/config.h"

namespace plivex::config {
namespace {

using Strings = std::vector<std::string>;

const std::string kBase = std::string(PLIVEX_TESTDATA) + "/packages";

// One line per package, the base directory shown as <base>.
std::string Describe(const ResolvedPackage& package) {
  // Works on its own copy and replaces only a leading kBase, so a path outside the fixtures, such
  // as /srv/shared//schemas/, is printed in full.
  auto shorten = [](std::string path) {
    if (path.starts_with(kBase)) path.replace(0, kBase.size(), "<base>");
    return path;
  };
  // An empty path leaves nothing after its label, as in "lock= inline". Codegen settings are shown
  // only as present or not; their content is checked in other tests.
  return fmt::format("{} migrations={} schemas={} lock={}{}{}", package.name, package.migrations_path,
                     shorten(package.schemas_dir), shorten(package.lock_file), package.inline_ ? " inline" : "",
                     package.codegen ? " codegen" : "");
}

// The host file is opened by its fixture path whatever base_dir is, so a test can vary the base
// without changing which configuration is read.
Result<std::vector<ResolvedPackage>> ResolveFixture(std::string_view base_dir) {
  auto host = Load(kBase + "/plivex.yaml");
  if (!host) return Fail(host.error());
  return host->ResolvePackages(base_dir);
}

// Covers the seven entries of the fixture list in order, with the relative paths counted from
// kBase.
TEST(PackagesTest, ResolvesAllThreeForms) {
  auto packages = ResolveFixture(kBase);
  ASSERT_TRUE(packages.has_value()) << packages.error().message();
  Strings lines;
  for (const ResolvedPackage& package : *packages) lines.push_back(Describe(package));
  // The whole list is compared at once, so a changed order or count fails as well. Two packages
  // are both called "schemas", which shows that default names are not made unique.
  EXPECT_EQ(lines, (Strings{
                       // inline: the root's schemas directory, else the root
                       "billing migrations= schemas=<base>/billing/schemas lock= inline",
                       "plain migrations= schemas=<base>/plain lock= inline",
                       // an absolute schemasDir is kept exactly as written
                       "schemas migrations= schemas=/srv/shared//schemas/ lock= inline",
                       // short form: the package file's defaults within its root
                       "shop migrations=shop/database/migrations schemas=<base>/shop/schemas "
                       "lock=<base>/shop/.plivex/lock.json codegen",
                       // the entry's own schemasDir counts from the host's base
                       "bare migrations=bare/database/migrations schemas=<base>/vendor/bare-schemas "
                       "lock=<base>/bare/var/lock.json",
                       // long form: unnamed, so named after its directory
                       "schemas migrations= schemas=<base>/vendor/acme/schemas "
                       "lock=<base>/vendor/acme/.plivex/lock.json",
                       "reports migrations= schemas=<base>/vendor/reports/db lock=/var/lib/reports/lock.json codegen",
                   }));
}

TEST(PackagesTest, ShortFormMergesTheHostOverride) {
  auto packages = ResolveFixture(kBase);
  ASSERT_TRUE(packages.has_value()) << packages.error().message();
  // Index 3 is the "shop" entry, so reordering the fixture's list would break this lookup. The
  // reference points into `packages`, which has to outlive it.
  const CodegenConfig& codegen = *packages->at(3).codegen;

  // The package's "default" target had the layout defaults; the override's
  // model record replaces the package's whole, the other layers stay.
  ASSERT_EQ(codegen.laravel.size(), 1u);
  // The model path is empty although the package had a default one: the override's record set only
  // the namespace, and records are not merged member by member. The request layer, absent from the
  // override, keeps its default namespace.
  const CodegenLaravelConfig& laravel = codegen.laravel[0].settings;
  EXPECT_EQ(laravel.enable, true);
  EXPECT_EQ(laravel.model->namespace_, "Shop\\Models");
  EXPECT_EQ(laravel.model->path, "");
  EXPECT_EQ(laravel.request->namespace_, "App\\Plivex\\Requests");

  // A target the package lacks is appended.
  ASSERT_EQ(codegen.typescript.size(), 2u);
  EXPECT_EQ(codegen.typescript[0].name, "app");
  EXPECT_EQ(codegen.typescript[1].name, "web");
  EXPECT_EQ(codegen.typescript[1].ResolvedModelsPath(), "resources/js/shop");
}

// Resolves the same list twice, once with kBase given and once with an empty base while kBase is
// the working directory, and expects identical lines.
TEST(PackagesTest, AnEmptyBaseIsTheWorkingDirectory) {
  auto with_base = ResolveFixture(kBase);
  ASSERT_TRUE(with_base.has_value()) << with_base.error().message();

  // The working directory belongs to the whole process, so it is saved here and restored for the
  // tests that run later.
  char previous[4096];
  ASSERT_NE(::getcwd(previous, sizeof previous), nullptr);
  ASSERT_EQ(::chdir(kBase.c_str()), 0);
  auto with_empty = ResolveFixture("");
  // Restored before the result is examined, because a failing ASSERT leaves the test at once and
  // would otherwise skip this step.
  ASSERT_EQ(::chdir(previous), 0);

  ASSERT_TRUE(with_empty.has_value()) << with_empty.error().message();
  // The sizes must agree before the loop, which indexes both lists by the same counter.
  ASSERT_EQ(with_empty->size(), with_base->size());
  for (std::size_t i = 0; i < with_base->size(); ++i) {
    EXPECT_EQ(Describe(with_empty->at(i)), Describe(with_base->at(i)));
  }
}

// Calls ResolvePackage directly with entries that fail in each form. The index 4 is arbitrary and
// only has to reappear as packages[4]; the short form's message shows the path instead.
TEST(PackagesTest, EntryErrors) {
  struct Case {
    std::string name;
    PackageConfig entry;
    std::string error;
  };
  // The entry with neither key expects the `schemasDir` message, which fixes the order of the long
  // form's checks. For "./plain" the message opens with the path as written, while the nested open
  // error shows the joined and tidied one, kBase + "/plain/plivex.yaml".
  const Case cases[] = {
      {"inline with lockFile", {.path = "billing", .lock_file = "lock.json", .inline_ = true},
       "packages[4]: 'lockFile' must NOT be set when 'inline: true' — the host's lock owns inline-package schemas"},
      {"inline without places", {.name = "x", .inline_ = true},
       "packages[4]: 'inline: true' requires either 'path' or 'schemasDir'"},
      {"long without either", {.name = "x"}, "packages[4]: 'schemasDir' is required when 'path' is not set"},
      {"long without lockFile", {.schemas_dir = "s"}, "packages[4]: 'lockFile' is required when 'path' is not set"},
      {"short without plivex.yaml", {.path = "./plain"},
       "package at ./plain: plivex.yaml not found or invalid (reading config file: open " + kBase +
           "/plain/plivex.yaml: no such file or directory). Use long form config or create plivex.yaml in the "
           "package"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto package = ResolvePackage(kBase, 4, c.entry);
    // Must stop the case here on an unexpected success, since the next line reads the error.
    ASSERT_FALSE(package.has_value());
    EXPECT_EQ(package.error().message(), c.error);
  }
}

// Here the package's plivex.yaml exists but has an unknown key. Only the start of the message is
// compared, as the closing advice about the long form follows the cause.
TEST(PackagesTest, AnInvalidPackageFileIsNamed) {
  auto package = ResolvePackage(std::string(PLIVEX_TESTDATA), 0, {.path = "findings"});
  ASSERT_FALSE(package.has_value());
  EXPECT_TRUE(package.error().message().starts_with(
      "package at findings: plivex.yaml not found or invalid (parsing config: yaml: unmarshal errors:\n"
      "  line 3: field schemaDir not found in type config.PlivexConfig\n"))
      << package.error().message();
}

TEST(PackagesTest, TheFirstFailingEntryEndsResolution) {
  PlivexConfig config;
  // The first entry is complete and resolves, though nothing named "ok" has to exist: the long
  // form does not look at the file system. The second lacks a lock file, so the call fails as a
  // whole and reports index 1.
  config.packages = {{.schemas_dir = "ok", .lock_file = "ok.json"}, {.schemas_dir = "a"}};
  auto packages = config.ResolvePackages(kBase);
  ASSERT_FALSE(packages.has_value());
  EXPECT_EQ(packages.error().message(), "packages[1]: 'lockFile' is required when 'path' is not set");

  // An empty list is a success with no packages, not an error.
  EXPECT_EQ(PlivexConfig{}.ResolvePackages(kBase).value().size(), 0u);
}

// An entry that does not resolve still keeps the directory it names; one
// that names none keeps nothing (not the configuration's own directory).
TEST(PackagesTest, KeptPathsOfEntriesThatDoNotResolve) {
  PlivexConfig config;
  config.schemas_dir = "schemas";
  config.lock_file_path = ".plivex/lock.json";
  // Each entry fails for its own reason: the first has no directory, the second no lock file, the
  // third no plivex.yaml.
  config.packages = {{.name = "nowhere"}, {.schemas_dir = "shared"}, {.path = "./plain"}};
  Strings kept;
  for (const KeptPath& path : config.KeptPaths(kBase + "/plivex.yaml")) {
    kept.push_back(path.what + ": " + path.path);
  }
  // The lock file and schemas directory stay relative as configured, while package paths are
  // resolved. "./plain" becomes kBase + "/plain" and is labelled by its last component. "nowhere"
  // is missing from the list.
  EXPECT_EQ(kept, (Strings{"the configuration file: " + kBase + "/plivex.yaml",
                           "the lock file: .plivex/lock.json",
                           "the schemas directory: schemas",
                           "the schemas of package \"shared\": " + kBase + "/shared",
                           "the schemas of package \"plain\": " + kBase + "/plain"}));
}

// Sets only the name, so whatever a test does not assign afterwards counts as not given in a
// merge.
CodegenLaravelTarget Laravel(std::string name) {
  CodegenLaravelTarget target;
  target.name = std::move(name);
  return target;
}

// The package sets values to be kept, replaced or shielded, and the overrides then try each of
// these.
TEST(PackagesTest, MergeLaravelTargetsLaysTheOverrideOverByName) {
  CodegenLaravelTarget package = Laravel("default");
  package.settings.enable = false;
  package.settings.root_path = "pkg";
  package.settings.layout = "canonical";
  package.settings.ApplyLayoutDefaults();
  package.migrations = LaravelMigrationsConfig{.output_path = "pkg/migrations"};
  package.include_groups = {"pkg"};

  // root_path, include_groups and the model layer are left unset so that the package's values must
  // show through.
  CodegenLaravelTarget over = Laravel("default");
  over.settings.enable = true;
  over.settings.structure = "modular";
  // Given a value different from the package's, so the test would notice if layout were taken from
  // the override. The migrations path below serves the same purpose.
  over.settings.layout = "legacy";
  over.settings.factory = CodegenLaravelPathConfig{.path = "database/factories"};
  over.settings.nestedset = CodegenNestedSetConfig{"App\\Tree"};
  over.migrations = LaravelMigrationsConfig{.output_path = "host/migrations"};
  over.exclude_schemas = {"Draft"};
  // Neither of these names exists in the package. The first is appended, and the second must then
  // find it and add its root_path.
  CodegenLaravelTarget second = Laravel("other");
  CodegenLaravelTarget again = Laravel("other");
  again.settings.root_path = "other";

  CodegenLaravelTargets merged = MergeLaravelTargets({package}, {over, second, again});
  // One package target and three overrides make two targets: "default" absorbs one override, and
  // the two named "other" become one.
  ASSERT_EQ(merged.size(), 2u);
  const CodegenLaravelTarget& first = merged[0];
  EXPECT_EQ(first.settings.enable, true);
  EXPECT_EQ(first.settings.root_path, "pkg");  // empty in the override
  EXPECT_EQ(first.settings.structure, "modular");
  EXPECT_EQ(first.settings.layout, "canonical");  // stays the package's
  // This path came from ApplyLayoutDefaults on the package, and the override has no model layer to
  // replace it.
  EXPECT_EQ(first.settings.model->path, "app/Plivex/Models");
  EXPECT_EQ(first.settings.factory->path, "database/factories");
  EXPECT_EQ(first.settings.nestedset->namespace_, "App\\Tree");
  EXPECT_EQ(first.migrations->output_path, "pkg/migrations");
  EXPECT_EQ(first.include_groups, Strings{"pkg"});
  EXPECT_EQ(first.exclude_schemas, Strings{"Draft"});
  // An appended target is itself the match of a later one of its name.
  EXPECT_EQ(merged[1].name, "other");
  EXPECT_EQ(merged[1].settings.root_path, "other");
}

TEST(PackagesTest, MergeTypeScriptTargetsKeepsThePackagesNameAndStyle) {
  CodegenTypeScriptTarget package{.name = "web", .enable = true, .models_path = "pkg/models", .platform = "vue",
                                  .enum_style = "enum", .include_schemas = {"A"}};
  // Leaves models_path empty, which must not erase "pkg/models", and sets platform and auth, which
  // must not be taken.
  CodegenTypeScriptTarget over{.name = "web", .enable = false, .output = "host/types", .platform = "react",
                               .auth = "jwt", .include_schemas = {"B"}};
  CodegenTypeScriptTargets merged = MergeTypeScriptTargets({package}, {over});
  ASSERT_EQ(merged.size(), 1u);
  // False wins over the package's true because the override's value is present.
  EXPECT_EQ(merged[0].enable, false);
  EXPECT_EQ(merged[0].models_path, "pkg/models");
  EXPECT_EQ(merged[0].output, "host/types");
  EXPECT_EQ(merged[0].platform, "vue");
  // The package has no auth, yet the override's "jwt" is still not adopted: the field is never
  // copied, even into an empty one.
  EXPECT_EQ(merged[0].auth, "");
  EXPECT_EQ(merged[0].enum_style, "enum");
  // "A" is gone, since a filter list is replaced and not joined.
  EXPECT_EQ(merged[0].include_schemas, Strings{"B"});
}

TEST(PackagesTest, MergeCodegenConfigWithOneSideAbsent) {
  CodegenConfig only;
  only.typescript.push_back({.name = "web"});
  // Go targets are not part of a merge of two sides, so finding this one shows that a lone side is
  // returned whole.
  only.go.push_back({.name = "api"});
  EXPECT_EQ(MergeCodegenConfig(std::nullopt, only)->go.size(), 1u);
  EXPECT_EQ(MergeCodegenConfig(only, std::nullopt)->typescript.at(0).name, "web");
  // With nothing on either side the result is absent, not an empty configuration.
  EXPECT_FALSE(MergeCodegenConfig(std::nullopt, std::nullopt).has_value());
}

}  // namespace
}  // namespace plivex::config
