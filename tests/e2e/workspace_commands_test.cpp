// The read-only commands (validate, diff, list) on a workspace: each looks
// at every project's schema set, as `generate` does, under the project's
// heading, and never at the root's schemas directory.

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "e2e/project.h"

// A namespace of its own: the test files are compiled together.
namespace plivex::e2e::workspace_commands {
namespace {

// No root connection: the root's default names none. The shop project has
// two connections of different engines, the site project one.
const std::string kConfig = R"(workspace:
  schemas:
    core:
      path: sets/core
    shop:
      path: sets/shop
      includes: [core]
  projects:
    shop:
      schemas: shop
      connections:
        main:
          driver: postgres
          migrations:
            - type: sql
              path: database/shop
        reports:
          driver: mysql
          migrations:
            - type: sql
              path: database/reports
    site:
      schemas: core
      connections:
        web:
          driver: mysql
          migrations:
            - type: sql
              path: database/site
)";

// Lives in the core set, which shop includes and site uses directly, so one edit to it shows up
// under both projects' headings.
const std::string kUser = "properties:\n  name:\n    type: String\n";
// The properties block comes last on purpose: the diff test appends an indented property to this
// text, which only parses as part of `properties` while nothing follows it.
const std::string kProduct = "properties:\n  title:\n    type: String\n";
// A GIN index: PostgreSQL's alone.
const std::string kSearchedProduct =
    "options:\n  indexes:\n    - columns: [title]\n      type: gin\nproperties:\n  title:\n    type: String\n";

// Builds the file tree for one workspace, with the core and shop schemas as the parts a test
// varies. The stray schema has an unknown type, so if a command did read the root's directory, the
// run expected to be valid would report an error.
testing::FileTree Workspace(const std::string& user, const std::string& product) {
  return {{"plivex.yaml", kConfig},
          {"sets/core/User.yaml", user},
          {"sets/shop/Product.yaml", product},
          // The root's schemas directory, which no project reads.
          {"schemas/Stray.yaml", "properties:\n  x:\n    type: Nope\n"}};
}

// Each case compares the whole of both streams, so an extra heading, a missing connection or a
// changed count fails it. Errors are counted per project and connection, not per schema: the one
// bad type in User is found under main, reports and web, which makes 3.
TEST(WorkspaceValidate, ValidatesEachProjectUnderItsConnections) {
  struct Case {
    std::string name;
    testing::FileTree files;
    std::string out;
    std::string err;  // after the banner
  };
  // Shop counts 2 schemas because its set includes core (Product and User), while site counts 1. A
  // connection heading is expected only in shop, which has two connections; site's errors stand
  // directly under the project. In the GIN case main has nothing to report and so is not
  // mentioned, leaving 1 error.
  const Case cases[] = {
      {"every project valid",
       Workspace(kUser, kProduct),
       "=== Project: shop ===\n"
       "  All 2 schemas are valid.\n"
       "\n"
       "=== Project: site ===\n"
       "  All 1 schemas are valid.\n"
       "\n"
       "All 2 workspace projects are valid.\n",
       ""},
      {"a shared schema with an unknown type fails in both projects",
       Workspace("properties:\n  name:\n    type: strin\n", kProduct),
       "=== Project: shop ===\n"
       "  Connection \"main\" (pgsql) — 1 error(s):\n"
       "    [User.name] unknown type \"strin\"\n"
       "  Connection \"reports\" (mysql) — 1 error(s):\n"
       "    [User.name] unknown type \"strin\"\n"
       "\n"
       "=== Project: site ===\n"
       "    [User.name] unknown type \"strin\"\n"
       "\n"
       "Found 3 validation error(s):\n",
       "Error: validation failed with 3 error(s)\n"},
      {"a rule of one engine fails under that project's other connection only",
       Workspace(kUser, kSearchedProduct),
       "=== Project: shop ===\n"
       "  Connection \"reports\" (mysql) — 1 error(s):\n"
       "    [Product] index type \"gin\" is only supported on PostgreSQL\n"
       "\n"
       "=== Project: site ===\n"
       "  All 1 schemas are valid.\n"
       "\n"
       "Found 1 validation error(s):\n",
       "Error: validation failed with 1 error(s)\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new project for each case, since the `generate` at the end of the loop body writes files
    // that must not reach the next case.
    Project project(c.files);
    RunResult result = project.Run({"validate"});
    EXPECT_EQ(result.out, c.out);
    EXPECT_EQ(result.err, kBannerText + c.err);
    // The expected status follows from the expected error text: a case without one must exit with
    // 0, any other with 1.
    EXPECT_EQ(result.status, c.err.empty() ? 0 : 1);
    // What validate passes, generate writes; what it refuses, generate
    // refuses.
    EXPECT_EQ(project.Run({"generate"}).status, result.status);
  }
}

// The three diffs share one project and depend on their order: before any lock exists, right after
// `generate`, and after an edit to one set.
TEST(WorkspaceDiff, ComparesEachProjectWithItsPartOfTheLock) {
  Project project(Workspace(kUser, kProduct));
  // Nothing has been generated, so every schema counts as added. User is listed in both projects,
  // as each is compared on its own.
  RunResult before = project.Run({"diff", "--exit-code"});
  EXPECT_EQ(before.out,
            "=== Project: shop ===\n"
            "  Found 2 change(s):\n"
            "\n"
            "    + Added schema: Product\n"
            "    + Added schema: User\n"
            "\n"
            "=== Project: site ===\n"
            "  Found 1 change(s):\n"
            "\n"
            "    + Added schema: User\n");
  EXPECT_EQ(before.err, kBannerText + "Error: schema changes pending\n");
  EXPECT_EQ(before.status, 1);

  // An assertion rather than an expectation, because the diffs below mean nothing unless this run
  // succeeded and recorded the state.
  RunResult generated = project.Run({"generate"});
  ASSERT_EQ(generated.status, 0) << generated.out << generated.err;
  // The same flags as the first diff, so the change of status from 1 to 0 comes from the generated
  // state alone.
  RunResult after = project.Run({"diff", "--exit-code"});
  EXPECT_EQ(after.out,
            "=== Project: shop ===\n"
            "  No changes detected.\n"
            "\n"
            "=== Project: site ===\n"
            "  No changes detected.\n");
  EXPECT_EQ(after.err, kBannerText);
  EXPECT_EQ(after.status, 0);

  // Adds a second property, price, to a schema of the shop set only. Site uses core alone, so its
  // part must still show no changes.
  project.Write({{"sets/shop/Product.yaml", kProduct + "  price:\n    type: Int\n"}});
  // Without `--exit-code` a pending change is only reported, hence the status 0 expected below.
  RunResult edited = project.Run({"diff"});
  EXPECT_EQ(edited.out,
            "=== Project: shop ===\n"
            "  Found 1 change(s):\n"
            "\n"
            "    + Added property: Product.price\n"
            "\n"
            "=== Project: site ===\n"
            "  No changes detected.\n");
  EXPECT_EQ(edited.status, 0);
}

TEST(WorkspaceList, ListsEachProjectsSchemaSet) {
  Project project(Workspace(kUser, kProduct));
  // The tables differ in shape: shop, with two connections, gets a CONNECTION column, and site,
  // with one, does not. Column widths are fitted to each project's own rows, so a longer schema
  // name would change the expected spacing.
  RunResult table = project.Run({"list", "--kind", "object"});
  EXPECT_EQ(table.out,
            "=== Project: shop ===\n"
            "  NAME     KIND    GROUP  CONNECTION  TABLE     PROPERTIES\n"
            "  -------  ------  -----  ----------  --------  ----------\n"
            "  Product  object         default     products  title\n"
            "  User     object         default     users     name\n"
            "\n"
            "2 schema(s) found.\n"
            "\n"
            "=== Project: site ===\n"
            "  NAME  KIND    GROUP  TABLE  PROPERTIES\n"
            "  ----  ------  -----  -----  ----------\n"
            "  User  object         users  name\n"
            "\n"
            "1 schema(s) found.\n");
  EXPECT_EQ(table.status, 0);

  // No schema here has a group, so the filter leaves nothing. The output must still be a valid
  // JSON document, an empty array without project headings.
  RunResult json = project.Run({"list", "--json", "--group", "none"});
  EXPECT_EQ(json.out, "[]\n");
  json = project.Run({"list", "--json", "--kind", "object"});
  // One array covers the whole workspace, with a `project` key in place of headings, so User
  // appears once for shop and once for site. Unlike the table, site's entry carries its connection
  // too.
  EXPECT_EQ(json.out,
            "[\n"
            "  {\n"
            "    \"project\": \"shop\",\n"
            "    \"name\": \"Product\",\n"
            "    \"kind\": \"object\",\n"
            "    \"connection\": \"default\",\n"
            "    \"table\": \"products\",\n"
            "    \"properties\": [\n"
            "      \"title\"\n"
            "    ]\n"
            "  },\n"
            "  {\n"
            "    \"project\": \"shop\",\n"
            "    \"name\": \"User\",\n"
            "    \"kind\": \"object\",\n"
            "    \"connection\": \"default\",\n"
            "    \"table\": \"users\",\n"
            "    \"properties\": [\n"
            "      \"name\"\n"
            "    ]\n"
            "  },\n"
            "  {\n"
            "    \"project\": \"site\",\n"
            "    \"name\": \"User\",\n"
            "    \"kind\": \"object\",\n"
            "    \"connection\": \"default\",\n"
            "    \"table\": \"users\",\n"
            "    \"properties\": [\n"
            "      \"name\"\n"
            "    ]\n"
            "  }\n"
            "]\n");
}

}  // namespace
}  // namespace plivex::e2e::workspace_commands
