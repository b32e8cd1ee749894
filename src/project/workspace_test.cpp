/*
 * Tests how the projects of a workspace are chosen and how the schema paths, summary line and
 * settings of one project are worked out. The choice and path tests are tables whose rows carry
 * either an expected value or an expected message, and a filled message decides which of the two
 * is checked. The summary and settings tests build their configs step by step instead. The tests
 * share no state; Sets gives the path cases a workspace with one project, p.
 */
#include "project/workspace.h"

#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace plivex::project {
namespace {

using Names = std::set<std::string>;

TEST(ParseProjectChoice, AnswersOfTheMenu) {
  const std::vector<std::string> names = {"admin", "blog", "shop"};
  struct Case {
    std::string answer;
    std::optional<Names> chosen;  // none: quit
    std::string error = {};
  };
  // The menu counts from 1, so 2 is blog, and 0 and 4 fall outside the three names. Names match in
  // either case, numbers and names may be mixed, and in 2x the leading number decides. An empty
  // answer takes the whole menu, but an empty part between commas is an error.
  const std::vector<Case> cases = {
      {"", Names{"admin", "blog", "shop"}},
      {"  A ", Names{"admin", "blog", "shop"}},
      {"all", Names{"admin", "blog", "shop"}},
      {"Q", std::nullopt},
      {" quit", std::nullopt},
      {"2", Names{"blog"}},
      {"3, 1", Names{"admin", "shop"}},
      {"2,2", Names{"blog"}},
      {"2x", Names{"blog"}},
      {"Shop", Names{"shop"}},
      {"blog,1", Names{"admin", "blog"}},
      {"0", {}, "unknown project: \"0\""},
      {"4", {}, "unknown project: \"4\""},
      {"1,,2", {}, "unknown project: \"\""},
      {"web", {}, "unknown project: \"web\""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.answer);
    Result<std::optional<Names>> chosen = ParseProjectChoice(c.answer, names);
    // An error row leaves chosen empty, which also stands for quit, so the message has to be
    // looked at first.
    if (!c.error.empty()) {
      ASSERT_FALSE(chosen);
      EXPECT_EQ(chosen.error().message(), c.error);
      continue;
    }
    ASSERT_TRUE(chosen) << chosen.error().message();
    EXPECT_EQ(*chosen, c.chosen);
  }
}

config::WorkspaceConfig Sets(std::map<std::string, config::WorkspaceSchemaSet> sets, std::string project_set) {
  config::WorkspaceConfig workspace{.schemas = std::move(sets)};
  workspace.projects["p"] = config::WorkspaceProject{.schemas = std::move(project_set)};
  return workspace;
}

TEST(WorkspaceSchemaPaths, IncludesFirstEachOnceAndBadSetsNamed) {
  struct Case {
    std::string name;
    config::WorkspaceConfig workspace;
    std::vector<std::string> paths;
    std::string error = {};
  };
  // In the first row shop includes auth and core, and auth includes core again: core is reached
  // twice but listed once, ahead of auth, because a set's includes go before its own path. A cycle
  // is reported as the chain that leads back to the first set.
  const std::vector<Case> cases = {
      {"includes of includes, each once",
       Sets({{"core", {.path = "s/core"}},
             {"auth", {.path = "s/auth", .includes = {"core"}}},
             {"shop", {.path = "s/shop", .includes = {"auth", "core"}}}},
            "shop"),
       {"s/core", "s/auth", "s/shop"}},
      {"no set", Sets({}, ""), {}, "project \"p\" names no schema set"},
      {"unknown set", Sets({}, "shop"), {}, "project \"p\" references unknown schema set \"shop\""},
      {"unknown include", Sets({{"shop", {.path = "s", .includes = {"core"}}}}, "shop"), {},
       "schema set \"shop\" includes unknown set \"core\""},
      {"itself", Sets({{"shop", {.path = "s", .includes = {"shop"}}}}, "shop"), {},
       "schema set \"shop\" includes itself: \"shop\" → \"shop\""},
      {"a cycle through another",
       Sets({{"a", {.path = "a", .includes = {"b"}}}, {"b", {.path = "b", .includes = {"a"}}}}, "a"), {},
       "schema set \"a\" includes itself: \"a\" → \"b\" → \"a\""},
      {"no path", Sets({{"shop", {}}}, "shop"), {}, "schema set \"shop\" has no path"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Result<std::vector<std::string>> paths = WorkspaceSchemaPaths(c.workspace, "p");
    if (!c.error.empty()) {
      ASSERT_FALSE(paths);
      EXPECT_EQ(paths.error().message(), c.error);
      continue;
    }
    ASSERT_TRUE(paths) << paths.error().message();
    EXPECT_EQ(*paths, c.paths);
  }
}

TEST(WorkspaceProjectSummary, NamesTheProjectsOwnTargetsAndConnections) {
  config::WorkspaceProject full{.schemas = "s"};
  full.targets = config::CodegenConfig{};
  full.targets->laravel.resize(2);
  full.targets->typescript.resize(2);
  full.targets->go.resize(1);
  full.connections["default"] = {};
  // A target count shows from two on, so one go target is plain go, while connections carry their
  // count even at one.
  EXPECT_EQ(WorkspaceProjectSummary(full), "[laravel, typescript×2, go, conn×1]");
  full.targets->typescript.resize(1);
  full.connections.clear();
  EXPECT_EQ(WorkspaceProjectSummary(full), "[laravel, typescript, go]");
  EXPECT_EQ(WorkspaceProjectSummary(config::WorkspaceProject{.schemas = "s"}), "(no targets)");
}

TEST(EffectiveProjectConfig, TheProjectsSettingsOverTheRoots) {
  config::PlivexConfig root;
  root.connections["default"] = {.driver = "mysql"};
  root.codegen = config::CodegenConfig{};
  root.codegen->go.resize(1);
  root.locale = config::LocaleConfig{.locales = {"en", "ja"}, .default_locale = "en"};

  config::WorkspaceProject plain{.schemas = "s"};
  const config::PlivexConfig inherited = EffectiveProjectConfig(root, plain);
  EXPECT_EQ(inherited.connections.at("default").driver, "mysql");
  EXPECT_EQ(inherited.codegen->go.size(), 1u);
  EXPECT_EQ(inherited.GetLocales(), (std::vector<std::string>{"en", "ja"}));

  config::WorkspaceProject own{.schemas = "s"};
  // Targets that are set but empty still replace the root's, so the go target is gone rather than
  // inherited.
  own.targets = config::CodegenConfig{};
  own.connections["api"] = {.driver = "pgsql"};
  own.locale = config::LocaleConfig{.default_locale = "ja"};
  const config::PlivexConfig effective = EffectiveProjectConfig(root, own);
  // Connections are replaced as a whole: the root's default is not among them. Locale is merged
  // field by field instead, so the list en, ja comes from the root and the default ja from the
  // project.
  EXPECT_EQ(effective.ConnectionNames(), std::vector<std::string>{"api"});
  EXPECT_TRUE(effective.codegen->go.empty());
  EXPECT_EQ(effective.GetLocales(), (std::vector<std::string>{"en", "ja"}));
  EXPECT_EQ(effective.GetDefaultLocale(), "ja");
}

}  // namespace
}  // namespace plivex::project
