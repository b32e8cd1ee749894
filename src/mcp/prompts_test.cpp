/*
 * Checks the schema prompts' texts and the blocks they are built from. Whole prompts are compared
 * with golden files or with direct calls of the text functions, some through PromptRegistry::Get
 * with decoded JSON, so that argument reading is covered too. The blocks that read files run on
 * Files, which writes YAML to a temporary directory and registers the decoded schema beside it;
 * tests then change paths, links or configuration between calls to see the next text follow. Two
 * tests change the working directory of the whole process and must put it back, so tests here
 * cannot share a process with threads that rely on it.
 */
#include "mcp/prompts.h"

#include <unistd.h>

#include <cstdlib>
#include <map>
#include <memory>
#include <string>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fmt/format.h>

#include "json/decode.h"
#include "json/encode.h"
#include "mcp/server.h"
#include "mcp/test_fixture.h"
#include "project/load.h"
#include "project/test_reporter.h"
#include "schema/definition.h"
#include "testing/golden.h"
#include "testing/testing.h"

namespace plivex::mcp {
namespace {

using ::testing::HasSubstr;
using ::testing::StartsWith;

// The prompt texts as golden files.
void ExpectGolden(std::string_view name, const std::string& text) {
  // PLIVEX_TESTDATA has to be a string literal, since it is joined to "/golden/" by literal
  // concatenation. The call is qualified because this wrapper's own name hides the helper's, and
  // inside namespace plivex a bare testing:: means the project's namespace; that is also why
  // GoogleTest names here start with ::testing.
  plivex::testing::ExpectGolden(PLIVEX_TESTDATA "/golden/" + std::string(name), text);
}

TEST(SchemaPrompts, MatchTheirGoldenTexts) {
  FixtureProject project;
  ExpectGolden("create_schema.md", CreateSchemaText(&project.ctx, "product with name and price"));
  ExpectGolden("add_property.md", AddPropertyText(&project.ctx, "User", "a nickname"));
  // Differs from the line above just in the case of the first letter, and expects the text for an
  // unknown schema: names are matched by case.
  ExpectGolden("add_property_unknown.md", AddPropertyText(&project.ctx, "user", "a nickname"));
  ExpectGolden("review_schema.md", ReviewSchemaText(&project.ctx, "Post"));
  ExpectGolden("review_schema_unknown.md", ReviewSchemaText(&project.ctx, "Nope"));
}

TEST(SchemaPrompts, WithoutAProjectAreTheUnavailableTextAlone) {
  // The load error is the one field set; everything else keeps its default, so there is no project
  // behind the context.
  const ServerContext unavailable{.load_err = Error("loading config: x")};
  const std::string text = ProjectUnavailableMessage(&unavailable);
  EXPECT_EQ(CreateSchemaText(&unavailable, "d"), text);
  EXPECT_EQ(AddPropertyText(&unavailable, "User", "d"), text);
  EXPECT_EQ(ReviewSchemaText(&unavailable, "User"), text);
  // A null context has no load error to tell, so the fixed sentence stands by itself.
  EXPECT_EQ(CreateSchemaText(nullptr, "d"), "Plivex project state is unavailable.");
  PromptRegistry prompts;
  RegisterPrompts(prompts, &unavailable);
  // With no name in the params, ReadNamedCall refuses the request before a prompt is looked up, so
  // the message is the protocol error and not the unavailable text.
  rpc::Reply reply = prompts.Get(json::Value(json::Object::Map()));
  EXPECT_EQ(reply.error().message, "Invalid params: missing required argument \"name\"");
}

// An absent argument reads as the empty text, so a prompt answers whatever
// the client leaves out; an argument that is no text is still refused.
TEST(SchemaPrompts, AnswerWithAbsentArgumentsReadAsEmptyTexts) {
  FixtureProject project;
  PromptRegistry prompts;
  RegisterPrompts(prompts, &project.ctx);
  struct Case {
    std::string_view params;
    std::string description;
    std::string text;
  };
  // The expected texts come from calling the text functions directly with "" for what was left
  // out. The cases therefore test how arguments reach the handler, not the wording, which the
  // golden files hold. They cover the three ways to send no arguments: no member, an empty object
  // and null.
  const Case cases[] = {
      {R"({"name":"create_schema"})", "Create a new Plivex schema: ", CreateSchemaText(&project.ctx, "")},
      {R"({"name":"create_schema","arguments":{}})", "Create a new Plivex schema: ",
       CreateSchemaText(&project.ctx, "")},
      {R"({"name":"add_property","arguments":{"schema":"Post"}})", "Add property to Post: ",
       AddPropertyText(&project.ctx, "Post", "")},
      {R"({"name":"add_property","arguments":{"description":"a slug"}})", "Add property to : a slug",
       AddPropertyText(&project.ctx, "", "a slug")},
      {R"({"name":"review_schema","arguments":null})", "Review schema: ", ReviewSchemaText(&project.ctx, "")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.params);
    Result<json::Value> params = json::Decode(c.params);
    ASSERT_TRUE(params.has_value());
    // Get goes through the same steps as a client's request: name, lookup, type check, handler,
    // wrapping of the messages.
    rpc::Reply reply = prompts.Get(*params);
    ASSERT_TRUE(reply.has_value()) << reply.error().message;
    EXPECT_EQ(reply->Find("description")->as_string(), c.description);
    const json::Value& message = reply->Find("messages")->as_array().at(0);
    EXPECT_EQ(message.Find("content")->Find("text")->as_string(), c.text);
  }
  EXPECT_THAT(ReviewSchemaText(&project.ctx, ""),
              StartsWith("Review the Plivex schema `` and suggest improvements.\n\n**Error**: Schema `` not found."));

  // Leaving out a required argument is forgiven for prompts, but CheckArguments still tests the
  // type of one that is present, so the number 5 is refused before the handler runs.
  Result<json::Value> typed = json::Decode(R"({"name":"review_schema","arguments":{"schema":5}})");
  ASSERT_TRUE(typed.has_value());
  rpc::Reply refused = prompts.Get(*typed);
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error().code, rpc::kInvalidParams);
  EXPECT_EQ(refused.error().message, "Invalid params: argument \"schema\" must be of type string");
}

// `plivex mcp` started where there is no project: the load error comes from
// the loader as the command meets it, and the context is the one the server
// of the unavailable mode builds. The answers of prompts/get are golden,
// the temporary directory's path replaced by <dir>.
TEST(SchemaPrompts, WithoutAProjectMatchTheirGoldenAnswers) {
  plivex::testing::TempDir dir;
  char buffer[4096];
  const std::string previous_dir = ::getcwd(buffer, sizeof buffer) != nullptr ? buffer : ".";
  ASSERT_EQ(::chdir(dir.path().c_str()), 0);
  project::test::FileReporter reporter(stderr, stderr);
  // The path is relative and resolves against the working directory, so the load has to stand
  // between the two chdir calls. The empty temporary directory is what makes it fail.
  Result<project::LoadedProject> loaded = project::LoadProject("plivex.yaml", reporter, nullptr);
  // The directory is restored before the load's outcome is asserted: a failing ASSERT returns from
  // the test at once and would leave later tests running in the temporary directory.
  ASSERT_EQ(::chdir(previous_dir.c_str()), 0);
  ASSERT_FALSE(loaded.has_value());
  // Declared before the server, so it is destroyed after it and the pointer handed over stays
  // valid for the server's whole life.
  const ServerContext ctx{.load_err = loaded.error()};
  const std::unique_ptr<McpServer> server = NewServer(&ctx);

  struct Case {
    std::string_view golden;
    std::string_view prompt;
    std::map<std::string, std::string> args;
  };
  const Case cases[] = {
      {"create_schema_unavailable.json", "create_schema", {{"description", "product with name and price"}}},
      {"add_property_unavailable.json", "add_property", {{"schema", "User"}, {"description", "a nickname"}}},
      {"review_schema_unavailable.json", "review_schema", {{"schema", "Post"}}},
  };
  for (const Case& c : cases) {
    json::Object args = json::Object::Map();
    for (const auto& [name, value] : c.args) args.Set(name, value);
    json::Object params = json::Object::Record();
    params.Set("name", c.prompt);
    params.Set("arguments", std::move(args));
    rpc::Reply reply = server->prompts.Get(json::Value(std::move(params)));
    ASSERT_TRUE(reply.has_value()) << c.prompt << ": " << reply.error().message;
    Result<std::string> encoded = json::Encode(*reply, json::Indent::kTwoSpaces);
    ASSERT_TRUE(encoded.has_value());
    std::string text = *encoded;
    // Each replacement leaves `at` on the start of "<dir>", and the next search goes on from
    // there. With the path /tmp/x, "open /tmp/x/plivex.yaml" is matched at 5 and becomes "open
    // <dir>/plivex.yaml". Without this step the golden files would depend on the directory's name,
    // which differs from run to run.
    for (std::size_t at = text.find(dir.path()); at != std::string::npos; at = text.find(dir.path(), at)) {
      text.replace(at, dir.path().size(), "<dir>");
    }
    ExpectGolden(c.golden, text + "\n");
  }
}

// Schemas written to a schemas directory of their own, for the blocks that
// read files.
struct Files : MemoryProject {
  plivex::testing::TempDir dir;

  // Points the configuration at the directory Add writes to. A test that sets schemas_dir to
  // something else afterwards must write the files for the new place itself.
  Files() { config.schemas_dir = dir.path(); }
  // Writes the YAML to the top of `dir`, whatever schemas_dir says at the time, and registers the
  // schema decoded from the same text, so that file and loaded state start out equal. Adding a
  // name again replaces both.
  void Add(const std::string& name, const std::string& yaml, std::string group = "") {
    dir.Write({{name + ".yaml", yaml}});
    schema::LoadedSchema schema;
    // Assigning through the base reference fills the definition part of the loaded schema and
    // leaves the rest alone. The name, path and group follow it, so the assignment cannot
    // overwrite them.
    static_cast<schema::SchemaDefinition&>(schema) = schema::DecodeSchema(yaml).value();
    schema.name = name;
    schema.relative_path = name + ".yaml";
    schema.group = std::move(group);
    schemas[name] = std::move(schema);
  }
};

// YAML for an object with `count` properties, p0 up to p(count-1). Only the number matters: it is
// the size by which the example schemas are ranked.
std::string Properties(int count) {
  std::string yaml = "properties:\n";
  for (int i = 0; i < count; ++i) yaml += fmt::format("  p{}:\n    type: String\n", i);
  return yaml;
}

// One project grows step by step, so each expectation depends on the schemas added before it. The
// objects have 9, 5 and 0 properties (Large, Small, Loose).
TEST(PromptBlocks, PickTheLargestObjectAnEnumAndAPivotOrTheNextObject) {
  Files files;
  EXPECT_EQ(BuildSchemaList(files.ctx()), "(no schemas yet)\n");
  EXPECT_EQ(BuildExampleSchemas(files.ctx()),
            "(no schemas in project yet — follow the format shown in Design Guidelines above)\n");
  files.Add("Small", Properties(5), "shop");
  files.Add("Large", Properties(9), "blog");
  // No group and no properties: it sorts ahead of the grouped schemas, its line carries no group,
  // and it ranks last by size.
  files.Add("Loose", "kind: object\n");
  EXPECT_EQ(BuildSchemaList(files.ctx()),
            "- `Loose` (object)\n- `Large` (object, group: blog)\n- `Small` (object, group: shop)\n");
  // There is no enum or pivot yet, so the second largest object, Small with 5 properties, fills
  // the pivot's place.
  std::string examples = BuildExampleSchemas(files.ctx());
  EXPECT_THAT(examples, StartsWith("### Large (`Large.yaml`, kind: object)\n\n```yaml\nproperties:\n"));
  EXPECT_THAT(examples, HasSubstr("```\n\n### Small (`Small.yaml`, kind: object)\n\n"));
  files.Add("Level", "kind: enum\nvalues: [a]\n");
  files.Add("Link", "kind: pivot\n");
  examples = BuildExampleSchemas(files.ctx());
  EXPECT_THAT(examples, HasSubstr("### Level (`Level.yaml`, kind: enum)\n\n```yaml\nkind: enum\nvalues: [a]\n```\n\n"
                                  "### Link (`Link.yaml`, kind: pivot)\n\n```yaml\nkind: pivot\n```\n\n"));
  // Now that a pivot exists, the second largest object has lost its place.
  EXPECT_THAT(examples, ::testing::Not(HasSubstr("### Small")));
  // A file deleted after loading is left out of the examples.
  ASSERT_EQ(std::remove(files.dir.Join("Large.yaml").c_str()), 0);
  // Large is still among the loaded schemas and its file alone is gone. The text starting with the
  // enum shows that Small does not move up into the largest object's place.
  EXPECT_THAT(BuildExampleSchemas(files.ctx()), StartsWith("### Level"));
}

TEST(PromptBlocks, ReadOnlyFilesInsideTheSchemasDirectory) {
  Files files;
  files.Add("Post", "kind: object\n");
  // This file really exists one level above the schemas directory set next, so an empty answer for
  // the first path below means it was refused, not that nothing was there.
  files.dir.Write({{"outside.yaml", "secret: 1\n"}});
  files.config.schemas_dir = files.dir.Join("schemas");
  files.dir.Write({{"schemas/Post.yaml", "  kind: object  \n\n"}});
  EXPECT_EQ(ReadSchemaFile(files.ctx(), "Post"), "kind: object");
  // The paths climb out directly, climb out after first stepping down ("a/../../outside.yaml"
  // reduces to "../outside.yaml"), and name an absolute place. A check of the leading ".." alone
  // would miss the last two.
  for (const char* path : {"../outside.yaml", "a/../../outside.yaml", "/etc/passwd"}) {
    files.schemas["Post"].relative_path = path;
    EXPECT_EQ(ReadSchemaFile(files.ctx(), "Post"), "") << path;
  }
  EXPECT_EQ(ReadSchemaFile(files.ctx(), "Nope"), "");
}

// The file is read afresh at each request, so a link put in its place while
// the server runs must not carry another file (a private key) or a device to
// the assistant; a link that stays inside the directory is read.
TEST(PromptBlocks, ReadNoFileThatALinkLeadsOutOfTheSchemasDirectory) {
  Files files;
  files.Add("Post", "kind: object\n");
  files.dir.Write({{"outside/id_rsa", "PRIVATE KEY\n"},
                   {"outside/Post.yaml", "PRIVATE KEY\n"},
                   {"schemas/shared/Tag.yaml", "kind: enum\n"}});
  files.config.schemas_dir = files.dir.Join("schemas");
  // A relative link target is resolved from the directory holding the link, so schemas/blog leads
  // to the `outside` directory beside `schemas`.
  ASSERT_EQ(symlink("../outside", files.dir.Join("schemas/blog").c_str()), 0);
  struct Case {
    std::string relative_path, target, want;
  };
  // The links lead out by a relative path, by an absolute path and to a device whose content never
  // ends. The fourth case has no target because the folder on its path is itself the link;
  // outside/Post.yaml exists, so it could be read if just the last component were checked. The
  // fifth stays inside and must still work.
  const Case cases[] = {
      {"Post.yaml", "../outside/id_rsa", ""},
      {"Post.yaml", files.dir.Join("outside/id_rsa"), ""},
      {"Post.yaml", "/dev/zero", ""},
      {"blog/Post.yaml", "", ""},
      {"Post.yaml", "shared/Tag.yaml", "kind: enum"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.relative_path + " -> " + c.target);
    const std::string link = files.dir.Join("schemas/Post.yaml");
    // symlink fails when the name is taken, so the link of the previous case goes first. Removing
    // it does not touch its target. In the first round there is nothing to remove, hence the
    // ignored result.
    std::remove(link.c_str());
    if (!c.target.empty()) {
      ASSERT_EQ(symlink(c.target.c_str(), link.c_str()), 0);
    }
    files.schemas["Post"].relative_path = c.relative_path;
    EXPECT_EQ(ReadSchemaFile(files.ctx(), "Post"), c.want);
    // The review prompt is checked as well, because its text is what a client would receive.
    EXPECT_THAT(ReviewSchemaText(files.ctx(), "Post"), ::testing::Not(HasSubstr("PRIVATE KEY")));
  }
}

// A folder of the schemas directory linked to a folder inside the project
// (the working directory) is one the loader follows, so its files are read
// as the loader read them; one linked out of the project is not.
TEST(PromptBlocks, ReadAFileWhereTheLoaderFollowsAFolderLink) {
  Files files;
  plivex::testing::TempDir outside;
  outside.Write({{"Tag.yaml", "PRIVATE KEY\n"}});
  files.dir.Write({{"models/shared/Tag.yaml", "kind: enum\n"}, {"schemas/Post.yaml", "kind: object\n"}});
  // Relative on purpose: it is resolved against the working directory, which the chdir below makes
  // the project's root.
  files.config.schemas_dir = "schemas";
  // The target lies outside `schemas` but inside the project, while the next link leads to a
  // separate temporary directory. The pair shows that the working directory is the limit for
  // folder links, not the schemas directory.
  ASSERT_EQ(symlink("../models/shared", files.dir.Join("schemas/shared").c_str()), 0);
  ASSERT_EQ(symlink(outside.path().c_str(), files.dir.Join("schemas/away").c_str()), 0);
  files.Add("Tag", "kind: enum\n", "shared");
  char buffer[4096];
  const std::string previous = ::getcwd(buffer, sizeof buffer) != nullptr ? buffer : ".";
  ASSERT_EQ(::chdir(files.dir.path().c_str()), 0);
  files.schemas["Tag"].relative_path = "shared/Tag.yaml";
  // The checks between the two chdir calls are EXPECT and not ASSERT, so a failure still reaches
  // the line that restores the directory.
  EXPECT_EQ(ReadSchemaFile(files.ctx(), "Tag"), "kind: enum");
  files.schemas["Tag"].relative_path = "away/Tag.yaml";
  EXPECT_EQ(ReadSchemaFile(files.ctx(), "Tag"), "");
  ASSERT_EQ(::chdir(previous.c_str()), 0);
}

TEST(SchemaPrompts, FollowTheLocalesDriverAndTypePacksOfTheConfiguration) {
  Files files;
  // The two properties differ in what the review must tell: title has a length and a display name,
  // body has length 0 and no display name.
  files.Add("Post",
            "options:\n  softDelete: true\n  id: Uuid\nproperties:\n  title:\n    type: String\n    length: 100\n"
            "    displayName: Title\n  body:\n    type: Text\n    length: 0\n");
  files.config.default_connection = "main";
  files.config.connections["main"].driver = "postgres";
  const std::string plain = CreateSchemaText(files.ctx(), "x");
  // The configured name "postgres" is shown as "pgsql". The heading following at once shows that
  // no locales line is written while no locales are configured.
  EXPECT_THAT(plain, HasSubstr("- Default driver: pgsql\n\n## Existing"));
  EXPECT_THAT(plain, HasSubstr("Localize for ALL project locales\n4."));
  EXPECT_THAT(plain, ::testing::Not(HasSubstr("# compound")));
  files.config.locale = config::LocaleConfig{.locales = {"ja", "en"}, .default_locale = "ja"};
  // No connection has this name, so the driver falls back to mysql although "main" still says
  // postgres.
  files.config.default_connection = "other";
  files.config.compound_types = {"japan"};
  const std::string localized = CreateSchemaText(files.ctx(), "x");
  EXPECT_THAT(localized, HasSubstr("- Default driver: mysql\n- Locales: ja, en (default: ja)\n\n"));
  EXPECT_THAT(localized, HasSubstr("Localize for ALL project locales (ja, en)\n4."));
  EXPECT_THAT(AddPropertyText(files.ctx(), "Post", "x"), HasSubstr("with ALL project locales (ja, en)\n3."));
  const std::string review = ReviewSchemaText(files.ctx(), "Post");
  // The length 100 is printed, while 0 counts as no length and is left out. Only body gets the
  // warning sign, whose second code point asks for its emoji form.
  EXPECT_THAT(review, HasSubstr("- Properties: 2\n\nOptions:\n- softDelete: true\n- id: Uuid\n\n### Properties\n\n"
                                "- `title`: String, length=100\n- `body`: Text \u26a0\ufe0f missing displayName\n\n"));
  EXPECT_THAT(review, HasSubstr("for ALL project locales (ja, en)\n2."));
}

}  // namespace
}  // namespace plivex::mcp
