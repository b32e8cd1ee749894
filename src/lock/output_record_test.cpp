// The record of what each output wrote: its byte form, reading it back, and
// the refusals that keep a planted record from naming files elsewhere.

#include "lock/output_record.h"

#include <string>

#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "base/fs.h"
#include "json/encode.h"
#include "json/value.h"
#include "testing/testing.h"

namespace plivex::lock {
namespace {

using ::testing::HasSubstr;
using plivex::testing::TempDir;

// An output is identified by kind, connection and path together. These two stand for its two
// shapes: kMigrations is a directory whose files are named relative to it, while kSchemasJson is a
// single file, so its one recorded file repeats the whole path. Its connection is left empty.
const OutputKey kMigrations{.kind = OutputKind::kLaravel, .connection = "default", .path = "database/migrations"};
const OutputKey kSchemasJson{.kind = OutputKind::kSchemasJson, .path = "database/schemas.json"};

TEST(OutputRecord, KnowsAnOutputEvenWhenItWroteNothing) {
  OutputRecord record;
  // Note enters the output with no file, where Add enters both. That is how a run that visited an
  // output but wrote nothing there still differs from one that never saw it.
  record.Note(kMigrations);
  record.Add(kSchemasJson, "database/schemas.json");
  EXPECT_TRUE(record.Knows(kMigrations));
  EXPECT_FALSE(record.Wrote(kMigrations, "2000_01_01_000000_create_users_table.php"));
  EXPECT_TRUE(record.Wrote(kSchemasJson, "database/schemas.json"));
  // Another connection, type or path is another output.
  EXPECT_FALSE(record.Knows({.kind = OutputKind::kLaravel, .connection = "other", .path = "database/migrations"}));
  EXPECT_FALSE(record.Knows({.kind = OutputKind::kSql, .connection = "default", .path = "database/migrations"}));
  // Nothing is recorded under this key, so Wrote has to answer false for an unknown output instead
  // of requiring Knows to be asked first.
  EXPECT_FALSE(record.Wrote({.kind = OutputKind::kSql, .path = "x"}, "x"));
}

// The record compares paths as the file system means them: a respelt
// configuration finds what an earlier run recorded, a record written with
// another spelling is read in the one spelling, and one path under another
// connection or kind is another output.
TEST(OutputRecord, ComparesPathsAsTheFileSystemMeansThem) {
  TempDir dir;
  // The adjacent raw strings join into one JSON document. The odd spellings sit both in the paths
  // of the outputs and in the file of the single-file output, because there the file has to match
  // the path once both are brought to one form.
  dir.Write({{"outputs.json", R"({"outputs": [)"
                              R"({"kind": "laravel", "connection": "default", "path": "./database//migrations/",)"
                              R"( "files": ["2000_01_01_000000_create_users_table.php"]},)"
                              R"({"kind": "schemasJson", "path": "./database/schemas.json",)"
                              R"( "files": ["database//schemas.json"]},)"
                              R"({"kind": "go", "path": ".", "files": ["internal/domain/user.go"]}]})"}});
  Result<std::optional<OutputRecordFile>> read = ReadOutputRecord(dir.Join("outputs.json"));
  // The read can succeed and still hold no record, when the file is missing. In that case there is
  // no error to ask for a message, hence the check before error() is called.
  ASSERT_TRUE(read && read->has_value()) << (read ? "" : read.error().message());
  // The empty name stands for the project kept in the top-level "outputs" list. Of returns a
  // pointer that is null for a project the file lacks, so this dereference relies on the text
  // above having that list.
  const OutputRecord& record = *(*read)->Of("");
  struct Case {
    std::string name;
    OutputKey key;
    std::string file;  // empty: asks only whether the record knows the output
    bool found;
  };
  // Keys are built through KeyOf so that the spelling under test travels from configuration text
  // to key. An OutputKey filled in by braces would hold the spelling exactly as given.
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
    // The negative cases come in pairs, one asking Knows and one asking Wrote, since a match on
    // the path alone could slip through either of them. For Go, the empty path and "./" both have
    // to find the entry recorded under ".".
    EXPECT_EQ(c.file.empty() ? record.Knows(c.key) : record.Wrote(c.key, c.file), c.found);
  }
  // Written back in the one spelling, so that the next run reads it alike.
  EXPECT_THAT(EncodeOutputRecord(**read).value_or(""), HasSubstr("\"path\": \"database/migrations\""));
  // The root directory stays "." and is not shortened to an empty string: an entry with an empty
  // path is refused on reading, so the record could not be read back.
  EXPECT_THAT(EncodeOutputRecord(**read).value_or(""), HasSubstr("\"path\": \".\""));
}

TEST(OutputRecord, WritesItsByteFormAndReadsItBack) {
  OutputRecordFile file;
  OutputRecord& single = file.projects[""];
  // The two files are added in reverse order on purpose. Files are kept as a sorted set, so the
  // text below lists 000000 before 000001 whatever the order of the calls.
  single.Add(kMigrations, "2000_01_01_000001_create_posts_table.php");
  single.Add(kMigrations, "2000_01_01_000000_create_users_table.php");
  // Only one of the two files gets a digest: digests may cover part of an output's files, but each
  // must name a file listed for that output, or the reading refuses the record.
  single.digests[kMigrations]["2000_01_01_000000_create_users_table.php"] = "0123456789abcdef0123456789abcdef";
  single.Add(kSchemasJson, "database/schemas.json");
  file.projects["api"].Add({.kind = OutputKind::kGo, .path = "backend"}, "internal/domain/user.go");
  file.projects["api"].behind.insert({.kind = OutputKind::kGo, .path = "backend"});
  // The subscript alone creates the project with an empty record, which is enough for it to count
  // when two files are compared.
  file.projects["web"];  // a project that wrote nothing is left out

  Result<std::string> bytes = EncodeOutputRecord(file);
  ASSERT_TRUE(bytes) << bytes.error().message();
  // The exact bytes matter, down to the two-space indent and the absence of a final newline.
  // Optional members appear only when they say something: no "connection" when it is empty, no
  // "digests" when there are none, and "behind" only when true. The unnamed project goes to
  // "outputs", named ones go under "projects".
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
  // The record lies beside the lock file: the directory is kept and the file name is replaced, so
  // state/lock.json gives state/outputs.json.
  const std::string path = OutputRecordPath(dir.Join("state/lock.json"));
  EXPECT_EQ(path, dir.Join("state/outputs.json"));
  dir.Write({{"state/outputs.json", *bytes}});
  Result<std::optional<OutputRecordFile>> read = ReadOutputRecord(path);
  ASSERT_TRUE(read) << read.error().message();
  ASSERT_TRUE(read->has_value());
  // The empty project was not written, so it cannot come back. Without this line the comparison
  // would fail on a project that only the in-memory side has.
  file.projects.erase("web");
  EXPECT_EQ(**read, file);
  EXPECT_EQ(EncodeOutputRecord(**read).value_or(""), *bytes);
}

TEST(OutputRecord, AMissingRecordIsNoneAndAnEmptyOneKnowsNothing) {
  TempDir dir;
  // Not even the directory exists here. A missing record is a successful result holding no value,
  // which callers must keep apart from a record that exists but cannot be read.
  Result<std::optional<OutputRecordFile>> missing = ReadOutputRecord(dir.Join("nowhere/outputs.json"));
  ASSERT_TRUE(missing) << missing.error().message();
  EXPECT_FALSE(missing->has_value());

  EXPECT_EQ(EncodeOutputRecord({}).value_or(""), "{}");
  dir.Write({{"outputs.json", "{}"}});
  Result<std::optional<OutputRecordFile>> empty = ReadOutputRecord(dir.Join("outputs.json"));
  ASSERT_TRUE(empty && empty->has_value());
  // The file exists, so the optional holds a value, yet no project is in it. Callers have to check
  // the pointer from Of before using it.
  EXPECT_EQ((*empty)->Of(""), nullptr);
}

// A record git left with conflict markers is read as both sides: each
// branch's files are the program's. What cannot be read so says "merge
// conflict" and what to do, never to reset (which renames every create).
TEST(OutputRecord, AConflictedRecordIsReadAsBothSides) {
  // Builds the complete record one branch would have: the file both share plus one of its own. The
  // shared name sorts first, so the two texts differ in a single line, the last of the file list.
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
  // The shared part ends just before the line naming 000001, and the tail starts after that line's
  // newline. What lies between, the size less both parts, is the one differing line. The same sums
  // work for the other side although its line is shorter, as its own size is used.
  const std::string tail = ours.substr(ours.find("\n", shared.size()) + 1);
  // Both differing lines are last in their list and so carry no comma. Dropping the marker lines
  // alone would leave two names side by side, which is not JSON; each side makes a document only
  // together with the shared lines.
  const std::string conflicted = shared + "<<<<<<< HEAD\n" + ours.substr(shared.size(), ours.size() - shared.size() - tail.size()) +
                                 "=======\n" + theirs.substr(shared.size(), theirs.size() - shared.size() - tail.size()) +
                                 ">>>>>>> branch\n" + tail;
  TempDir dir;
  // In broken.json one side is a lone "{" and the other a lone "[", so neither side gives a
  // document and the reading has to fail.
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
  // Doubled braces are fmt's escape for a literal brace. The arguments go into the JSON as they
  // are, so they must not contain quotes or backslashes, or the case would test the JSON syntax
  // instead of the rule it names.
  const auto with = [](std::string_view kind, std::string_view path, std::string_view file) {
    return fmt::format(R"({{"outputs": [{{"kind": "{}", "path": "{}", "files": ["{}"]}}]}})", kind, path, file);
  };
  struct Case {
    std::string name;
    std::string text;
    std::string error;
  };
  // The check follows the path step by step and not just its start: in "a/../../b" the first ".."
  // returns to "m" and the second leaves it. A single-file output is stricter, as its only file is
  // its own path, so "p/.env" is refused although it lies in the same directory as the schema. The
  // later cases cover wrong types, missing members and digests that do not belong.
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
    // Read from disk and not through the decoder alone, because the message is checked as the
    // caller gets it, with the hint at its very end.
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
  // A directory in the record's place is an error and must not pass for a missing record, which
  // would read as success without a value.
  EXPECT_FALSE(ReadOutputRecord(dir.Join("fifo-dir")));
}

// The usual record is read straight from its text, anything else through a
// JSON tree: where the straight reading takes a text it must make of it
// what the tree reading makes, and it must take the records this program
// writes, so that it is the one that runs.
TEST(OutputRecord, TheStraightReadingReadsAsTheTreeReading) {
  // Two different digests are needed for the case that gives one file's digest twice: with equal
  // ones, the two readings could pick different entries and still agree.
  const std::string digest = "0123456789abcdef0123456789abcdef";
  const std::string other = "fedcba9876543210fedcba9876543210";
  OutputRecordFile written;
  OutputRecord& single = written.projects[""];
  single.Add(kMigrations, "2000_01_01_000000_create_users_table.php");
  single.Add(kMigrations, "2000_01_01_000001_create_posts_table.php");
  single.digests[kMigrations]["2000_01_01_000000_create_users_table.php"] = digest;
  single.Note(KeyOf(OutputKind::kSql, "default", "db/sql"));  // no file
  single.Add(KeyOf(OutputKind::kGo, {}, "."), "internal/domain/user.go");
  single.behind.insert(KeyOf(OutputKind::kGo, {}, "."));
  single.Add(kSchemasJson, "database/schemas.json");
  written.projects["api"].Add(KeyOf(OutputKind::kSql, "", "sql"), "all.sql");
  const std::string encoded = EncodeOutputRecord(written).value_or("");

  // In the format string, the three braces on each side are an escaped literal brace around the
  // placeholder, so the members passed in become the body of one output object.
  const auto entry = [](std::string_view members) { return fmt::format(R"({{"outputs": [{{{}}}]}})", members); };
  // Lists longer than the reader takes at once, in order and not, with a
  // digest of a file far down the list and one of a file it lacks.
  const auto many = [&](bool in_order, std::string_view digested) {
    std::string files;
    // Names run from 00000.sql to 04999.sql, padded to five digits so that text order equals
    // number order. 05000.sql is therefore the first name the list lacks, which the refused case
    // further down uses.
    for (int i = 0; i < 5000; ++i) {
      files += fmt::format("{}\"{:05d}.sql\"", i == 0 ? "" : ", ", in_order ? i : 4999 - i);
    }
    return entry(fmt::format(R"("kind": "sql", "path": "m", "files": [{}], "digests": {{"{}": "{}"}})", files,
                             digested, digest));
  };
  // Three combinations are valid. Both true is the usual record; straight false with read true is
  // a text left to the tree; both false is a refused one. Straight true with read false must not
  // occur, as the quick way would then accept what the full one refuses.
  struct Case {
    std::string name;
    std::string text;
    bool straight;  // the straight reading takes it
    bool read;      // the tree reading takes it
  };
  // Some cases turn on details. "m" and "./m" are one output, so a digest in the second entry may
  // name a file of the first. "p/./schema.prisma" is accepted for a single-file output, while
  // "a/./b.sql" in a directory is refused. The control case uses an ordinary literal so that a raw
  // tab ends up in the JSON string. The NUL case passes a length of 3, since a string built from
  // the bare literal would stop at the NUL and leave a good "{}".
  const Case cases[] = {
      {"as this program writes it", encoded, true, true},
      {"nothing", "{}", true, true},
      {"no outputs", R"({"outputs": [], "projects": {}})", true, true},
      {"without blanks", R"({"outputs":[{"kind":"go","path":"go","files":["a.go","b/c.go"]}]})", true, true},
      {"blanks everywhere", " \r\n\t{ \"outputs\" : [ { \"kind\" : \"go\" , \"path\" : \"go\" , \"files\" : [ ] } ] }\n ",
       true, true},
      {"members in another order",
       entry(R"("digests": {"a.sql": ")" + digest + R"("}, "files": ["b.sql", "a.sql"], "path": "m", "kind": "sql")"),
       true, true},
      {"paths respelt", entry(R"("kind": "sql", "connection": "c", "path": "./db//sql/", "files": ["a.sql"])"), true,
       true},
      {"a single file respelt",
       entry(R"("kind": "prisma", "path": "./p//schema.prisma", "files": ["p/./schema.prisma"])"), true, true},
      {"an empty digests object", entry(R"("kind": "sql", "path": "m", "files": ["a.sql"], "digests": {})"), true,
       true},
      {"behind false", entry(R"("kind": "go", "path": "m", "files": [], "behind": false)"), true, true},
      {"one output in two entries",
       R"({"outputs": [{"kind": "sql", "path": "m", "files": ["a.sql"]},
                       {"kind": "sql", "path": "./m", "files": ["b.sql"], "digests": {"a.sql": ")" +
           digest + R"("}}]})",
       true, true},
      {"a digest given twice",
       entry(R"("kind": "sql", "path": "m", "files": ["a.sql"], "digests": {"a.sql": ")" + digest +
             R"(", "a.sql": ")" + other + R"("})"),
       true, true},
      {"a workspace", R"({"projects": {"web": [], "api": [{"kind": "go", "path": "go", "files": ["x.go"]}]}})", true,
       true},
      {"a long list", many(true, "04321.sql"), true, true},
      {"a long list out of order", many(false, "00007.sql"), true, true},
      // The tree reading's alone.
      {"a name in Unicode", entry(R"("kind": "go", "path": "m", "files": ["r\u00e9sum\u00e9.go", "café.go"])"),
       false, true},
      {"an escaped quote", entry(R"("kind": "sql", "path": "m", "files": ["a\"b.sql", "c\/d.sql"])"), false, true},
      {"files null", entry(R"("kind": "sql", "path": "m", "files": null, "behind": null)"), false, true},
      {"digests without files", entry(R"("kind": "sql", "path": "m", "digests": {"x": 1})"), false, true},
      {"a member of its own", entry(R"("kind": "sql", "path": "m", "files": [], "note": [1, {"a": 2}])"), false, true},
      {"a member given twice", entry(R"("kind": "sql", "path": "m", "path": "n", "files": ["a.sql"])"), false, true},
      {"outputs given twice",
       R"({"outputs": [{"kind": "sql", "path": "m", "files": ["a.sql"]}], "outputs": []})", false, true},
      {"a project given twice",
       R"({"projects": {"a": [{"kind": "sql", "path": "m", "files": ["a.sql"]}], "a": []}})", false, true},
      {"a byte order mark", "\xEF\xBB\xBF{}", false, true},
      // Neither's.
      {"a file that climbs out", entry(R"("kind": "sql", "path": "m", "files": ["a/../../b.sql"])"), false, false},
      {"a file with a dot", entry(R"("kind": "sql", "path": "m", "files": ["a/./b.sql"])"), false, false},
      {"an absolute file", entry(R"("kind": "go", "path": "m", "files": ["/b.go"])"), false, false},
      {"a file with a control", entry("\"kind\": \"go\", \"path\": \"m\", \"files\": [\"a\tb.go\"]"), false, false},
      {"a digest of no file", entry(R"("kind": "sql", "path": "m", "files": [], "digests": {"a.sql": ")" + digest +
                                    R"("})"),
       false, false},
      {"a digest of no file of a long list", many(true, "05000.sql"), false, false},
      {"an upper-case digest",
       entry(R"("kind": "sql", "path": "m", "files": ["a.sql"], "digests": {"a.sql": "0123456789ABCDEF0123456789ABCDEF"})"),
       false, false},
      {"an unknown kind", entry(R"("kind": "rust", "path": "m", "files": [])"), false, false},
      {"an empty path", entry(R"("kind": "go", "path": "", "files": [])"), false, false},
      {"no kind", entry(R"("path": "m", "files": [])"), false, false},
      {"a project without a name", R"({"projects": {"": []}})", false, false},
      {"cut short", encoded.substr(0, encoded.size() - 1), false, false},
      {"bytes after it", encoded + "}", false, false},
      {"a NUL after it", std::string("{}\0", 3), false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The straight reading answers with an optional and gives no reason: an empty one only means
    // that it does not take the text. Errors with a message come from DecodeOutputRecord.
    std::optional<OutputRecordFile> straight = DecodeUsualOutputRecord(c.text);
    Result<OutputRecordFile> read = DecodeOutputRecord("outputs.json", c.text);
    EXPECT_EQ(straight.has_value(), c.straight);
    // A mismatch here leaves the whole test, not just this case, because ASSERT_EQ returns from
    // the function.
    ASSERT_EQ(read.has_value(), c.read) << (read ? "" : read.error().message());
    if (straight && read) {
      // Accepting the same texts is not enough; the contents must agree too, such as which of two
      // digests for one file is kept.
      EXPECT_EQ(*straight, *read);
    }
  }
}

// The record is written straight as text: byte for byte what the JSON
// writer makes of the same record as a tree, whatever its names hold.
TEST(OutputRecord, WritesWhatTheJsonWriterWrites) {
  // The reference the direct writer is held to. It repeats the order of the members and the rules
  // for leaving them out, so a member added to the record's byte form has to be added here in the
  // same place.
  const auto tree = [](const OutputRecordFile& file) {
    const auto outputs = [](const OutputRecord& record) {
      json::Array list;
      for (const auto& [key, files] : record.outputs) {
        json::Object entry = json::Object::Record();
        entry.Set("kind", OutputKindName(key.kind));
        if (!key.connection.empty()) entry.Set("connection", key.connection);
        entry.Set("path", key.path);
        json::Array names;
        for (const std::string& name : files) names.emplace_back(name);
        entry.Set("files", std::move(names));
        // An output with no digest entry and one whose entry is an empty map are written alike,
        // without the member. The lookup uses find because the record is const and a subscript
        // would insert.
        if (auto digests = record.digests.find(key); digests != record.digests.end() && !digests->second.empty()) {
          json::Object known = json::Object::Map();
          for (const auto& [name, digest] : digests->second) known.Set(name, digest);
          entry.Set("digests", json::Value(std::move(known)));
        }
        if (record.behind.contains(key)) entry.Set("behind", json::Value(true));
        list.emplace_back(std::move(entry));
      }
      return json::Value(std::move(list));
    };
    json::Object top = json::Object::Record();
    json::Object projects = json::Object::Map();
    for (const auto& [name, record] : file.projects) {
      // A project without outputs is skipped before its name is looked at, so neither an empty
      // "outputs" list nor an empty list under "projects" is written.
      if (record.outputs.empty()) continue;
      if (name.empty()) {
        top.Set("outputs", outputs(record));
      } else {
        projects.Set(name, outputs(record));
      }
    }
    if (!projects.empty()) top.Set("projects", json::Value(std::move(projects)));
    // A failure yields "?" here but an empty string on the other side of the comparison, so two
    // failing writers cannot pass as equal.
    return json::Encode(json::Value(std::move(top)), json::Indent::kTwoSpaces).value_or("?");
  };
  const std::string digest = "0123456789abcdef0123456789abcdef";
  struct Case {
    std::string name;
    std::string project;
    OutputKey key;
    std::string file;
    bool digested;
    bool behind;
  };
  // The expected bytes are not spelled out for the difficult names: whatever json::Encode makes of
  // quotes, controls, line separators or bytes that are no UTF-8 is the rule the direct writer has
  // to match.
  const Case cases[] = {
      {"a plain migration", "", kMigrations, "2000_01_01_000000_create_users_table.php", true, false},
      {"a name in Unicode", "", KeyOf(OutputKind::kGo, {}, "go"), "internal/r\u00e9sum\u00e9.go", false, true},
      {"quotes, backslashes and controls", "", KeyOf(OutputKind::kSql, "c\"d", "db\\sql"), "a\"b\\c\td\x01.sql",
       true, false},
      {"what a page must not take raw", "", KeyOf(OutputKind::kSql, "<c>", "a&b"), "<x>&\u2028\u2029.sql", true,
       false},
      {"bytes that are no UTF-8", "", KeyOf(OutputKind::kGo, {}, "g\xff"), "a\xc3.go", true, false},
      {"an output without files", "", KeyOf(OutputKind::kSql, "default", "empty"), "", false, false},
      {"a workspace project", "api", KeyOf(OutputKind::kGo, {}, "."), "x.go", false, true},
      {"a second project", "b\u00e9", kSchemasJson, "database/schemas.json", false, false},
      {"a project only behind", "web", KeyOf(OutputKind::kPrisma, {}, "p.prisma"), "", false, true},
  };
  // Each case alone, then all in one record.
  OutputRecordFile all;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    OutputRecordFile file;
    // Each case goes into a record of its own and into the shared one, so that a failure alone
    // points to the name and a failure only in the shared one points to how entries are joined.
    for (OutputRecordFile* into : {&file, &all}) {
      OutputRecord& record = into->projects[c.project];
      // Note comes first so that cases without a file still have an output to write; a mark in
      // behind alone would not create one.
      record.Note(c.key);
      if (!c.file.empty()) record.Add(c.key, c.file);
      if (c.digested) record.digests[c.key][c.file.empty() ? "x" : c.file] = digest;
      if (c.behind) record.behind.insert(c.key);
    }
    EXPECT_EQ(EncodeOutputRecord(file).value_or(""), tree(file));
  }
  // The cases with an empty project name gather in one record here, next to three named projects,
  // which exercises the separators and the order that a single entry never reaches.
  EXPECT_EQ(EncodeOutputRecord(all).value_or(""), tree(all));
  EXPECT_EQ(EncodeOutputRecord({}).value_or(""), tree({}));
}

// A run writes its own project's record into the file as read, without a
// copy of the rest: the same bytes as the file with that record put in.
TEST(OutputRecord, WritesOneProjectsRecordIntoTheRest) {
  OutputRecordFile read;
  read.projects[""].Add(kMigrations, "old.php");
  read.projects["api"].Add(kSchemasJson, "database/schemas.json");
  read.projects["web"].Add(KeyOf(OutputKind::kGo, {}, "go"), "x.go");
  OutputRecord next;
  next.Add(kMigrations, "new.php");
  struct Case {
    std::string name;
    const OutputRecordFile* file;
    std::string project;
    OutputRecord replacement;
  };
  // "b" is not in the file read and sorts between "api" and "web", so it has to be inserted in its
  // place. An empty replacement removes "web" from the text altogether. With no file and nothing
  // written, the result is the same as for an empty record, "{}".
  const Case cases[] = {
      {"the single project", &read, "", next},
      {"a project in the middle", &read, "b", next},
      {"a project read", &read, "api", next},
      {"a project emptied", &read, "web", {}},
      {"no record read", nullptr, "", next},
      {"no record read, nothing written", nullptr, "", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The expected side works on a copy, since the assignment below would otherwise change the
    // file that later cases still use. It replaces the project's record whole: with the single
    // project, old.php is gone and only new.php is left.
    OutputRecordFile whole = c.file != nullptr ? *c.file : OutputRecordFile();
    whole.projects[c.project] = c.replacement;
    // The two fallbacks differ, "?" against an empty string, so the case fails if both encodings
    // do.
    EXPECT_EQ(EncodeOutputRecord(c.file, c.project, c.replacement).value_or("?"),
              EncodeOutputRecord(whole).value_or(""));
  }
}

TEST(OutputRecord, CarryOverKeepsTheOutputsARunDidNotVisit) {
  OutputRecord previous;
  previous.Add(kMigrations, "old.php");
  previous.Add(kSchemasJson, "database/schemas.json");
  // Both outputs start out behind, so that the result shows which mark was dropped by the run and
  // which was carried.
  previous.behind = {kMigrations, kSchemasJson};
  previous.digests[kMigrations]["old.php"] = "0123456789abcdef0123456789abcdef";
  OutputRecord next;
  next.Add(kMigrations, "new.php");
  const OutputRecord carried = CarryOver(next, &previous);
  // Carrying over works by whole output, not by file. The run wrote kMigrations, so its new list
  // stands alone and old.php is not merged into it.
  EXPECT_EQ(*carried.FilesOf(kMigrations), std::set<std::string>{"new.php"});
  EXPECT_TRUE(carried.Wrote(kSchemasJson, "database/schemas.json"));
  // What the run wrote caught up; what it carried stays behind.
  EXPECT_EQ(carried.behind, std::set<OutputKey>{kSchemasJson});
  // An output the run wrote has the digests of what it wrote, none of the old.
  EXPECT_EQ(carried.DigestOf(kMigrations, "old.php"), nullptr);
  // The reverse situation: this run wrote only the schemas file, so the migrations are carried and
  // their digests must come along. The digest maps are equal as a whole because the schemas file
  // had none in the earlier record.
  OutputRecord elsewhere;
  elsewhere.Add(kSchemasJson, "database/schemas.json");
  EXPECT_EQ(CarryOver(elsewhere, &previous).digests, previous.digests);
  // A null previous record means there is nothing to carry, and the run's own record comes back
  // unchanged.
  EXPECT_EQ(CarryOver(next, nullptr), next);
}

}  // namespace
}  // namespace plivex::lock
