// The run records: the three-way merge of one schema, the state rebuilt
// from lines of runs, and reading them back from their files.

#include "lock/run_records.h"

#include <optional>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "base/fs.h"
#include "base/md5.h"
#include "base/path.h"
#include "testing/testing.h"

namespace plivex::lock {
namespace {

using ::testing::HasSubstr;

// Text() and Text(100) differ only in the length, which stays unset without an argument, so a pair
// of them is one property changed and nothing else.
PropertySnapshot Text(std::optional<std::int64_t> length = std::nullopt) {
  PropertySnapshot property{.type = "String"};
  if (length) property.length = *length;
  return property;
}

// The record's name is "Post" under whatever map key a test files it: Post({}) also stands for the
// schemas "Old" and "Tag" below. Without soft_delete the options stay unset rather than set to
// false, so records that differ only there do not compare equal.
SchemaSnapshot Post(std::map<std::string, PropertySnapshot> properties, bool soft_delete = false) {
  SchemaSnapshot post{.name = "Post", .kind = "object", .properties = std::move(properties)};
  if (soft_delete) post.options = SchemaOptionsSnapshot{.soft_delete = true};
  return post;
}

TEST(RunRecords, MergesOneSchemaPerPropertyAgainstItsStart) {
  const SchemaSnapshot base = Post({{"title", Text()}});
  // An empty `conflict` selects the comparison with `merged`. There a `merged` without a value is
  // itself an expected result, the table being gone, as in "removed on both".
  struct Case {
    std::string name;
    std::optional<SchemaSnapshot> base, ours, theirs;
    std::optional<SchemaSnapshot> merged;  // when there is no conflict
    std::string conflict;                  // else what it names
  };
  // In "one property removed, another added" the base holds title and old, ours drops old, theirs
  // adds body. Each property was changed on one side only, so the result is title and body. In
  // "one column two ways" title goes from no length to 100 on one side and 200 on the other, and
  // neither can win.
  const Case cases[] = {
      {"one side changed", base, Post({{"title", Text(100)}}), base, Post({{"title", Text(100)}}), ""},
      {"both the same", base, Post({{"title", Text(100)}}), Post({{"title", Text(100)}}), Post({{"title", Text(100)}}),
       ""},
      {"different properties added", base, Post({{"title", Text()}, {"body", Text()}}),
       Post({{"title", Text()}, {"views", Text()}}), Post({{"title", Text()}, {"body", Text()}, {"views", Text()}}),
       ""},
      {"a property added, an option set", base, Post({{"title", Text()}, {"body", Text()}}),
       Post({{"title", Text()}}, /*soft_delete=*/true), Post({{"title", Text()}, {"body", Text()}}, true), ""},
      {"one property removed, another added", Post({{"title", Text()}, {"old", Text()}}), Post({{"title", Text()}}),
       Post({{"title", Text()}, {"old", Text()}, {"body", Text()}}), Post({{"title", Text()}, {"body", Text()}}), ""},
      {"one column two ways", base, Post({{"title", Text(100)}}), Post({{"title", Text(200)}}), std::nullopt,
       "property \"title\""},
      {"created on both, differently", std::nullopt, Post({{"title", Text()}}), Post({{"label", Text()}}),
       std::nullopt, "created on both"},
      {"created on both, alike", std::nullopt, base, base, base, ""},
      {"removed on one, changed on the other", base, std::nullopt, Post({{"title", Text(100)}}), std::nullopt,
       "removed on one"},
      {"removed on both", base, std::nullopt, std::nullopt, std::nullopt, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> conflicts;
    std::optional<SchemaSnapshot> merged = MergeSchema(c.base, c.ours, c.theirs, conflicts);
    // The merged value is compared only without a conflict, because MergeSchema gives it no
    // meaning otherwise.
    if (c.conflict.empty()) {
      EXPECT_THAT(conflicts, ::testing::IsEmpty());
      EXPECT_EQ(merged, c.merged);
    } else {
      // This stops the case when the count is wrong, since front() needs an element. One entry is
      // expected even where a whole table clashes, not one per property.
      ASSERT_EQ(conflicts.size(), 1u);
      EXPECT_THAT(conflicts.front(), HasSubstr(c.conflict));
    }
  }
}

// Each test gets a fresh fixture and so a directory of its own. Most tests never write a lock
// file: its path only tells ReadRunHistory where the records lie.
class RunRecordsOnDisk : public ::testing::Test {
 protected:
  std::string lock_path() const { return dir_.Join(".plivex/lock.json"); }

  // Writes the record and returns its name.
  std::string Write(RunRecord record) {
    // The name carries a digest of the bytes, so encoding comes first. Writing an equal record
    // twice therefore lands on the same file, which the start record test relies on.
    Result<std::string> bytes = EncodeRunRecord(record);
    EXPECT_TRUE(bytes.has_value());
    const std::string name = RunRecordName(record, *bytes);
    dir_.Write({{".plivex/runs/" + name + ".json", *bytes}});
    return name;
  }

  // Reads the directory anew on each call, so a test can add records between calls and see the
  // state change. Start records are read in full, because the rebuild needs their schemas.
  Result<RebuiltState> Rebuilt() {
    Result<RunHistory> history = ReadRunHistory(lock_path(), /*whole=*/true);
    if (!history) return Fail(history.error());
    return Rebuild(*history, ".plivex/runs");
  }

  testing::TempDir dir_;
};

TEST_F(RunRecordsOnDisk, ALineOfRunsGivesItsLastState) {
  // With no `from` this record starts a history, so its name has the "start" form and a read
  // without `whole` does not open it.
  const std::string first =
      Write({.version = 1, .timestamp = "2026-01-01T10:00:00Z", .schemas = {{"Post", Post({{"title", Text()}})}}});
  const std::string second = Write({.from = {first},
                                    .version = 2,
                                    .timestamp = "2026-01-02T10:00:00Z",
                                    .schemas = {{"Post", Post({{"title", Text(100)}})}},
                                    .migration_timestamps = {{"posts", "2026_01_02_100000"}}});
  // The first record is listed unread here, yet the heads are still right: the second record is
  // read, and its `from` names the first, which leaves the second as the only head.
  Result<RunHistory> heads = ReadRunHistory(lock_path(), /*whole=*/false);
  ASSERT_TRUE(heads.has_value()) << heads.error().message();
  EXPECT_EQ(heads->heads, std::vector<std::string>{second});
  // Version and time are all that agreement looks at in these locks. The second lock matches the
  // first record, which is no longer a head, so it does not agree.
  EXPECT_TRUE(heads->AgreesWith({.version = 2, .timestamp = "2026-01-02T10:00:00Z"}));
  EXPECT_FALSE(heads->AgreesWith({.version = 1, .timestamp = "2026-01-01T10:00:00Z"}));

  Result<RebuiltState> state = Rebuilt();
  ASSERT_TRUE(state.has_value()) << state.error().message();
  // Both records hold Post. On a single line the later one stands as it is, so the length is 100
  // and nothing is merged.
  EXPECT_EQ(state->snapshot, (SnapshotMap{{"Post", Post({{"title", Text(100)}})}}));
  EXPECT_EQ(state->version, 2);
  EXPECT_EQ(state->migration_timestamps.at("posts"), "2026_01_02_100000");
}

TEST_F(RunRecordsOnDisk, TwoLinesFromOneStartAreMergedOrNamedInTheConflict) {
  const std::string start = Write({.version = 3,
                                   .timestamp = "2026-01-01T10:00:00Z",
                                   .schemas = {{"Post", Post({{"title", Text()}})}, {"Old", Post({})}}});
  // This line adds body to Post and removes Old. The other line leaves Old alone, so the removal
  // is a change on one side and holds in the merged state.
  const std::string ours = Write({.from = {start},
                                  .version = 4,
                                  .timestamp = "2026-01-02T10:00:00Z",
                                  .schemas = {{"Post", Post({{"title", Text()}, {"body", Text()}})}},
                                  .removed = {"Old"},
                                  .files = {"database/migrations/a_alter_posts_table.php"}});
  // Starts from the same record as the one above and has the same version, as when two branches
  // each run once from one lock. The later time makes it the newest head.
  Write({.from = {start},
         .version = 4,
         .timestamp = "2026-01-03T10:00:00Z",
         .schemas = {{"Post", Post({{"title", Text()}, {"views", Text()}})}, {"Tag", Post({})}},
         .files = {"database/migrations/b_alter_posts_table.php"}});
  Result<RebuiltState> state = Rebuilt();
  ASSERT_TRUE(state.has_value()) << state.error().message();
  // Title is as it was at the start, body comes from one line and views from the other. Old is
  // gone and Tag is there, each changed on one line only.
  EXPECT_EQ(state->snapshot,
            (SnapshotMap{{"Post", Post({{"title", Text()}, {"body", Text()}, {"views", Text()}})}, {"Tag", Post({})}}));
  EXPECT_EQ(state->timestamp, "2026-01-03T10:00:00Z");

  // A later run on one line that changes the title makes it a conflict
  // with nothing; on the other line too, differently, it is one.
  Write({.from = {ours},
         .version = 5,
         .timestamp = "2026-01-04T10:00:00Z",
         .schemas = {{"Post", Post({{"title", Text(100)}, {"body", Text()}})}},
         .files = {"database/migrations/c_alter_posts_table.php"}});
  // The title is now 100 on the first line, while the second still has it as the start record did,
  // so only one side changed it and the rebuild goes through.
  ASSERT_TRUE(Rebuilt().has_value());
  // A third line from the same start sets the title to 200. The first line has 100 and the start
  // had no length, so both differ from the start and from each other.
  Write({.from = {start},
         .version = 4,
         .timestamp = "2026-01-05T10:00:00Z",
         .schemas = {{"Post", Post({{"title", Text(200)}})}},
         .files = {"database/migrations/d_alter_posts_table.php"}});
  state = Rebuilt();
  ASSERT_FALSE(state.has_value());
  const std::string message = state.error().message();
  // The message has to name the schema, the property and the files of the two records that clash,
  // c and d, so that a user can find both changes.
  EXPECT_THAT(message, HasSubstr("schema \"Post\" was changed differently on two branches (property \"title\")"));
  EXPECT_THAT(message, HasSubstr("c_alter_posts_table.php"));
  EXPECT_THAT(message, HasSubstr("d_alter_posts_table.php"));
  EXPECT_THAT(message, HasSubstr("run `plivex generate` again"));
}

TEST_F(RunRecordsOnDisk, AStartRecordIsTheLocksOwnOnEveryBranch) {
  const LockFile lock{.version = 7,
                      .timestamp = "2026-01-01T10:00:00Z",
                      .snapshot = {{"Post", Post({{"title", Text()}})}},
                      .migration_timestamps = {{"posts", "2026_01_01_100000"}}};
  // Writing the record of one lock twice stands for two branches doing so on their own. Equal
  // names mean equal files, which git merges without a conflict.
  const std::string a = Write(StartRecordOf(lock));
  const std::string b = Write(StartRecordOf(lock));
  EXPECT_EQ(a, b);
  EXPECT_TRUE(IsStartRecordName(a));
  Result<RunHistory> heads = ReadRunHistory(lock_path(), /*whole=*/false);
  ASSERT_TRUE(heads.has_value());
  // Listed unread, its name says which lock it records.
  EXPECT_EQ(a, "20260101T100000Z-v7-start-" + a.substr(a.size() - 12));
  // Nothing but the name was read at this point, so version 7 and the time come from its text. The
  // two locks after it differ in the version alone and in one second alone, and either is enough
  // to disagree.
  EXPECT_TRUE(heads->AgreesWith(lock));
  EXPECT_FALSE(heads->AgreesWith({.version = 6, .timestamp = lock.timestamp}));
  EXPECT_FALSE(heads->AgreesWith({.version = 7, .timestamp = "2026-01-01T10:00:01Z"}));
  Result<RunHistory> whole = ReadRunHistory(lock_path(), /*whole=*/true);
  ASSERT_TRUE(whole.has_value());
  // Now the version and time come from the record's contents, and the answer must be the same as
  // from its name.
  EXPECT_TRUE(whole->AgreesWith(lock));
}

TEST_F(RunRecordsOnDisk, ARecordThatCannotBeReadIsNamed) {
  struct Case {
    std::string name;
    std::string text;
    std::string message;
  };
  // Both texts go to the same file name, the second replacing the first. That name has no "start"
  // in it, so the file is opened even without `whole`.
  const Case cases[] = {
      {"not JSON", "{", "parsing run record"},
      {"conflict markers", "<<<<<<< HEAD\n{}\n=======\n{}\n>>>>>>> branch\n", "merge conflict"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    dir_.Write({{".plivex/runs/20260101T100000Z-000000000000.json", c.text}});
    Result<RunHistory> history = ReadRunHistory(lock_path(), /*whole=*/false);
    ASSERT_FALSE(history.has_value());
    EXPECT_THAT(history.error().message(), HasSubstr(c.message));
    EXPECT_THAT(history.error().message(), HasSubstr("20260101T100000Z-000000000000.json"));
  }
}

// Two branches numbered an SQL file alike and git kept one: the other
// record's file is replaced, with the state its change started from, until
// a run that started from both settles it. A file that is neither
// branch's (merged by hand), or two files of one line, are not.
TEST_F(RunRecordsOnDisk, AFileOfOneNameTwoBranchesWroteIsReplacedByTheOneKept) {
  // Both branches list this one path, each with its own digest. The digests are short made-up
  // texts: they are only compared with what the callback returns.
  const std::string file = "database/sql/0002_alter_posts.sql";
  const std::string start =
      Write({.version = 1, .timestamp = "2026-01-01T10:00:00Z", .schemas = {{"Post", Post({{"title", Text()}})}}});
  const std::string ours = Write({.from = {start},
                                  .version = 2,
                                  .timestamp = "2026-01-02T10:00:00Z",
                                  .schemas = {{"Post", Post({{"title", Text()}, {"views", Text()}})}},
                                  .files = {file},
                                  .digests = {{file, "aaaa"}}});
  const std::string theirs = Write({.from = {start},
                                    .version = 2,
                                    .timestamp = "2026-01-03T10:00:00Z",
                                    .schemas = {{"Post", Post({{"title", Text()}, {"body", Text()}})}},
                                    .files = {file},
                                    .digests = {{file, "bbbb"}}});
  // Runs ReplacedFiles as if the file on disk had the digest `held`, or were not there when it has
  // no value. No SQL file is written, since the disk is seen only through the callback.
  const auto replaced = [&](std::optional<std::string> held) {
    Result<RunHistory> history = ReadRunHistory(lock_path(), /*whole=*/true);
    EXPECT_TRUE(history.has_value());
    Result<std::vector<ReplacedFile>> files =
        ReplacedFiles(*history, ".plivex/runs", [&](const std::string& path) -> std::optional<std::string> {
          // The callback may be asked about no other path, as this is the only one the records
          // list.
          EXPECT_EQ(path, file);
          return held;
        });
    EXPECT_TRUE(files.has_value());
    // An error gives an empty list here; the expectation above has already marked the test as
    // failed.
    return files.value_or(std::vector<ReplacedFile>());
  };
  std::vector<ReplacedFile> found = replaced("aaaa");
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0].record, theirs);
  EXPECT_EQ(found[0].by, ours);
  EXPECT_EQ(found[0].file, file);
  // The state before is that of the common start, with title alone. It does not include views,
  // which came with the record whose file was kept.
  EXPECT_EQ(found[0].before.at("Post"), Post({{"title", Text()}}));
  EXPECT_EQ(found[0].after.at("Post"), Post({{"title", Text()}, {"body", Text()}}));
  found = replaced("bbbb");
  ASSERT_EQ(found.size(), 1u);
  // With the other digest on disk the roles swap: the record that was kept before is now the one
  // whose file is gone.
  EXPECT_EQ(found[0].record, ours);
  // A digest that neither record lists means a file merged by hand, and no digest means no file.
  // In neither case did one record's file take the other's place.
  EXPECT_THAT(replaced("cccc"), ::testing::IsEmpty());
  EXPECT_THAT(replaced(std::nullopt), ::testing::IsEmpty());

  // This record starts from both and lists no files. Descending from the two is enough to settle
  // the matter, so the digest that gave a result above now gives none.
  Write({.from = {ours, theirs}, .version = 3, .timestamp = "2026-01-04T10:00:00Z"});
  EXPECT_THAT(replaced("aaaa"), ::testing::IsEmpty());
}

TEST_F(RunRecordsOnDisk, AFirstRunsRecordTakesItsSchemasFromTheLockItCommitted) {
  const LockFile lock{.version = 1,
                      .timestamp = "2026-01-01T10:00:00Z",
                      .snapshot = {{"Post", Post({{"title", Text()}})}}};
  // The digest in the record has to be that of the very bytes written to disk, so the lock is
  // encoded once and the same text is used for both.
  Result<std::string> bytes = Encode(lock);
  ASSERT_TRUE(bytes.has_value());
  dir_.Write({{".plivex/versions/v1.json", *bytes}});
  // The record holds no schemas of its own. Its version 1 leads to versions/v1.json, and the
  // digest shows whether that file still has the right bytes.
  const std::string first =
      Write({.version = 1, .timestamp = lock.timestamp, .lock_digest = Md5Hex(*bytes)});
  Write({.from = {first},
         .version = 2,
         .timestamp = "2026-01-02T10:00:00Z",
         .schemas = {{"Tag", Post({})}}});
  Result<RebuiltState> state = Rebuilt();
  ASSERT_TRUE(state.has_value()) << state.error().message();
  // Post can only have come from the lock's copy, since neither record holds it; Tag is from the
  // second record.
  EXPECT_EQ(state->snapshot, (SnapshotMap{{"Post", Post({{"title", Text()}})}, {"Tag", Post({})}}));

  // The lock in place serves as well; with neither, the record is named.
  dir_.Write({{".plivex/lock.json", *bytes}, {".plivex/versions/v1.json", "{}"}});
  // The numbered copy now holds other bytes, so its digest does not match and the lock in place is
  // used.
  ASSERT_TRUE(Rebuilt().has_value());
  // With this neither file has the bytes of the digest. The rebuild must fail rather than go on
  // with a history that lacks Post.
  dir_.Write({{".plivex/lock.json", "{}"}});
  state = Rebuilt();
  ASSERT_FALSE(state.has_value());
  EXPECT_THAT(state.error().message(), HasSubstr(first + ".json"));
  EXPECT_THAT(state.error().message(), HasSubstr("versions/v1.json"));
}

// A record written before records kept their files' digests reads as one
// that lists none.
TEST_F(RunRecordsOnDisk, ARecordWithoutDigestsReads) {
  dir_.Write({{".plivex/runs/20260101T100000Z-v1-start-000000000000.json",
               R"({"from": [], "version": 1, "timestamp": "2026-01-01T10:00:00Z", "schemas": {}, )"
               R"("files": ["database/sql/0001_create_posts.sql"]})"}});
  // The name has the "start" form, so without `whole` the text would not be read and the missing
  // field would go untested.
  Result<RunHistory> history = ReadRunHistory(lock_path(), /*whole=*/true);
  ASSERT_TRUE(history.has_value()) << history.error().message();
  ASSERT_EQ(history->runs.size(), 1u);
  EXPECT_THAT(history->runs.begin()->second.digests, ::testing::IsEmpty());
}

}  // namespace
}  // namespace plivex::lock
