// The pieces of the Node-tool bridge on their own: names, the synthetic
// configuration, filtering, the script lookup and the version check. Runs of
// the tool itself are covered end to end (tests/e2e/codegen_test.cpp).

#include "project/node/codegen_bridge.h"

#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "base/fs.h"
#include "base/path.h"
#include "project/test_reporter.h"
#include "testing/testing.h"
#include "yaml/emit.h"

namespace plivex::project {
namespace {

namespace jsonexport = generator::jsonexport;

// Rewinds before reading, so each call returns the whole stream from its start, not just what was
// added since the last call. Reading runs to the end of the file, which leaves the position there,
// so a reporter can go on appending to the same stream afterwards.
std::string Read(std::FILE* file) {
  std::fflush(file);
  std::rewind(file);
  std::string text;
  char buffer[512];
  while (std::size_t n = std::fread(buffer, 1, sizeof buffer, file)) text.append(buffer, n);
  return text;
}

// Turns an emit failure into ordinary text, so a comparison with the expected YAML fails and shows
// the message instead of dereferencing an empty result.
std::string Yaml(const yaml::Node& node) {
  Result<std::string> text = yaml::Emit(node);
  return text ? *text : "error: " + text.error().message();
}

TEST(SafeTargetName, KeepsPortableBytesOnly) {
  struct Case {
    std::string name;
    std::string want;
  };
  // Replacement works byte by byte: the two UTF-8 bytes C3 A9 of one character become two
  // underscores. Points survive, so "../x" keeps its dots and loses just the slash. The mapping is
  // not one-to-one: "a b" and "a_b" both give "a_b", so a safe name does not identify a target by
  // itself.
  const std::vector<Case> cases = {
      {"", "default"},          {"web", "web"},     {"a b", "a_b"},         {"a_b", "a_b"},
      {"v1.2-beta", "v1.2-beta"}, {"../x", ".._x"}, {"\xC3\xA9", "__"},      {"a/b\\c", "a_b_c"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(SafeTargetName(c.name), c.want);
  }
}

// Both models_path and output are set here, and modelsPath must come out as the output value; the
// word "ignored" must appear nowhere. The expected text also pins the ascending key order and the
// fixed connection section around the target, in which schemasPath is the third argument passed
// through.
TEST(SyntheticConfig, TypeScriptTargetWithEveryKey) {
  const config::CodegenTypeScriptTarget target{.name = "web",
                                               .enable = true,
                                               .models_path = "ignored",
                                               .output = "resources/ts",
                                               .platform = "react",
                                               .auth = "sanctum",
                                               .enum_style = "union"};
  EXPECT_EQ(Yaml(BuildSyntheticConfig("typescript", BuildTypeScriptSyntheticConfig(target), ".plivex/schemas.json")),
            "codegen:\n"
            "  typescript:\n"
            "    auth: sanctum\n"
            "    enable: true\n"
            "    enumStyle: union\n"
            "    modelsPath: resources/ts\n"
            "    platform: react\n"
            "connections:\n"
            "  default:\n"
            "    driver: mysql\n"
            "    migrations:\n"
            "    - path: database/migrations/plivex\n"
            "      schemasPath: .plivex/schemas.json\n"
            "      type: laravel\n"
            "default: default\n"
            "lockFilePath: .plivex/lock.json\n"
            "schemasDir: ./schemas\n");
}

// Checks which unset or empty settings vanish. A layer without a single key to write must be left
// out completely, not emitted as an empty mapping.
TEST(SyntheticConfig, LaravelSectionKeepsOnlyLayersWithKeys) {
  config::CodegenLaravelTarget target{.name = "api"};
  target.settings.enable = true;
  target.settings.structure = "modular";
  target.settings.layout = "legacy";  // not passed on
  target.settings.model = config::CodegenLaravelPathConfig{.path = "app/Models",
                                                           .namespace_ = "App\\Models",
                                                           .user_editable_path = "app/Models/Custom",
                                                           .user_editable_namespace = "App\\Models\\Custom",
                                                           .flat_base = true,
                                                           .user_editable_group_by_folder = true};
  target.settings.request = config::CodegenLaravelPathConfig{};  // every field empty
  // An explicit false for enable counts as a set value and is written, so the route layer appears
  // with that one key.
  target.settings.route = config::CodegenLaravelPathConfig{.enable = false};
  // Unlike enable, a false flat_base yields no key. The policy layer is left with nothing and
  // drops out of the expected text.
  target.settings.policy = config::CodegenLaravelPathConfig{.flat_base = false};
  target.settings.nestedset = config::CodegenNestedSetConfig{.namespace_ = "Kalnoy\\Nestedset"};
  EXPECT_EQ(Yaml(BuildLaravelSyntheticConfig(target)),
            "enable: true\n"
            "model:\n"
            "  flatBase: true\n"
            "  namespace: App\\Models\n"
            "  path: app/Models\n"
            "  userEditableGroupByFolder: true\n"
            "  userEditableNamespace: App\\Models\\Custom\n"
            "  userEditablePath: app/Models/Custom\n"
            "nestedset:\n"
            "  namespace: Kalnoy\\Nestedset\n"
            "route:\n"
            "  enable: false\n"
            "structure: modular\n");

  // The smallest target: an empty nested-set namespace must not leave a nestedset key behind, and
  // the target's name is not part of the mapping.
  config::CodegenLaravelTarget bare{.name = "bare"};
  bare.settings.enable = true;
  bare.settings.nestedset = config::CodegenNestedSetConfig{};
  EXPECT_EQ(Yaml(BuildLaravelSyntheticConfig(bare)), "enable: true\n");
}

// The entries borrow their definitions from `definitions`.
jsonexport::SchemasExport Document(const std::vector<std::pair<std::string, std::string>>& schemas_and_groups,
                                   std::deque<schema::SchemaDefinition>& definitions) {
  jsonexport::SchemasExport document;
  document.database.driver = "mysql";
  for (const auto& [name, group] : schemas_and_groups) {
    auto entry = std::make_shared<jsonexport::SchemaEntry>();
    entry->name = name;
    // The entry keeps a raw pointer into the deque. Appending to a deque leaves references to its
    // elements valid, whereas a growing vector would move them and leave earlier entries dangling.
    entry->definition = &definitions.emplace_back();
    definitions.back().group = group;
    document.schemas.emplace(name, std::move(entry));
  }
  return document;
}

TEST(FilterExport, KeepsTheTargetsSchemas) {
  using List = std::vector<std::string>;
  struct Case {
    std::string name;
    List include_groups;
    List include_schemas;
    List exclude_schemas;
    List want;
  };
  // With both include lists given, passing either one is enough: in "exclusion wins over both",
  // Post gets in through the group blog although the schema list names just Tag, and Tag is then
  // dropped by the exclusion. An unknown name such as "Nope" is no error. Expected names are in
  // ascending order, whatever order the document was filled in.
  const std::vector<Case> cases = {
      {"no lists", {}, {}, {}, {"Order", "Post", "Tag", "User"}},
      {"groups", {"blog"}, {}, {}, {"Post", "Tag"}},
      {"schemas", {}, {"User", "Nope"}, {}, {"User"}},
      {"exclusion wins over both", {"blog"}, {"Tag"}, {"Tag"}, {"Post"}},
      {"exclude everything", {}, {}, {"Order", "Post", "Tag", "User"}, {}},
      {"case-sensitive", {"Blog"}, {}, {}, {}},
  };
  // Declared before the document, and so destroyed after it, because the entries point into this
  // container.
  std::deque<schema::SchemaDefinition> definitions;
  const jsonexport::SchemasExport document =
      Document({{"User", ""}, {"Post", "blog"}, {"Tag", "blog"}, {"Order", "shop"}}, definitions);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    jsonexport::SchemasExport filtered = FilterExport(document, c.include_groups, c.include_schemas, c.exclude_schemas);
    List names;
    for (const auto& [name, entry] : filtered.schemas) names.push_back(name);
    EXPECT_EQ(names, c.want);
    EXPECT_EQ(filtered.database.driver, "mysql");
  }
  // A filter that removes everything must still encode an empty object, not null or a missing
  // member.
  Result<std::string> none = jsonexport::Encode(FilterExport(document, {}, {}, {"Order", "Post", "Tag", "User"}));
  ASSERT_TRUE(none.has_value());
  EXPECT_THAT(*none, ::testing::HasSubstr("\"schemas\": {}"));
}

// A temporary directory as the working directory, PATH under the test's
// control, and an output stream to read back.
class BridgeFilesTest : public ::testing::Test {
 protected:
  // Changes the process's working directory and remembers the old one, so the tests can use short
  // relative paths. The reporter is built here and not as a plain member, because it needs the
  // stream opened just before.
  void SetUp() override {
    char buffer[4096];
    ASSERT_NE(getcwd(buffer, sizeof buffer), nullptr);
    old_cwd_ = buffer;
    ASSERT_EQ(chdir(dir_.path().c_str()), 0);
    if (const char* path = getenv("PATH")) old_path_ = path;
    out_ = std::tmpfile();
    reporter_.emplace(out_, stderr);
  }
  // The working directory and PATH belong to the whole process, so they are put back for the tests
  // that run after this one.
  void TearDown() override {
    std::fclose(out_);
    if (old_path_) setenv("PATH", old_path_->c_str(), 1);
    ASSERT_EQ(chdir(old_cwd_.c_str()), 0);
  }

  // The target text is stored as given, so a relative target counts from the link's own directory:
  // "../lib/x" in prefix/bin means prefix/lib/x, wherever the test is running.
  void Link(const std::string& target, const std::string& link) {
    ASSERT_TRUE(MkdirAll(Dir(link)).has_value());
    ASSERT_EQ(symlink(target.c_str(), link.c_str()), 0) << link;
  }

  testing::TempDir dir_;
  std::string old_cwd_;
  std::optional<std::string> old_path_;
  std::FILE* out_ = nullptr;
  std::optional<test::FileReporter> reporter_;
};

// Goes from the lowest-ranking location to the highest and leaves the earlier ones in place, so
// each later success also proves precedence. Reordering the steps would lose that.
TEST_F(BridgeFilesTest, ScriptLookupOrder) {
  const std::string global = dir_.Join("prefix/bin");
  // PATH holds nothing but this directory, which does not exist yet, so a copy of the tool
  // installed on the machine cannot affect the result.
  setenv("PATH", global.c_str(), 1);
  auto resolve = [] {
    Result<std::string> script = ResolveCodegenScript("project");
    return script ? *script : "error: " + script.error().message();
  };

  EXPECT_EQ(resolve(), "error: " + std::string(kCodegenScriptNotFound));

  // Global: a link on PATH to a .js file; any other extension is refused.
  dir_.Write({{"prefix/lib/plivex/cli.cjs", ""}, {"prefix/lib/plivex/ts-dist/cli.js", ""}});
  Link("../lib/plivex/cli.cjs", "prefix/bin/plivex-ts");
  // Made executable so that the refusal is due to the ".cjs" ending, and not to a PATH search
  // passing over a file that cannot be run.
  ASSERT_EQ(chmod("prefix/lib/plivex/cli.cjs", 0755), 0);
  EXPECT_EQ(resolve(), "error: " + std::string(kCodegenScriptNotFound));
  // The old link has to go first, since symlink fails when the name is taken.
  ASSERT_TRUE(Remove("prefix/bin/plivex-ts").has_value());
  Link("../lib/plivex/ts-dist/cli.js", "prefix/bin/plivex-ts");
  ASSERT_EQ(chmod("prefix/lib/plivex/ts-dist/cli.js", 0755), 0);
  // Cutting the three characters "bin" off the PATH entry leaves ".../prefix/", to which the
  // resolved target is added. The result shows that the link was followed and not returned itself.
  EXPECT_EQ(resolve(), global.substr(0, global.size() - 3) + "lib/plivex/ts-dist/cli.js");

  // Project-local bin link wins over the global one.
  dir_.Write({{"project/node_modules/other/bin/cli.js", ""}});
  // From node_modules/.bin the target leads to node_modules/other/bin/cli.js. The package
  // directory's name plays no part in this step, just the ".js" ending, and the resolved path
  // stays relative because the project directory was given that way.
  Link("../other/bin/cli.js", "project/node_modules/.bin/plivex-ts");
  EXPECT_EQ(resolve(), "project/node_modules/other/bin/cli.js");

  // The package's own script wins over both, returned as joined.
  dir_.Write({{"project/node_modules/@plivexjp/plivex/ts-dist/cli.js", ""}});
  EXPECT_EQ(resolve(), "project/node_modules/@plivexjp/plivex/ts-dist/cli.js");
}

TEST_F(BridgeFilesTest, VersionWarningByMajorNumber) {
  struct Case {
    std::string name;
    testing::FileTree files;  // below the tool's package directory "pkg"
    std::string want;
  };
  const std::string mismatch_tail = " (major version differs)\n  Run: npm update @plivexjp/plivex\n";
  // Our own version is 5.9.8 in these expectations. A leading "v" is not stripped, so "v5.9.8"
  // counts as another major version than 5, while "5" without a point gives no warning. In the
  // not-JSON case the parent has version 5.0.0, so the search going on must add no mismatch line.
  const std::vector<Case> cases = {
      {"same major", {{"pkg/package.json", R"({"name": "@plivexjp/plivex", "version": "5.10.0"})"}}, ""},
      {"other major",
       {{"pkg/package.json", R"({"name": "@plivexjp/plivex", "version": "6.0.0"})"}},
       "⚠ Version mismatch: plivex v5.9.8 but @plivexjp/plivex@6.0.0" + mismatch_tail},
      {"v prefix",
       {{"pkg/package.json", R"({"name": "@plivexjp/plivex", "version": "v5.9.8"})"}},
       "⚠ Version mismatch: plivex v5.9.8 but @plivexjp/plivex@v5.9.8" + mismatch_tail},
      {"no point", {{"pkg/package.json", R"({"name": "x", "version": "5"})"}}, ""},
      {"no version anywhere", {{"pkg/package.json", R"({"name": "x"})"}}, ""},
      {"missing version: the parent's counts",
       {{"pkg/package.json", R"({"name": "inner"})"}, {"package.json", R"({"name": "outer", "version": "4.1.0"})"}},
       "⚠ Version mismatch: plivex v5.9.8 but outer@4.1.0" + mismatch_tail},
      {"not JSON: reported, the parent's counts",
       {{"pkg/package.json", "{name: oops"}, {"package.json", R"({"name": "outer", "version": "5.0.0"})"}},
       "⚠ Ignoring a/b/pkg/package.json while checking the plivex-ts version: "},
      {"not an object", {{"pkg/package.json", "[1]"}},
       "⚠ Ignoring a/b/pkg/package.json while checking the plivex-ts version: not a JSON object\n"},
      {"version not a text", {{"pkg/package.json", R"({"version": 6})"}},
       "⚠ Ignoring a/b/pkg/package.json while checking the plivex-ts version: \"version\" is not a text\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Clears the previous case's files. Otherwise a parent package.json left behind, such as the
    // one with 4.1.0, would be found by later cases that expect silence.
    ASSERT_TRUE(RemoveAll("a").has_value());
    testing::FileTree files;
    // Puts the package at a/b/pkg and its parent at a/b. From the script in a/b/pkg/ts-dist the
    // search covers ts-dist, pkg, b and a, so both files are within reach.
    for (const auto& [path, text] : c.files) files["a/b/" + path] = text;
    files["a/b/pkg/ts-dist/cli.js"] = "";
    dir_.Write(files);
    // A stream for each case, because Read returns everything written since the start and the
    // fixture's stream would mix the cases' output.
    std::FILE* out = std::tmpfile();
    test::FileReporter reporter(out, stderr);
    CheckVersionCompatibility("a/b/pkg/ts-dist/cli.js", reporter);
    const std::string printed = Read(out);
    std::fclose(out);
    // The end of this message is the parser's own wording, so just its beginning is compared.
    if (c.name.starts_with("not JSON")) {
      EXPECT_THAT(printed, ::testing::StartsWith(c.want));
      EXPECT_THAT(printed, ::testing::Not(::testing::HasSubstr("mismatch")));
    } else {
      EXPECT_EQ(printed, c.want);
    }
  }
}

TEST_F(BridgeFilesTest, VersionSearchStopsAfterFourDirectories) {
  dir_.Write({{"package.json", R"({"name": "far", "version": "1.0.0"})"}, {"a/b/c/d/cli.js", ""}});
  CheckVersionCompatibility("a/b/c/d/cli.js", *reporter_);  // looks at d, c, b, a
  EXPECT_EQ(Read(out_), "");
  // This script was never created at that path; the check needs the path alone to know where to
  // start looking.
  CheckVersionCompatibility("a/b/c/cli.js", *reporter_);  // c, b, a and the top
  EXPECT_THAT(Read(out_), ::testing::HasSubstr("far@1.0.0"));
}

// The same prefix is used twice, so the names can differ in the random part alone.
// RemoveLeftoverSyntheticConfigs recognises files by this name format, so a change to the format
// concerns both functions.
TEST_F(BridgeFilesTest, SyntheticConfigurationsGetFreshExclusiveNames) {
  const yaml::Node document = BuildSyntheticConfig("typescript", yaml::Node::Mapping(), ".plivex/schemas.json");
  Result<std::string> first = WriteSyntheticConfig(".", ".plivex.codegen-target-typescript-web-", document);
  Result<std::string> second = WriteSyntheticConfig(".", ".plivex.codegen-target-typescript-web-", document);
  ASSERT_TRUE(first.has_value()) << first.error().message();
  ASSERT_TRUE(second.has_value()) << second.error().message();
  EXPECT_NE(*first, *second);
  // The pattern must match the whole path: for the directory "." no "./" is put in front, and the
  // random part is 16 lowercase hexadecimal digits.
  EXPECT_THAT(*first, ::testing::MatchesRegex(R"(\.plivex\.codegen-target-typescript-web-[0-9a-f]{16}\.yaml)"));
  Result<FileInfo> info = Stat(*first);
  ASSERT_TRUE(info.has_value());
  EXPECT_EQ(info->mode & 0777, 0644);
  EXPECT_EQ(dir_.Read(*first), Yaml(document));

  // The directory is not created on demand. The error carries the full path, random part included,
  // hence a pattern instead of a fixed text.
  Result<std::string> nowhere = WriteSyntheticConfig("missing", "x-", document);
  ASSERT_FALSE(nowhere.has_value());
  EXPECT_THAT(nowhere.error().message(), ::testing::MatchesRegex(R"(writing missing/x-[0-9a-f]{16}\.yaml: .*)"));
}

TEST(CheckCodegenTargets, RefusesOutputPathsOutsideTheProject) {
  struct Case {
    std::string name;
    std::string ts_output;
    std::string laravel_root;
    bool enabled;
    std::string want;  // "" for success
  };
  // Paths are judged after their dots are worked out: "./ts/../ts" comes down to "ts" and stays
  // inside, while "../web/ts" ends one level above the project. An empty Laravel root is accepted.
  // The message quotes the path as configured, not the resolved one.
  const std::vector<Case> cases = {
      {"inside", "resources/ts", "backend", true, ""},
      {"empty root", "ts", "", true, ""},
      {"dot", "./ts/../ts", ".", true, ""},
      {"climbing out", "../web/ts", "", true,
       R"(typescript target "t": output path "../web/ts" is outside the project directory)"},
      {"absolute elsewhere", "ts", "/srv/app", true,
       R"(laravel target "l": output path "/srv/app" is outside the project directory)"},
      {"disabled targets are not looked at", "../x", "/srv", false, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    config::PlivexConfig cfg;
    cfg.codegen.emplace();
    cfg.codegen->typescript.push_back({.name = "t", .enable = c.enabled, .output = c.ts_output});
    // A Laravel target has its enable flag inside settings, a TypeScript target directly on
    // itself; the case's single flag drives both.
    config::CodegenLaravelTarget laravel{.name = "l"};
    laravel.settings.enable = c.enabled;
    laravel.settings.root_path = c.laravel_root;
    cfg.codegen->laravel.push_back(laravel);
    Status status = CheckCodegenTargets(cfg, "project");
    EXPECT_EQ(status ? "" : status.error().message(), c.want);
  }
}

TEST(CheckCodegenTargets, AbsolutePathInsideTheProjectIsAccepted) {
  // Built from the current directory, so it lies inside the relative directory "project" only once
  // that is made absolute in the same way.
  Result<std::string> cwd = Abs("project/out");
  ASSERT_TRUE(cwd.has_value());
  config::PlivexConfig cfg;
  cfg.codegen.emplace();
  cfg.codegen->typescript.push_back({.name = "t", .enable = true, .output = *cwd});
  EXPECT_TRUE(CheckCodegenTargets(cfg, "project").has_value());
}

// The two command lines, run against the stand-in tool of the end-to-end
// tests, which records its arguments and working directory.
class InvokeTest : public BridgeFilesTest {
 protected:
  void SetUp() override {
    BridgeFilesTest::SetUp();
    // An absolute path, because the tool runs in another directory in one of the tests and would
    // resolve a relative one from there. The child sees the variable because it inherits our
    // environment.
    setenv("STANDIN_RECORD", dir_.Join("record.jsonl").c_str(), 1);
    dir_.Write({{"input.json", R"({"schemas": {"A": {}}})"}});
  }
  // Clears STANDIN_EXIT here and not in the test that sets it, so that a failed assertion there
  // cannot leave later runs exiting with an error. Unsetting a variable that was never set does no
  // harm.
  void TearDown() override {
    unsetenv("STANDIN_RECORD");
    unsetenv("STANDIN_EXIT");
    BridgeFilesTest::TearDown();
  }
  // Has to be an absolute path, since the fixture changes the working directory before the tool is
  // started.
  const std::string script_ = std::string(PLIVEX_SOURCE_DIR) + "/tests/e2e/testdata/codegen/standin.js";
};

// No working directory is passed, so the child reports the one SetUp changed to. The arguments are
// checked twice, in the line reported for verbose and as the child received them.
TEST_F(InvokeTest, DirectRunPassesInputOutputAndForceLast) {
  ASSERT_TRUE(InvokePlivexTSDirect(script_, "input.json", "out/ts", true, true, *reporter_).has_value());
  EXPECT_EQ(Read(out_), "    Running: node " + script_ + " --input input.json --output out/ts --force\n");
  EXPECT_THAT(dir_.Read("record.jsonl"),
              ::testing::HasSubstr(R"("args":["--input","input.json","--output","out/ts","--force"],"cwd":")" +
                                   dir_.path() + "\""));
}

TEST_F(InvokeTest, RunWithConfigurationInItsWorkingDirectory) {
  dir_.Write({{"cfg/synthetic.yaml", "codegen:\n  typescript:\n    enable: true\n"}});
  // Both file paths are relative to "cfg", where the child runs: "../input.json" reaches the file
  // that SetUp wrote one level up.
  ASSERT_TRUE(InvokePlivexTS(script_, "cfg", "synthetic.yaml", "../input.json", false, true, *reporter_).has_value());
  EXPECT_EQ(Read(out_), "Running: node [" + script_ + " --config synthetic.yaml --input ../input.json]\n");
  EXPECT_THAT(dir_.Read("record.jsonl"), ::testing::HasSubstr(R"("cwd":")" + dir_.Join("cfg") + "\""));

  // Stays set for both calls below, so the same exit status 4 shows the difference between them:
  // the first adds the "plivex-ts failed: " prefix, the direct one returns the bare failure.
  setenv("STANDIN_EXIT", "4", 1);
  Status failed = InvokePlivexTS(script_, "cfg", "synthetic.yaml", "../input.json", false, false, *reporter_);
  ASSERT_FALSE(failed.has_value());
  EXPECT_EQ(failed.error().message(), "plivex-ts failed: exit status 4");
  Status direct = InvokePlivexTSDirect(script_, "input.json", "out", false, false, *reporter_);
  ASSERT_FALSE(direct.has_value());
  EXPECT_EQ(direct.error().message(), "exit status 4");
}


}  // namespace
}  // namespace plivex::project
