// The record of what each output wrote: its byte form, reading it back, and
// the refusals that keep a planted record from naming files elsewhere.

#include "lock/output_record.h"

#include <string>

#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "base/fs.h"
#include "testing/testing.h"

namespace plivex::lock {
namespace {

using ::testing::HasSubstr;
using plivex::testing::TempDir;

const OutputKey kMigrations{.kind = OutputKind::kLaravel, .connection = "default", .path = "database/migrations"};
const OutputKey kSchemasJson{.kind = OutputKind::kSchemasJson, .path = "database/schemas.json"};

TEST(OutputRecord, KnowsAnOutputEvenWhenItWroteNothing) {
  OutputRecord record;
  record.Note(kMigrations);
  record.Add(kSchemasJson, "database/schemas.json");
  EXPECT_TRUE(record.Knows(kMigrations));
  EXPECT_FALSE(record.Wrote(kMigrations, "2000_01_01_000000_create_users_table.php"));
  EXPECT_TRUE(record.Wrote(kSchemasJson, "database/schemas.json"));
  // Another connection, type or path is another output.
  EXPECT_FALSE(record.Knows({.kind = OutputKind::kLaravel, .connection = "other", .path = "database/migrations"}));
  EXPECT_FALSE(record.Knows({.kind = OutputKind::kSql, .connection = "default", .path = "database/migrations"}));
  EXPECT_FALSE(record.Wrote({.kind = OutputKind::kSql, .path = "x"}, "x"));
}

// The record compares paths as the file system means them: a respelt
// configuration finds what an earlier run recorded, a record written with
// another spelling is read in the one spelling, and one path under another
// connection or kind is another output.
TEST(OutputRecord, ComparesPathsAsTheFileSystemMeansThem) {
  TempDir dir;
  dir.Write({{"outputs.json", R"({"outputs": [)"
                              R"({"kind": "laravel", "connection": "default", "path": "./database//migrations/",)"
                              R"( "files": ["2000_01_01_000000_create_users_table.php"]},)"
                              R"({"kind": "schemasJson", "path": "./database/schemas.json",)"
                              R"( "files": ["database//schemas.json"]},)"
                              R"({"kind": "go", "path": ".", "files": ["internal/domain/user.go"]}]})"}});
  Result<std::optional<OutputRecordFile>> read = ReadOutputRecord(dir.Join("outputs.json"));
  ASSERT_TRUE(read && read->has_value()) << (read ? "" : read.error().message());
  const OutputRecord& record = *(*read)->Of("");
  struct Case {
    std::string name;
    OutputKey key;
    std::string file;  // empty: asks only whether the record knows the output
    bool found;
  };
  const auto laravel = [](std::string_view connection, std::string_view path) {
    return KeyOf(OutputKind::kLaravel, connection, path);
  };
  const std::string create = "2000_01_01_000000_create_users_table.php";
  const Case cases[] = {
      {"as configured", laravel("default", "database/migrations"), create, true},
      {"with ./", laravel("default", "./database/migrations"), create, true},
      {"with a final slash", laravel("default", "database/migrations/"), create, true},
      {"with a double slash", laravel("default", "database//migrations"), create, true},
      {"a single file respelt", KeyOf(OutputKind::kSchemasJson, {}, "database/./schemas.json"),
       "database/schemas.json", true},
      {"a Go target without a root", KeyOf(OutputKind::kGo, {}, ""), "internal/domain/user.go", true},
      {"the Go root spelt ./", KeyOf(OutputKind::kGo, {}, "./"), "internal/domain/user.go", true},
      {"another connection", laravel("other", "database/migrations"), "", false},
      {"another connection's file", laravel("other", "database/migrations"), create, false},
      {"another kind", KeyOf(OutputKind::kSql, "default", "database/migrations"), "", false},
      {"another kind's file", KeyOf(OutputKind::kSql, "default", "database/migrations"), create, false},
      {"a folder below", laravel("default", "database/migrations/old"), "", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.file.empty() ? record.Knows(c.key) : record.Wrote(c.key, c.file), c.found);
  }
  // Written back in the one spelling, so that the next run reads it alike.
  EXPECT_THAT(EncodeOutputRecord(**read).value_or(""), HasSubstr("\"path\": \"database/migrations\""));
  EXPECT_THAT(EncodeOutputRecord(**read).value_or(""), HasSubstr("\"path\": \".\""));
}

TEST(OutputRecord, WritesItsByteFormAndReadsItBack) {
  OutputRecordFile file;
  OutputRecord& single = file.projects[""];
  single.Add(kMigrations, "2000_01_01_000001_create_posts_table.php");
  single.Add(kMigrations, "2000_01_01_000000_create_users_table.php");
  single.digests[kMigrations]["2000_01_01_000000_create_users_table.php"] = "0123456789abcdef0123456789abcdef";
  single.Add(kSchemasJson, "database/schemas.json");
  file.projects["api"].Add({.kind = OutputKind::kGo, .path = "backend"}, "internal/domain/user.go");
  file.projects["api"].behind.insert({.kind = OutputKind::kGo, .path = "backend"});
  file.projects["web"];  // a project that wrote nothing is left out

  Result<std::string> bytes = EncodeOutputRecord(file);
  ASSERT_TRUE(bytes) << bytes.error().message();
  EXPECT_EQ(*bytes,
            "{\n"
            "  \"outputs\": [\n"
            "    {\n"
            "      \"kind\": \"laravel\",\n"
            "      \"connection\": \"default\",\n"
            "      \"path\": \"database/migrations\",\n"
            "      \"files\": [\n"
            "        \"2000_01_01_000000_create_users_table.php\",\n"
            "        \"2000_01_01_000001_create_posts_table.php\"\n"
            "      ],\n"
            "      \"digests\": {\n"
            "        \"2000_01_01_000000_create_users_table.php\": \"0123456789abcdef0123456789abcdef\"\n"
            "      }\n"
            "    },\n"
            "    {\n"
            "      \"kind\": \"schemasJson\",\n"
            "      \"path\": \"database/schemas.json\",\n"
            "      \"files\": [\n"
            "        \"database/schemas.json\"\n"
            "      ]\n"
            "    }\n"
            "  ],\n"
            "  \"projects\": {\n"
            "    \"api\": [\n"
            "      {\n"
            "        \"kind\": \"go\",\n"
            "        \"path\": \"backend\",\n"
            "        \"files\": [\n"
            "          \"internal/domain/user.go\"\n"
            "        ],\n"
            "        \"behind\": true\n"
            "      }\n"
            "    ]\n"
            "  }\n"
            "}");

  TempDir dir;
  const std::string path = OutputRecordPath(dir.Join("state/lock.json"));
  EXPECT_EQ(path, dir.Join("state/outputs.json"));
  dir.Write({{"state/outputs.json", *bytes}});
  Result<std::optional<OutputRecordFile>> read = ReadOutputRecord(path);
  ASSERT_TRUE(read) << read.error().message();
  ASSERT_TRUE(read->has_value());
  file.projects.erase("web");
  EXPECT_EQ(**read, file);
  EXPECT_EQ(EncodeOutputRecord(**read).value_or(""), *bytes);
}

TEST(OutputRecord, AMissingRecordIsNoneAndAnEmptyOneKnowsNothing) {
  TempDir dir;
  Result<std::optional<OutputRecordFile>> missing = ReadOutputRecord(dir.Join("nowhere/outputs.json"));
  ASSERT_TRUE(missing) << missing.error().message();
  EXPECT_FALSE(missing->has_value());

  EXPECT_EQ(EncodeOutputRecord({}).value_or(""), "{}");
  dir.Write({{"outputs.json", "{}"}});
  Result<std::optional<OutputRecordFile>> empty = ReadOutputRecord(dir.Join("outputs.json"));
  ASSERT_TRUE(empty && empty->has_value());
  EXPECT_EQ((*empty)->Of(""), nullptr);
}

// A record git left with conflict markers is read as both sides: each
// branch's files are the program's. What cannot be read so says "merge
// conflict" and what to do, never to reset (which renames every create).
TEST(OutputRecord, AConflictedRecordIsReadAsBothSides) {
  const auto side = [](std::string_view file) {
    OutputRecordFile record;
    record.projects[""].Add(kMigrations, "2000_01_01_000000_create_users_table.php");
    record.projects[""].Add(kMigrations, std::string(file));
    return EncodeOutputRecord(record).value_or("");
  };
  const std::string ours = side("2000_01_01_000001_create_posts_table.php");
  const std::string theirs = side("2000_01_01_000002_create_tags_table.php");
  // As git writes it: the lines both share stay outside the markers.
  const std::string shared = ours.substr(0, ours.rfind('\n', ours.find("2000_01_01_000001")) + 1);
  const std::string tail = ours.substr(ours.find("\n", shared.size()) + 1);
  const std::string conflicted = shared + "<<<<<<< HEAD\n" + ours.substr(shared.size(), ours.size() - shared.size() - tail.size()) +
                                 "=======\n" + theirs.substr(shared.size(), theirs.size() - shared.size() - tail.size()) +
                                 ">>>>>>> branch\n" + tail;
  TempDir dir;
  dir.Write({{"outputs.json", conflicted}, {"broken.json", "<<<<<<< HEAD\n{\n=======\n[\n>>>>>>> branch\n"}});
  Result<std::optional<OutputRecordFile>> read = ReadOutputRecord(dir.Join("outputs.json"));
  ASSERT_TRUE(read) << read.error().message();
  ASSERT_TRUE(read->has_value());
  EXPECT_TRUE((*read)->Of("")->Wrote(kMigrations, "2000_01_01_000001_create_posts_table.php"));
  EXPECT_TRUE((*read)->Of("")->Wrote(kMigrations, "2000_01_01_000002_create_tags_table.php"));
  EXPECT_TRUE((*read)->Of("")->Wrote(kMigrations, "2000_01_01_000000_create_users_table.php"));

  Result<std::optional<OutputRecordFile>> broken = ReadOutputRecord(dir.Join("broken.json"));
  ASSERT_FALSE(broken);
  EXPECT_THAT(broken.error().message(), HasSubstr("merge conflict"));
  EXPECT_THAT(broken.error().message(), HasSubstr("take either side"));
  EXPECT_THAT(broken.error().message(), ::testing::Not(HasSubstr("reset")));
}

// A record may come with a cloned repository: it names no file outside
// the output it belongs to, and what it cannot be read as is an error.
TEST(OutputRecord, ARecordThatNamesFilesElsewhereIsRefused) {
  const auto with = [](std::string_view kind, std::string_view path, std::string_view file) {
    return fmt::format(R"({{"outputs": [{{"kind": "{}", "path": "{}", "files": ["{}"]}}]}})", kind, path, file);
  };
  struct Case {
    std::string name;
    std::string text;
    std::string error;
  };
  const Case cases[] = {
      {"climbs out", with("laravel", "m", "../.bashrc"), "\"../.bashrc\" is not a file of \"m\""},
      {"absolute", with("sql", "m", "/etc/passwd"), "\"/etc/passwd\" is not a file of \"m\""},
      {"climbs out on the way", with("go", "m", "a/../../b"), "\"a/../../b\" is not a file of \"m\""},
      {"the directory itself", with("laravel", "m", "."), "\".\" is not a file of \"m\""},
      {"another file of a single-file output", with("prisma", "p/schema.prisma", "p/.env"),
       "\"p/.env\" is not a file of \"p/schema.prisma\""},
      {"an unknown kind", with("rust", "m", "a.rs"), "unknown output kind \"rust\""},
      {"a number for a file", R"({"outputs": [{"kind": "sql", "path": "m", "files": [1]}]})",
       "a file of \"m\" is not a text"},
      {"no path", R"({"outputs": [{"kind": "sql", "files": []}]})", "an output without path"},
      {"behind as a text", R"({"outputs": [{"kind": "go", "path": "m", "files": [], "behind": "yes"}]})",
       "behind of \"m\" is not true or false"},
      {"a digest of no file of it",
       R"({"outputs": [{"kind": "sql", "path": "m", "files": ["a.sql"],
           "digests": {"b.sql": "0123456789abcdef0123456789abcdef"}}]})",
       "a digest of \"m\" names no file of it"},
      {"a digest that is no MD5",
       R"({"outputs": [{"kind": "sql", "path": "m", "files": ["a.sql"], "digests": {"a.sql": "xyz"}}]})",
       "the digest of \"a.sql\" in \"m\" is not an MD5"},
      {"bytes after the document", "{} {}", "parsing output record: "},
      {"a list", "[]", "the record is not an object"},
  };
  TempDir dir;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    dir.Write({{"outputs.json", c.text}});
    Result<std::optional<OutputRecordFile>> read = ReadOutputRecord(dir.Join("outputs.json"));
    ASSERT_FALSE(read);
    EXPECT_THAT(read.error().message(), HasSubstr(c.error));
    // The way out: without the record the files' headers decide.
    EXPECT_TRUE(read.error().message().ends_with(kBrokenRecordHint)) << read.error().message();
  }
  // Below its directory, a Go target's files may lie in folders.
  dir.Write({{"outputs.json", with("go", "backend", "internal/domain/user.go")}});
  EXPECT_TRUE(ReadOutputRecord(dir.Join("outputs.json")));
  ASSERT_TRUE(MkdirAll(dir.Join("fifo-dir")).has_value());
  EXPECT_FALSE(ReadOutputRecord(dir.Join("fifo-dir")));
}

TEST(OutputRecord, CarryOverKeepsTheOutputsARunDidNotVisit) {
  OutputRecord previous;
  previous.Add(kMigrations, "old.php");
  previous.Add(kSchemasJson, "database/schemas.json");
  previous.behind = {kMigrations, kSchemasJson};
  previous.digests[kMigrations]["old.php"] = "0123456789abcdef0123456789abcdef";
  OutputRecord next;
  next.Add(kMigrations, "new.php");
  const OutputRecord carried = CarryOver(next, &previous);
  EXPECT_EQ(*carried.FilesOf(kMigrations), std::set<std::string>{"new.php"});
  EXPECT_TRUE(carried.Wrote(kSchemasJson, "database/schemas.json"));
  // What the run wrote caught up; what it carried stays behind.
  EXPECT_EQ(carried.behind, std::set<OutputKey>{kSchemasJson});
  // An output the run wrote has the digests of what it wrote, none of the old.
  EXPECT_EQ(carried.DigestOf(kMigrations, "old.php"), nullptr);
  OutputRecord elsewhere;
  elsewhere.Add(kSchemasJson, "database/schemas.json");
  EXPECT_EQ(CarryOver(elsewhere, &previous).digests, previous.digests);
  EXPECT_EQ(CarryOver(next, nullptr), next);
}

}  // namespace
}  // namespace plivex::lock
