/*
 * Checks the text answers of the MCP tools: schema listing and detail, the type catalogue,
 * validation, guide pages and domain packs. Each test passes a ServerContext, or plain strings for
 * the guide and domain tools, and compares the answer with literal text, so a change of wording or
 * spacing in a tool shows up here. Contexts come from the project-less constants below, from
 * FixtureProject, whose ctx is a field, from MemoryProject, which a test fills before asking for
 * ctx(), or from a service loaded out of a temporary directory.
 */
#include "mcp/tools.h"

#include <cstdio>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fmt/format.h>

#include "base/unicode.h"
#include "mcp/test_fixture.h"
#include "project/service/service.h"
#include "stubs/domains.h"
#include "stubs/guide.h"
#include "testing/testing.h"

namespace plivex::mcp {
namespace {

using ::testing::HasSubstr;
using ::testing::StartsWith;

// Decodes YAML into a schema as a loader would deliver it, without touching the disk. The checks
// use EXPECT because gtest's ASSERT macros return nothing and do not compile in a function that
// returns a value.
schema::LoadedSchema Schema(std::string name, std::string_view yaml, std::string package = "") {
  Result<schema::SchemaDefinition> definition = schema::DecodeSchema(yaml);
  EXPECT_TRUE(definition.has_value()) << definition.error().message();
  schema::LoadedSchema loaded;
  // Assigns only the base-class part of loaded; the name, path and package belong to the derived
  // type and are filled in afterwards.
  static_cast<schema::SchemaDefinition&>(loaded) = std::move(*definition);
  loaded.name = std::move(name);
  // Reads loaded.name, not the parameter, which has been moved from by now. "Extra" gives
  // "Extra.yaml", the File line a later test expects.
  loaded.relative_path = loaded.name + ".yaml";
  loaded.package = std::move(package);
  return loaded;
}

// A context whose project failed to load and one with neither project nor error. The first must
// answer with the reason, the second with the bare fallback sentence.
const ServerContext kUnavailable{.load_err = Error("loading config: no plivex.yaml")};
const ServerContext kNoProject{};

// The load error's own message follows the first colon, then a blank line and the advice. A change
// to the error in kUnavailable has to be repeated here.
constexpr std::string_view kUnavailableText =
    "Plivex project state is unavailable: loading config: no plivex.yaml\n\nRun this MCP server from a directory "
    "with `plivex.yaml`, or set the Codex MCP server `command`/`args` so it starts inside your Plivex project.";

// ListSchemas and ValidateSchema return the unavailable text as their ordinary answer, while
// GetSchema carries the same text as the message of a failed Result.
TEST(ProjectTools, AnswerWithTheLoadErrorOrTheFallbackWithoutAProject) {
  EXPECT_EQ(ListSchemas(&kUnavailable, "", "", "", ""), kUnavailableText);
  EXPECT_EQ(ValidateSchema(&kUnavailable, "kind: enum\n", ""), kUnavailableText);
  EXPECT_EQ(GetSchema(&kUnavailable, "User").error().message(), kUnavailableText);
  EXPECT_EQ(ListSchemas(&kNoProject, "", "", "", ""), "Plivex project state is unavailable.");
  EXPECT_EQ(ValidateSchema(&kNoProject, "kind: enum\n", ""), "Plivex project state is unavailable.");
  EXPECT_EQ(GetSchema(&kNoProject, "User").error().message(), "Plivex project state is unavailable.");
  EXPECT_EQ(ListTypes(nullptr, ""), "Plivex project state is unavailable.");
  // The type catalogue still lists the built-in types, and says that the
  // empty registry holds nothing else.
  const ServerContext unavailable{.load_err = Error("x")};
  // ListTypes needs no loaded project, so a context with a load error still gets the catalogue.
  // Only the null context above gets the fallback.
  EXPECT_THAT(ListTypes(&unavailable, "builtin"), StartsWith("# Built-in Types\n"));
  EXPECT_EQ(ListTypes(&unavailable, "simple"), "# Simple Custom Types\n\nNo simple custom types registered.\n\n");
  EXPECT_EQ(ListTypes(&unavailable, "enum"), "# Plugin Enums\n\nNo plugin enums registered.\n\n");
}

// Schemas without a group come first, because an empty group sorts before "blog"; names are in
// order within each group, which is why User stands before Post.
TEST(ListSchemasTool, ListsTheFixtureInGroupThenNameOrder) {
  FixtureProject project;
  EXPECT_EQ(ListSchemas(&project.ctx, "", "", "", ""),
            "# Schemas (5)\n\n"
            "| Name | Kind | Table | DisplayName | Group | Package | Properties |\n"
            "|------|------|-------|-------------|-------|---------|------------|\n"
            "| Empty | enum |  |  |  | - | 0 |\n"
            "| Session | object | sessions |  |  | sso-pkg | 1 |\n"
            "| User | object | users | User |  | - | 2 |\n"
            "| Post | object | blog_posts |  | blog | - | 4 |\n"
            "| PostStatus | enum |  |  | blog | - | 0 |\n"
            "\n**Schemas with policies**: User (2 rules)\n");
  // The "project" filter drops Session, the one schema from a package. That takes the count from 5
  // to 4 and removes the Package column, which no listed row would fill.
  EXPECT_EQ(ListSchemas(&project.ctx, "", "", "", "project"),
            "# Schemas (4)\n\n"
            "| Name | Kind | Table | DisplayName | Group | Properties |\n"
            "|------|------|-------|-------------|-------|------------|\n"
            "| Empty | enum |  |  |  | 0 |\n"
            "| User | object | users | User |  | 2 |\n"
            "| Post | object | blog_posts |  | blog | 4 |\n"
            "| PostStatus | enum |  |  | blog | 0 |\n"
            "\n**Schemas with policies**: User (2 rules)\n");
  // The filters all have to match: "enum" leaves Empty and PostStatus, and "blog" then leaves
  // PostStatus. The policies line goes too, since it names only listed schemas and User is
  // filtered out.
  EXPECT_EQ(ListSchemas(&project.ctx, "enum", "blog", "default", ""),
            "# Schemas (1)\n\n"
            "| Name | Kind | Table | DisplayName | Group | Properties |\n"
            "|------|------|-------|-------------|-------|------------|\n"
            "| PostStatus | enum |  |  | blog | 0 |\n");
  // When nothing matches, the answer is a sentence and not a table with no rows.
  EXPECT_EQ(ListSchemas(&project.ctx, "pivot", "", "", ""), "No schemas found matching the filters.");
  EXPECT_EQ(ListSchemas(&project.ctx, "", "", "other", ""), "No schemas found matching the filters.");
}

TEST(ListSchemasTool, ShowsPartialsConnectionsAndPackagesByTheirColumns) {
  MemoryProject project;
  // Extra names no connection and so is listed under this default, "main"; Stat names "reports"
  // itself.
  project.config.default_connection = "main";
  project.config.connections["main"].driver = "mysql";
  project.config.connections["reports"].driver = "pgsql";
  // Written as kind "extend" but reported as "partial". The filter goes by the reported word, so
  // "partial" finds it and "extend" finds nothing.
  project.schemas["Extra"] = Schema("Extra", "kind: extend\ntarget: Post\n");
  project.schemas["Stat"] = Schema("Stat", "connection: reports\n", "stats-pkg");
  const ServerContext* ctx = project.ctx();
  // The Connection column appears although the single row uses the default connection. Package is
  // left out because Stat, the schema that has one, is not listed.
  EXPECT_EQ(ListSchemas(ctx, "partial", "", "", ""),
            "# Schemas (1)\n\n"
            "| Name | Kind | Table | DisplayName | Group | Connection | Properties |\n"
            "|------|------|-------|-------------|-------|------------|------------|\n"
            "| Extra | partial |  |  |  | main | 0 |\n");
  EXPECT_EQ(ListSchemas(ctx, "extend", "", "", ""), "No schemas found matching the filters.");
  EXPECT_EQ(ListSchemas(ctx, "", "", "", ""),
            "# Schemas (2)\n\n"
            "| Name | Kind | Table | DisplayName | Group | Package | Connection | Properties |\n"
            "|------|------|-------|-------------|-------|---------|------------|------------|\n"
            "| Extra | partial |  |  |  | - | main | 0 |\n"
            "| Stat | object | stats |  |  | stats-pkg | reports | 0 |\n");
  // The metadata gives the reported kind, while the YAML block keeps "extend" as it was written. A
  // partial has no Table line.
  EXPECT_THAT(GetSchema(ctx, "Extra").value(),
              StartsWith("# Schema: Extra\n\n- **Kind**: partial\n- **Connection**: main\n- **File**: Extra.yaml\n\n"
                         "## YAML Definition\n\n```yaml\nkind: extend\n"));
}

TEST(GetSchemaTool, ShowsMetadataYamlCompoundColumnsAndPolicies) {
  FixtureProject project;
  // The lookup ignores case, so "user" finds User. Each expanded column joins the snake-case
  // property name and field suffix: homeAddress with Prefecture gives home_address_prefecture.
  // Only Address3 is marked nullable, although the homeAddress property itself is nullable: the
  // mark comes from the field, not from the property.
  EXPECT_EQ(GetSchema(&project.ctx, "user").value(),
            "# Schema: User\n\n"
            "- **Kind**: object\n"
            "- **Connection**: default\n"
            "- **DisplayName**: User\n"
            "- **Table**: users\n"
            "- **File**: User.yaml\n\n"
            "## YAML Definition\n\n"
            "```yaml\ndisplayName:\n  en: User\n  ja: ユーザー\noptions:\n  authenticatable: true\n"
            "properties:\n  email:\n    type: Email\n    unique: true\n"
            "  homeAddress:\n    type: JapaneseAddress\n    nullable: true\n"
            "policies:\n- permit:\n  - view\n  - list\n- forbid:\n  - delete\n  desc: Nobody deletes users\n```\n\n"
            "## Expanded Compound Columns\n\n"
            "### homeAddress (type: JapaneseAddress)\n"
            "- `home_address_postal_code` VARCHAR(8)\n"
            "- `home_address_prefecture` ENUM (ref: Prefecture)\n"
            "- `home_address_address1` VARCHAR(255)\n"
            "- `home_address_address2` VARCHAR(255)\n"
            "- `home_address_address3` VARCHAR(255) (nullable)\n\n"
            "## Policies\n\n"
            "2 policy rule(s) defined:\n\n"
            "- **permit** [view, list]: (no description)\n"
            "- **forbid** [delete]: Nobody deletes users\n\n");
  // An enum without values keeps its Values heading with nothing under it, and an enum has no
  // Table line.
  EXPECT_EQ(GetSchema(&project.ctx, "Empty").value(),
            "# Schema: Empty\n\n- **Kind**: enum\n- **Connection**: default\n- **File**: Empty.yaml\n\n"
            "## YAML Definition\n\n```yaml\nkind: enum\n```\n\n## Values\n\n\n");
  EXPECT_THAT(GetSchema(&project.ctx, "PostStatus").value(),
              HasSubstr("- **Group**: blog\n- **File**: blog/PostStatus.yaml\n"));
  EXPECT_THAT(GetSchema(&project.ctx, "PostStatus").value(),
              HasSubstr("## Values\n\n- `draft`\n- `published`\n- `archived`\n\n"));
  EXPECT_THAT(GetSchema(&project.ctx, "Session").value(), HasSubstr("- **Package**: sso-pkg\n"));
  // An empty name gets its own message and not the "not found" one.
  EXPECT_EQ(GetSchema(&project.ctx, "").error().message(), "name is required");
  // The suggestions are in plain name order, unlike ListSchemas, which sorts by group first.
  EXPECT_EQ(GetSchema(&project.ctx, "Nope").error().message(),
            "schema \"Nope\" not found. Available schemas: Empty, Post, PostStatus, Session, User");
}

// The server answers from the project as it loaded at start, though the
// service would see every later change on its next load.
TEST(SchemaTools, AnswerFromTheProjectAsItLoadedAtStart) {
  plivex::testing::TempDir dir;
  dir.Write({{"schemas/Post.yaml", "properties: {}\n"}});
  config::PlivexConfig config;
  config.schemas_dir = dir.Join("schemas");
  project::ProjectService service(project::ServiceOptions{.config = config});
  // The state is taken from the service once, here. The tools must answer from this snapshot
  // however often the service loads again.
  const ServerContext ctx{.project = &service, .state = service.Load().value()};
  const std::string listed = ListSchemas(&ctx, "", "", "", "");
  dir.Write({{"schemas/Post.yaml", "properties:\n  title:\n    type: String\n"}, {"schemas/Tag.yaml", "kind: enum\n"}});
  // Proves that the service does see the edited Post and the new Tag. Without this check, the
  // unchanged answers below could simply mean that the files were never picked up.
  ASSERT_EQ(service.Load().value()->schemas().size(), 2u);
  EXPECT_EQ(ListSchemas(&ctx, "", "", "", ""), listed);
  EXPECT_THAT(GetSchema(&ctx, "Post").value(), ::testing::Not(HasSubstr("title")));
  EXPECT_THAT(GetSchema(&ctx, "Tag").error().message(), StartsWith("schema \"Tag\" not found."));
}

// The table name is derived from the schema name: PostTag becomes post_tag and then the plural
// post_tags. The policies in the definition get no section of their own for this kind.
TEST(GetSchemaTool, APivotShowsItsTableButNoPolicies) {
  MemoryProject project;
  project.schemas["PostTag"] = Schema("PostTag", "kind: pivot\npolicies:\n  - permit: [view]\n");
  const std::string text = GetSchema(project.ctx(), "PostTag").value();
  EXPECT_THAT(text, HasSubstr("- **Table**: post_tags\n"));
  EXPECT_THAT(text, ::testing::Not(HasSubstr("## Policies")));
}

TEST(ListTypesTool, ListsBuiltinsAndTheEnabledPack) {
  FixtureProject project;
  const std::string builtin = ListTypes(&project.ctx, "builtin");
  EXPECT_THAT(builtin, StartsWith("# Built-in Types\n\n| Type | Description |\n|------|-------------|\n"
                                  "| Association | Relationship to another schema |\n| BigInt | BIGINT column |\n"));
  EXPECT_THAT(builtin, HasSubstr("| TinyInt | TINYINT column |\n| Uuid | UUID / CHAR(36) column |\n\n"));
  // Five line ends lie outside the rows: the title, the blank line after it, the two header lines
  // and the closing blank line. The other 25 are one for each built-in type, so a new type changes
  // this number.
  EXPECT_EQ(std::ranges::count(builtin, '\n'), 5 + 25);
  // Categories are matched by exact case. An unknown one selects no section and gives an empty
  // answer, not an error.
  EXPECT_EQ(ListTypes(&project.ctx, "Builtin"), "");
  // An enum reference shows the enum's name in place of a length; nullability is added only to the
  // plain SQL field Address3.
  EXPECT_THAT(ListTypes(&project.ctx, "compound"),
              HasSubstr("- **Prefecture** ENUM (ref: Prefecture)\n- **Address1** VARCHAR(255)\n"
                        "- **Address2** VARCHAR(255)\n- **Address3** VARCHAR(255), nullable\n"));
  EXPECT_EQ(ListTypes(&project.ctx, "simple"),
            "# Simple Custom Types\n\n| Type | Maps To | SQL Length |\n|------|---------|------------|\n"
            "| JapanesePhone | String | 15 |\n| JapanesePostalCode | String | 8 |\n\n");
  EXPECT_THAT(ListTypes(&project.ctx, "enum"), StartsWith("# Plugin Enums\n\n## BankAccountType\nValues: 1, 2, 4\n\n"
                                                          "## Prefecture\nValues: "));
  // An empty category puts the sections one after another. The leading line break in the searched
  // text checks that a heading starts its own line.
  const std::string all = ListTypes(&project.ctx, "");
  EXPECT_THAT(all, HasSubstr("\n# Compound Types\n\n## JapaneseAddress\n"));
  EXPECT_THAT(all, HasSubstr("\n# Simple Custom Types\n"));

  // With no pack enabled, the full listing is exactly the built-in section, because empty sections
  // are left out. Asking for "compound" by name brings the explanation instead.
  MemoryProject without_pack;
  EXPECT_EQ(ListTypes(without_pack.ctx(), ""), builtin);
  EXPECT_EQ(ListTypes(without_pack.ctx(), "compound"),
            "# Compound Types\n\nNo compound types registered. Enable them in plivex.yaml with `compoundTypes: "
            "[japan]`\n\n");
}

// Runs each submission against the fixture's schemas, so the association in the first case can
// find its target User. The cases cover valid objects and enums, a finding, missing text and a
// parse error.
TEST(ValidateTool, ValidatesTheSubmissionAmongTheProjectSchemas) {
  FixtureProject project;
  struct Case {
    std::string yaml;
    std::string name;
    std::string answer;
  };
  // An empty name is reported as "Untitled". Enums are summed up by their values and objects by
  // their properties; the policies line appears only when there are some. The parse error counts
  // lines within the submitted text: "colour" stands on the fourth.
  const Case cases[] = {
      {"properties:\n  owner:\n    type: Association\n    relation: ManyToOne\n    target: User\n", "",
       "Schema 'Untitled' is valid.\n\n- Kind: object\n- Properties: 1\n"},
      {"kind: enum\nvalues: [a, b, c]\n", "Level", "Schema 'Level' is valid.\n\n- Kind: enum\n- Values: 3\n"},
      {"properties:\n  name:\n    type: String\npolicies:\n  - permit: [view]\n    when: name = \"x\"\n", "Tagged",
       "Schema 'Tagged' is valid.\n\n- Kind: object\n- Properties: 1\n- Policies: 1 rule(s)\n"},
      // A project schema's name: the submission stands in for it.
      {"kind: enum\nvalues: [on]\n", "Empty", "Schema 'Empty' is valid.\n\n- Kind: enum\n- Values: 1\n"},
      {"properties:\n  x:\n    type: Nope\n", "Bad",
       "Validation failed with 1 error(s):\n\n- [Bad.x] unknown type \"Nope\"\n"},
      {"", "", "Error: 'yaml' parameter is required."},
      {"properties:\n  x:\n    type: String\n    colour: red\n", "",
       "YAML parse error: property \"x\": line 4: unknown field \"colour\" in PropertyDefinition"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.yaml);
    EXPECT_EQ(ValidateSchema(&project.ctx, c.yaml, c.name), c.answer);
  }
}

// The searchable hint is no part of the answer: it goes to the stream the
// command hands the server, and nowhere without one.
TEST(ValidateTool, WritesHintsToTheDiagnosticsStreamOnly) {
  FixtureProject project;
  // A temporary stream open for both writing and reading, so the test can read back what the tool
  // wrote. It is removed when closed.
  std::FILE* diagnostics = std::tmpfile();
  ASSERT_NE(diagnostics, nullptr);
  const std::string valid = "Schema 'Untitled' is valid.\n\n- Kind: object\n- Properties: 1\n";
  const std::string long_text = "properties:\n  body:\n    type: LongText\n    searchable: true\n";
  // Runs before the stream is attached. Its hint has to vanish, and the answer has to be the same
  // as with a stream.
  EXPECT_EQ(ValidateSchema(&project.ctx, long_text, ""), valid);
  project.ctx.diagnostics = diagnostics;
  // A searchable String draws no hint, so of the two calls made with the stream attached only the
  // LongText one below writes a line.
  EXPECT_EQ(ValidateSchema(&project.ctx, "properties:\n  body:\n    type: String\n    searchable: true\n", ""), valid);
  EXPECT_EQ(ValidateSchema(&project.ctx, long_text, ""), valid);
  // C requires a repositioning call between writing to and reading from the same stream; this one
  // also goes back to the start.
  std::rewind(diagnostics);
  std::string written(256, '\0');
  // Cuts the buffer to the number of bytes read, or the comparison below would fail on the padding
  // zeros.
  written.resize(std::fread(written.data(), 1, written.size(), diagnostics));
  std::fclose(diagnostics);
  EXPECT_EQ(written,
            "  ⚠ [Untitled.body] 'searchable' on \"LongText\" type may cause slow LIKE queries — consider fulltext "
            "index or Scout\n");
}

TEST(ValidateTool, LeavesTheSharedSchemasAsTheyWere) {
  FixtureProject project;
  // A copy, extended with a schema whose policy has a condition and then put in place as the
  // context's new state.
  schema::SchemaCollection schemas = project.ctx.schemas();
  schemas["Guarded"] =
      Schema("Guarded", "properties:\n  name:\n    type: String\npolicies:\n  - permit: [view]\n    when: name = \"x\"\n");
  // Must be copied before the collection is moved into the new state, since schemas holds nothing
  // dependable afterwards.
  const schema::SchemaCollection before = schemas;
  project.ctx.state = std::make_shared<const project::ProjectState>(std::move(schemas));
  std::vector<std::thread> threads;
  for (int i = 0; i < 4; ++i) {
    // Four validations run at once against one shared state. The answers are ignored; what counts
    // is that none of them changes the collection or adds its own submission to it.
    threads.emplace_back([&] { ValidateSchema(&project.ctx, "kind: enum\nvalues: [a]\n", ""); });
  }
  // All threads must finish before the comparison, and before the locals they capture by reference
  // go away. Destroying a thread that was not joined would end the program.
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(project.ctx.schemas(), before);
}

TEST(GuideTool, ServesPagesByExactTopic) {
  const std::string all = GetGuideContent("");
  EXPECT_THAT(all, StartsWith("# plivex overview\n"));
  EXPECT_EQ(all, stubs::GuideAll());
  // A single page is the asset file with the white space at both ends trimmed, read here from the
  // source tree.
  EXPECT_EQ(GetGuideContent("types"), TrimSpace(plivex::testing::ReadFile(PLIVEX_SOURCE_DIR "/assets/guide/types.md")));
  for (std::string_view topic : stubs::GuideTopics()) {
    SCOPED_TRACE(topic);
    EXPECT_THAT(all, HasSubstr(GetGuideContent(topic)));
  }
  // The tail of the message, starting with the full stop after the topic. The list is written out,
  // so adding, renaming or reordering a topic means changing it here.
  const std::string unknown =
      ". Available topics: overview, schema-format, types, associations, compound, options, migrations, policies, "
      "api, audit, config, codegen-typescript, codegen-go, best-practices";
  // Near misses in case, spacing, extension and path. None is normalised into a valid topic, and
  // the message repeats each one exactly as given; " types" keeps its space, whereas FetchDomain
  // trims names.
  for (std::string_view topic : {"Types", " types", "types.md", "../guide/types", "/types", "..", "a/../types"}) {
    SCOPED_TRACE(topic);
    EXPECT_EQ(GetGuideContent(topic), "Unknown topic: " + std::string(topic) + unknown);
  }
}

TEST(DomainTools, FetchByNameOrFeature) {
  const std::string packs = "Available packs: " + fmt::format("{}", fmt::join(stubs::DomainNames(), ", "));
  EXPECT_EQ(stubs::DomainNames().size(), 25u);
  const std::string chat = stubs::Domain("chat");
  EXPECT_EQ(FetchDomain("chat", ""), chat);
  // Spaces around a name are dropped, but its case counts, as "Chat" shows below.
  EXPECT_EQ(FetchDomain(" chat ", ""), chat);
  // The name wins when both arguments are given: the feature text mentions chat, yet the crm pack
  // is returned.
  EXPECT_EQ(FetchDomain("crm", "chat with customers"), stubs::Domain("crm"));
  EXPECT_EQ(FetchDomain("Chat", ""), "Unknown domain pack: \"Chat\"\n\n" + packs);
  EXPECT_EQ(FetchDomain("_shared", ""), "Unknown domain pack: \"_shared\"\n\n" + packs);
  const std::string ask =
      "Provide either 'name' (exact pack name) or 'feature' (free-text description to fuzzy-match).\n\n" + packs;
  EXPECT_EQ(FetchDomain("", ""), ask);
  // Arguments made only of spaces count as missing, so this gets the same request for input as two
  // empty ones.
  EXPECT_EQ(FetchDomain(" ", "   "), ask);
  EXPECT_EQ(FetchDomain("", "zzqx"),
            "No domain pack matched feature description: \"zzqx\"\n\n" + packs +
                "\n\nFall through to web research for this feature.");
  // The expected pack and score come from the matcher itself. This test therefore fixes the header
  // and layout around the pack, not which pack wins.
  const stubs::DomainMatch match = stubs::MatchDomain("a task-management board");
  EXPECT_EQ(FetchDomain("", "a task-management board"),
            fmt::format("# Matched domain pack: {} (score: {})\n\nMatched from feature description: \"a "
                        "task-management board\"\n\n---\n\n{}",
                        match.name, match.score, stubs::Domain(match.name)));
}

TEST(DomainTools, ListsEveryPackWithItsSummary) {
  const std::string list = ListDomains();
  EXPECT_THAT(list, StartsWith("# Available Domain Knowledge Packs\n\n25 packs. Use `plivex_domain` with `name` to "
                               "fetch a full pack, or with `feature` to fuzzy-match a free-text description.\n\n"
                               "## accounting\n\n- "));
  std::size_t headings = 0;
  // Counts headings by the line break before them. The space after the two signs keeps deeper
  // headings out, and at + 1 moves the search past the heading just found.
  for (std::size_t at = list.find("\n## "); at != std::string::npos; at = list.find("\n## ", at + 1)) ++headings;
  EXPECT_EQ(headings, 25u);
  EXPECT_TRUE(list.ends_with("\n\n"));
}

// The summary is one baseline line followed by at most five bullets from the "What falls under"
// section, or empty text when the readme has neither.
TEST(DomainTools, SummaryTakesTheBaselineAndFiveBullets) {
  struct Case {
    std::string readme;
    std::string summary;
  };
  // In the second case the indented "- b" loses its indent, and f and g fall beyond the limit of
  // five. In the third only the first baseline line is kept, and the next heading ends the
  // bullets, so b is left out. Bullets under another heading do not count.
  const Case cases[] = {
      {"", ""},
      {"# X\n\n## What falls under this domain\n- a\n  - b\n- c\n- d\n- e\n- f\n- g\n", "- a\n- b\n- c\n- d\n- e"},
      {"Baseline: one\n**Baseline:** two\n## What falls under\n- a\n## Next\n- b\n", "Baseline: one\n- a"},
      {"## Other\n- a\n", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.readme);
    EXPECT_EQ(ExtractDomainSummary(c.readme), c.summary);
  }
}

}  // namespace
}  // namespace plivex::mcp
