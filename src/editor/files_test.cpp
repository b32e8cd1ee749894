/*
 * Runs the writers of a project's editor and assistant files in temporary directories and compares
 * the resulting bytes and error texts. The merge tables seed a file, call the writer and compare
 * the whole text, then call it again to show that a merged file is a fixed point. The refusing
 * tests check the message and that what was in place stays there. The text helpers are called
 * directly on strings, because the merges depend on their offsets and quoting. The last tests hold
 * the embedded JSON Schemas against the URL constants and against the types that the schema and
 * compound libraries report.
 */
#include "editor/files.h"

#include <sys/stat.h>

#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "base/fs.h"
#include "compound/registry.h"
#include "json/decode.h"
#include "schema/definition.h"
#include "stubs/rules.h"
#include "testing/testing.h"

namespace plivex::editor {
namespace {

using testing::TempDir;

// The argument list passed to the direct merge calls. The expected texts spell it out again, in
// `entry` for JSON and in kBlock for TOML, so the three have to change together.
const std::vector<std::string> kArgs = {"mcp"};

// The mask drops the file type bits and keeps the permission, set-id and sticky bits. A failed
// Stat gives 0, which differs from the modes expected below, so a missing file shows up as a
// failed comparison.
mode_t ModeOf(const std::string& path) {
  Result<FileInfo> info = Stat(path);
  return info ? info->mode & 07777 : 0;
}

// Both URLs are written out here instead of being taken from the header, so that changing a
// constant there makes the merge tests fail: projects already hold the old URL as a key in their
// settings.
constexpr std::string_view kFileURL = "https://plivex.dev/schemas/plivex-schema.json";
constexpr std::string_view kConfigURL = "https://plivex.dev/schemas/plivex-config-schema.json";

// A user's file keeps every byte outside the members the program sets:
// comments, key order, indentation, number forms and line ends.
TEST(JSONCMergeTest, ChangesOnlyTheProgramsMembers) {
  // Selects the writer and the file it works on, so that one table covers both JSON merges.
  enum class File { kSettings, kMCP };
  struct Case {
    std::string_view name;
    File file;
    std::string before;  // "" for no file
    std::string want;
  };
  const std::string file_url(kFileURL);
  const std::string config_url(kConfigURL);
  // The server entry as it looks two levels deep with two blanks a level. The first line carries
  // no indentation because the rows put it in themselves; the tab-indented row can't use this text
  // and spells out its own.
  const std::string entry =
      "\"plivex\": {\n      \"command\": \"plivex\",\n      \"args\": [\n        \"mcp\"\n      ]\n    }";
  // Three rules are easy to miss in these rows. A new settings file lists the configuration's URL
  // first, while a file that already exists gets missing associations with the schema-file URL
  // first. A separating comma goes directly behind the previous value, as in `1, // one`, since
  // behind the comment it would be part of it. Where the old last member already had a trailing
  // comma, that comma becomes the separator and the new last member gets none.
  const Case cases[] = {
      {"new settings file", File::kSettings, "",
       "{\n  \"yaml.schemas\": {\n    \"" + config_url + "\": \"plivex.yaml\",\n    \"" + file_url +
           "\": \"schemas/**/*.yaml\"\n  }\n}\n"},
      {"comments, order and four-blank indentation stay", File::kSettings,
       "// workspace settings\n{\n    /* indentation */ \"editor.tabSize\": 2, // two\n"
       "    \"url\": \"http://x//y/*z*/\",\n    \"n\": 1.0\n}\n",
       "// workspace settings\n{\n    /* indentation */ \"editor.tabSize\": 2, // two\n"
       "    \"url\": \"http://x//y/*z*/\",\n    \"n\": 1.0,\n    \"yaml.schemas\": {\n        \"" + file_url +
           "\": \"schemas/**/*.yaml\",\n        \"" + config_url + "\": \"plivex.yaml\"\n    }\n}\n"},
      {"an outdated association is changed in place, others stay", File::kSettings,
       "{\n  \"yaml.schemas\": {\n    // mine\n    \"other.json\": \"x/*.yaml\",\n    \"" + file_url +
           "\": \"old/**/*.yaml\", // was old\n  },\n  \"z\": true\n}\n",
       "{\n  \"yaml.schemas\": {\n    // mine\n    \"other.json\": \"x/*.yaml\",\n    \"" + file_url +
           "\": \"schemas/**/*.yaml\", // was old\n    \"" + config_url + "\": \"plivex.yaml\"\n  },\n  \"z\": true\n}\n"},
      {"a member behind a trailing comment", File::kSettings, "{\n  \"a\": 1 // one\n}\n",
       "{\n  \"a\": 1, // one\n  \"yaml.schemas\": {\n    \"" + file_url + "\": \"schemas/**/*.yaml\",\n    \"" +
           config_url + "\": \"plivex.yaml\"\n  }\n}\n"},
      {"yaml.schemas of another kind is replaced, a one-line file stays on one line", File::kSettings,
       "{\"yaml.schemas\": \"nope\", \"b\": [1.0]}",
       "{\"yaml.schemas\": {\"" + file_url + "\": \"schemas/**/*.yaml\", \"" + config_url +
           "\": \"plivex.yaml\"}, \"b\": [1.0]}"},
      {"CR LF line ends", File::kSettings, "{\r\n  \"a\": 1\r\n}\r\n",
       "{\r\n  \"a\": 1,\r\n  \"yaml.schemas\": {\r\n    \"" + file_url + "\": \"schemas/**/*.yaml\",\r\n    \"" +
           config_url + "\": \"plivex.yaml\"\r\n  }\r\n}\r\n"},
      {"new MCP file", File::kMCP, "", "{\n  \"mcpServers\": {\n    " + entry + "\n  }\n}\n"},
      {"an empty object", File::kMCP, "{}\n", "{\n  \"mcpServers\": {\n    " + entry + "\n  }\n}\n"},
      {"other servers stay, tab indentation is kept", File::kMCP,
       "{\n\t\"mcpServers\": {\n\t\t// the linter\n\t\t\"zeta\": {\"command\": \"z\", \"env\": {\"K\": \"<v&>\"}}\n\t},\n"
       "\t\"other\": 1\n}\n",
       "{\n\t\"mcpServers\": {\n\t\t// the linter\n\t\t\"zeta\": {\"command\": \"z\", \"env\": {\"K\": \"<v&>\"}},\n"
       "\t\t\"plivex\": {\n\t\t\t\"command\": \"plivex\",\n\t\t\t\"args\": [\n\t\t\t\t\"mcp\"\n\t\t\t]\n\t\t}\n\t},\n"
       "\t\"other\": 1\n}\n"},
      {"an old entry is replaced whole, in its place", File::kMCP,
       "{\n  \"mcpServers\": {\n    \"plivex\": {\"command\": \"old\", \"env\": {}}, // ours\n    \"a\": {}\n  }\n}\n",
       "{\n  \"mcpServers\": {\n    " + entry + ", // ours\n    \"a\": {}\n  }\n}\n"},
      {"mcpServers of another kind is replaced", File::kMCP, "{\n  \"mcpServers\": [1]\n}\n",
       "{\n  \"mcpServers\": {\n    " + entry + "\n  }\n}\n"},
  };
  // An ASSERT that fails leaves the whole test, so later rows don't run; the trace names the row
  // at fault.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    const std::string relative = c.file == File::kSettings ? ".vscode/settings.json" : ".mcp.json";
    // An empty `before` creates no file at all, so these rows cover a missing file but not one
    // that exists with no bytes in it.
    if (!c.before.empty()) dir.Write({{relative, c.before}});
    // Wrapped in a lambda so that both runs make exactly the same call. The settings writer takes
    // the project directory and finds its file itself, while the MCP merge takes the path of the
    // file.
    auto merge = [&] {
      return c.file == File::kSettings ? WriteVSCodeSettings(dir.path(), "schemas")
                                       : MergeMCPFile(dir.Join(relative), "plivex", "plivex", kArgs);
    };
    Status merged = merge();
    ASSERT_TRUE(merged.has_value()) << merged.error().message();
    EXPECT_EQ(dir.Read(relative), c.want);
    // A second run finds its entries in place and changes nothing.
    ASSERT_TRUE(merge().has_value());
    EXPECT_EQ(dir.Read(relative), c.want);
  }
}

// Both associations are already there, in a layout the program would not produce itself: comments,
// uneven lines and trailing commas. Any rewrite, even one with equal meaning, would change the
// bytes and fail the comparison.
TEST(WriteVSCodeSettingsTest, UnchangedEntriesLeaveACommentedFileAlone) {
  TempDir dir;
  const std::string text =
      "{\n  // mine\n  \"yaml.schemas\": {\"https://plivex.dev/schemas/plivex-schema.json\": \"schemas/**/*.yaml\",\n"
      "  \"https://plivex.dev/schemas/plivex-config-schema.json\": \"plivex.yaml\",},\n}\n";
  dir.Write({{".vscode/settings.json", text}});
  ASSERT_TRUE(WriteVSCodeSettings(dir.path(), "./schemas").has_value());
  EXPECT_EQ(dir.Read(".vscode/settings.json"), text);
}

TEST(UserJSONFilesTest, UnreadableFilesAreLeftUntouchedAndReported) {
  struct Case {
    std::string_view text;
    std::string_view want_error;
  };
  // The rows fail at different stages: the first in the parser, the third already while comments
  // are blanked out, and the other two after a successful parse, because an array or a string has
  // no members to set.
  const Case cases[] = {
      {"{\"a\": 1", "is not valid JSON and was left unchanged: parse error"},
      {"[1, 2]", "does not hold a JSON object and was left unchanged"},
      {"{\"a\": 1} /* open", "is not valid JSON and was left unchanged: unterminated /* comment"},
      {"\"text\"", "does not hold a JSON object and was left unchanged"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    TempDir dir;
    dir.Write({{".vscode/settings.json", std::string(c.text)}, {".mcp.json", std::string(c.text)}});
    Status settings = WriteVSCodeSettings(dir.path(), "schemas");
    ASSERT_FALSE(settings.has_value());
    // The path is expected twice in a row: once from the writer's "writing <path>: " prefix and
    // once from the start of the inner error.
    EXPECT_TRUE(settings.error().message().starts_with("writing " + dir.Join(".vscode/settings.json") + ": " +
                                                       dir.Join(".vscode/settings.json")))
        << settings.error().message();
    EXPECT_NE(settings.error().message().find(c.want_error), std::string::npos) << settings.error().message();
    EXPECT_EQ(dir.Read(".vscode/settings.json"), c.text);

    Status mcp = WriteMCPConfig(dir.path());
    ASSERT_FALSE(mcp.has_value());
    EXPECT_TRUE(mcp.error().message().starts_with("writing .mcp.json: ")) << mcp.error().message();
    EXPECT_EQ(dir.Read(".mcp.json"), c.text);
    // The client files are written in a fixed order with .mcp.json first, so its failure has to
    // end the run before the next file is created.
    EXPECT_FALSE(dir.Exists(".cursor/mcp.json"));
  }
}

// A FIFO nobody writes where a user's file goes (a cloned repository can
// hold one): the merge fails at once naming it, and leaves it in place.
TEST(UserJSONFilesTest, AFifoInPlaceOfAUsersFileIsRefusedWithoutBlocking) {
  // Opening a FIFO for reading normally waits until some process opens it for writing. No process
  // does so here, so a merge that simply opened the file would hang the test instead of failing
  // it.
  TempDir dir;
  // mkfifo creates no parent directories, so these two have to exist first; .mcp.json lies in the
  // project directory itself.
  ASSERT_TRUE(MkdirAll(dir.Join(".vscode")).has_value());
  ASSERT_TRUE(MkdirAll(dir.Join(".codex")).has_value());
  for (const char* file : {".vscode/settings.json", ".mcp.json", ".codex/config.toml"}) {
    ASSERT_EQ(mkfifo(dir.Join(file).c_str(), 0600), 0) << file;
  }
  Status settings = WriteVSCodeSettings(dir.path(), "schemas");
  ASSERT_FALSE(settings.has_value());
  EXPECT_NE(settings.error().message().find(".vscode/settings.json: not a regular file"), std::string::npos)
      << settings.error().message();
  Status mcp = WriteMCPConfig(dir.path());
  ASSERT_FALSE(mcp.has_value());
  EXPECT_NE(mcp.error().message().find(".mcp.json: not a regular file"), std::string::npos) << mcp.error().message();
  // Called directly because WriteMCPConfig has already stopped at .mcp.json and never gets as far
  // as the Codex file.
  Status codex = MergeCodexMCPFile(dir.Join(".codex/config.toml"), "plivex", "plivex", kArgs);
  ASSERT_FALSE(codex.has_value());
  EXPECT_NE(codex.error().message().find("config.toml: not a regular file"), std::string::npos)
      << codex.error().message();
  for (const char* file : {".vscode/settings.json", ".mcp.json", ".codex/config.toml"}) {
    // Lstat doesn't open the file, so this check can't block either. A writer that had replaced
    // the FIFO would have left a regular file under its name.
    Result<FileInfo> left = Lstat(dir.Join(file));
    ASSERT_TRUE(left.has_value());
    EXPECT_FALSE(left->is_regular) << file;
  }
}

TEST(ReplaceFileTest, KeepsTheModeOfAnExistingFile) {
  TempDir dir;
  dir.Write({{".mcp.json", "{}"}});
  const std::string path = dir.Join(".mcp.json");
  // 0600 differs from the 0644 of a new file, so a merge that lost the old bits would be noticed.
  // For a user's file that would mean opening a private configuration to other accounts.
  ASSERT_EQ(::chmod(path.c_str(), 0600), 0);
  ASSERT_TRUE(MergeMCPFile(path, "plivex", "plivex", kArgs).has_value());
  EXPECT_EQ(ModeOf(path), 0600u);
  ASSERT_TRUE(ReplaceFile(dir.Join("new.txt"), "x").has_value());
  EXPECT_EQ(ModeOf(dir.Join("new.txt")), 0644u);
}

TEST(ReplaceFileTest, WritesThroughASymbolicLink) {
  TempDir dir;
  dir.Write({{"shared/settings.json", "{}"}});
  ASSERT_TRUE(MkdirAll(dir.Join(".vscode")).has_value());
  // A relative link target is resolved from the directory of the link, so "../shared" seen from
  // .vscode is `shared` in the project. It thus stays inside the project, which is the condition
  // for writing through the link.
  ASSERT_EQ(::symlink("../shared/settings.json", dir.Join(".vscode/settings.json").c_str()), 0);
  ASSERT_TRUE(WriteVSCodeSettings(dir.path(), "schemas").has_value());
  // Lstat describes the link itself, where Stat would follow it and describe the target. The link
  // has to survive while the new member appears in the shared file.
  Result<FileInfo> link = Lstat(dir.Join(".vscode/settings.json"));
  ASSERT_TRUE(link.has_value());
  EXPECT_TRUE(link->is_symlink);
  EXPECT_NE(dir.Read("shared/settings.json").find("yaml.schemas"), std::string::npos);
}

TEST(StripJSONCTest, BlanksCommentsAndTrailingCommasOnly) {
  struct Case {
    std::string_view text, want;
  };
  // Each removed byte becomes one blank and line feeds stay, so an offset in the result is also
  // valid in the original text. In the first row the comma, the blank behind it and the four bytes
  // of `// x` give six blanks. The comma counts as trailing although a comment stands between it
  // and the brace. The fourth row shows that an escaped quote doesn't end a string, so the `//`
  // after it is kept.
  const Case cases[] = {
      {"{\"a\": 1, // x\n}", "{\"a\": 1      \n}"},
      {"[1, /* c */ 2,]", "[1,         2 ]"},
      {"{\"s\": \"// not /* a */ comment,\"}", "{\"s\": \"// not /* a */ comment,\"}"},
      {"{\"s\": \"q\\\"//\", }", "{\"s\": \"q\\\"//\"  }"},
      {"/* a\nb */{}", "    \n    {}"},
      {"[1,\n\n]", "[1 \n\n]"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    Result<std::string> got = StripJSONC(c.text);
    ASSERT_TRUE(got.has_value());
    EXPECT_EQ(*got, c.want);
  }
}

TEST(IndexOfTOMLSectionTest, FindsTheHeaderLine) {
  struct Case {
    std::string_view text;
    std::ptrdiff_t want;
  };
  // The result is the start of the line, not the position of the bracket: in the second row "a =
  // 1\n" takes 6 bytes and the answer is 6, although the bracket stands at 9. Longer names such as
  // plivexx and the sub-table plivex.env must not match, or the merge would overwrite a table that
  // isn't the program's.
  const Case cases[] = {
      {"[mcp_servers.plivex]\n", 0},
      {"a = 1\n  \t[mcp_servers.plivex] # note\n", 6},
      {"[mcp_servers.plivex]\t\n", 0},
      {"[mcp_servers.plivex]#x\n", 0},
      {"[mcp_servers.plivex]\r\n", 0},
      {"x = 1\n[mcp_servers.plivex.env]\n", -1},
      {"[mcp_servers.plivexx]\n", -1},
      {"# [mcp_servers.plivex]\n", -1},
      {"", -1},
      {"a\n[mcp_servers.plivex]", 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(IndexOfTOMLSection(c.text, "[mcp_servers.plivex]"), c.want);
  }
}

// The table as the program writes it, ending in a line feed so that a following header starts on
// its own line. The merge rows are built from it, and the render test ties it to
// RenderCodexMCPBlock.
constexpr std::string_view kBlock = "[mcp_servers.plivex]\ncommand = \"plivex\"\nargs = [\"mcp\"]\n";

TEST(MergeCodexMCPFileTest, ReplacesOrAppendsOnlyTheProgramsTable) {
  struct Case {
    std::string_view name;
    std::string before;  // "-" for no file
    std::string want;
  };
  const std::string block(kBlock);
  // The rows with multi-line strings are why matching lines alone is not enough: in `note = """`
  // the header text stands at the start of a line, at offset 11, yet it is part of a value. The
  // block is written with plain line feeds even into a file with CR LF line ends, while the lines
  // around it keep theirs.
  const Case cases[] = {
      {"no file", "-", block},
      {"empty file", "", block},
      {"appended after one empty line", "model = \"o3\"\n", "model = \"o3\"\n\n" + block},
      {"last line without line feed", "model = \"o3\"", "model = \"o3\"\n\n" + block},
      {"table between others: comments and blanks before the next header go with it",
       "# top\n[a]\nx = 1\n\n[mcp_servers.plivex]\ncommand = \"old\"\nenv = { A = \"1\" }\n\n# next\n[b]\ny = 2\n",
       "# top\n[a]\nx = 1\n\n" + block + "[b]\ny = 2\n"},
      {"header with blanks in front and a comment behind",
       "  [mcp_servers.plivex] # note\ncommand = \"old\"\n[z]\n", block + "[z]\n"},
      {"sub-table right after stays",
       "[mcp_servers.plivex]\ncommand = \"old\"\n[mcp_servers.plivex.env]\nK = \"v\"\n",
       block + "[mcp_servers.plivex.env]\nK = \"v\"\n"},
      {"only the sub-table: the table is added after it",
       "[mcp_servers.plivex.env]\nK = \"v\"\n", "[mcp_servers.plivex.env]\nK = \"v\"\n\n" + block},
      {"header text inside a multi-line string is not the table",
       "note = \"\"\"\n[mcp_servers.plivex]\n\"\"\"\n", "note = \"\"\"\n[mcp_servers.plivex]\n\"\"\"\n\n" + block},
      {"a bracket line inside a string of the table is not the next header",
       "[mcp_servers.plivex]\ncommand = \"old\"\nhelp = '''\n[not a header]\n'''\n[after]\n", block + "[after]\n"},
      {"carriage returns", "[a]\r\nx = 1\r\n[mcp_servers.plivex]\r\ncommand = \"old\"\r\n[b]\r\n",
       "[a]\r\nx = 1\r\n" + block + "[b]\r\n"},
      {"array of tables after the table", "[mcp_servers.plivex]\ncommand = \"old\"\n[[hooks]]\nrun = \"x\"\n",
       block + "[[hooks]]\nrun = \"x\"\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    const std::string path = dir.Join("config.toml");
    // The "-" keeps a missing file apart from an empty one; both have to end up holding just the
    // block.
    if (c.before != "-") dir.Write({{"config.toml", c.before}});
    Status merged = MergeCodexMCPFile(path, "plivex", "plivex", kArgs);
    ASSERT_TRUE(merged.has_value()) << merged.error().message();
    EXPECT_EQ(dir.Read("config.toml"), c.want);
    // The second run takes the replacing path even where the first one appended. The text must
    // come out equal, without a second table or another empty line in front.
    ASSERT_TRUE(MergeCodexMCPFile(path, "plivex", "plivex", kArgs).has_value());
    EXPECT_EQ(dir.Read("config.toml"), c.want);
  }
}

TEST(MergeCodexMCPFileTest, RefusesFilesItCannotEditSafely) {
  struct Case {
    std::string_view name;
    std::string_view text;
    std::string_view want_error;
  };
  // The last two texts are valid TOML by themselves. They already define the server in another
  // form, so the appended header would define it a second time, which TOML forbids; only a check
  // of the edited text can find that.
  const Case cases[] = {
      {"not TOML", "model = \n", "is not valid TOML and was left unchanged: "},
      {"server as an inline table", "[mcp_servers]\nplivex = { command = \"x\" }\n",
       "would not be valid TOML after adding [mcp_servers.plivex] and was left unchanged"},
      {"server by dotted keys", "mcp_servers.plivex.command = \"x\"\n",
       "would not be valid TOML after adding [mcp_servers.plivex] and was left unchanged"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    dir.Write({{"config.toml", std::string(c.text)}});
    Status merged = MergeCodexMCPFile(dir.Join("config.toml"), "plivex", "plivex", kArgs);
    ASSERT_FALSE(merged.has_value());
    EXPECT_NE(merged.error().message().find(c.want_error), std::string::npos) << merged.error().message();
    EXPECT_EQ(dir.Read("config.toml"), c.text);
  }
}

TEST(RenderCodexMCPBlockTest, QuotesTheCommandAsATOMLString) {
  EXPECT_EQ(RenderCodexMCPBlock("plivex", "plivex", kArgs), kBlock);
  const std::vector<std::string> args = {"a\"b", "<c>"};
  EXPECT_EQ(RenderCodexMCPBlock("s", "C:\\bin\\\"p\"\t", args),
            "[mcp_servers.s]\ncommand = \"C:\\\\bin\\\\\\\"p\\\"\\t\"\nargs = [\"a\\\"b\",\"\\u003cc\\u003e\"]\n");
}

TEST(WriteMCPConfigTest, WritesTheThreeClientFiles) {
  TempDir dir;
  dir.Write({{".codex/config.toml", "[profiles.fast]\nmodel = \"o4-mini\"\n"}});
  ASSERT_TRUE(WriteMCPConfig(dir.path()).has_value());
  // Neither JSON file existed before, so both are created from an empty object with the same entry
  // and must be equal.
  EXPECT_EQ(dir.Read(".mcp.json"), dir.Read(".cursor/mcp.json"));
  EXPECT_EQ(dir.Read(".codex/config.toml"), "[profiles.fast]\nmodel = \"o4-mini\"\n\n" + std::string(kBlock));
}

TEST(WriteAIRulesTest, WritesTheTextAndItsCursorWrapper) {
  TempDir dir;
  // Without a configuration the text is built from the default schemas directory and lock file
  // path, which the next line spells out.
  ASSERT_TRUE(WriteAIRules(dir.path(), nullptr).has_value());
  const std::string rules = stubs::AIRules("schemas", ".plivex/lock.json");
  EXPECT_EQ(dir.Read(".plivex/rules.md"), rules);
  EXPECT_EQ(dir.Read(".cursor/rules/plivex.mdc"),
            "---\nalwaysApply: true\n---\n<plivex-guidelines>\n" + rules + "\n</plivex-guidelines>\n");

  // The directory reaches the rules text as configured, with its "./", unlike in the editor
  // settings, where "./schemas" and "schemas" count as equal.
  config::PlivexConfig config{.schemas_dir = "./db/schemas", .lock_file_path = "var/lock.json"};
  EXPECT_EQ(BuildAIRulesContent(&config), stubs::AIRules("./db/schemas", "var/lock.json"));
}

TEST(JSONSchemaFilesTest, WrittenAsEmbeddedUnderPlivex) {
  TempDir dir;
  ASSERT_TRUE(WriteSchemaJSON(dir.path()).has_value());
  ASSERT_TRUE(WriteConfigSchemaJSON(dir.path()).has_value());
  EXPECT_EQ(dir.Read(".plivex/plivex-schema.json"), SchemaFileJSONSchema());
  EXPECT_EQ(dir.Read(".plivex/plivex-config-schema.json"), ConfigJSONSchema());
  for (std::string_view text : {SchemaFileJSONSchema(), ConfigJSONSchema()}) {
    EXPECT_TRUE(text.ends_with("}\n"));
    Result<json::Value> doc = json::Decode(text);
    ASSERT_TRUE(doc.has_value());
    // An ASSERT, because the lines after the loop dereference the same lookup without a check of
    // their own.
    ASSERT_NE(doc->Find("$id"), nullptr);
  }
  // An editor matches a schema by the URL bound in the settings, so the identifier inside each
  // document has to be that same URL.
  EXPECT_EQ(json::Decode(SchemaFileJSONSchema())->Find("$id")->as_string(), kSchemaFileSchemaURL);
  EXPECT_EQ(json::Decode(ConfigJSONSchema())->Find("$id")->as_string(), kConfigSchemaURL);
}

TEST(JSONSchemaFilesTest, UnwritableDirectoryIsReported) {
  TempDir dir;
  // A regular file under the directory's name makes mkdir fail whatever the user's rights are, so
  // the test also works when run as root.
  dir.Write({{".plivex", "a file"}});
  Status s = WriteSchemaJSON(dir.path());
  ASSERT_FALSE(s.has_value());
  EXPECT_TRUE(s.error().message().starts_with("creating .plivex: mkdir ")) << s.error().message();
}

// The editor's type lists follow the program's: the property `type` enum is
// every built-in type and every pack type, and each property shape's own
// `type` enum takes a share, so that together they name every type once.
TEST(SchemaFileJSONSchema, TypeListsAreTheProgramsTypes) {
  Result<json::Value> doc = json::Decode(SchemaFileJSONSchema());
  ASSERT_TRUE(doc.has_value());
  // A reference into `doc`, which therefore has to outlive every use below.
  const json::Value& definitions = *doc->Find("definitions");
  using Names = std::multiset<std::string, std::less<>>;
  // Collects the `type` enum of one definition; a definition whose `type` has no enum gives an
  // empty set. The definition itself must exist and have a `type` property, since those lookups
  // are dereferenced directly.
  auto type_enum = [&](std::string_view definition) {
    Names names;
    const json::Value* values = definitions.Find(definition)->Find("properties")->Find("type")->Find("enum");
    if (values == nullptr) return names;
    for (const json::Value& value : values->as_array()) names.insert(value.as_string());
    return names;
  };
  compound::Registry registry = compound::NewRegistry();
  compound::RegisterJapanTypes(registry);
  const std::set<std::string> pack_types = registry.TypeNames();
  const std::set<std::string, std::less<>>& built_in = schema::BuiltInTypes();

  // Multisets ignore the order of the schema's list but count repeats, so a type listed twice in
  // the enum fails the comparison, which a plain set would hide.
  Names every(built_in.begin(), built_in.end());
  every.insert(pack_types.begin(), pack_types.end());
  EXPECT_EQ(type_enum("BaseProperty"), every);

  Names shapes;
  Names packs;
  for (const json::Value& shape : definitions.Find("PropertyDefinition")->Find("oneOf")->as_array()) {
    const std::string& ref = shape.Find("$ref")->as_string();
    // Keeps what follows the last slash of the reference. Without a slash, rfind gives npos, and
    // npos + 1 wraps to 0, so the whole text is kept.
    const std::string name = ref.substr(ref.rfind('/') + 1);
    // Merging into a multiset moves every name over, repeats included. A type claimed by two
    // shapes is therefore counted twice and fails the comparison below, just as a type that no
    // shape claims does.
    Names names = type_enum(name);
    (name == "CompoundProperty" ? packs : shapes).merge(names);
  }
  EXPECT_EQ(shapes, Names(built_in.begin(), built_in.end()));
  EXPECT_EQ(packs, Names(pack_types.begin(), pack_types.end()));
}

}  // namespace
}  // namespace plivex::editor
