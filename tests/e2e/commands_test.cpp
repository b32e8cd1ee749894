// The read-only commands (validate, diff, list) and the reset command with
// its confirmation, run on temporary projects.

#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "e2e/fixtures.h"
#include "e2e/project.h"

namespace plivex::e2e {
namespace {

using ::testing::ElementsAre;

// The text ends in a newline at the top level of the YAML, so ListProject can append a packages
// section directly after it. The driver is written postgres here, while validate prints it as
// pgsql.
constexpr std::string_view kTwoConnections = R"(connections:
  default:
    driver: mysql
  analytics:
    driver: postgres
)";

// Findings and their total go to standard output and the closing error line to standard error, so
// each case pins both streams. With one configured connection the findings stand alone; with two,
// each is placed under a connection header that carries its own count.
TEST(Validate, ReportsFindingsPerConnection) {
  struct Case {
    std::string name;
    testing::FileTree files;
    std::vector<std::string> args;
    std::string out;
    // Also decides the expected exit status: an empty text means the command must succeed. A {dir}
    // in it is filled in by project.Expand, because the temporary folder is not known when the
    // table is written.
    std::string err;  // after the banner
  };
  const Case cases[] = {
      {"all valid", BlogProject(), {"validate"}, "All 5 schemas are valid.\n", ""},
      {"one connection: no header",
       {{"plivex.yaml", kStableConfig},
        {"schemas/Tag.yaml", "properties:\n  name:\n    type: Strin\n  slug:\n    type: Strng\n"}},
       {"validate"},
       "  [Tag.name] unknown type \"Strin\"\n"
       "  [Tag.slug] unknown type \"Strng\"\n"
       "\n"
       "Found 2 validation error(s):\n",
       "Error: validation failed with 2 error(s)\n"},
      {"two connections: a header with the normalised driver",
       {{"plivex.yaml", std::string(kTwoConnections)},
        {"schemas/Tag.yaml", kTag},
        {"schemas/Visit.yaml", "connection: analytics\nproperties:\n  hits:\n    type: Integer\n"}},
       {"validate"},
       "Connection \"analytics\" (pgsql) — 1 error(s):\n"
       "  [Visit.hits] unknown type \"Integer\"\n"
       "\n"
       "Found 1 validation error(s):\n",
       "Error: validation failed with 1 error(s)\n"},
      {"unconfigured connection: a warning, its schemas still counted",
       {{"plivex.yaml", kStableConfig},
        {"schemas/Tag.yaml", kTag},
        {"schemas/Visit.yaml", "connection: other\nproperties:\n  hits:\n    type: Integer\n"}},
       {"validate"},
       "Warning: schema references unknown connection \"other\"\nAll 2 schemas are valid.\n",
       ""},
      {"configuration named by the persistent flag after the command",
       {{"other.yaml", kStableConfig}, {"schemas/Tag.yaml", kTag}},
       {"validate", "-c", "other.yaml"},
       "All 1 schemas are valid.\n",
       ""},
      {"missing configuration",
       {{"schemas/Tag.yaml", kTag}},
       {"--config", "other.yaml", "validate"},
       "",
       "Error: loading config: reading config file: open {dir}/other.yaml: no such file or directory\n"},
      {"schemas directory missing",
       {{"plivex.yaml", kStableConfig}},
       {"validate"},
       "",
       "Error: loading schemas: loading main schemas: schemas directory does not exist: {dir}/schemas\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new project for each case keeps one case's schemas and configuration out of the next.
    Project project(c.files);
    RunResult result = project.Run(c.args);
    EXPECT_EQ(result.out, c.out);
    EXPECT_EQ(result.err, kBannerText + project.Expand(c.err));
    // A warning alone does not fail the command: the unconfigured connection case has an empty
    // err, so status 0 is expected although a warning is printed to standard output.
    EXPECT_EQ(result.status, c.err.empty() ? 0 : 1);
  }
}

// No generate runs first, so there is no recorded state to compare with and the five schemas of
// the blog project all count as additions. The --exit-code flag turns those pending changes into
// status 1 and an error line, while the list itself stays on standard output.
TEST(Diff, WithoutALockEverySchemaIsAdded) {
  Project project(BlogProject());
  RunResult result = project.Run({"diff", "--exit-code"});
  EXPECT_EQ(result.out,
            "Found 5 change(s):\n"
            "\n"
            "  + Added schema: Note\n"
            "  + Added schema: Post\n"
            "  + Added schema: PostStatus\n"
            "  + Added schema: Tag\n"
            "  + Added schema: User\n");
  EXPECT_EQ(result.err, kBannerText + "Error: schema changes pending\n");
  EXPECT_EQ(result.status, 1);
}

TEST(Diff, NothingChangedSucceedsEvenWithExitCode) {
  Project project(BlogProject());
  // generate records the state that diff compares against. The assertion stops the test here on
  // failure, as the later expectations would only report every schema as added.
  ASSERT_EQ(project.Run({"generate"}).status, 0);
  RunResult result = project.Run({"diff", "--exit-code"});
  EXPECT_EQ(result.out, "No changes detected.\n");
  EXPECT_EQ(result.err, kBannerText);
  EXPECT_EQ(result.status, 0);
}

// The nine changes add up as one for Memo, one for Note, three for Post, three for Tag and one for
// PostStatus. Post.title carries renamedFrom: heading but yields no line. Tag's three lines are
// marked because its new options switch migrations off, so they are still reported as changes.
TEST(Diff, PrintsEachKindOfChange) {
  Project project(BlogProject());
  ASSERT_EQ(project.Run({"generate"}).status, 0);
  const testing::FileTree generated = project.Files();
  // Tag and Note replace files that generate has already seen, which gives modifications, while
  // Memo is a new name and gives an addition even though its content is that of kNote.
  project.Write({
      {"schemas/Tag.yaml",
       "options:\n  migrations: false\n  indexes:\n    - columns: [name]\n"
       "properties:\n  name:\n    type: String\n  slug:\n    type: String\n"},
      {"schemas/Note.yaml", "properties:\n  body:\n    type: Text\n    nullable: true\n"},
      {"schemas/Memo.yaml", kNote},
  });
  project.Remove("schemas/PostStatus.yaml");
  project.Write({{"schemas/Post.yaml", "properties:\n  title:\n    type: String\n    renamedFrom: heading\n"}});

  // Without the flag, pending changes are still a success. The run is kept so that its output can
  // be compared below, showing that --exit-code changes the status and not the report.
  RunResult plain = project.Run({"diff"});
  EXPECT_EQ(plain.status, 0);
  RunResult result = project.Run({"diff", "--exit-code"});
  EXPECT_EQ(result.out,
            "Found 9 change(s):\n"
            "\n"
            "  + Added schema: Memo\n"
            "  ~ Modified property: Note.body\n"
            "  - Removed property: Post.author\n"
            "  - Removed property: Post.status\n"
            "  - Removed property: Post.tags\n"
            "  + Added property: Tag.slug [migrations: false]\n"
            "  + Added index: Tag (name) [migrations: false]\n"
            "  ~ Options changed: Tag [migrations: false]\n"
            "  - Removed schema: PostStatus\n");
  EXPECT_EQ(result.out, plain.out);
  EXPECT_EQ(result.err, kBannerText + "Error: schema changes pending\n");
  EXPECT_EQ(result.status, 1);
}

// An unset connection and the default's explicit name are the same
// connection, for diff as for generate.
TEST(Diff, DefaultConnectionWrittenOutIsNoMove) {
  Project project(BlogProject());
  ASSERT_EQ(project.Run({"generate"}).status, 0);
  // Only the connection line is put in front of the unchanged note text, so any reported change
  // could come from nothing else.
  project.Write({{"schemas/Note.yaml", "connection: default\n" + kNote}});
  RunResult result = project.Run({"diff", "--exit-code"});
  EXPECT_EQ(result.out, "No changes detected.\n");
  EXPECT_EQ(result.status, 0);
}

// Six schema files give five listed schemas: Audit is a partial whose property is merged into
// Visit, which then shows "hits, at". Post and PostStatus set no group and get blog from their
// folder, Visit and Category name theirs, and User has none. Category comes from the shared
// package instead of the main schemas folder.
testing::FileTree ListProject() {
  return {
      {"plivex.yaml", std::string(kTwoConnections) +
                          "packages:\n  - name: shared\n    inline: true\n    schemasDir: shared\n"},
      {"schemas/User.yaml", "properties:\n  name:\n    type: String\n"},
      {"schemas/blog/Post.yaml",
       "options:\n  tableName: articles\nproperties:\n  title:\n    type: String\n  body:\n    type: Text\n"},
      {"schemas/blog/PostStatus.yaml", "kind: enum\nvalues:\n  - draft\n  - value: live\n    label: Live\n"},
      {"schemas/Visit.yaml", "connection: analytics\ngroup: stats\nproperties:\n  hits:\n    type: Int\n"},
      {"schemas/Audit.yaml", "kind: partial\ntarget: Visit\nproperties:\n  at:\n    type: Timestamp\n"},
      {"shared/Category.yaml", "group: カタログ\nproperties:\n  名前:\n    type: String\n"},
  };
}

// Rows without a group come first, then blog, stats and カタログ, with Post before PostStatus inside
// blog. The four characters of カタログ take 3 bytes each in UTF-8, which makes the column 12 wide;
// padding by characters then adds 8 spaces, and the 2 between columns make 10 before "default". An
// enum has no table, shown as "-", and lists its values, using live and not the label Live.
TEST(List, PrintsAnAlignedTableSortedByGroupThenName) {
  Project project(ListProject());
  RunResult result = project.Run({"list"});
  // The group column is 12 bytes wide for a four-character group, and that
  // group is padded to 12 characters.
  EXPECT_EQ(result.out,
            "  NAME        KIND    GROUP         CONNECTION  TABLE       PROPERTIES\n"
            "  ----------  ------  ------------  ----------  ----------  ----------\n"
            "  User        object                default     users       name\n"
            "  Post        object  blog          default     articles    title, body\n"
            "  PostStatus  enum    blog          default     -           draft, live\n"
            "  Visit       object  stats         analytics   visits      hits, at\n"
            "  Category    object  カタログ          default     categories  名前\n"
            "\n"
            "5 schema(s) found.\n");
  EXPECT_EQ(result.err, kBannerText);
  EXPECT_EQ(result.status, 0);
}

// The column depends on how many connections are configured. Tag has no group, yet the GROUP
// column keeps the width of its heading, so 9 spaces separate "object" from "tags": 2, then 5
// blank, then 2.
TEST(List, OneConnectionLeavesOutTheConnectionColumn) {
  Project project({{"plivex.yaml", kStableConfig}, {"schemas/Tag.yaml", kTag}});
  RunResult result = project.Run({"list"});
  EXPECT_EQ(result.out,
            "  NAME  KIND    GROUP  TABLE  PROPERTIES\n"
            "  ----  ------  -----  -----  ----------\n"
            "  Tag   object         tags   name\n"
            "\n"
            "1 schema(s) found.\n");
}

// A pivot schema lists the join table its migrations create.
TEST(List, PivotSchemaShowsItsJoinTable) {
  const std::string role = "properties:\n  name:\n    type: String\n";
  // The text ends inside the roles property at four spaces of indentation, so a case can append a
  // joinTable line and have it belong to that association.
  const std::string users_roles = "properties:\n  roles:\n    type: Association\n    relation: ManyToMany\n"
                                  "    target: Role\n";
  struct Case {
    std::string name;
    std::string user;
    std::string pivot;
    std::string table;
  };
  // The first case shows the name derived from the pair, and the other two each add one setting
  // that replaces it: joinTable on the association, or tableName on the pivot schema itself.
  const Case cases[] = {
      {"named after the pair", users_roles, "kind: pivot\npivotFor: [Role, User]\n", "role_user_pivot"},
      {"the association's join table", users_roles + "    joinTable: memberships\n",
       "kind: pivot\npivotFor: [Role, User]\n", "memberships"},
      {"its own table name", users_roles, "kind: pivot\npivotFor: [Role, User]\noptions:\n  tableName: grants\n",
       "grants"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Project project({{"plivex.yaml", kStableConfig},
                     {"schemas/Role.yaml", role},
                     {"schemas/User.yaml", c.user},
                     {"schemas/RoleUser.yaml", c.pivot}});
    // The kind filter leaves the pivot schema alone in the output, so the table of User or Role
    // cannot satisfy the search. JSON avoids depending on column widths.
    RunResult result = project.Run({"list", "--kind", "pivot", "--json"});
    EXPECT_NE(result.out.find("\"table\": \"" + c.table + "\""), std::string::npos) << result.out;
    EXPECT_EQ(result.status, 0);
  }
}

TEST(List, FiltersAndJson) {
  struct Case {
    std::vector<std::string> args;
    std::string out;
  };
  // Filters combine, and kinds match by exact case, so "Object" finds nothing. Column widths
  // follow the rows left after filtering, but the CONNECTION column stays even when one row
  // remains. The package key appears in JSON only for Category, which belongs to a package. An
  // empty result is a sentence in the table form and an empty array in JSON.
  const Case cases[] = {
      {{"list", "--json", "--kind", "enum"},
       "[\n"
       "  {\n"
       "    \"name\": \"PostStatus\",\n"
       "    \"kind\": \"enum\",\n"
       "    \"group\": \"blog\",\n"
       "    \"connection\": \"default\",\n"
       "    \"table\": \"-\",\n"
       "    \"properties\": [\n"
       "      \"draft\",\n"
       "      \"live\"\n"
       "    ]\n"
       "  }\n"
       "]\n"},
      {{"list", "--json", "--package", "shared"},
       "[\n"
       "  {\n"
       "    \"name\": \"Category\",\n"
       "    \"kind\": \"object\",\n"
       "    \"group\": \"カタログ\",\n"
       "    \"package\": \"shared\",\n"
       "    \"connection\": \"default\",\n"
       "    \"table\": \"categories\",\n"
       "    \"properties\": [\n"
       "      \"名前\"\n"
       "    ]\n"
       "  }\n"
       "]\n"},
      {{"list", "--package", "-", "--connection", "analytics"},
       "  NAME   KIND    GROUP  CONNECTION  TABLE   PROPERTIES\n"
       "  -----  ------  -----  ----------  ------  ----------\n"
       "  Visit  object  stats  analytics   visits  hits, at\n"
       "\n"
       "1 schema(s) found.\n"},
      {{"list", "--group", "blog", "--kind", "object", "--package", ""},
       "  NAME  KIND    GROUP  CONNECTION  TABLE     PROPERTIES\n"
       "  ----  ------  -----  ----------  --------  ----------\n"
       "  Post  object  blog   default     articles  title, body\n"
       "\n"
       "1 schema(s) found.\n"},
      {{"list", "--kind", "Object"}, "No schemas found.\n"},
      {{"list", "--json", "--group", "none"}, "[]\n"},
  };
  // One project can serve every case because list only reads it.
  Project project(ListProject());
  for (const Case& c : cases) {
    std::string args;
    for (const std::string& arg : c.args) args += " " + arg;
    SCOPED_TRACE(args);
    RunResult result = project.Run(c.args);
    EXPECT_EQ(result.out, c.out);
    EXPECT_EQ(result.status, 0);
  }
}

// It ends in a space and no newline, so the next message is expected on the same line of the
// captured output.
constexpr std::string_view kPrompt =
    "This will delete all migrations, Base files, and regenerate from scratch. Continue? [y/N] ";

TEST(Reset, AsksFirstAndDoesNothingUnlessTheAnswerIsY) {
  struct Case {
    std::string answer;
    bool confirmed;
  };
  // Surrounding whitespace and case are ignored, and a missing newline is accepted, but only the
  // single letter confirms: "yes" aborts. The last entry is empty input with no line at all, which
  // aborts like a bare newline.
  const Case cases[] = {
      {"y\n", true}, {"Y", true}, {" y \n", true}, {"yes\n", false}, {"n\n", false}, {"\n", false}, {"", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("answer \"" + c.answer + "\"");
    Project project(BlogProject());
    ASSERT_EQ(project.Run({"generate"}).status, 0);
    // Both files are planted after generate, so neither is its output. They separate the two
    // cleanup rules: the versions folder loses even v9.json, while an unknown file among the
    // migrations survives.
    project.Write({{"database/migrations/1999_01_01_000000_create_strays_table.php", "<?php\n"},
                   {".plivex/versions/v9.json", "{}"}});
    // Taken after the planted files are written, so an aborted reset has to leave those in place
    // too.
    const testing::FileTree before = project.Files();

    RunResult result = project.Run({"reset"}, {}, c.answer);
    EXPECT_EQ(result.err, kBannerText);
    // Declining is not an error: the status is 0 for either answer.
    EXPECT_EQ(result.status, 0);
    if (c.confirmed) {
      EXPECT_EQ(result.out, std::string(kPrompt) +
                                "Reset complete. Regenerating from scratch...\n"
                                "Laravel: 5 migration(s) written to database/migrations\n"
                                "Schemas: database/plivex/schemas.json\n"
                                "Generated 6 file(s). Lock file updated (v1).\n");
      EXPECT_FALSE(project.Exists(".plivex/versions/v9.json"));
      // A file the program did not write is not the reset's to wipe.
      EXPECT_TRUE(project.Exists("database/migrations/1999_01_01_000000_create_strays_table.php"));
    } else {
      EXPECT_EQ(result.out, std::string(kPrompt) + "Aborted.\n");
      EXPECT_EQ(project.Files(), before);
    }
  }
}

// The schema added between the two generate runs gives reset a changed history to collapse.
// Afterwards v1.json must be the only version left, and the counts grow by one against the plain
// blog project: 6 migrations plus schemas.json make 7 files.
TEST(Reset, YesFlagAsksNothing) {
  Project project(BlogProject());
  ASSERT_EQ(project.Run({"generate"}).status, 0);
  project.Write({{"schemas/Memo.yaml", kNote}});
  ASSERT_EQ(project.Run({"generate"}).status, 0);

  RunResult result = project.Run({"reset", "-y"});
  EXPECT_EQ(result.out,
            "Reset complete. Regenerating from scratch...\n"
            "Laravel: 6 migration(s) written to database/migrations\n"
            "Schemas: database/plivex/schemas.json\n"
            "Generated 7 file(s). Lock file updated (v1).\n");
  EXPECT_EQ(result.status, 0);
  EXPECT_THAT(project.List(".plivex/versions"), ElementsAre("v1.json"));
  ExpectValidMigrations(project, "database/migrations");
}

// A configured output path that would name the working directory is refused
// before anything is removed, by the configuration check: it holds the
// schemas, or is missing. ("out/." is the folder out, removed as any.)
TEST(Reset, RefusesToRemoveTheWorkingDirectory) {
  struct Case {
    // The text between the "Error: " prefix and the final newline, compared in full.
    std::string path;
    std::string error;
  };
  // The paths keep their YAML quotes because they are pasted into the configuration as written.
  // The folder "." is refused since ./schemas lies inside it; the empty string is refused as
  // having no path.
  const Case cases[] = {
      {"\".\"",
       "loading config: connection \"default\": migrations path \".\" contains the schemas directory "
       "(\"./schemas\"); generated files must be kept apart from the schemas and the lock"},
      {"\"\"",
       "loading config: connection \"default\": the laravel migrations entry has no path: name its folder in `path` "
       "(as \"database/migrations\")"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    Project project(BlogProject(
        "connections:\n  default:\n    driver: mysql\n    migrations:\n      - type: laravel\n        path: " +
        c.path + "\n"));
    // With --yes there is no prompt to stop the command, so only the configuration check can keep
    // the files from being removed.
    RunResult result = project.Run({"reset", "--yes"});
    EXPECT_EQ(result.err, kBannerText + "Error: " + c.error + "\n");
    EXPECT_EQ(result.status, 1);
    // The configuration and a schema stand for the contents of the working directory, which a
    // reset of that path would have taken along.
    EXPECT_TRUE(project.Exists("plivex.yaml"));
    EXPECT_TRUE(project.Exists("schemas/User.yaml"));
  }
}

}  // namespace
}  // namespace plivex::e2e
