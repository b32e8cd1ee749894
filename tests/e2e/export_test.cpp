// `plivex export`: where the workbook goes, what is printed, and that no
// failure leaves a file behind. The workbook's content is checked where it is
// built (src/generator/excel); here LibreOffice, when installed, opens the
// written file as its users would.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <regex>
#include <set>
#include <sstream>
#include <string>

#include <fmt/format.h>

#include "base/fs.h"
#include "base/path.h"
#include "e2e/fixtures.h"
#include "e2e/project.h"
#include "testing/engines.h"
#include "testing/sql_engines.h"

namespace plivex::e2e {
namespace {

using ::testing::MatchesRegex;

// The text as a pattern in which "*" stands for any digits.
std::string Pattern(std::string_view text) {
  // Each character is handled on its own. "*" is tested first because it is not in the list of
  // characters to escape: further down it would reach the regex raw, as a repeat operator. So
  // ".db-design-*.tmp" becomes "\.db-design-[0-9]+\.tmp", which needs at least one digit and takes
  // the dots literally.
  std::string pattern;
  for (char c : text) {
    if (c == '*') {
      pattern += "[0-9]+";
    } else if (std::string_view(".()[]+?^$\\|{}").find(c) != std::string_view::npos) {
      pattern += fmt::format("\\{}", c);
    } else {
      pattern += c;
    }
  }
  return pattern;
}

// Post refers to User, Tag and PostStatus, so the schemas belong together: dropping one leaves a
// reference without its target. The enum keeps "draft" because Post's status has it as default.
testing::FileTree SmallProject() {
  return {{"plivex.yaml", kStableConfig},
          {"schemas/User.yaml", kUser},
          {"schemas/Post.yaml", kPost},
          {"schemas/Tag.yaml", kTag},
          {"schemas/PostStatus.yaml", "kind: enum\nvalues: [draft, live]\n"}};
}

// An .xlsx file is a ZIP archive, and these four bytes open a ZIP's first entry. This tells a
// workbook from an empty file or other text, not that its sheets can be read.
bool IsXlsx(const std::string& bytes) { return bytes.starts_with("PK\x03\x04"); }

TEST(Export, WritesTheDefaultPathCreatingItsDirectory) {
  Project project(SmallProject());
  RunResult result = project.Run({"export"});
  EXPECT_EQ(result.out, "DB設計書: database/plivex/db-design.xlsx\n");
  EXPECT_EQ(result.err, kBannerText);
  EXPECT_EQ(result.status, 0);
  EXPECT_TRUE(IsXlsx(project.Read("database/plivex/db-design.xlsx")));
  // The whole listing is compared, so a temp file left beside the workbook fails the test too.
  EXPECT_EQ(project.List("database/plivex"), std::vector<std::string>{"db-design.xlsx"});
}

TEST(Export, ReplacesAnExistingFileAtTheOutputFlag) {
  Project project(SmallProject());
  // The old text does not begin with the ZIP signature, so the check below passes only if the
  // content was really replaced.
  project.Write({{"docs/design.xlsx", "old"}});
  RunResult result = project.Run({"export", "-o", "docs/design.xlsx"});
  EXPECT_EQ(result.out, "DB設計書: docs/design.xlsx\n");
  EXPECT_EQ(result.status, 0);
  EXPECT_TRUE(IsXlsx(project.Read("docs/design.xlsx")));
  EXPECT_EQ(project.List("docs"), std::vector<std::string>{"design.xlsx"});
}

TEST(Export, FailuresLeaveNoFile) {
  struct Case {
    std::string name;
    testing::FileTree files;
    std::vector<std::string> args;
    std::string error;
  };
  // A case's files are laid over the small project unless they bring their own plivex.yaml; then
  // they are the whole project. Only the case without table schemas does so, since it must not
  // inherit User, Post and Tag.
  const std::vector<Case> cases = {
      {"an empty output path", {}, {"export", "-o", ""}, "Error: the output path is empty: give a file with --output\n"},
      {"no table schemas",
       {{"plivex.yaml", kStableConfig}, {"schemas/PostStatus.yaml", "kind: enum\nvalues: [draft]\n"}},
       {"export"},
       "Error: building Excel: no table schemas found\n"},
      {"a file where the directory should be",
       {{"out", "not a directory"}},
       {"export", "--output", "out/book.xlsx"},
       "Error: creating output directory: mkdir out: not a directory\n"},
      {"a directory at the output path",
       {{"book.xlsx/keep", ""}},
       {"export", "--output", "book.xlsx"},
       "Error: writing book.xlsx: rename temp file into place: rename .db-design-*.tmp book.xlsx: is a directory\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testing::FileTree files = c.files.contains("plivex.yaml") ? testing::FileTree{} : SmallProject();
    for (const auto& [path, text] : c.files) files[path] = text;
    Project project(files);
    // Taken once the project is on disk and before the run, so the comparison at the end covers
    // the obstacles a case puts there ("out", "book.xlsx/keep") as well as new files.
    const testing::FileTree before = project.Files();
    RunResult result = project.Run(c.args);
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.out, "");
    // MatchesRegex must match the whole of stderr, so an additional line of output fails the case.
    EXPECT_THAT(result.err, MatchesRegex(Pattern(kBannerText + c.error)));
    EXPECT_EQ(project.Files(), before);
  }
}

// The workbook is written a sheet at a time into one file: a low limit on
// open files does not matter, however many sheets there are. A write past
// the file-size limit is reported as such and leaves no file.
TEST(Export, ResourceLimits) {
  testing::FileTree files = {{"plivex.yaml", kStableConfig}};
  // Two-digit numbers give Item01 to Item80: 80 tables, well over the 32 open files that the first
  // case allows.
  for (int i = 1; i <= 80; ++i) files[fmt::format("schemas/Item{:02}.yaml", i)] = kTag;
  struct Case {
    std::string name;
    std::string ulimit;  // the shell's ulimit arguments
    int status;
    std::string err;
  };
  // Without -S or -H, ulimit sets both the soft and the hard limit, so an unprivileged program
  // cannot raise it again. The shell counts -f in blocks, which makes 8 a few kilobytes. A write
  // past that limit raises SIGXFSZ, which by default ends the process; status 1 with a message
  // therefore requires that the signal does not kill the program and the write returns its error.
  const std::vector<Case> cases = {
      {"hard limit on open files below the sheets", "-n 32", 0, kBannerText},
      {"file-size limit below the workbook", "-f 8", 1,
       kBannerText + "Error: writing design.xlsx: writing temp file: write .db-design-*.tmp: file too large\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Project project(files);
    const testing::FileTree before = project.Files();
    // The first argument after sh's command string becomes $0, here the binary, so its path needs
    // no quoting inside the string. "&&" keeps the program from running without the limit if
    // ulimit fails, and exec makes the status the program's own.
    RunResult result = testing::RunProgram(
        "/bin/sh", {.args = {"-c", fmt::format("ulimit {} && exec \"$0\" export -o design.xlsx", c.ulimit),
                             PLIVEX_BINARY},
                    .dir = project.path(),
                    .env = {{"PLIVEX_NO_GENERATE_LOCK", ""}}});
    EXPECT_EQ(result.status, c.status);
    EXPECT_THAT(result.err, MatchesRegex(Pattern(c.err)));
    if (c.status == 0) {
      EXPECT_TRUE(IsXlsx(project.Read("design.xlsx")));
    } else {
      EXPECT_EQ(project.Files(), before);
    }
  }
}

// The definition sheets are written on several threads; what a reader sees
// must not depend on how many.
TEST(Export, SameWorkbookForOneThreadAndEight) {
  testing::FileTree files = BlogProject();
  // The remainder makes display names repeat: items 6, 13, 20, 27 and 34 are all 品目6. Only the
  // table name tells them apart, as in "品目6(item06s)" below. Each item also points to Post, which
  // comes from the blog project.
  for (int i = 1; i <= 40; ++i) {
    files[fmt::format("schemas/Item{:02}.yaml", i)] =
        fmt::format("displayName:\n  ja: 品目{}\nproperties:\n  post:\n    type: Association\n    relation: ManyToOne\n"
                    "    target: Post\n  code:\n    type: String\n    unique: true\n",
                    i % 7);
  }
  Project project(files);
  std::vector<std::string> dumps;
  for (const char* threads : {"1", "8"}) {
    const std::string output = fmt::format("design-{}.xlsx", threads);
    RunResult result = project.Run({"export", "-o", output}, {{"PLIVEX_THREADS", threads}});
    ASSERT_EQ(result.status, 0) << result.err;
    RunResult dump = testing::RunProgram(
        "/usr/bin/python3",
        {.args = {std::string(PLIVEX_SOURCE_DIR) + "/src/generator/excel/testdata/dump_workbook.py",
                  project.path() + "/" + output}});
    ASSERT_EQ(dump.status, 0) << dump.err;
    dumps.push_back(dump.out);
  }
  // Two dumps that both lack the items would be equal as well, so the content of one is checked
  // first. The ASSERTs in the loop guarantee that both entries exist here.
  EXPECT_THAT(dumps[0], ::testing::HasSubstr("品目6(item06s)"));
  EXPECT_EQ(dumps[0], dumps[1]);
}

// The unique and index lists of a table's sheet name what the generated
// Laravel migration creates: the names the database reports once Laravel's
// schema builder has run it.
TEST(Export, IndexNamesAreThoseTheLaravelMigrationCreates) {
  if (std::optional<std::string> why = testing::EngineUnavailable("sqlite")) GTEST_SKIP() << *why;
  // The table name has capitals on purpose: Laravel lowercases the index names it derives, so
  // BlogPosts must show up as "blogposts_...". Of the two migration kinds configured, only the
  // files in database/migrations are run below.
  Project project({{"plivex.yaml", R"(connections:
  default:
    driver: sqlite
    migrations:
      - type: laravel
        path: database/migrations
        stableTimestamps: true
      - type: sql
        path: database/sql
)"},
                   {"schemas/User.yaml", "properties:\n  name:\n    type: String\n"},
                   {"schemas/Post.yaml", R"(options:
  tableName: BlogPosts
  unique: [[code, status]]
  indexes:
    - columns: [status, title]
    - columns: [slug]
      unique: true
    - columns: [title]
      name: post_title_lookup
properties:
  title:
    type: String
  status:
    type: String
  slug:
    type: String
  code:
    type: String
  email:
    type: Email
    unique: true
  author:
    type: Association
    relation: ManyToOne
    target: User
  editor:
    type: Association
    relation: ManyToOne
    target: User
    unique: true
)"}});
  RunResult generated = project.Run({"generate"});
  ASSERT_EQ(generated.status, 0) << generated.err;
  std::vector<std::string> migrations;
  for (const std::string& name : project.List("database/migrations")) {
    migrations.push_back(project.path() + "/database/migrations/" + name);
  }
  testing::SqlDatabase database("sqlite");
  ASSERT_EQ(testing::MigrateLaravelBatch("sqlite", database.SqlitePath(), migrations, /*redo=*/false), "");
  std::set<std::string> created;
  // SQLite names the indexes it makes for itself "sqlite_autoindex_...", which no migration asks
  // for; the last condition drops them.
  std::istringstream lines(database.Query(
      "SELECT name FROM sqlite_master WHERE type = 'index' AND tbl_name = 'BlogPosts' AND name NOT LIKE 'sqlite_%';"));
  for (std::string line; std::getline(lines, line);) created.insert(line);

  RunResult exported = project.Run({"export", "-o", "design.xlsx"});
  ASSERT_EQ(exported.status, 0) << exported.err;
  RunResult dump = testing::RunProgram(
      "/usr/bin/python3", {.args = {std::string(PLIVEX_SOURCE_DIR) + "/src/generator/excel/testdata/dump_workbook.py",
                                    project.path() + "/design.xlsx"}});
  ASSERT_EQ(dump.status, 0) << dump.err;
  const std::size_t sheet = dump.out.find("\nsheet BlogPosts\n");
  ASSERT_NE(sheet, std::string::npos) << dump.out;
  // The search for the next sheet starts one past this heading so as not to find it again. For the
  // last sheet find returns npos, and substr cuts the huge length down to the end of the text.
  const std::string posts = dump.out.substr(sheet, dump.out.find("\nsheet ", sheet + 1) - sheet);
  // The name cells of the entries of the unique list (C:AL) and the index
  // list (C:Z), after the entry's number.
  std::vector<std::string> shown;
  // An entry such as "=1 C12:AL12='blogposts_email_unique'" matches, and group 1 is the name
  // without its quotes.
  const std::regex name_cell(R"(=\d+ C\d+:(?:AL|Z)\d+='([^']*)')");
  for (auto it = std::sregex_iterator(posts.begin(), posts.end(), name_cell); it != std::sregex_iterator(); ++it) {
    shown.push_back((*it)[1]);
  }
  // Order counts: uniques set on properties come first, then the one from options, then the
  // indexes as declared. The slug index keeps its place among the indexes although it is unique,
  // and an explicit name is used unchanged.
  EXPECT_EQ(shown, (std::vector<std::string>{"blogposts_email_unique", "blogposts_editor_id_unique",
                                             "blogposts_code_status_unique", "blogposts_status_title_index",
                                             "blogposts_slug_unique", "post_title_lookup"}));
  // This goes one way only: an index in the database that the sheet does not list is caught just
  // by the exact list above.
  for (const std::string& name : shown) EXPECT_TRUE(created.contains(name)) << name << " is not in the database";
}

// LibreOffice converts a file it can open without repair; a damaged one
// ends in an error or an empty document.
TEST(Export, LibreOfficeOpensTheBlogWorkbook) {
  Result<std::string> soffice = LookPath("soffice");
  if (!soffice) GTEST_SKIP() << testing::MissingTool("LibreOffice is not installed");
  Project project({});
  testing::FileTree files;
  const std::string example = std::string(PLIVEX_SOURCE_DIR) + "/examples/blog";
  files["plivex.yaml"] = testing::ReadFile(example + "/plivex.yaml");
  Result<std::vector<DirEntry>> entries = ReadDir(example + "/schemas");
  ASSERT_TRUE(entries.has_value());
  for (const DirEntry& entry : *entries) {
    files["schemas/" + entry.name] = testing::ReadFile(example + "/schemas/" + entry.name);
  }
  project.Write(files);
  RunResult exported = project.Run({"export", "-o", "design.xlsx"});
  ASSERT_EQ(exported.status, 0) << exported.err;

  // A profile of its own keeps the conversion away from the user's settings and from a LibreOffice
  // already running on the default profile.
  testing::TempDir profile;
  testing::RunResult converted = testing::RunProgram(
      *soffice, {.args = {"-env:UserInstallation=file://" + profile.path(), "--headless", "--norestore",
                          "--convert-to", "pdf", "--outdir", project.path() + "/pdf", project.path() + "/design.xlsx"},
                 .env = {{"HOME", profile.path()}}});
  ASSERT_EQ(converted.status, 0) << converted.out << converted.err;
  // The exit status alone does not prove that a document was written, so the PDF, named after the
  // workbook, must exist and be more than trivially small.
  Result<FileInfo> pdf = Stat(project.path() + "/pdf/design.pdf");
  ASSERT_TRUE(pdf.has_value()) << converted.out << converted.err;
  EXPECT_GT(pdf->size, 1000);
}

}  // namespace
}  // namespace plivex::e2e
