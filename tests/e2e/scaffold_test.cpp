// init, schema and add run on temporary projects: exact output, and what
// they leave on disk; refused runs change no file.

#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include <fmt/format.h>
#include <fmt/ranges.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "base/path.h"
#include "e2e/fixtures.h"
#include "e2e/project.h"

namespace plivex::e2e {
namespace {

using ::testing::HasSubstr;
using ::testing::StartsWith;

// The part of stdout that each successful `init` in these tests prints. The tests append one line
// about `schemas/User.yaml` and then `kNextSteps`. It is compared exactly, so a file added to
// `init` or a change in their order needs an edit here. Concatenation goes through `std::string`,
// since a `string_view` cannot be added to a string literal.
constexpr std::string_view kInitOutput =
    "Created plivex.yaml\n"
    "Created schemas/\n"
    "Created .plivex/plivex-schema.json\n"
    "Created .plivex/plivex-config-schema.json\n"
    "Created .vscode/settings.json\n"
    "Created .mcp.json (Claude Code)\n"
    "Created .cursor/mcp.json (Cursor)\n"
    "Created .codex/config.toml (Codex CLI — only active for trusted projects; otherwise copy the "
    "[mcp_servers.plivex] block to ~/.codex/config.toml)\n"
    "Created .cursor/rules/plivex.mdc\n"
    "Created .plivex/rules.md\n";

// The tail of a successful `init`. The leading newline gives the blank line after the last
// "Created" or "Kept" line, which already ends in a newline of its own.
constexpr std::string_view kNextSteps =
    "\nNext steps:\n"
    "  1. plivex generate                   # generate migrations\n"
    "     then php artisan migrate --path=database/migrations/plivex\n"
    "     (migrate reads no sub-folder by itself; or call loadMigrationsFrom() in a service provider)\n"
    "  2. open this project in Claude Code  # auto-loads .mcp.json\n"
    "     or run 'codex' in this dir         # auto-loads .codex/config.toml (trusted projects only)\n"
    "  3. type / in Claude Code             # see /mcp__plivex__* slash commands\n"
    "     in Codex, the plivex tools/prompts are exposed to the model directly (no slash syntax)\n"
    "\nWhat the plivex MCP server provides:\n"
    "  - 8 workflow skills (init, plan, execute, complete, debug, fix-docs, status, resume)\n"
    "  - Schema introspection tools (list, get, validate)\n"
    "  - Run 'plivex skills list' to see the full slash-command names\n"
    "  - Run 'plivex status' for the CLI read-only workflow summary\n";

// Passes `--config other.yaml` on purpose: the output and the file list still name `plivex.yaml`,
// so `init` writes its configuration under the fixed name whatever the option says. The commands
// after it then run on the untouched result.
TEST(Init, EmptyDirectoryBecomesAWorkingProject) {
  Project project({});
  RunResult init = project.Run({"init", "--config", "other.yaml"});
  EXPECT_EQ(init.status, 0) << init.err;
  EXPECT_EQ(init.out, std::string(kInitOutput) + "Created schemas/User.yaml (example)\n" + std::string(kNextSteps));
  // The banner goes to stderr on success too, which keeps stdout exact.
  EXPECT_EQ(init.err, kBannerText);

  std::vector<std::string> files;
  for (const auto& [path, content] : project.Files()) files.push_back(path);
  // The full set of paths, in any order: an extra file fails the test just as a missing one does.
  // Contents are checked separately, and for two of the files only by how they start.
  EXPECT_THAT(files, ::testing::UnorderedElementsAre(
                         ".codex/config.toml", ".cursor/mcp.json", ".cursor/rules/plivex.mdc", ".mcp.json",
                         ".plivex/plivex-config-schema.json", ".plivex/plivex-schema.json", ".plivex/rules.md",
                         ".vscode/settings.json", "plivex.yaml", "schemas/User.yaml"));
  EXPECT_THAT(project.Read("plivex.yaml"),
              StartsWith("# yaml-language-server: $schema=https://plivex.dev/schemas/plivex-config-schema.json\n"));
  EXPECT_THAT(project.Read("schemas/User.yaml"),
              StartsWith("# yaml-language-server: $schema=https://plivex.dev/schemas/plivex-schema.json\n"
                         "# Example schema - edit or delete this file\nkind: object\n"));

  RunResult validate = project.Run({"validate"});
  EXPECT_EQ(validate.status, 0) << validate.out << validate.err;
  EXPECT_EQ(validate.out, "All 1 schemas are valid.\n");
  RunResult generate = project.Run({"generate"});
  EXPECT_EQ(generate.status, 0) << generate.out << generate.err;
  EXPECT_TRUE(project.Exists(".plivex/lock.json"));
  // One example schema gives one migration file.
  EXPECT_EQ(project.List("database/migrations/plivex").size(), 1u);
  ExpectValidMigrations(project, "database/migrations/plivex");
}

// In a Laravel app, whose own migration creates `users`, the example
// describes that table without creating it a second time, and says so.
TEST(Init, InALaravelAppTheExampleLeavesTheUsersTableToLaravel) {
  // The two files that make the directory look like a Laravel app with its own users table. The
  // migration holds nothing but `<?php`, so what `init` reports has to come from the file being
  // there under that name, not from a table definition inside it.
  Project project({{"artisan", "#!/usr/bin/env php\n"},
                   {"database/migrations/0001_01_01_000000_create_users_table.php", "<?php\n"}});
  RunResult init = project.Run({"init"});
  EXPECT_EQ(init.status, 0) << init.err;
  EXPECT_EQ(init.out, std::string(kInitOutput) +
                          "Created schemas/User.yaml (example, with migrations: false: "
                          "database/migrations/0001_01_01_000000_create_users_table.php creates the users table)\n" +
                          std::string(kNextSteps));
  // The option must sit in the written schema, not just in the message, because the `generate` run
  // below reads the schema file.
  EXPECT_THAT(project.Read("schemas/User.yaml"), HasSubstr("options:\n  migrations: false\n"));

  RunResult validate = project.Run({"validate"});
  EXPECT_EQ(validate.status, 0) << validate.out << validate.err;
  RunResult generate = project.Run({"generate"});
  EXPECT_EQ(generate.status, 0) << generate.out << generate.err;
  // `generate` succeeds and still leaves no migration, as the only schema has `migrations: false`.
  // In the empty-directory test the same steps give one file.
  EXPECT_TRUE(project.List("database/migrations/plivex").empty());
}

// The template's hints are what the configuration accepts: uncommented
// where they stand, the project still loads and generates.
TEST(Init, TheEnumStrategyHintLoadsOnceUncommented) {
  Project project({});
  // An assertion that ends the test, since the edits below need the template that `init` wrote.
  ASSERT_EQ(project.Run({"init"}).status, 0);
  std::string config = project.Read("plivex.yaml");
  // Taking "# " away leaves each line at the indent its comment gives it.
  for (const std::string_view hint : {"# options:\n", "#   enumStrategy: string"}) {
    // Searched afresh for each hint, because the erase before it has moved the rest of the text by
    // two characters.
    const std::size_t at = config.find(hint);
    // Must stop the test: `erase` throws `std::out_of_range` when given `npos`.
    ASSERT_NE(at, std::string::npos) << hint;
    // Removes exactly the `#` and one space. `# options:` becomes `options:` at column 0, and `#
    // enumStrategy: string` keeps two of its three spaces, so it lands as a child of `options`.
    // Changing the spacing in the template breaks this nesting.
    config.erase(at, 2);
  }
  project.Write({{"plivex.yaml", config}});
  RunResult validate = project.Run({"validate"});
  EXPECT_EQ(validate.status, 0) << validate.out << validate.err;
  RunResult generate = project.Run({"generate"});
  EXPECT_EQ(generate.status, 0) << generate.out << generate.err;
}

// The second run meets the `plivex.yaml` of the first. It must fail with an empty stdout, so no
// "Created" line may be printed before the refusal.
TEST(Init, SecondRunIsRefusedAndChangesNothing) {
  Project project({});
  ASSERT_EQ(project.Run({"init"}).status, 0);
  // Holds paths and contents, so the comparison at the end also catches a file rewritten in place.
  const testing::FileTree before = project.Files();
  RunResult again = project.Run({"init"});
  EXPECT_EQ(again.status, 1);
  EXPECT_EQ(again.out, "");
  EXPECT_EQ(again.err, kBannerText + "Error: plivex.yaml already exists\n");
  EXPECT_EQ(project.Files(), before);
}

// Each of the four files stands for a different duty: the schema must stay byte for byte, while
// the settings, MCP and TOML files must gain the plivex entries and keep what they had. The
// settings file has a comment and a trailing comma, which a strict JSON parser would refuse.
TEST(Init, KeepsWhatTheUserAlreadyHas) {
  const std::string user_schema = "properties:\n  title:\n    type: String\n";
  Project project({
      {"schemas/User.yaml", user_schema},
      {".vscode/settings.json", "{\n  // mine\n  \"editor.tabSize\": 4,\n}\n"},
      {".mcp.json", "{\"mcpServers\": {\"other\": {\"command\": \"o\"}}}"},
      {".codex/config.toml", "model = \"o3\"\n\n[profiles.fast]\nmodel = \"o4-mini\"\n\n[mcp_servers.other]\n"
                             "command = \"o\"\n"},
  });
  RunResult init = project.Run({"init"});
  EXPECT_EQ(init.status, 0) << init.err;
  // Files that were merged are still announced as "Created"; only the example schema gets a "Kept"
  // line.
  EXPECT_EQ(init.out,
            std::string(kInitOutput) + "Kept schemas/User.yaml (it already exists)\n" + std::string(kNextSteps));
  EXPECT_EQ(project.Read("schemas/User.yaml"), user_schema);
  // An exact comparison, because the merge has to edit the text rather than print it anew. The
  // comment survives, and the user's trailing comma becomes the separator before `yaml.schemas`,
  // so no second comma is added.
  EXPECT_EQ(project.Read(".vscode/settings.json"),
            "{\n  // mine\n  \"editor.tabSize\": 4,\n  \"yaml.schemas\": {\n"
            "    \"https://plivex.dev/schemas/plivex-schema.json\": \"schemas/**/*.yaml\",\n"
            "    \"https://plivex.dev/schemas/plivex-config-schema.json\": \"plivex.yaml\"\n  }\n}\n");
  // Only the presence of both servers is checked here. The exact layout of a merged `.mcp.json` is
  // compared in the rerun half of the next test.
  EXPECT_THAT(project.Read(".mcp.json"), HasSubstr("\"other\""));
  EXPECT_THAT(project.Read(".mcp.json"), HasSubstr("\"plivex\""));
  // The new table goes at the end under its own header, after a blank line. In TOML a key belongs
  // to the last header above it, so without that header `command` would be a second key of
  // `mcp_servers.other`.
  EXPECT_EQ(project.Read(".codex/config.toml"),
            "model = \"o3\"\n\n[profiles.fast]\nmodel = \"o4-mini\"\n\n[mcp_servers.other]\ncommand = \"o\"\n\n"
            "[mcp_servers.plivex]\ncommand = \"plivex\"\nargs = [\"mcp\"]\n");

  // Python's own TOML reader sees the user's tables and the server.
  Result<std::string> python = LookPath("python3");
  ASSERT_TRUE(python.has_value()) << "python3 is installed by scripts/install-deps.sh";
  // With `-c`, `sys.argv[0]` is `-c` itself and the path after the script is `sys.argv[1]`.
  // `tomllib` is in the standard library from Python 3.11 on and takes a file opened in binary
  // mode, hence `'rb'`.
  RunResult toml = testing::RunProgram(
      *python, {.args = {"-c",
                           "import sys, tomllib\n"
                           "d = tomllib.load(open(sys.argv[1], 'rb'))\n"
                           "print(d['model'], d['profiles']['fast']['model'], d['mcp_servers']['other']['command'],"
                           " d['mcp_servers']['plivex'])\n",
                           project.path() + "/.codex/config.toml"}});
  ASSERT_EQ(toml.status, 0) << toml.err;
  // The server is printed as a whole dict, so an extra key would show. Python keeps insertion
  // order, which puts `command` before `args` as in the file.
  EXPECT_EQ(toml.out, "o3 o4-mini o {'command': 'plivex', 'args': ['mcp']}\n");
}

// The MCP file is cut off in the middle of an object, while the settings file is valid and would
// be merged without trouble. `init` lists the settings before the MCP file, so an unchanged tree
// shows that the user's files are checked before the first write, not each one just before its
// own.
TEST(Init, UnreadableUserFileStopsTheRunBeforeAnyWriteAndARerunWorks) {
  Project project(testing::FileTree{{".mcp.json", "{\"mcpServers\": {"}, {".vscode/settings.json", "{}\n"}});
  const testing::FileTree before = project.Files();
  RunResult init = project.Run({"init"});
  EXPECT_EQ(init.status, 1);
  EXPECT_EQ(init.out, "");
  // Only the start is compared, as the text after "parse error" is the detail of the JSON parser.
  EXPECT_THAT(init.err, StartsWith(kBannerText +
                                   "Error: creating MCP config: writing .mcp.json: .mcp.json is not valid JSON and was "
                                   "left unchanged: parse error"));
  EXPECT_EQ(project.Files(), before);
  // Looks for the directories themselves, so that one created and left empty is noticed as well.
  EXPECT_FALSE(project.Exists("schemas"));
  EXPECT_FALSE(project.Exists(".plivex"));

  // Once the file is mended, init runs through.
  project.Write({{".mcp.json", "{\n  // mine\n  \"mcpServers\": {}\n}\n"}});
  // The failed run must leave nothing that counts as an earlier `init`: a leftover `plivex.yaml`
  // would make this run end with "already exists".
  RunResult again = project.Run({"init"});
  EXPECT_EQ(again.status, 0) << again.err;
  EXPECT_EQ(again.out, std::string(kInitOutput) + "Created schemas/User.yaml (example)\n" + std::string(kNextSteps));
  // The comment stays and the empty object is filled, with indentation that follows its depth in
  // the file.
  EXPECT_EQ(project.Read(".mcp.json"),
            "{\n  // mine\n  \"mcpServers\": {\n    \"plivex\": {\n      \"command\": \"plivex\",\n"
            "      \"args\": [\n        \"mcp\"\n      ]\n    }\n  }\n}\n");
}

TEST(SchemaCommand, WritesTheEditorFilesForTheConfiguredSchemasDirectory) {
  struct Case {
    std::string name;
    testing::FileTree files;
    std::string pattern;
  };
  const Case cases[] = {
      {"no configuration", {}, "schemas/**/*.yaml"},
      {"configured directory", {{"plivex.yaml", "schemasDir: ./db/schemas\n"}}, "db/schemas/**/*.yaml"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Project project(c.files);
    RunResult run = project.Run({"schema"});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out,
              "Written .plivex/plivex-schema.json\nWritten .plivex/plivex-config-schema.json\n"
              "Written .vscode/settings.json\n");
    EXPECT_THAT(project.Read(".vscode/settings.json"), HasSubstr("\": \"" + c.pattern + "\""));
    // Unlike `init`, this command leaves the MCP files alone.
    EXPECT_FALSE(project.Exists(".mcp.json"));
  }
}

// The added lines are indented by two spaces, so they continue the last block of `kStableConfig`.
// That text has to end with its connections and a newline for `analytics` to become a connection
// that `--connection` accepts.
const std::string kAddConfig = std::string(kStableConfig) + "  analytics:\n    driver: pgsql\n";

// The steps build on each other: the field is added to the schema that the first command created,
// and `validate` at the end reads both files together.
TEST(Add, CreatesSchemaAndEnumFiles) {
  Project project({{"plivex.yaml", kAddConfig}});
  // `blog-post` becomes `BlogPost` in the file name and in `displayName`, and the group becomes a
  // sub-directory as well as a key.
  RunResult schema = project.Run(
      {"add", "schema", "blog-post", "--group", "blog", "--soft-delete", "--id-type", "Uuid", "--connection",
       "analytics"});
  EXPECT_EQ(schema.status, 0) << schema.err;
  EXPECT_EQ(schema.out, "Created schemas/blog/BlogPost.yaml\n");
  EXPECT_EQ(project.Read("schemas/blog/BlogPost.yaml"),
            "# yaml-language-server: $schema=https://plivex.dev/schemas/plivex-schema.json\n"
            "connection: analytics\ndisplayName: BlogPost\ngroup: blog\n\noptions:\n  softDelete: true\n  id: Uuid\n"
            "\nproperties: {}\n");

  // The values are split at commas and trimmed: `new, active ,closed` gives three clean names. The
  // display name of an enum is spaced out as "Order Status", whereas the schema above keeps
  // `BlogPost`.
  RunResult enumeration = project.Run({"add", "enum", "order-status", "new, active ,closed"});
  EXPECT_EQ(enumeration.status, 0) << enumeration.err;
  EXPECT_EQ(enumeration.out, "Created schemas/OrderStatus.yaml\n");
  EXPECT_EQ(project.Read("schemas/OrderStatus.yaml"),
            "# yaml-language-server: $schema=https://plivex.dev/schemas/plivex-schema.json\n"
            "kind: enum\ndisplayName: Order Status\n\nvalues:\n  - new\n  - active\n  - closed\n");

  // `blog_post` finds `BlogPost` inside the `blog` group without the group being named.
  RunResult field = project.Run({"add", "field", "blog_post", "title", "String", "--length", "200"});
  EXPECT_EQ(field.status, 0) << field.err;
  // This message holds an absolute path, which differs with each temporary project, so only its
  // two ends are compared.
  EXPECT_THAT(field.out, StartsWith("Added field \"title\" to /"));
  EXPECT_THAT(field.out, ::testing::EndsWith("/schemas/blog/BlogPost.yaml\n"));
  // The empty `properties: {}` has to turn into block style before a field can stand below it.
  EXPECT_THAT(project.Read("schemas/blog/BlogPost.yaml"),
              ::testing::EndsWith("\nproperties:\n\n  title:\n    type: String\n    length: 200\n"));

  RunResult validate = project.Run({"validate"});
  EXPECT_EQ(validate.status, 0) << validate.out;
}

TEST(Add, BadArgumentsChangeNoFile) {
  // One refused command. `{dir}` in `err` is replaced by `Project::Expand`, and an empty `out`
  // means that stdout is not compared.
  struct Case {
    std::vector<std::string> args;
    std::string stdin_text;
    std::string err;  // after the banner and "Error: "
    std::string out;
    bool banner = true;  // the parser's own errors come before the banner
  };
  // The numeric answers refer to the type menu, which has 24 entries without packs: 0 and 25 lie
  // just outside it, and 19 is `Enum`, which goes on to ask for values. Adding a built-in type
  // makes 25 valid and may shift 19. An empty stdin gives end of file at the first prompt, while a
  // line of blanks counts as a missing name.
  const Case cases[] = {
      {{"add", "schema", "post"}, "", "schema file already exists: schemas/Post.yaml", ""},
      {{"add", "schema", "Post", "--group", "blog"}, "", "schema file already exists: schemas/blog/Post.yaml", ""},
      {{"add", "schema", "Item", "--id-type", "uuid"}, "",
       "invalid --id-type \"uuid\" (must be BigInt, Int, Uuid, Ulid, or String)", ""},
      {{"add", "schema", "Item", "--connection", "nope"}, "", "unknown connection \"nope\" (available: [default])",
       ""},
      {{"add", "schema", "../item"}, "", "invalid schema name \"../item\"", ""},
      {{"add", "schema", "Item", "--group", "../../out"}, "",
       "invalid --group \"../../out\" (must be a directory inside the schemas directory)", ""},
      {{"add", "schema"}, "", "accepts 1 arg(s), received 0", "", false},
      {{"add", "enum", "Status"}, "", "accepts 2 arg(s), received 1", "", false},
      {{"add", "enum", "post", "a,b"}, "", "schema file already exists: schemas/Post.yaml", ""},
      {{"add", "field"}, "", "accepts between 1 and 3 arg(s), received 0", "", false},
      {{"add", "field", "Nope", "x", "String"}, "", "schema \"Nope\" not found in ./schemas", ""},
      {{"add", "field", "Post", "x", "string"}, "", "unknown type \"string\"", ""},
      {{"add", "field", "Post", "title", "String"}, "", "field \"title\" already exists in Post", ""},
      {{"add", "field", "Post"}, "", "reading field name: EOF", "Field name: "},
      {{"add", "field", "Post"}, "  \n", "field name is required", "Field name: "},
      {{"add", "field", "Post", "x"}, "abc\n", "invalid selection: abc", ""},
      {{"add", "field", "Post", "x"}, "0\n", "invalid selection: 0", ""},
      {{"add", "field", "Post", "x"}, "25\n", "invalid selection: 25", ""},
      {{"add", "field", "Post", "x"}, "", "reading type: EOF", ""},
      {{"add", "field", "Post", "x"}, "19\n", "reading enum values: EOF", ""},
      {{"add", "field", "Flow", "x", "String"}, "",
       "properties of this schema are written in flow style; add the field by hand", ""},
      {{"add", "field", "Post", "n", "Int", "--default", "ten"}, "",
       "invalid --default \"ten\": type Int takes a whole number", ""},
      {{"add", "field", "Post", "n", "Decimal", "--precision", "0"}, "",
       "invalid --precision 0 (must be at least 1)", ""},
      {{"add", "schema", "Item", "--group", "out"}, "",
       "invalid --group \"out\" (a link leads it out of the schemas directory, to {dir}/elsewhere)", ""},
  };
  // Each case gets a fresh project, so a file written by mistake cannot influence the next one.
  for (const Case& c : cases) {
    SCOPED_TRACE(fmt::format("{}", fmt::join(c.args, " ")));
    Project project({{"plivex.yaml", kStableConfig},
                     {"schemas/Post.yaml", "properties:\n  title:\n    type: String\n"},
                     {"schemas/blog/Post.yaml", "properties: {}\n"},
                     {"schemas/Flow.yaml", "properties: {a: {type: Int}}\n"}});
    // The link dangles, since `elsewhere` is not created; `symlink` does not mind. It serves the
    // `--group out` case, where the path looks as if it were inside the schemas directory and only
    // following the link shows that it is not.
    ASSERT_EQ(symlink((project.path() + "/elsewhere").c_str(), (project.path() + "/schemas/out").c_str()), 0);
    const testing::FileTree before = project.Files();
    RunResult run = project.Run(c.args, {}, c.stdin_text);
    EXPECT_EQ(run.status, 1);
    // Compares all of stderr, so nothing may follow the error line. Both branches of the
    // conditional become a `std::string`, which lets the literals be appended.
    EXPECT_EQ(run.err, (c.banner ? kBannerText : "") + "Error: " + project.Expand(c.err) + "\n");
    // Cases that reach the type menu have already printed it when they fail; they leave `out`
    // empty rather than repeat it.
    if (!c.out.empty()) {
      EXPECT_EQ(run.out, c.out);
    }
    EXPECT_EQ(project.Files(), before);
    // Catches a directory made through the link, even an empty one.
    EXPECT_FALSE(project.Exists("elsewhere"));
  }
}

// A name that another file already gives a schema (another group, a
// package) would stop every later command on the duplicate: add refuses it
// before writing, and so does a project that does not load.
TEST(Add, NameHeldByAnotherFileIsRefused) {
  struct Case {
    std::vector<std::string> args;
    testing::FileTree extra;
    std::string err;  // after the banner and "Error: "
  };
  // The same clash by different routes: another group, another spelling (`brand` becomes `Brand`),
  // an enum against an object schema, and a package directory. In the message the existing file
  // has its full path and the refused one a relative path. The last case has no clash:
  // `Broken.yaml` has an unclosed list, so the schemas cannot be loaded to compare names.
  const Case cases[] = {
      {{"add", "schema", "Brand"}, {},
       "duplicate schema name \"Brand\": {dir}/schemas/catalog/Brand.yaml and schemas/Brand.yaml"},
      {{"add", "schema", "brand", "--group", "shop"}, {},
       "duplicate schema name \"Brand\": {dir}/schemas/catalog/Brand.yaml and schemas/shop/Brand.yaml"},
      {{"add", "enum", "Brand", "a,b"}, {},
       "duplicate schema name \"Brand\": {dir}/schemas/catalog/Brand.yaml and schemas/Brand.yaml"},
      {{"add", "schema", "Invoice"}, {},
       "duplicate schema name \"Invoice\": {dir}/billing/Invoice.yaml and schemas/Invoice.yaml"},
      {{"add", "schema", "Tag"}, {{"schemas/Broken.yaml", "properties: [\n"}}, "loading schemas: "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(fmt::format("{}", fmt::join(c.args, " ")));
    // `packages:` starts at column 0 and so closes the last block of `kStableConfig`.
    Project project({{"plivex.yaml", kStableConfig + "packages:\n  - name: billing\n    schemasDir: ./billing\n    inline: true\n"},
                     {"schemas/catalog/Brand.yaml", "properties:\n  name:\n    type: String\n"},
                     {"billing/Invoice.yaml", "properties:\n  total:\n    type: Int\n"}});
    // Written before the snapshot, so the extra file is part of the expected tree.
    project.Write(c.extra);
    const testing::FileTree before = project.Files();
    RunResult run = project.Run(c.args);
    EXPECT_EQ(run.status, 1);
    // A prefix match, because the loading error goes on with details that the table leaves out.
    EXPECT_THAT(run.err, StartsWith(kBannerText + "Error: " + project.Expand(c.err)));
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(project.Files(), before);
  }
}

TEST(Add, MissingConfigurationIsReported) {
  // One project serves all three commands, as none of them may leave anything behind; the check
  // inside the loop confirms it after each run.
  Project project({});
  // The vector type is spelled out for each element because a range-for over a braced list cannot
  // deduce a type from nested braces.
  for (const std::vector<std::string>& args : {std::vector<std::string>{"add", "schema", "X"},
                                               std::vector<std::string>{"add", "enum", "X", "a"},
                                               std::vector<std::string>{"add", "field", "X", "a", "Int"}}) {
    RunResult run = project.Run(args);
    EXPECT_EQ(run.status, 1);
    EXPECT_THAT(run.err, StartsWith(kBannerText + "Error: loading config: "));
    EXPECT_TRUE(project.Files().empty());
  }
}

TEST(Add, FieldAsksForWhatIsMissing) {
  Project project({{"plivex.yaml", kStableConfig}, {"schemas/Post.yaml", "properties: {}\n"}});
  // The four lines answer the prompts in order: field name, type number, length, nullable. A
  // prompt added or moved shifts each answer after it.
  RunResult run = project.Run({"add", "field", "post"}, {}, "summary\n1\n120\nY\n");
  EXPECT_EQ(run.status, 0) << run.err;
  std::string menu = "\nProperty types:\n";
  const std::vector<std::string> types = {
      "String", "Int",  "BigInt",    "TinyInt",  "Float", "Decimal", "Boolean", "Text",
      "MediumText", "LongText", "Date", "Time", "Timestamp", "DateTime", "Json", "Email",
      "Password", "File", "Enum", "EnumRef", "Association", "Uuid", "Point", "Coordinates"};
  // The number is padded to two places so that the names line up: `   1) String` and `  10)
  // LongText`. The order is part of the contract, since users and the other tests choose a type by
  // its number.
  for (std::size_t i = 0; i < types.size(); ++i) menu += fmt::format("  {:2d}) {}\n", i + 1, types[i]);
  // Input comes from stdin and is not echoed, so the prompts follow one another directly without
  // the newline that a typed answer would show.
  EXPECT_THAT(run.out, StartsWith("Field name: " + menu +
                                  "Select type [1-24]: Selected: String\nLength (default 255): Nullable? (y/N): "
                                  "Added field \"summary\" to /"));
  // A capital `Y` counts as yes. `nullable` is written before `length` although the length is
  // asked first, so the order in the file does not follow the prompts.
  EXPECT_EQ(project.Read("schemas/Post.yaml"),
            "properties:\n\n  summary:\n    type: String\n    nullable: true\n    length: 120\n");
}

// The pack's five types follow the 24 built-in ones, which raises the upper bound to 29 and makes
// 27 `JapaneseName`. The name comes from the command line, so its prompt is skipped. No length is
// asked for this type, and `no` leaves `nullable` out of the file.
TEST(Add, FieldMenuListsTheTypesOfEnabledPacks) {
  Project project({{"plivex.yaml", kStableConfig + "compoundTypes: [japan]\n"},
                   {"schemas/Post.yaml", "properties: {}\n"}});
  RunResult run = project.Run({"add", "field", "Post", "name"}, {}, "27\nno\n");
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_THAT(run.out, HasSubstr("  24) Coordinates\n  25) JapaneseAddress *\n  26) JapaneseBankAccount *\n"
                                 "  27) JapaneseName *\n  28) JapanesePhone *\n  29) JapanesePostalCode *\n"
                                 "  * = compound/custom type\nSelect type [1-29]: Selected: JapaneseName\n"
                                 "Nullable? (y/N): Added field"));
  EXPECT_EQ(project.Read("schemas/Post.yaml"), "properties:\n\n  name:\n    type: JapaneseName\n");
}

// `Foo.yaml` must not end up as `Foo.yaml.yaml`, nor carry the extension into `displayName`.
TEST(Add, SchemaNameTakesOffAFileExtension) {
  Project project({{"plivex.yaml", kStableConfig}});
  RunResult run = project.Run({"add", "schema", "Foo.yaml"});
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out, "Created schemas/Foo.yaml\n");
  EXPECT_THAT(project.Read("schemas/Foo.yaml"), HasSubstr("displayName: Foo\n"));
  RunResult field = project.Run({"add", "field", "Foo", "code", "String", "--default", "007"});
  EXPECT_EQ(field.status, 0) << field.err;
  // The default has to be quoted: a bare `007` can be read as a number in YAML and would lose its
  // zeros.
  EXPECT_THAT(project.Read("schemas/Foo.yaml"),
              ::testing::EndsWith("properties:\n\n  code:\n    type: String\n    default: \"007\"\n"));
  RunResult validate = project.Run({"validate"});
  EXPECT_EQ(validate.status, 0) << validate.out;
}

// Namespace repair reads regular files only: a FIFO would hang the run and
// a link to a device would be read without end.
TEST(NamespaceRepair, PassesOverWhatIsNoRegularFile) {
  // `User.php` imports the old namespace and does need repair. It shows at the end that the run
  // carried on past the two odd entries instead of giving up on the directory.
  Project project({{"plivex.yaml", kStableConfig},
                   {"schemas/User.yaml", "properties:\n  name: {type: String}\n"},
                   {"app/Models/User.php", "<?php\nuse App\\Models\\Base\\UserBaseModel;\n"}});
  const std::string models = project.path() + "/app/Models";
  // Opening a FIFO for reading blocks until some process opens it for writing, and here none does.
  ASSERT_EQ(mkfifo((models + "/Pipe.php").c_str(), 0644), 0);
  // Reading `/dev/zero` never reaches an end of file.
  ASSERT_EQ(symlink("/dev/zero", (models + "/Zero.php").c_str()), 0);
  Result<std::string> timeout = LookPath("timeout");
  ASSERT_TRUE(timeout.has_value());
  // Runs the binary under `timeout` with a limit of 60 seconds. If a read does hang, the command
  // is stopped and the status is 124, so the test fails instead of blocking the whole suite.
  RunResult run = testing::RunProgram(
      *timeout, {.args = {"60", PLIVEX_BINARY, "generate", "--cleanup-legacy"},
                 .dir = project.path(),
                 .env = {{"PLIVEX_NO_GENERATE_LOCK", ""}}});
  EXPECT_EQ(run.status, 0) << run.out << run.err;
  // The streams are joined, so the test does not fix which of them carries the notices.
  const std::string output = run.out + run.err;
  EXPECT_THAT(output, HasSubstr("Namespace repair skipped app/Models/Pipe.php: not a regular file"));
  EXPECT_THAT(output, HasSubstr("Namespace repair skipped app/Models/Zero.php: it is a link to /dev/zero, outside "));
  // The import now names the module namespace, and the rest of the file is unchanged.
  EXPECT_EQ(project.Read("app/Models/User.php"), "<?php\nuse App\\Modules\\User\\Models\\UserBaseModel;\n");
}

}  // namespace
}  // namespace plivex::e2e
