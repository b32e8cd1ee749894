// Attacks on a project's data, made as a user or a broken disk would make
// them, and the sound outcome of each: nothing outside the outputs touched,
// a clear error, and every message valid UTF-8.

#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "base/utf8.h"
#include "e2e/fixtures.h"
#include "e2e/project.h"

namespace plivex::e2e {
namespace {

using ::testing::HasSubstr;

// A project without many-to-many associations, so that no run creates a
// pivot schema file before it fails.
testing::FileTree SmallProject(const std::string& config) {
  return {{"plivex.yaml", config}, {"schemas/User.yaml", kUser}, {"schemas/Note.yaml", kNote}};
}

std::string ConfigWithPath(std::string_view path, std::string_view extra = "") {
  return "connections:\n  default:\n    driver: mysql\n    migrations:\n      - type: laravel\n        path: \"" +
         std::string(path) + "\"\n        stableTimestamps: true\n" + std::string(extra);
}

// Every file of the project but the generate lock, which each run may leave.
testing::FileTree FilesBesidesTheLock(const Project& project) {
  testing::FileTree files = project.Files();
  files.erase(".plivex/.generate.lock");
  return files;
}

bool IsValidUtf8(std::string_view text) {
  for (std::size_t pos = 0; pos < text.size();) {
    const DecodedRune rune = DecodeRune(text, pos);
    if (!rune.valid) return false;
    pos += rune.size;
  }
  return true;
}

// A migrations path that reaches the project, a folder above it, the home
// directory, the configuration or a package's schemas by another spelling:
// `generate --force` and `reset` refuse before removing anything.
TEST(Safety, OutputPathsThatReachWhatTheProjectKeepsAreRefused) {
  testing::TempDir home;
  struct Case {
    std::string name;
    testing::FileTree files;
    std::vector<std::string> config_flag;
    std::string force_error;  // after "Error: "; "{dir}" is the project, "{home}" the home directory
    std::string reset_error;
  };
  const std::string tail = "; generated files must be kept apart from the schemas and the lock";
  const std::string cleaning = "generating Laravel migrations for connection \"default\": cleaning output directory: ";
  const Case cases[] = {
      {"the project by its absolute path",
       SmallProject(ConfigWithPath("{dir}")),
       {},
       "loading config: connection \"default\": migrations path \"{dir}\" contains the schemas directory "
       "(\"./schemas\")" + tail,
       "loading config: connection \"default\": migrations path \"{dir}\" contains the schemas directory "
       "(\"./schemas\")" + tail},
      {"the folder above",
       SmallProject(ConfigWithPath("{dir}/..")),
       {},
       "loading config: connection \"default\": migrations path \"{dir}/..\" contains the schemas directory "
       "(\"./schemas\")" + tail,
       "loading config: connection \"default\": migrations path \"{dir}/..\" contains the schemas directory "
       "(\"./schemas\")" + tail},
      {"the configuration file",
       {{"config/plivex.yaml", ConfigWithPath("config")}, {"schemas/User.yaml", kUser}},
       {"-c", "config/plivex.yaml"},
       cleaning + "refusing to remove config: it contains the configuration file (config/plivex.yaml)",
       "reset: removing config: refusing to remove config: it contains the configuration file (config/plivex.yaml)"},
      {"a package's schemas",
       {{"plivex.yaml", ConfigWithPath("vendor/acme", "packages:\n  - name: acme\n    schemasDir: vendor/acme/schemas\n"
                                                     "    lockFile: vendor/acme/lock.json\n")},
        {"schemas/User.yaml", kUser},
        {"vendor/acme/schemas/Note.yaml", kNote}},
       {},
       cleaning + "refusing to remove vendor/acme: it contains the schemas of package \"acme\" "
                  "({dir}/vendor/acme/schemas)",
       "reset: removing vendor/acme: refusing to remove vendor/acme: it contains the schemas of package \"acme\" "
       "({dir}/vendor/acme/schemas)"},
      {"the home directory",
       SmallProject(ConfigWithPath(home.path())),
       {},
       cleaning + "refusing to remove {home}: it contains the home directory",
       "reset: removing {home}: refusing to remove {home}: it contains the home directory"},
  };
  home.Write({{"notes.txt", "mine"}});
  for (const Case& c : cases) {
    for (const std::vector<std::string>& command : {std::vector<std::string>{"generate", "--force"},
                                                    std::vector<std::string>{"reset", "--yes"}}) {
      SCOPED_TRACE(c.name + ", " + command[0]);
      testing::FileTree files;
      Project project({});
      for (const auto& [path, content] : c.files) files[path] = project.Expand(content);
      project.Write(files);
      const testing::FileTree before = FilesBesidesTheLock(project);
      std::vector<std::string> args = c.config_flag;
      args.insert(args.end(), command.begin(), command.end());

      RunResult result = project.Run(args, {{"HOME", home.path()}});
      std::string want = project.Expand(command[0] == "reset" ? c.reset_error : c.force_error);
      for (std::size_t at; (at = want.find("{home}")) != std::string::npos;) want.replace(at, 6, home.path());
      EXPECT_EQ(result.err, kBannerText + "Error: " + want + "\n");
      EXPECT_EQ(result.status, 1);
      EXPECT_EQ(FilesBesidesTheLock(project), before);
      EXPECT_EQ(home.Read("notes.txt"), "mine");
    }
  }
}

// The schemas directory as the migrations path, by any spelling: a forced
// run would replace every schema file with migrations.
TEST(Safety, MigrationsPathInTheSchemasDirectoryIsAConfigurationError) {
  for (const std::string path : {"schemas", "./schemas/", "database/../schemas", "schemas/generated", "alias"}) {
    SCOPED_TRACE(path);
    Project project(SmallProject(ConfigWithPath(path)));
    ASSERT_EQ(symlink("schemas", (project.path() + "/alias").c_str()), 0);
    const testing::FileTree before = FilesBesidesTheLock(project);
    RunResult result = project.Run({"generate", "--force"});
    const std::string relation = path == "schemas/generated" ? "lies inside" : "is";
    EXPECT_EQ(result.err, kBannerText + "Error: loading config: connection \"default\": migrations path \"" + path +
                              "\" " + relation +
                              " the schemas directory (\"./schemas\"); generated files must be kept apart from "
                              "the schemas and the lock\n");
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(FilesBesidesTheLock(project), before);
  }
}

// A table name that cannot name a file, two schemas of one table and two
// properties of one column are validation findings, so a forced run stops
// before it empties the migrations directory.
TEST(Safety, NamesThatWouldClashStopAForcedRunBeforeItRemovesAnything) {
  struct Case {
    std::string name;
    testing::FileTree change;
    std::string finding;
  };
  const Case cases[] = {
      {"table name with a slash",
       {{"schemas/Note.yaml", "options:\n  tableName: a/b\n" + kNote}},
       "  [Note] table name \"a/b\" cannot name a migration file: it must not contain \"/\" or \"\\\\\" and must not "
       "be \".\" or \"..\"\n"},
      {"two schemas of one table",
       {{"schemas/Memo.yaml", "options:\n  tableName: notes\n" + kNote}},
       "  [Memo] table name \"notes\" is also the table of schema \"Note\"; each table must belong to one schema\n"
       "  [Note] table name \"notes\" is also the table of schema \"Memo\"; each table must belong to one schema\n"},
      {"two properties of one column",
       {{"schemas/Note.yaml", kNote + "  Body:\n    type: String\n"}},
       "  [Note.body] properties \"Body\" and \"body\" both map to column \"body\"; rename one of them\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Project project(SmallProject(kStableConfig));
    ASSERT_EQ(project.Run({"generate"}).status, 0);
    project.Write(c.change);
    const testing::FileTree before = FilesBesidesTheLock(project);

    RunResult result = project.Run({"generate", "--force"});
    const std::size_t count = std::count(c.finding.begin(), c.finding.end(), '\n');
    EXPECT_EQ(result.out, "Validation failed for connection \"default\" with " + std::to_string(count) +
                              " error(s):\n" + c.finding);
    EXPECT_EQ(result.err, kBannerText + "Error: fix validation errors before generating\n");
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(FilesBesidesTheLock(project), before);
  }
}

// Messages quote what they read; a long value is shortened on a character
// boundary and bytes that are not UTF-8 are shown escaped.
TEST(Safety, EveryMessageIsValidUtf8) {
  struct Case {
    std::string name;
    testing::FileTree change;
    std::string error;
  };
  const Case cases[] = {
      {"a long non-ASCII value where a number belongs",
       {{"schemas/Note.yaml", "properties:\n  body:\n    type: String\n    length: \xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\n"}},
       "`\xC3\xA9\xC3\xA9\xC3\xA9...`"},
      {"a corrupt lock file", {{".plivex/lock.json", "{\"version\": \xFF\xFE}"}}, "last read: '\"version\": \\xff'"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Project project(SmallProject(kStableConfig));
    project.Write(c.change);
    RunResult result = project.Run({"generate"});
    EXPECT_EQ(result.status, 1);
    EXPECT_THAT(result.err, HasSubstr(c.error));
    EXPECT_TRUE(IsValidUtf8(result.err)) << result.err;
  }
}

// A link planted at the generate lock's name would make the run create a
// file wherever it points.
TEST(Safety, ADanglingLinkAtTheGenerateLockIsRefused) {
  testing::TempDir outside;
  Project project(SmallProject(kStableConfig));
  project.Write({{".plivex/keep", ""}});
  ASSERT_EQ(symlink((outside.path() + "/planted").c_str(), (project.path() + "/.plivex/.generate.lock").c_str()), 0);

  RunResult result = project.Run({"generate"});
  EXPECT_EQ(result.err, kBannerText +
                            "Error: refusing the generate lock: open .plivex/.generate.lock: is a symbolic link, "
                            "which could lead outside the project; remove it and run again\n");
  EXPECT_EQ(result.status, 1);
  EXPECT_FALSE(outside.Exists("planted"));
  EXPECT_FALSE(project.Exists("database/migrations"));
}

// Beyond the file-size limit a write fails with an error instead of the
// signal ending the run without a word.
TEST(Safety, AFileSizeLimitEndsTheRunWithAnError) {
  Project project(BlogProject());
  RunResult result = testing::RunProgram(
      "/bin/sh", {.args = {"-c", "ulimit -f 2; exec \"$0\" generate", PLIVEX_BINARY}, .dir = project.path()});
  EXPECT_EQ(result.status, 1) << result.err;
  EXPECT_THAT(result.err, HasSubstr("file too large"));
}

}  // namespace
}  // namespace plivex::e2e
