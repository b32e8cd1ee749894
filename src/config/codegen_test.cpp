/*
 * Checks the codegen part of the configuration: YAML text goes through Load, and the tests compare
 * the resulting targets, the filled-in Laravel layers and the exact error messages. LoadText
 * writes its text to a temporary plivex.yaml and loads it; LoadCodegen builds on it for texts that
 * must load, LoadError for texts that must fail. Layout rules, schema filters and the choice of
 * output path are also tried on values built by hand. The last test writes a loaded section back
 * to YAML and reads it again.
 */
#include "config/codegen.h"

#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "config/config.h"
#include "testing/testing.h"

namespace plivex::config {
namespace {

using Strings = std::vector<std::string>;

// The return expression is evaluated before dir is destroyed, so the file is in place while Load
// reads it.
Result<PlivexConfig> LoadText(std::string_view text) {
  testing::TempDir dir;
  dir.Write({{"plivex.yaml", std::string(text)}});
  return Load(dir.Join("plivex.yaml"));
}

// The codegen section of a loaded configuration; an empty one when the load
// fails (which fails the test).
CodegenConfig LoadCodegen(std::string_view text) {
  auto config = LoadText(text);
  // The message is streamed only when the check fails, so error() is not called on a loaded
  // result. An ASSERT would not compile here, since it needs a function that returns void.
  EXPECT_TRUE(config.has_value()) << config.error().message();
  // A text that loads but has no codegen section also gives an empty one, without failing the
  // test.
  if (!config || !config->codegen) return {};
  return *config->codegen;
}

// The word "loaded" stands in for a message, so a text that unexpectedly loads shows up as a plain
// mismatch with the expected error.
std::string LoadError(std::string_view text) {
  auto config = LoadText(text);
  return config ? "loaded" : config.error().message();
}

// The name "default" is given only where the mapping has none: prisma keeps "web". The targets
// also differ in what makes them enabled: `enable: true` is enough for go, while typescript needs
// a place to write as well.
TEST(CodegenTest, OneMappingIsATargetNamedDefault) {
  CodegenConfig codegen = LoadCodegen(
      "codegen:\n"
      "  typescript:\n"
      "    enable: true\n"
      "  go:\n"
      "    enable: true\n"
      "  prisma:\n"
      "    name: web\n");
  // Fatal, because indexing an empty list on the next line would be undefined behaviour.
  ASSERT_EQ(codegen.typescript.size(), 1u);
  EXPECT_EQ(codegen.typescript[0].name, "default");
  // Enabled but with nowhere to write.
  EXPECT_FALSE(codegen.typescript[0].IsEnabled());
  EXPECT_FALSE(codegen.typescript.AnyEnabled());
  ASSERT_EQ(codegen.go.size(), 1u);
  EXPECT_EQ(codegen.go[0].name, "default");
  EXPECT_TRUE(codegen.go[0].IsEnabled());
  ASSERT_EQ(codegen.prisma.size(), 1u);
  EXPECT_EQ(codegen.prisma[0].name, "web");
  EXPECT_FALSE(codegen.prisma[0].IsEnabled());
  EXPECT_TRUE(codegen.laravel.empty());
}

// The name "default" belongs to the single-mapping form. In a list, an entry without a name keeps
// an empty one, even when several entries share it.
TEST(CodegenTest, ListEntriesKeepTheirNamesAsWritten) {
  CodegenConfig codegen = LoadCodegen(
      "codegen:\n"
      "  typescript:\n"
      "    - output: a\n"
      "    - modelsPath: b\n"
      "  laravel:\n"
      "    - name: admin\n"
      "    - enable: true\n"
      "  go: []\n"
      "  prisma:\n");
  ASSERT_EQ(codegen.typescript.size(), 2u);
  EXPECT_EQ(codegen.typescript[0].name, "");
  EXPECT_EQ(codegen.typescript[1].name, "");
  ASSERT_EQ(codegen.laravel.size(), 2u);
  EXPECT_EQ(codegen.laravel[0].name, "admin");
  EXPECT_EQ(codegen.laravel[1].name, "");
  // An empty list and a key with no value both read as no targets, not as one default target.
  EXPECT_TRUE(codegen.go.empty());
  EXPECT_TRUE(codegen.prisma.empty());
}

// A typescript target counts when it is enabled and has an output or modelsPath, and a laravel
// target when it is enabled. One enabled entry is enough for a whole list, as the case with a
// disabled entry before an enabled one shows.
TEST(CodegenTest, HasCodegenCountsTypeScriptAndLaravelOnly) {
  struct Case {
    std::string text;
    bool has;
  };
  const Case cases[] = {
      {"verbose: true\n", false},
      {"codegen: {}\n", false},
      {"codegen:\n  typescript:\n", false},
      {"codegen:\n  typescript: {enable: true}\n", false},
      {"codegen:\n  typescript: {enable: true, modelsPath: m}\n", true},
      {"codegen:\n  typescript: {enable: false, output: o}\n", false},
      {"codegen:\n  laravel: {enable: true}\n", true},
      {"codegen:\n  laravel: [{enable: false}, {name: b, enable: true}]\n", true},
      {"codegen:\n  go: {enable: true}\n  prisma: {enable: true}\n", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    auto config = LoadText(c.text);
    // A text that does not load ends the whole test here, leaving later cases unrun; a wrong
    // answer below is recorded and the loop goes on.
    ASSERT_TRUE(config.has_value()) << config.error().message();
    EXPECT_EQ(config->HasCodegen(), c.has);
  }
}

// Output wins over models_path whenever it is set, and with neither set the result is empty, which
// is how an enabled target can have nowhere to write.
TEST(CodegenTest, ResolvedModelsPathPrefersOutput) {
  CodegenTypeScriptTarget target;
  EXPECT_EQ(target.ResolvedModelsPath(), "");
  target.models_path = "resources/js/models";
  EXPECT_EQ(target.ResolvedModelsPath(), "resources/js/models");
  target.output = "resources/js/types";
  EXPECT_EQ(target.ResolvedModelsPath(), "resources/js/types");
}

TEST(CodegenTest, ListProblems) {
  struct Case {
    std::string name;
    std::string text;
    std::string error;
  };
  const Case cases[] = {
      {"laravel scalar", "codegen:\n  laravel: true\n",
       "parsing config: codegen.laravel: expected mapping or sequence, got 8"},
      {"typescript unknown key in a list entry",
       "codegen:\n  typescript:\n    - output: a\n    - output: b\n      outDir: c\n",
       "parsing config: codegen.typescript: yaml: unmarshal errors:\n"
       "  line 3: field outDir not found in type config.CodegenTypeScriptTarget"},
      {"typescript wrong value", "codegen:\n  typescript:\n    enable: sometimes\n",
       "parsing config: codegen.typescript: yaml: unmarshal errors:\n"
       "  line 1: cannot unmarshal !!str `sometimes` into bool"},
      {"go scalar among other findings", "codegen:\n  go: true\nnope: 1\n",
       "parsing config: yaml: unmarshal errors:\n"
       "  line 1: cannot unmarshal !!bool `true` into config.CodegenGoTarget\n"
       "  line 3: field nope not found in type config.PlivexConfig"},
      {"go nested unknown key", "codegen:\n  go:\n    - name: a\n      schemas:\n        only: [User]\n",
       "parsing config: yaml: unmarshal errors:\n"
       "  line 3: field only not found in type config.CodegenGoSchemaFilter"},
      {"prisma list of scalars", "codegen:\n  prisma: [a]\n",
       "parsing config: yaml: unmarshal errors:\n"
       "  line 1: cannot unmarshal !!str `a` into config.CodegenPrismaTarget"},
      {"laravel layer unknown key", "codegen:\n  laravel:\n    model:\n      folder: x\n",
       "parsing config: codegen.laravel: yaml: unmarshal errors:\n"
       "  line 2: field folder not found in type config.CodegenLaravelPathConfig"},
      {"laravel in a package entry",
       "packages:\n  - path: x\n    codegen:\n      laravel: 1\n",
       "parsing config: codegen.laravel: expected mapping or sequence, got 8"},
      {"typescript in a workspace project",
       "workspace:\n  projects:\n    app:\n      targets:\n        typescript:\n          - 1\n",
       "parsing config: codegen.typescript: yaml: unmarshal errors:\n"
       "  line 1: cannot unmarshal !!int `1` into config.CodegenTypeScriptTarget"},
      {"unknown codegen key", "codegen:\n  php: {}\n",
       "parsing config: yaml: unmarshal errors:\n  line 2: field php not found in type config.CodegenConfig"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(LoadError(c.text), c.error);
  }
}

// The canonical layer as Load fills it in.
CodegenLaravelPathConfig Canonical(std::string_view layer) {
  // The rows come from the same table the configuration code declares, so a changed default path
  // needs no edit here. The last two values, flat_base on and grouping off, are not in the rows
  // and are fixed in this function.
  for (const LayoutDefaults& row : kCanonicalLayoutDefaults) {
    if (row.layer == layer) {
      return {std::nullopt, std::string(row.base_path), std::string(row.base_namespace),
              std::string(row.user_editable_path), std::string(row.user_editable_namespace), true, false};
    }
  }
  // Records a failure without stopping, and the empty layer lets the caller carry on.
  ADD_FAILURE() << "no defaults for " << layer;
  return {};
}

// The ASSERT leaves only this helper, so the caller still checks its remaining layers. Comparing
// member by member makes a failure name the member that differs.
void ExpectLayer(const std::optional<CodegenLaravelPathConfig>& layer, const CodegenLaravelPathConfig& want) {
  ASSERT_TRUE(layer.has_value());
  EXPECT_EQ(layer->enable, want.enable);
  EXPECT_EQ(layer->path, want.path);
  EXPECT_EQ(layer->namespace_, want.namespace_);
  EXPECT_EQ(layer->user_editable_path, want.user_editable_path);
  EXPECT_EQ(layer->user_editable_namespace, want.user_editable_namespace);
  EXPECT_EQ(layer->flat_base, want.flat_base);
  EXPECT_EQ(layer->user_editable_group_by_folder, want.user_editable_group_by_folder);
}

// Covers the three ways a layer can start out: model names a path and gets no defaults, request
// sets only switches and gets the places filled in around them, and layers that are not mentioned
// are created whole.
TEST(CodegenTest, LoadFillsTheCanonicalLayout) {
  CodegenConfig codegen = LoadCodegen(
      "codegen:\n"
      "  laravel:\n"
      "    enable: true\n"
      "    model:\n"
      "      path: app/Models\n"
      "    request:\n"
      "      enable: false\n"
      "      userEditableGroupByFolder: true\n");
  ASSERT_EQ(codegen.laravel.size(), 1u);
  const CodegenLaravelConfig& settings = codegen.laravel[0].settings;
  // A layer that names any place is kept as written.
  ExpectLayer(settings.model, {std::nullopt, "app/Models", "", "", "", false, false});
  CodegenLaravelPathConfig request = Canonical("request");
  request.enable = false;
  request.user_editable_group_by_folder = true;
  ExpectLayer(settings.request, request);
  ExpectLayer(settings.resource, Canonical("resource"));
  ExpectLayer(settings.service, Canonical("service"));
  ExpectLayer(settings.policy, Canonical("policy"));
  ExpectLayer(settings.controller, Canonical("controller"));
  // The canonical layout leaves these four layers unset unless the configuration gives them.
  EXPECT_FALSE(settings.factory || settings.provider || settings.route || settings.config);
}

// Only the exact text "legacy" turns the filling off. An empty layout and the capitalised "Legacy"
// are both treated as canonical.
TEST(CodegenTest, LayoutDefaultsByLayout) {
  struct Case {
    std::string layout;
    bool filled;
  };
  const Case cases[] = {{"", true}, {"canonical", true}, {"Legacy", true}, {"legacy", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.layout);
    CodegenLaravelConfig settings;
    settings.layout = c.layout;
    settings.ApplyLayoutDefaults();
    EXPECT_EQ(settings.model.has_value(), c.filled);
    if (c.filled) ExpectLayer(settings.model, Canonical("model"));
  }
}

// The same `laravel: {enable: true}` under the top-level codegen section would come out of Load
// with a model layer; here it must not.
TEST(CodegenTest, PackageAndWorkspaceTargetsKeepTheirLayout) {
  auto config = LoadText(
      "packages:\n"
      "  - path: shared\n"
      "    codegen:\n"
      "      laravel: {enable: true}\n"
      "workspace:\n"
      "  projects:\n"
      "    app:\n"
      "      targets:\n"
      "        laravel: {enable: true}\n");
  ASSERT_TRUE(config.has_value()) << config.error().message();
  EXPECT_FALSE(config->packages.at(0).codegen->laravel.at(0).settings.model.has_value());
  EXPECT_FALSE(config->workspace->projects.at("app").targets->laravel.at(0).settings.model.has_value());
}

TEST(CodegenTest, GoShouldIncludeSchema) {
  struct Case {
    std::string name;
    std::optional<CodegenGoSchemaFilter> filter;
    std::string schema;
    bool included;
  };
  // The first list includes and the second excludes. Having User in both makes the two rules
  // clash, which shows that exclusion is stronger.
  const CodegenGoSchemaFilter both{{"User"}, {"User"}};
  const CodegenGoSchemaFilter exclude_only{{}, {"Audit"}};
  const Case cases[] = {
      {"no filter", std::nullopt, "Anything", true},
      {"excluded wins", both, "User", false},
      {"include given, not listed", both, "Post", false},
      {"exclude only: others pass", exclude_only, "Post", true},
      {"exclude only: excluded", exclude_only, "Audit", false},
      {"exact comparison", CodegenGoSchemaFilter{{"user"}, {}}, "User", false},
      {"empty block", CodegenGoSchemaFilter{}, "Post", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CodegenGoTarget target;
    target.schemas = c.filter;
    EXPECT_EQ(target.ShouldIncludeSchema(c.schema), c.included);
  }
}

// Exclusion is decisive. After it, two empty include lists admit everything; otherwise the schema
// must match one of them. Post in group auth passes with groups {auth} and schemas {User} because
// its group matches, though its name does not.
TEST(CodegenTest, TargetFilterShouldIncludeSchema) {
  struct Case {
    std::string name;
    std::string schema, group;
    Strings groups, schemas, excluded;
    bool included;
  };
  const Case cases[] = {
      {"no lists", "User", "", {}, {}, {}, true},
      {"excluded", "User", "", {}, {}, {"User"}, false},
      {"exclusion beats both includes", "User", "auth", {"auth"}, {"User"}, {"User"}, false},
      {"group listed", "User", "auth", {"auth"}, {}, {}, true},
      {"group not listed", "User", "shop", {"auth"}, {}, {}, false},
      {"group comparison is exact", "User", "Auth", {"auth"}, {}, {}, false},
      {"schema listed", "User", "", {}, {"User"}, {}, true},
      {"schema not listed", "Post", "auth", {}, {"User"}, {}, false},
      {"both includes: either admits", "Post", "auth", {"auth"}, {"User"}, {}, true},
      {"both includes: neither admits", "Post", "shop", {"auth"}, {"User"}, {}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(ShouldIncludeSchema(c.schema, c.group, c.groups, c.schemas, c.excluded), c.included);
  }
}

// A block that is present but does not set enable counts as off, the same as no block.
TEST(CodegenTest, BunIsEnabledOnlyWhenPresentAndSwitchedOn) {
  EXPECT_FALSE(IsEnabled(std::optional<CodegenGoBunConfig>{}));
  EXPECT_FALSE(IsEnabled(std::optional<CodegenGoBunConfig>{CodegenGoBunConfig{}}));
  EXPECT_FALSE(IsEnabled(std::optional<CodegenGoBunConfig>{CodegenGoBunConfig{.enable = false}}));
  EXPECT_TRUE(IsEnabled(std::optional<CodegenGoBunConfig>{CodegenGoBunConfig{.enable = true}}));
}

TEST(CodegenTest, WrittenBackAsYamlItReadsTheSame) {
  auto config = Load(std::string(PLIVEX_TESTDATA) + "/full/plivex.yaml");
  ASSERT_TRUE(config.has_value()) << config.error().message();
  auto text = yaml::Marshal(*config->codegen);
  ASSERT_TRUE(text.has_value()) << text.error().message();
  CodegenConfig back;
  // With known_fields on, a key that is written under a name the reader does not know fails here
  // instead of being dropped.
  ASSERT_TRUE(yaml::Decode(*text, back, {.known_fields = true}).has_value()) << *text;
  auto again = yaml::Marshal(back);
  ASSERT_TRUE(again.has_value());
  EXPECT_EQ(*again, *text);
  // Two equal texts would also result if a value were lost in the first write, so one deeply
  // nested value is checked by itself.
  EXPECT_EQ(back.laravel.at(0).settings.model->user_editable_namespace, "App\\Models");
}

}  // namespace
}  // namespace plivex::config
