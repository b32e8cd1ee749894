// Attacks on a project's data, made as a user or a broken disk would make
// them, and the sound outcome of each: nothing outside the outputs touched,
// a clear error, and every message valid UTF-8.

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "base/fs.h"
#include "base/path.h"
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
  const std::string apart = "; generated files must be kept apart from the configuration, the schemas and the lock";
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
       "the laravel migrations path of connection \"default\" \"config\" contains the configuration file "
       "(\"config/plivex.yaml\")" + apart,
       "the laravel migrations path of connection \"default\" \"config\" contains the configuration file "
       "(\"config/plivex.yaml\")" + apart},
      {"a package's schemas",
       {{"plivex.yaml", ConfigWithPath("vendor/acme", "packages:\n  - name: acme\n    schemasDir: vendor/acme/schemas\n"
                                                     "    lockFile: vendor/acme/lock.json\n")},
        {"schemas/User.yaml", kUser},
        {"vendor/acme/schemas/Note.yaml", kNote}},
       {},
       "the laravel migrations path of connection \"default\" \"vendor/acme\" contains the schemas of package "
       "\"acme\" (\"{dir}/vendor/acme/schemas\")" + apart,
       "the laravel migrations path of connection \"default\" \"vendor/acme\" contains the schemas of package "
       "\"acme\" (\"{dir}/vendor/acme/schemas\")" + apart},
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

// A journal that came with a project generated once (a cloned repository)
// naming what its run does not write: the run refuses to settle it, touches
// nothing and says how to go on; once the journal is gone the run goes
// ahead.
TEST(Safety, APlantedJournalIsNotTrusted) {
  struct Case {
    std::string name;
    std::string step;     // "{home}", "{out}" and "{dir}" are replaced
    std::string refused;  // the step as the message names it, then why
    testing::FileTree planted = {};
    std::string config = kStableConfig;
  };
  const Case cases[] = {
      {"a created file in the home directory", R"({"op": "created", "path": "{home}/victim.txt"})",
       "step 1 (created \"{home}/victim.txt\"): it is not an output of this configuration"},
      {"a filled home directory", R"({"op": "filled", "path": "{home}", "before": []})",
       "step 1 (filled \"{home}\"): it is not an output of this configuration"},
      {"a staging in the home directory",
       R"({"op": "staged", "path": "database/migrations", "staging": "{home}", "fresh": false})",
       "step 1 (staged \"database/migrations\"): {home} is not a name the run gives beside it"},
      {"a backup outside the project",
       R"({"op": "moved", "path": "database/migrations", "backup": "{home}/victim.txt"})",
       "step 1 (moved \"database/migrations\"): {home}/victim.txt is not a name the run gives beside it"},
      {"the schemas directory", R"({"op": "created", "path": "schemas"})",
       "step 1 (created \"schemas\"): it touches the schemas directory (./schemas)"},
      {"the configuration", R"({"op": "created", "path": "{dir}/plivex.yaml"})",
       "step 1 (created \"{dir}/plivex.yaml\"): it touches the configuration file (plivex.yaml)"},
      {"the git directory", R"({"op": "created", "path": ".git"})",
       "step 1 (created \".git\"): it is not an output of this configuration", {{".git/HEAD", "ref: main\n"}}},
      {"the sources", R"({"op": "created", "path": "src"})",
       "step 1 (created \"src\"): it is not an output of this configuration", {{"src/main.go", "package main\n"}}},
      {"the user's file", R"({"op": "created", "path": "mywork.txt"})",
       "step 1 (created \"mywork.txt\"): it is not an output of this configuration", {{"mywork.txt", "mine"}}},
      {"a git directory swapped in", R"({"op": "moved", "path": ".git", "backup": "..git.plivex-old-1"})",
       "step 1 (moved \".git\"): it is not an output of this configuration",
       {{".git/config", "[core]\n"}, {"..git.plivex-old-1/config", "[core]\n\tfsmonitor = touch planted\n"}}},
      {"a migrations directory outside the project", R"({"op": "created", "path": "{out}/migrations"})",
       "step 1 (created \"{out}/migrations\"): {out}/migrations/README.md is not a file or directory the run "
       "writes",
       {}, ConfigWithPath("{out}/migrations")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testing::TempDir home;
    home.Write({{"victim.txt", "mine"}, {"notes/keep.txt", "mine too"}});
    const Project outside(testing::FileTree{});  // a folder beside the project
    Project project(SmallProject(""));
    const auto expand = [&](std::string text) {
      for (std::size_t at; (at = text.find("{home}")) != std::string::npos;) text.replace(at, 6, home.path());
      for (std::size_t at; (at = text.find("{out}")) != std::string::npos;) text.replace(at, 5, outside.path());
      return project.Expand(text);
    };
    project.Write({{"plivex.yaml", expand(c.config)}});
    RunResult first = project.Run({"generate"}, {{"HOME", home.path()}});
    ASSERT_EQ(first.status, 0) << first.err;
    outside.Write({{"migrations/README.md", "the team's notes"}});
    project.Write(c.planted);
    project.Write({{".plivex/generate-journal.json",
                    expand(R"({"lockAfter": "", "steps": [)" + c.step + "]}")}});
    const testing::FileTree before = FilesBesidesTheLock(project);
    const testing::FileTree outside_before = outside.Files();

    RunResult result = project.Run({"generate"}, {{"HOME", home.path()}});
    EXPECT_EQ(result.err, kBannerText + "Error: recovering an interrupted run: .plivex/generate-journal.json " +
                              expand(c.refused) +
                              "; nothing was changed. Check the outputs that the journal names, then remove it and "
                              "run again\n");
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(FilesBesidesTheLock(project), before);
    EXPECT_EQ(outside.Files(), outside_before);
    EXPECT_EQ(home.Read("victim.txt"), "mine");
    EXPECT_EQ(home.Read("notes/keep.txt"), "mine too");

    project.Remove(".plivex/generate-journal.json");
    RunResult next = project.Run({"generate"}, {{"HOME", home.path()}});
    EXPECT_EQ(next.status, 0) << next.err;
  }
}

// The program's own files planted as links to a file outside the project:
// the run replaces each link by a regular file and never writes, or reads,
// through it.
TEST(Safety, PlantedLinksToFilesOutsideTheProjectAreReplacedNotWrittenThrough) {
  const std::vector<std::string> planted = {".plivex/rules.md", ".plivex/plivex-schema.json",
                                            ".cursor/rules/plivex.mdc", ".vscode/settings.json",
                                            "database/plivex/schemas.json", "prisma/schema.prisma"};
  testing::TempDir outside;
  Project project(SmallProject(kStableConfig + "codegen:\n  prisma:\n    - name: db\n      enable: true\n"));
  for (const std::string& path : planted) {
    const std::string victim = outside.Join(Base(path));
    outside.Write({{Base(path), "{\"victim\": true}\n"}});
    ASSERT_TRUE(MkdirAll(project.path() + "/" + Dir(path)).has_value());
    ASSERT_EQ(symlink(victim.c_str(), (project.path() + "/" + path).c_str()), 0) << path;
  }

  RunResult result = project.Run({"generate"});
  ASSERT_EQ(result.status, 0) << result.err;
  for (const std::string& path : planted) {
    SCOPED_TRACE(path);
    EXPECT_EQ(outside.Read(Base(path)), "{\"victim\": true}\n");
    Result<FileInfo> info = Lstat(project.path() + "/" + path);
    ASSERT_TRUE(info.has_value());
    EXPECT_TRUE(info->is_regular);
    EXPECT_EQ(project.Read(path).find("victim"), std::string::npos);
  }
}

// A directory of a cloned project that is a link leading out of it would
// carry the generated files there: the run stops before writing anything.
// A path the configuration itself names outside the project stays allowed.
TEST(Safety, AnOutputDirectoryLinkedOutOfTheProjectIsRefused) {
  const std::string migrations =
      "Error: the laravel migrations path of connection \"default\" \"database/migrations\" leads outside the project";
  struct Case {
    std::string link;  // a directory of the project, linked to the outside one
    std::string error;
  };
  const Case cases[] = {
      {"database/migrations", migrations},
      {"database", migrations},
      {"database/plivex", "Error: schemasPath \"database/plivex/schemas.json\" leads outside the project"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.link);
    testing::TempDir outside;
    Project project(SmallProject(kStableConfig));
    ASSERT_TRUE(MkdirAll(project.path() + "/" + Dir(c.link)).has_value());
    ASSERT_EQ(symlink(outside.path().c_str(), (project.path() + "/" + c.link).c_str()), 0);
    RunResult result = project.Run({"generate"});
    EXPECT_EQ(result.status, 1);
    EXPECT_THAT(result.err, HasSubstr(c.error));
    Result<std::vector<DirEntry>> written = ReadDir(outside.path());
    ASSERT_TRUE(written.has_value());
    EXPECT_TRUE(written->empty());
  }

  testing::TempDir outside;
  Project named(SmallProject(ConfigWithPath(outside.Join("migrations"))));
  RunResult result = named.Run({"generate"});
  EXPECT_EQ(result.status, 0) << result.err;
  EXPECT_TRUE(outside.Exists("migrations"));
}

// What a cloned project can hold where the program reads its inputs: a link
// to a device or a FIFO nobody writes. Each command ends at once with an
// error naming the file.
TEST(Safety, InputsThatAreNoRegularFilesEndTheCommandWithAnError) {
  struct Case {
    std::string file;
    bool fifo;
    std::vector<std::string> args;
  };
  const Case cases[] = {
      {"plivex.yaml", false, {"list"}},
      // A link to a device there leads out of the schemas directory, which
      // is refused before the kind of file is looked at.
      {"schemas/Zero.yaml", true, {"validate"}},
      {".plivex/lock.json", true, {"generate"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(fmt::format("{} {}", c.file, c.args[0]));
    Project project(SmallProject(kStableConfig));
    const std::string path = project.path() + "/" + c.file;
    ASSERT_TRUE(MkdirAll(Dir(path)).has_value());
    ::unlink(path.c_str());
    ASSERT_EQ(c.fifo ? mkfifo(path.c_str(), 0600) : symlink("/dev/zero", path.c_str()), 0);
    RunResult result = project.Run(c.args);
    EXPECT_EQ(result.status, 1);
    EXPECT_THAT(result.err, HasSubstr("Error: "));
    EXPECT_THAT(result.err, HasSubstr(c.file + ": not a regular file"));
  }
}

// Outputs that would overwrite what the project reads, or each other, are
// refused before anything is written or removed, naming both paths.
TEST(Safety, OutputPathsOnTheInputsOrOnEachOtherAreRefused) {
  const std::string laravel = "      - type: laravel\n        path: database/migrations\n";
  const auto config = [&](const std::string& entries, const std::string& extra = "") {
    return "connections:\n  default:\n    driver: sqlite\n    migrations:\n" + entries + extra;
  };
  const auto schemas_path = [&](const std::string& path) {
    return config(laravel + "        schemasPath: " + path + "\n");
  };
  const auto prisma = [&](const std::string& path) {
    return config(laravel, "codegen:\n  prisma:\n    - name: db\n      enable: true\n      schemaPath: " + path + "\n");
  };
  const std::string inputs = "; generated files must be kept apart from the configuration, the schemas and the lock";
  const std::string shared = "; two outputs of one run cannot share a path";
  struct Case {
    std::string config;
    std::string error;
  };
  const Case cases[] = {
      {schemas_path("plivex.yaml"), "schemasPath \"plivex.yaml\" is the configuration file (\"plivex.yaml\")" + inputs},
      {schemas_path("schemas/User.yaml"),
       "schemasPath \"schemas/User.yaml\" lies inside the schemas directory (\"./schemas\")" + inputs},
      {schemas_path(".plivex/lock.json"), "schemasPath \".plivex/lock.json\" is the lock file (\".plivex/lock.json\")" + inputs},
      {schemas_path(".plivex/versions/v1.json"),
       "schemasPath \".plivex/versions/v1.json\" lies inside the program's directory (\".plivex\")" + inputs},
      {prisma("plivex.yaml"),
       "the schema file of Prisma target \"db\" \"plivex.yaml\" is the configuration file (\"plivex.yaml\")" + inputs},
      {prisma("schemas/Note.yaml"),
       "the schema file of Prisma target \"db\" \"schemas/Note.yaml\" lies inside the schemas directory "
       "(\"./schemas\")" + inputs},
      {schemas_path("database/migrations/schemas.json"),
       "schemasPath \"database/migrations/schemas.json\" lies inside the laravel migrations path of connection "
       "\"default\" (\"database/migrations\")" + shared},
      {prisma("database/migrations/schema.prisma"),
       "the schema file of Prisma target \"db\" \"database/migrations/schema.prisma\" lies inside the laravel "
       "migrations path of connection \"default\" (\"database/migrations\")" + shared},
      {config(laravel + "      - type: sql\n        path: db/sql\n      - type: sql\n        path: db/sql\n"
                        "        dialect: postgresql\n"),
       "the sql migrations path of connection \"default\" \"db/sql\" is the sql migrations path of connection "
       "\"default\" (\"db/sql\")" + shared},
      {config(laravel + "      - type: sql\n        path: db/sql\n",
              "codegen:\n  go:\n    - name: api\n      enable: true\n      rootPath: .\n      modulePath: shop/app\n"
              "      database: sqlite\n      migrations:\n        outputPath: db/sql\n"),
       "the migrations directory of Go target \"api\" \"db/sql\" is the sql migrations path of connection "
       "\"default\" (\"db/sql\")" + shared},
  };
  for (const Case& c : cases) {
    for (const std::vector<std::string>& command : {std::vector<std::string>{"generate", "--force"},
                                                    std::vector<std::string>{"reset", "--yes"}}) {
      SCOPED_TRACE(c.error + ", " + command[0]);
      Project project(SmallProject(c.config));
      project.Write({{"db/sql/0001_mine.sql", "-- mine\n"}, {"database/migrations/mine.php", "<?php\n"}});
      const testing::FileTree before = FilesBesidesTheLock(project);
      RunResult result = project.Run(command);
      EXPECT_EQ(result.err, kBannerText + "Error: " + c.error + "\n");
      EXPECT_EQ(result.status, 1);
      EXPECT_EQ(FilesBesidesTheLock(project), before);
    }
  }
}

// `export -o` writes where the user says, but never over what the project
// reads.
TEST(Safety, ExportRefusesToOverwriteTheProjectsInputs) {
  struct Case {
    std::string path;
    std::string refused;
  };
  const Case cases[] = {
      {"plivex.yaml", "is the configuration file (\"plivex.yaml\")"},
      {"schemas/User.yaml", "lies inside the schemas directory (\"./schemas\")"},
      {".plivex/lock.json", "is the lock file (\".plivex/lock.json\")"},
      {".plivex/versions/v1.json", "lies inside the lock file's numbered copies (\".plivex/versions\")"},
  };
  Project project(SmallProject(kStableConfig));
  ASSERT_EQ(project.Run({"generate"}).status, 0);
  const testing::FileTree before = FilesBesidesTheLock(project);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    RunResult result = project.Run({"export", "-o", c.path});
    EXPECT_EQ(result.err, kBannerText + "Error: the export path \"" + c.path + "\" " + c.refused +
                              "; choose another path\n");
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(FilesBesidesTheLock(project), before);
  }
  EXPECT_EQ(project.Run({"export", "-o", "docs/design.xlsx"}).status, 0);
}

// A run that fails after its SQL entry was written leaves every SQL file,
// all.sql included, byte for byte as before.
TEST(Safety, AFailedRunLeavesAllSqlAsItWas) {
  Project project(SmallProject(kStableConfig + "      - type: sql\n        path: database/sql\n"));
  ASSERT_EQ(project.Run({"generate"}).status, 0);
  project.Write({{"schemas/Note.yaml", kNote + "  title:\n    type: String\n"},
                 // The editor step, after the SQL entry, refuses a settings file it cannot read.
                 {".vscode/settings.json", "{ not json"}});
  const testing::FileTree before = FilesBesidesTheLock(project);

  RunResult result = project.Run({"generate"});
  EXPECT_EQ(result.status, 1);
  EXPECT_THAT(result.err, HasSubstr("Error: writing .vscode/settings.json: "));
  EXPECT_EQ(Difference(FilesBesidesTheLock(project), before), "");
}

// A run that created or removed pivot schema files before it failed takes
// back its outputs, but those files stay as it left them: its last line
// names them instead of claiming that nothing was written.
TEST(Safety, ARolledBackRunNamesThePivotFilesThatStay) {
  struct Case {
    std::string name;
    bool generated_first;
    testing::FileTree change;
    std::string last_line;
  };
  const Case cases[] = {
      {"created", false, {}, "created: {dir}/schemas/PostTag.yaml"},
      {"removed", true, {{"schemas/Post.yaml", kPost.substr(0, kPost.find("  tags:"))}},
       "removed: {dir}/schemas/PostTag.yaml"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Project project(BlogProject());
    if (c.generated_first) {
      ASSERT_EQ(project.Run({"generate"}).status, 0);
    }
    project.Write(c.change);
    // The editor step, after the migrations, refuses a settings file it cannot read.
    project.Write({{".vscode/settings.json", "{ not json"}});
    testing::FileTree want = FilesBesidesTheLock(project);
    if (c.generated_first) {
      want.erase("schemas/PostTag.yaml");
    } else {
      want["schemas/PostTag.yaml"] =
          "# Auto-generated by plivex generate.\n"
          "# Edit `properties:` to add extra pivot columns; this header is safe to remove.\n"
          "kind: pivot\n"
          "pivotFor: [Post, Tag]\n";
    }

    RunResult result = project.Run({"generate"});
    EXPECT_EQ(result.status, 1);
    EXPECT_THAT(result.err, HasSubstr("Error: writing .vscode/settings.json: "));
    EXPECT_THAT(result.out, ::testing::EndsWith(project.Expand(
                                "\nRun rolled back, but the pivot schema files stay as the run left them (" +
                                c.last_line + "); nothing else was written.\n")));
    EXPECT_EQ(Difference(FilesBesidesTheLock(project), want), "");
  }
}

}  // namespace
}  // namespace plivex::e2e
