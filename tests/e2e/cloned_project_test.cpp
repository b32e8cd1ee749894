// What a cloned repository can hold where the everyday commands read: a
// FIFO at the run's lock, a schema file linked to a secret, a lock or a
// journal larger than any run writes or with bytes after its document, a
// lock version no next run can count on from. Each command ends at once
// with an error naming the file, and changes nothing, in the project or
// outside it. And `add schema` makes no file that validation would refuse.

#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "base/fs.h"
#include "e2e/fixtures.h"
#include "e2e/project.h"

namespace plivex::e2e {
namespace {

using ::testing::HasSubstr;

testing::FileTree SmallProject() {
  return {{"plivex.yaml", kStableConfig}, {"schemas/User.yaml", kUser}, {"schemas/Note.yaml", kNote}};
}

// Every file of the project but the generate lock, which a run takes
// before it reads the schemas.
testing::FileTree FilesBesidesTheLock(const Project& project) {
  testing::FileTree files = project.Files();
  files.erase(".plivex/.generate.lock");
  return files;
}

// Runs plivex in the project, killed after a while, so that a run that
// blocks fails the test instead of hanging it (it would not heed SIGTERM).
RunResult RunBounded(const Project& project, const std::vector<std::string>& args) {
  std::vector<std::string> line = {"-c", "exec timeout -s KILL 60 \"$0\" \"$@\"", PLIVEX_BINARY};
  line.insert(line.end(), args.begin(), args.end());
  return testing::RunProgram("/bin/sh",
                             {.args = line, .dir = project.path(), .env = {{"PLIVEX_NO_GENERATE_LOCK", ""}}});
}

// A FIFO at the generate lock's name would hold the open until a writer
// came: `generate` and `reset` refuse it at once.
TEST(ClonedProject, AFifoAtTheGenerateLockIsRefusedWithoutBlocking) {
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"generate"}, std::vector<std::string>{"reset", "-y"}}) {
    SCOPED_TRACE(args[0]);
    Project project(SmallProject());
    ASSERT_TRUE(MkdirAll(project.path() + "/.plivex").has_value());
    ASSERT_EQ(mkfifo((project.path() + "/.plivex/.generate.lock").c_str(), 0600), 0);
    const testing::FileTree before = project.Files();

    RunResult result = RunBounded(project, args);
    EXPECT_EQ(result.err, kBannerText +
                              "Error: refusing the generate lock: open .plivex/.generate.lock: not a regular file; "
                              "remove it and run again\n");
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(project.Files(), before);
    struct stat st;
    ASSERT_EQ(lstat((project.path() + "/.plivex/.generate.lock").c_str(), &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode));
  }
}

// A schema file that is a link to a file outside the project is not read,
// so none of it can end up in a message; nothing is written anywhere.
TEST(ClonedProject, ASchemaFileLinkedOutOfTheProjectIsNotRead) {
  const Project outside({{"shadow", "root:$6$secret-hash:19000:0:99999:7:::\n"}, {"notes/keep.txt", "mine"}});
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"validate"}, std::vector<std::string>{"generate"},
        std::vector<std::string>{"list"}}) {
    SCOPED_TRACE(args[0]);
    Project project(SmallProject());
    ASSERT_EQ(symlink((outside.path() + "/shadow").c_str(), (project.path() + "/schemas/Leak.yaml").c_str()), 0);
    const testing::FileTree before = FilesBesidesTheLock(project);
    const testing::FileTree outside_before = outside.Files();

    RunResult result = project.Run(args);
    EXPECT_EQ(result.status, 1);
    EXPECT_THAT(result.err, HasSubstr("Error: "));
    EXPECT_THAT(result.err, HasSubstr(project.Expand("read {dir}/schemas/Leak.yaml: it leads outside {dir}/schemas")));
    EXPECT_THAT(result.out + result.err, ::testing::Not(HasSubstr("secret-hash")));
    EXPECT_EQ(FilesBesidesTheLock(project), before);
    EXPECT_EQ(outside.Files(), outside_before);
  }
}

// A generated project whose lock, or whose journal, came changed with the
// repository: each run refuses it before it changes anything.
TEST(ClonedProject, ALockOrJournalNoRunWritesIsRefused) {
  struct Case {
    std::string name;
    std::string file;          // replaced or made by `edit`
    std::string version;       // the lock's version as written, or "" to keep it
    std::string tail;          // bytes appended to the file
    std::int64_t size = -1;    // the file's size made so, sparse, when not -1
    std::string err;
  };
  const std::string lock = ".plivex/lock.json";
  const std::string journal = ".plivex/generate-journal.json";
  const Case cases[] = {
      {"a version that overflows", lock, "9223372036854775807", "", -1,
       "Error: reading lock file: parsing lock file: .plivex/lock.json: version 9223372036854775807 is not between "
       "1 and 9007199254740992\n"},
      {"a negative version", lock, "-1", "", -1,
       "Error: reading lock file: parsing lock file: .plivex/lock.json: version -1 is not between 1 and "
       "9007199254740992\n"},
      {"NUL bytes after the lock", lock, "", std::string(4096, '\0'), -1, "unexpected NUL byte"},
      {"a lock of 1 GiB less a byte", lock, "", "", (std::int64_t{1} << 30) - 1,
       "Error: reading lock file: reading lock file: read .plivex/lock.json: larger than "},
      {"NUL bytes after the journal", journal, "", std::string(16, '\0'), -1, "unexpected NUL byte"},
      {"a journal of 1 GiB less a byte", journal, "", "", (std::int64_t{1} << 30) - 1,
       "Error: recovering an interrupted run: read .plivex/generate-journal.json: larger than "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Project project(SmallProject());
    ASSERT_EQ(project.Run({"generate"}).status, 0);
    if (c.file == journal) project.Write({{journal, R"({"lockAfter": "", "steps": []})"}});
    std::string text = project.Read(c.file);
    if (!c.version.empty()) {
      const std::size_t at = text.find("\"version\": 1,");
      ASSERT_NE(at, std::string::npos);
      text.replace(at, 13, "\"version\": " + c.version + ",");
    }
    project.Write({{c.file, text + c.tail}});
    if (c.size >= 0) {
      ASSERT_EQ(::truncate((project.path() + "/" + c.file).c_str(), c.size), 0);
    }
    project.Write({{"schemas/Tag.yaml", kTag}});  // a change the run would generate
    testing::FileTree before;
    if (c.size < 0) before = project.Files();

    RunResult result = project.Run({"generate"});
    EXPECT_EQ(result.status, 1);
    EXPECT_THAT(result.err, ::testing::StartsWith(kBannerText + "Error: "));
    EXPECT_THAT(result.err, HasSubstr(c.err));
    if (c.size < 0) {
      EXPECT_EQ(project.Files(), before);
    }
    EXPECT_EQ(project.List(".plivex/versions"), std::vector<std::string>{"v1.json"});
    EXPECT_EQ(project.List("database/migrations").size(), 2u);
  }
}

// Names that `validate` would refuse (they are no identifier) are refused
// by `add schema` and `add enum` with validation's own message, and no
// file is made.
TEST(ClonedProject, AddRefusesTheSchemaNamesThatValidationRefuses) {
  for (const std::string name : {".hidden", "1abc", "A.b", "Foo.", "ünïcode"}) {
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"add", "schema", name}, std::vector<std::string>{"add", "enum", name, "a,b"}}) {
      SCOPED_TRACE(fmt::format("{}", fmt::join(args, " ")));
      Project project(SmallProject());
      const testing::FileTree before = project.Files();
      RunResult result = project.Run(args);
      EXPECT_EQ(result.err, kBannerText +
                                fmt::format("Error: schema name \"{}\" is not a valid identifier (must start with a "
                                            "letter and contain only letters, digits, and underscores). Generated "
                                            "PHP / TS class names would be syntactically invalid.\n",
                                            name == "ünïcode" ? "Ünïcode" : name));
      EXPECT_EQ(result.status, 1);
      EXPECT_EQ(project.Files(), before);
    }
  }
}

}  // namespace
}  // namespace plivex::e2e
