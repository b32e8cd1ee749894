// The lock file's byte form (golden files), reading and writing it, the
// numbered copies, and what a failed write leaves behind.
//
// The golden files in testdata/ are committed bytes. After an intended change
// to the byte form, regenerate them by running this test with
// PLIVEX_UPDATE_GOLDEN=1 and review the diff.

#include "lock/lock_file.h"

#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <limits>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "base/clock.h"
#include "base/fs.h"
#include "base/path.h"
#include "json/decode.h"
#include "json/encode.h"
#include "lock/test_schemas.h"
#include "testing/testing.h"
#include "yaml/json_form.h"
#include "testing/golden.h"

namespace plivex::lock {
namespace {

using plivex::testing::TempDir;
using fixtures::Collection;
using fixtures::SchemaTexts;

// Checks that lock records keep one exact byte form on disk and that each way of writing or
// reading them agrees with the others. Records are built from schema texts by FirstLock and
// SecondLock or spelled out in place, sent through Written (Write into a temporary directory,
// bytes read back) and compared with golden files or literal text. Where the encoder or reader
// takes a faster path, the expectation comes from the plain route instead: the whole JSON tree
// built, then encoded or decoded in one go. The last tests make writes fail and check that the old
// file survives and nothing is left beside it.
constexpr std::string_view kTimestamp = "2024-05-01T10:00:00Z";

// Two versions of a small project whose texts hold what the byte form must
// get right: "<", ">", "&", control characters, non-ASCII text, U+2028 and
// U+2029, and defaults of 1e-7, 1e21 and integers beyond 2^53.
const SchemaTexts kFirstSchemas = {
    {"Article",
     "displayName: {ja: 記事, en: \"Article <b> & co\"}\n"
     "options:\n"
     "  id: Uuid\n"
     "  indexes:\n"
     "    - {columns: [title, published_at], name: idx_title}\n"
     "  audit: {createdBy: true, logExclude: [body]}\n"
     "properties:\n"
     "  title: {type: String, length: 200, displayName: \"Titre «é» – 題名\", "
     "description: \"line1\\nline2\\ttab \\x01\\x1f\\x7f end\\r\\b\\f\"}\n"
     "  ratio: {type: Float, default: 1e-7}\n"
     "  huge: {type: Double, default: 1e21}\n"
     "  views: {type: BigInt, default: 12345678901234567890}\n"
     "  counter: {type: BigInt, default: 9007199254740993}\n"
     "  markup: {type: String, default: \"<p class=\\\"x\\\">a & b</p>\\\\\"}\n"
     "  separators: {type: String, default: \"para\\u2028graph\\u2029end\"}\n"
     "  status: {type: Enum, enum: Status}\n"
     "  author: {type: Association, relation: ManyToOne, target: User, onDelete: cascade}\n"
     "policies:\n"
     "  - permit: [read, update]\n"
     "    when: \"role in ['a&b', '<editor>']\"\n"
     "    desc: Editors & admins\n"},
    {"Status", "kind: enum\nvalues: [draft, 公開済み]\n"},
    {"User", "connection: auth\nproperties:\n  email: {type: Email, unique: true}\n"},
};

// Against kFirstSchemas this changes many things at once, so that the diff in SecondLock has much
// to record: title becomes headline through renamedFrom and grows from 200 to 255, huge goes and
// slug comes, the index moves to the new column and turns unique, a primary key is set, createdBy
// and the update permission are dropped, User leaves the auth connection, Status disappears and
// Comment is new. An edit here changes second.lock.json too.
const SchemaTexts kSecondSchemas = {
    {"Article",
     "displayName: {ja: 記事, en: \"Article <b> & co\"}\n"
     "options:\n"
     "  id: Uuid\n"
     "  primaryKey: [id, locale]\n"
     "  indexes:\n"
     "    - {columns: [headline, published_at], name: idx_title, unique: true}\n"
     "  audit: {logExclude: [body]}\n"
     "properties:\n"
     "  headline: {type: String, length: 255, renamedFrom: title, displayName: \"Titre «é» – 題名\", "
     "description: \"line1\\nline2\\ttab \\x01\\x1f\\x7f end\\r\\b\\f\"}\n"
     "  ratio: {type: Float, default: 2.5e-7}\n"
     "  views: {type: BigInt, default: 12345678901234567890}\n"
     "  counter: {type: BigInt, default: 9007199254740993}\n"
     "  markup: {type: String, default: \"<p class=\\\"x\\\">a & b</p>\\\\\"}\n"
     "  separators: {type: String, default: \"para\\u2028graph\\u2029end\"}\n"
     "  status: {type: Enum, enum: Status}\n"
     "  author: {type: Association, relation: ManyToOne, target: User, onDelete: cascade}\n"
     "  slug: {type: String, nullable: false}\n"
     "policies:\n"
     "  - permit: [read]\n"
     "    when: \"role in ['a&b', '<editor>']\"\n"
     "    desc: Editors & admins\n"},
    {"User", "properties:\n  email: {type: Email, unique: true}\n"},
    {"Comment", "properties:\n  body: {type: Text}\n"},
};

// The record behind first.lock.json, and the previous lock that SecondLock is diffed against. A
// change here therefore shows up in both golden files.
LockFile FirstLock() {
  LockFile lock = NewLockFile({{"default", "mysql"}, {"auth", "pgsql"}}, BuildSnapshot(Collection(kFirstSchemas)),
                              {SchemaChange{.action = std::string(kInitial)}});
  // NewLockFile stamps the current time; without this fixed one the golden bytes would differ on
  // every run.
  lock.timestamp = kTimestamp;
  lock.migration_timestamps = {{"articles", "2024_05_01_100000"}, {"users", "2024_05_01_100001"}};
  // A present but disabled audit log differs from an absent one: it is written as an auditLog
  // member holding `"enabled": false`, while an unset optional leaves the member out.
  lock.audit_log = AuditLogSnapshot{.enabled = false};
  return lock;
}

// Builds the second lock as a generating run would: snapshot of the new schemas, diff against the
// previous snapshot, then UpdateLockFile on top of the previous record. The collection goes to the
// diff as well, with "default" as the name of the default connection.
LockFile SecondLock() {
  const LockFile first = FirstLock();
  const schema::SchemaCollection collection = Collection(kSecondSchemas);
  SnapshotMap snapshot = BuildSnapshot(collection);
  // The diff has to be taken before the next statement, which moves the snapshot into the new
  // lock; afterwards there would be nothing left to compare.
  DiffResult diff = DiffSnapshotsWithDefault(&first.snapshot, snapshot, &collection, "default");
  // The version becomes 2, one more than the 1 that NewLockFile gave. UpdateLockFile carries
  // nothing else over, so the first lock's migration timestamps for articles and users are not in
  // this record, and the members set below are all it has.
  LockFile lock = UpdateLockFile(&first, {{"default", "mysql"}, {"auth", "pgsql"}}, std::move(snapshot),
                                 std::move(diff.changes));
  lock.timestamp = kTimestamp;
  lock.migration_timestamps = {{"comments", "2024_05_02_090000"}};
  // Given out of order on purpose of the map, which sorts its keys: the file lists blog before
  // shop, while the schema names inside each list stay in the order given.
  lock.workspace_project_schemas = {{"shop", {"Article", "User"}}, {"blog", {"Comment"}}};
  lock.compound_types = {{"JapaneseAddress", {"city", "prefecture", "zip"}}};
  lock.audit_log = AuditLogSnapshot{.enabled = true,
                                    .global_exclude = {"password", "remember_token"},
                                    .retention = "90d",
                                    .queue = "audits",
                                    .user_pk_type = "Uuid"};
  return lock;
}

// Writes the record with Write and returns the bytes of the file.
std::string Written(const LockFile& lock) {
  // The directory has to outlive the read at the end, since the file is inside it. The check is an
  // EXPECT because googletest's ASSERT macros return without a value and so cannot be used in a
  // function that returns a string; its message is evaluated on failure alone, so error() is not
  // asked of a write that succeeded.
  TempDir dir;
  const std::string path = dir.Join("lock.json");
  Status written = Write(path, lock);
  EXPECT_TRUE(written.has_value()) << written.error().message();
  return plivex::testing::ReadFile(path);
}

// PLIVEX_TESTDATA is a macro expected from the build, naming the directory of the golden files
// without a trailing slash.
std::string GoldenPath(std::string_view name) { return std::string(PLIVEX_TESTDATA) + "/" + std::string(name); }

TEST(LockFileTest, GoldenFilesHoldTheByteForm) {
  struct Case {
    std::string_view golden;
    LockFile lock;
  };
  // Both records go through Write, so the golden files pin what lands on disk and not just what
  // the encoder returns.
  const Case cases[] = {{"first.lock.json", FirstLock()}, {"second.lock.json", SecondLock()}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.golden);
    plivex::testing::ExpectGolden(GoldenPath(c.golden), Written(c.lock));
  }
}

// Goes from bytes to record to bytes, and then to a record again. The byte comparison shows that
// reading loses nothing the file holds; the record comparison shows that the rewritten bytes still
// decode to the same values.
TEST(LockFileTest, GoldenFilesReadAndWrittenAgainGiveTheSameBytes) {
  for (std::string_view golden : {"first.lock.json", "second.lock.json"}) {
    SCOPED_TRACE(golden);
    Result<std::optional<LockFile>> lock = Read(GoldenPath(golden));
    ASSERT_TRUE(lock.has_value()) << lock.error().message();
    ASSERT_TRUE(lock->has_value());
    const std::string again = Written(**lock);
    EXPECT_EQ(again, plivex::testing::ReadFile(GoldenPath(golden)));
    // The byte form ends at the closing brace. A line break added by the writer would already fail
    // the comparison above; this states the rule by itself.
    EXPECT_TRUE(again.ends_with('}'));

    // And once more from those bytes.
    TempDir dir;
    ASSERT_TRUE(WriteFile(dir.Join("lock.json"), again));
    Result<std::optional<LockFile>> back = Read(dir.Join("lock.json"));
    ASSERT_TRUE(back.has_value() && back->has_value());
    EXPECT_EQ(**back, **lock);
  }
}

// Decodes the committed bytes and checks single values, so that an escape written and read wrongly
// in the same way cannot cancel itself out.
TEST(LockFileTest, ReadBackHoldsTheTextsAndNumbersWritten) {
  Result<std::optional<LockFile>> lock = Read(GoldenPath("first.lock.json"));
  ASSERT_TRUE(lock.has_value() && lock->has_value());
  const SchemaSnapshot& article = (*lock)->snapshot.at("Article");
  EXPECT_EQ(article.display_name, "Article <b> & co");
  const PropertySnapshot& title = article.properties.at("title");
  EXPECT_EQ(title.display_name, "Titre «é» – 題名");
  // The blank after \x7f matters to the C++ literal as well as to the text: a hex escape takes as
  // many hex digits as follow, and the "e" of "end" is one.
  EXPECT_EQ(title.description, "line1\nline2\ttab \x01\x1f\x7f end\r\b\f");
  EXPECT_EQ(article.properties.at("markup").default_value, yaml::Value("<p class=\"x\">a & b</p>\\"));
  EXPECT_EQ(article.properties.at("separators").default_value, yaml::Value("para\u2028graph\u2029end"));
  EXPECT_EQ(article.properties.at("ratio").default_value, yaml::Value(1e-7));
  EXPECT_EQ(article.properties.at("huge").default_value, yaml::Value(1e21));
  // 12345678901234567890 is above the largest int64, 9223372036854775807, so the expected value is
  // a double rather than an integer.
  EXPECT_EQ(article.properties.at("views").default_value, yaml::Value(12345678901234567890.0));
  EXPECT_EQ(article.policies.at(0).when, std::vector<std::string>{"role in ['a&b', '<editor>']"});
  // Compares the whole snapshot with one freshly built from the same schema texts, which takes in
  // what the lines above do not look at, such as the counter default, the association and the
  // Status enum.
  EXPECT_EQ((*lock)->snapshot, BuildSnapshot(Collection(kFirstSchemas)));
}

TEST(LockFileTest, SmallRecordsByteForm) {
  struct Case {
    std::string name;
    LockFile lock;
    std::string want;
  };
  // Zero and false are set values here, not missing ones, and have to appear in the file. The
  // expected text has the order type, nullable, default, length, which is the order of the field
  // table and not that of these initializers.
  PropertySnapshot flags{.type = "Boolean", .default_value = yaml::Value(false), .length = 0, .nullable = false};
  const Case cases[] = {
      {"empty record: changes null, snapshot {}",
       LockFile{},
       "{\n  \"version\": 0,\n  \"timestamp\": \"\",\n  \"changes\": null,\n  \"snapshot\": {}\n}"},
      {"audit log without an audit section, the initial change",
       LockFile{.version = 1,
                .timestamp = std::string(kTimestamp),
                .changes = {SchemaChange{.action = std::string(kInitial)}},
                .audit_log = AuditLogSnapshot{}},
       "{\n  \"version\": 1,\n  \"timestamp\": \"2024-05-01T10:00:00Z\",\n  \"changes\": [\n    {\n"
       "      \"action\": \"initial\"\n    }\n  ],\n  \"snapshot\": {},\n  \"auditLog\": {\n"
       "    \"enabled\": false\n  }\n}"},
      {"false, zero and empty values written when set; maps sorted",
       LockFile{.version = 2,
                .connections = {{"z", "sqlite"}, {"a", "mysql"}},
                .snapshot = {{"T", SchemaSnapshot{.name = "T",
                                                  .kind = "object",
                                                  .properties = {{"b", flags}, {"a", PropertySnapshot{.type = "X"}}},
                                                  .options = SchemaOptionsSnapshot{.id = yaml::Value(false)}}}},
                .compound_types = {{"Empty", {}}}},
       "{\n  \"version\": 2,\n  \"timestamp\": \"\",\n  \"connections\": {\n    \"a\": \"mysql\",\n"
       "    \"z\": \"sqlite\"\n  },\n  \"changes\": null,\n  \"snapshot\": {\n    \"T\": {\n"
       "      \"name\": \"T\",\n      \"kind\": \"object\",\n      \"properties\": {\n        \"a\": {\n"
       "          \"type\": \"X\"\n        },\n        \"b\": {\n          \"type\": \"Boolean\",\n"
       "          \"nullable\": false,\n          \"default\": false,\n          \"length\": 0\n        }\n"
       "      },\n      \"options\": {\n        \"id\": false\n      }\n    }\n  },\n"
       "  \"compoundTypes\": {\n    \"Empty\": []\n  }\n}"},
      {"a connection move from the default connection writes from as empty text",
       LockFile{.changes = {SchemaChange{.action = std::string(kConnectionMoved),
                                         .schema = "A",
                                         .from = json::Value(""),
                                         .to = json::Value("b")},
                            SchemaChange{.action = std::string(kPrimaryKeyChanged),
                                         .schema = "A",
                                         .from = std::vector<std::string>{},
                                         .to = std::vector<std::string>{"x"}}}},
       "{\n  \"version\": 0,\n  \"timestamp\": \"\",\n  \"changes\": [\n    {\n"
       "      \"action\": \"connection_moved\",\n"
       "      \"schema\": \"A\",\n      \"from\": \"\",\n      \"to\": \"b\"\n    },\n    {\n"
       "      \"action\": \"primary_key_changed\",\n      \"schema\": \"A\",\n      \"from\": null,\n"
       "      \"to\": [\n        \"x\"\n      ]\n    }\n  ],\n  \"snapshot\": {}\n}"},
      {"bytes that are not UTF-8 become U+FFFD escapes",
       LockFile{.timestamp = "a\xff\xfe<"},
       "{\n  \"version\": 0,\n  \"timestamp\": \"a\\ufffd\\ufffd\\u003c\",\n  \"changes\": null,\n"
       "  \"snapshot\": {}\n}"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Written(c.lock), c.want);
  }
}

// Encode writes what encoding the record's whole tree writes, and fails
// with the problem that would report first: any tree's (a default JSON has
// no form for), in field order, before any text's (a NaN), in text order.
TEST(LockFileTest, EncodeAgreesWithEncodingTheWholeTree) {
  // Puts a value where any schema may carry one, as a property's default, to bring a problem value
  // into a snapshot.
  const auto with_default = [](yaml::Value value) {
    return SchemaSnapshot{.name = "S", .properties = {{"p", PropertySnapshot{.type = "X", .default_value = value}}}};
  };
  // A general map may have keys that are not texts, here the number 1. A JSON object cannot hold
  // such a key, so making the tree fails, before any text exists.
  yaml::Value general = yaml::Value::MakeGeneralMap();
  general.SetGeneral(yaml::Value(1), yaml::Value("one"));
  const yaml::Value nan(std::numeric_limits<double>::quiet_NaN());
  const yaml::Value inf(std::numeric_limits<double>::infinity());
  // A NaN fits into the tree as a number and fails later, when the text is made. Together with the
  // general map this gives one problem of each stage.
  const SchemaChange nan_change{.action = "property_modified",
                                .details = {{"length", json::Value(std::numeric_limits<double>::quiet_NaN())}}};
  // ChangeValue takes the record with its general map into the change; its problem comes up when
  // the lock is encoded, like that of a default in the snapshot.
  const SchemaChange general_change{.action = "schema_removed", .from = ChangeValue(with_default(general))};
  struct Case {
    std::string name;
    LockFile lock;
  };
  // The mixed cases pin which problem is reported. With a NaN in schema A and a general map in
  // schema B, the map's problem wins although B comes later, since the whole tree is made before
  // any text. With two problems of the text stage, the earlier place wins: the NaN of B before the
  // infinity of C, and the changes before the snapshot. The names in the second case sort by
  // unsigned bytes as Z, a"\, b<, the é name and last \xff\xfe.
  const Case cases[] = {
      {"nothing", LockFile{}},
      {"names to escape, in byte order",
       LockFile{.version = 3,
                .changes = {SchemaChange{.action = "schema_added", .schema = "b<"}},
                .snapshot = {{"b<", SchemaSnapshot{.name = "b<"}},
                             {"a\"\\", SchemaSnapshot{.name = "q"}},
                             {"\xff\xfe", SchemaSnapshot{}},
                             {"\xc3\xa9\xe2\x80\xa8", with_default(yaml::Value(1e21))},
                             {"Z", with_default(yaml::Value(-0.0))}},
                .migration_timestamps = {{"t", "2024_01_01_000000"}},
                .audit_log = AuditLogSnapshot{.enabled = true}}},
      {"a NaN in the second schema and an infinity in the third",
       LockFile{.snapshot = {{"A", SchemaSnapshot{}}, {"B", with_default(nan)}, {"C", with_default(inf)}}}},
      {"a NaN in a schema, a mapping without text keys in a later one",
       LockFile{.snapshot = {{"A", with_default(nan)}, {"B", with_default(general)}}}},
      {"a NaN in the changes, a mapping without text keys in the snapshot",
       LockFile{.changes = {nan_change}, .snapshot = {{"A", with_default(general)}}}},
      {"a mapping without text keys in the changes, a NaN in the snapshot",
       LockFile{.changes = {general_change}, .snapshot = {{"A", with_default(nan)}}}},
      {"a NaN in the changes and in the snapshot", LockFile{.changes = {nan_change}, .snapshot = {{"A", with_default(nan)}}}},
      {"a NaN in the snapshot, members written after it",
       LockFile{.snapshot = {{"A", with_default(nan)}}, .compound_types = {{"money", {"amount"}}}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The reference result, made in the two plain stages. A tree error ends it before the text
    // stage, and that gives the order of problems Encode has to keep while it works schema by
    // schema.
    Result<json::Value> tree = c.lock.EncodeJson();
    Result<std::string> whole = tree ? json::Encode(*tree, json::Indent::kTwoSpaces) : Fail(tree.error());
    // A lock spent by its encoding lets go of its records as it goes.
    for (const bool spent : {false, true}) {
      SCOPED_TRACE(spent ? "spent" : "kept");
      // A fresh copy for each round, because the spending overload takes the record apart and the
      // case is needed again.
      LockFile copy = c.lock;
      // The two branches pick different overloads: std::move selects the one that lets go of
      // records on the way, the plain name the one that takes a const reference.
      Result<std::string> encoded = spent ? Encode(std::move(copy)) : Encode(copy);
      ASSERT_EQ(encoded.has_value(), whole.has_value());
      if (whole) {
        EXPECT_EQ(*encoded, *whole);
      } else {
        EXPECT_EQ(encoded.error().message(), whole.error().message());
      }
    }
  }
}

// The record with every attribute set, and texts the byte form must escape.
SchemaSnapshot EveryField() {
  // A default with a list and an empty map inside a map, so that nested indentation, the {} form
  // and escapes in both a key and a value are met below a property.
  yaml::Value map = yaml::Value::MakeMap();
  map.Set("b<", yaml::Value(yaml::Value::List{yaml::Value(1.5), yaml::Value(), yaml::Value("x\u2028")}));
  map.Set("a", yaml::Value::MakeMap());
  // Nearby flags alternate between true and false, so an encoder that exchanges two neighbours
  // gives a different text. The numbers include zero, a negative scale and the smallest int64,
  // whose magnitude does not fit into an int64. Nothing forces this list to be complete: a new
  // attribute of PropertySnapshot is not covered until it is added here.
  PropertySnapshot property{
      .type = "String",
      .default_value = map,
      .display_name = "Name «é»",
      .description = "line\n\"two\"\t\x01",
      .relation = "ManyToOne",
      .target = "User",
      .morph_name = "owner",
      .on_delete = "cascade",
      .on_update = "restrict",
      .mapped_by = "posts",
      .inversed_by = "author",
      .join_table = "post_user",
      .collection = "images",
      .deprecated_since = "1.2",
      .removal_target = "2.0",
      .stored_as = std::string("json"),
      .length = 255,
      .precision = 10,
      .scale = -2,
      .max_files = 0,
      .max_size = std::numeric_limits<std::int64_t>::min(),
      .enum_values = {"a", "b&"},
      .targets = {"User", "Team"},
      .accept = {"image/png"},
      .fields = {{"zip", FieldOverrideSnapshot{.nullable = true, .hidden = false, .fillable = true}},
                 {"city", FieldOverrideSnapshot{}}},
      .nullable = true,
      .unique = false,
      .is_unsigned = true,
      .owning = false,
      .hidden = true,
      .fillable = false,
      .translatable = true,
      .searchable = false,
      .filterable = true,
      .sortable = false,
      .multiple = true,
      .deprecated = false,
  };
  // The second property's name ends in a byte that is not UTF-8, so names are put through the
  // replacement as well as values. The empty index and the empty policy at the end of their lists
  // check records in which nothing is set.
  return SchemaSnapshot{
      .name = "Post",
      .kind = "object",
      .connection = "auth",
      .display_name = "Post <b>",
      .title_index = "title",
      .group = "blog",
      .properties = {{"title", property}, {"\xc3\xa9t\xff", PropertySnapshot{.type = "Int"}}},
      .values = {"draft", "公開"},
      .options =
          SchemaOptionsSnapshot{
              .id = yaml::Value("Uuid"),
              .timestamps = false,
              .soft_delete = true,
              .table_name = "posts",
              .indexes = {IndexSnapshot{.columns = {"a", "b"}, .unique = true, .name = "idx", .type = "fulltext"},
                          IndexSnapshot{}},
              .authenticatable = false,
              .audit = AuditSnapshot{.model = "User",
                                     .created_by = true,
                                     .updated_by = false,
                                     .deleted_by = true,
                                     .log = false,
                                     .log_exclude = {"body"},
                                     .log_tags = {"t"}},
              .primary_key = {"id"},
          },
      .policies = {PolicySnapshot{.effect = "permit", .actions = {"read"}, .when = {"a == 1"}, .desc = "x"},
                   PolicySnapshot{}},
  };
}

// Each schema's text is what the whole record's tree gives at its place in
// the snapshot map, and fails as the tree would: its problems are the
// tree's own.
TEST(LockFileTest, SchemaTextsAreTheTreesText) {
  const auto with_default = [](yaml::Value value) {
    return SchemaSnapshot{.name = "S", .properties = {{"p", PropertySnapshot{.type = "X", .default_value = value}}}};
  };
  yaml::Value general = yaml::Value::MakeGeneralMap();
  general.SetGeneral(yaml::Value(1), yaml::Value("one"));
  // One entry for each way a schema can turn out: full, empty, with empty parts inside, with a
  // name that needs escaping, with numbers whose form is special, and one failing at each stage.
  // NaN gets as far as the tree and fails in the text; General does not get a tree at all.
  const SnapshotMap snapshot = {
      {"Every", EveryField()},
      {"Empty", SchemaSnapshot{}},
      {"EmptyOptions", SchemaSnapshot{.options = SchemaOptionsSnapshot{}, .policies = {PolicySnapshot{}}}},
      {"Names \"<&>\"\xff", SchemaSnapshot{.name = "\xe2\x80\xa8"}},
      {"NegativeZero", with_default(yaml::Value(-0.0))},
      {"Numbers", with_default(yaml::Value(
                      yaml::Value::List{yaml::Value(1e21), yaml::Value(1e-7), yaml::Value(std::int64_t{-3})}))},
      {"Id", SchemaSnapshot{.options = SchemaOptionsSnapshot{.id = yaml::Value(yaml::Value::List{})}}},
      {"NaN", with_default(yaml::Value(std::numeric_limits<double>::quiet_NaN()))},
      {"General", with_default(general)},
  };
  const std::vector<SchemaText> texts = EncodeSchemaTexts(snapshot);
  ASSERT_EQ(texts.size(), snapshot.size());
  // The texts have no names of their own to look up, so the index runs along with the map. It has
  // to advance for every schema, also for those left early by a continue.
  std::size_t index = 0;
  for (const auto& [name, record] : snapshot) {
    SCOPED_TRACE(name);
    const SchemaText& text = texts[index++];
    // The tree of this one record, made without the fast path, serves as the reference for both
    // its problem and its text.
    Result<json::Value> tree = yaml::EncodeJson(record);
    if (!tree) {
      ASSERT_TRUE(text.tree_problem.has_value());
      EXPECT_EQ(text.tree_problem->message(), tree.error().message());
      continue;
    }
    EXPECT_FALSE(text.tree_problem.has_value());
    // Four blanks, since a schema's name sits two levels deep at two blanks each: inside the lock
    // and inside its snapshot member. There is no comma, because a text does not hold the
    // separator between schemas.
    std::string want = "\n    ";
    json::AppendQuoted(want, name);
    want += ": ";
    // The offset counts everything before the record. For the schema named Empty that is 5 for the
    // line break and blanks, 7 for the quoted name and 2 for the colon and blank, so 14.
    const std::size_t record_at = want.size();
    // The level 2 tells the encoder how deep the record's opening brace sits, so the record's own
    // keys come out at six blanks and its closing brace at four.
    Status written = json::EncodeAt(want, *tree, json::Indent::kTwoSpaces, 2);
    ASSERT_EQ(text.text_problem.has_value(), !written.has_value());
    if (!written) {
      EXPECT_EQ(text.text_problem->message(), written.error().message());
      // After a failure in the text stage there is no finished text to compare, so the problem's
      // message is all that is checked.
      continue;
    }
    EXPECT_EQ(text.text, want);
    EXPECT_EQ(text.record_at, record_at);
  }
}

// A lock encoded with its snapshot's texts made beforehand has the bytes of
// one encoded whole; texts made for another map are not used.
TEST(LockFileTest, EncodeWithTheSnapshotsTextsGivesTheSameBytes) {
  const LockFile second = SecondLock();
  struct Case {
    std::string name;
    SnapshotMap texts_of;
  };
  // Takes the first record out and puts it back as Zebra. The map keeps its size, so a check of
  // the count alone would accept these texts; the names have to be compared too.
  SnapshotMap renamed = second.snapshot;
  renamed.insert({"Zebra", renamed.extract(renamed.begin()).mapped()});
  const Case cases[] = {
      {"its own texts", second.snapshot},
      {"texts of fewer schemas", FirstLock().snapshot},
      {"texts of other names", renamed},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A copy for each case, as this overload uses up both the lock and the texts.
    LockFile lock = second;
    Result<std::string> encoded = Encode(std::move(lock), EncodeSchemaTexts(c.texts_of));
    ASSERT_TRUE(encoded.has_value()) << encoded.error().message();
    // The expectation is the same file in every case. Texts that do not fit the lock must not show
    // in the bytes or cause an error; the lock's own snapshot is encoded instead.
    EXPECT_EQ(*encoded, plivex::testing::ReadFile(GoldenPath("second.lock.json")));
  }
}

// A lock of `count` schemas, each unlike the others, whose names sort in
// their order, and members written after the snapshot map.
LockFile LockOfSchemas(std::size_t count) {
  LockFile lock{.version = 2, .timestamp = std::string(kTimestamp)};
  for (std::size_t i = 0; i < count; ++i) {
    // The zeros in front keep the order of the names equal to that of the numbers: S00009 comes
    // before S00010, while S9 would sort after S10. Five digits hold this up to 99,999 schemas.
    const std::string name = fmt::format("S{:05}", i);
    // The length carries the schema's number, so a batch put in the wrong place, left out or
    // written twice changes the bytes in the values as well as in the names.
    lock.snapshot.emplace(
        name, SchemaSnapshot{.name = name,
                             .properties = {{"title", PropertySnapshot{.type = "String",
                                                                       .length = static_cast<std::int64_t>(i)}}}});
  }
  lock.migration_timestamps = {{"s00000s", "2024_05_01_100000"}};
  lock.compound_types = {{"money", {"amount", "currency"}}};
  return lock;
}

// The snapshot map is written a batch of schemas at a time (256 a batch)
// on several threads: at sizes on both sides of each end of a batch the
// bytes are those of the whole tree, however the lock is encoded, and they
// read back as the same record, also against the current snapshot.
TEST(LockFileTest, LargeSnapshotsOnBothSidesOfEveryBatchEnd) {
  TempDir dir;
  const std::string path = dir.Join("lock.json");
  // 255, 256 and 257 lie around the end of the first batch and 513 is one past the second. 3000
  // makes eleven full batches (2816 schemas) and a last one of 184, enough to give several threads
  // work whose results must still be joined in order.
  for (const std::size_t count : {1u, 255u, 256u, 257u, 513u, 3000u}) {
    SCOPED_TRACE(count);
    const LockFile lock = LockOfSchemas(count);
    // The reference bytes, made from the whole tree with no batches involved.
    Result<json::Value> tree = lock.EncodeJson();
    ASSERT_TRUE(tree.has_value()) << tree.error().message();
    Result<std::string> whole = json::Encode(*tree, json::Indent::kTwoSpaces);
    ASSERT_TRUE(whole.has_value()) << whole.error().message();

    Result<std::string> kept = Encode(lock);
    LockFile spent_copy = lock;
    Result<std::string> spent = Encode(std::move(spent_copy));
    LockFile with_texts_copy = lock;
    // The texts are made from the untouched lock, not from the copy being handed over, so they do
    // not depend on when the copy is spent.
    Result<std::string> with_texts = Encode(std::move(with_texts_copy), EncodeSchemaTexts(lock.snapshot));
    for (const Result<std::string>* encoded : {&kept, &spent, &with_texts}) {
      ASSERT_TRUE(encoded->has_value()) << encoded->error().message();
      // Compared with == inside EXPECT_TRUE, so that a failure does not print two texts of up to
      // 3000 schemas.
      EXPECT_TRUE(**encoded == *whole) << "the bytes differ from the whole tree's";
    }

    ASSERT_TRUE(Write(path, lock).has_value());
    Result<std::optional<LockFile>> read = Read(path);
    ASSERT_TRUE(read.has_value()) << read.error().message();
    ASSERT_TRUE(read->has_value());
    EXPECT_TRUE(**read == lock) << "read back otherwise";

    // Against the current snapshot, with the last schema changed: only
    // that one is decoded.
    SnapshotMap current = lock.snapshot;
    // Touches one record of the current state and leaves the file alone. That schema's current
    // text no longer equals its text in the file, so it must be decoded from the file; with a
    // count of 1 nothing is left unchanged.
    current.rbegin()->second.properties.at("title").nullable = true;
    std::vector<std::string> unchanged;
    read = Read(path, current, EncodeSchemaTexts(current), unchanged);
    ASSERT_TRUE(read.has_value()) << read.error().message();
    ASSERT_TRUE(read->has_value());
    EXPECT_EQ(unchanged.size(), count - 1);
    LockFile put_back = **read;
    // Adds the records that reading left out. For these names the current record equals the one in
    // the file; the altered last schema is already in the result, with the file's values.
    for (const std::string& name : unchanged) put_back.snapshot.emplace(name, current.at(name));
    EXPECT_TRUE(put_back == lock) << "read against the current snapshot otherwise";
  }
}

// Reading against the current snapshot leaves out exactly the schemas whose
// text in the file is their current text; put back, they make the record
// the plain reading gives, and a text the plain reading refuses is refused
// the same way.
TEST(LockFileTest, ReadAgainstTheCurrentSnapshotAgreesWithRead) {
  const std::string golden = plivex::testing::ReadFile(GoldenPath("second.lock.json"));
  const SnapshotMap second = SecondLock().snapshot;
  // The current state differs from the file in three ways. User has another value for unique, so
  // its text differs; Comment is in the file but no longer current; Tag is current but not in the
  // file. Just Article can be left out of decoding, and Tag must not turn up in the result.
  SnapshotMap changed = second;
  changed.at("User").properties.at("email").unique = false;
  changed.erase("Comment");
  changed.emplace("Tag", SchemaSnapshot{.name = "Tag"});
  SnapshotMap deep = second;
  yaml::Value nested(std::int64_t{1});
  // Five containers surround the default (lock, snapshot, User, properties, email), so 997 lists
  // make 1002 levels, more than the 1000 the reader takes. The text still equals the current one
  // byte for byte, and a match by bytes must not let it pass where plain reading refuses it.
  for (int i = 0; i < 997; ++i) nested = yaml::Value(yaml::Value::List{std::move(nested)});
  deep.at("User").properties.at("email").default_value = nested;
  const std::string deep_text = Written(LockFile{.snapshot = deep});
  const SnapshotMap ab = {{"A", SchemaSnapshot{.name = "A"}}, {"B", SchemaSnapshot{.name = "B", .kind = "enum"}}};
  const std::vector<SchemaText> ab_texts = EncodeSchemaTexts(ab);
  // The bare record texts, without name and indentation before them, for building lock files by
  // hand. They keep the inner line breaks and blanks of their usual place, which the byte
  // comparison needs.
  const std::string a(ab_texts[0].record());
  const std::string b(ab_texts[1].record());
  struct Case {
    std::string name;
    std::string text;
    SnapshotMap current;
    std::vector<std::string> want_unchanged;
  };
  // Blanks around a record do not matter, since the record's own bytes are compared. Names out of
  // order or written twice make the shortcut stand back: no schema is named unchanged, even where
  // the current text is among the duplicates, and the result must be that of plain reading. The
  // two broken texts, with an extra x and with the last brace cut off, contain or nearly contain
  // the current text and must still fail as plain reading does.
  const Case cases[] = {
      {"every schema as it stands", golden, second, {"Article", "Comment", "User"}},
      {"one changed, one gone, one new", golden, changed, {"Article"}},
      {"no current schemas", golden, {}, {}},
      {"names out of order", "{\"snapshot\": {\"B\": " + b + ", \"A\": " + a + "}}", ab, {}},
      {"names in order, spaced otherwise", "{ \"snapshot\":{\"A\":" + a + " ,\n\"B\" :\t" + b + "} }", ab, {"A", "B"}},
      {"a name written twice, the current text first", "{\"snapshot\": {\"A\": " + a + ", \"A\": {}}}", ab, {}},
      {"a name written twice, the current text last", "{\"snapshot\": {\"A\": {}, \"A\": " + a + "}}", ab, {}},
      {"the current text followed by more", "{\"snapshot\": {\"A\": " + a + "x}}", ab, {}},
      {"the current text cut short", "{\"snapshot\": {\"A\": " + a.substr(0, a.size() - 1) + "}}", ab, {}},
      {"a default too deep for the reader", deep_text, deep, {}},
  };
  TempDir dir;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    dir.Write({{"lock.json", c.text}});
    Result<std::optional<LockFile>> plain = Read(dir.Join("lock.json"));
    // Filled beforehand to check that Read replaces the list rather than adding to it; a leftover
    // name would appear in the comparison below.
    std::vector<std::string> unchanged = {"left over"};
    Result<std::optional<LockFile>> read =
        Read(dir.Join("lock.json"), c.current, EncodeSchemaTexts(c.current), unchanged);
    ASSERT_EQ(read.has_value(), plain.has_value());
    // Where plain reading refuses the text, the messages must match, and the list of unchanged
    // names is not looked at.
    if (!plain) {
      EXPECT_EQ(read.error().message(), plain.error().message());
      continue;
    }
    ASSERT_TRUE(read->has_value() && plain->has_value());
    EXPECT_EQ(unchanged, c.want_unchanged);
    LockFile whole = **read;
    for (const std::string& name : unchanged) {
      // A schema is either decoded or named as unchanged, not both. The check has to come before
      // the emplace, which would leave an existing entry as it is and hide the overlap.
      EXPECT_FALSE(whole.snapshot.contains(name));
      whole.snapshot.emplace(name, c.current.at(name));
    }
    EXPECT_EQ(whole, **plain);
  }
}

TEST(LockFileTest, ReadOfAMissingFileIsNoRecord) {
  TempDir dir;
  // The second path lacks its directories too. Both count as no lock yet, which is a success
  // holding an empty optional, so callers have to look at two levels: the Result and the optional
  // inside.
  for (const std::string& path : {dir.Join("lock.json"), dir.Join("missing/dir/lock.json")}) {
    SCOPED_TRACE(path);
    Result<std::optional<LockFile>> lock = Read(path);
    ASSERT_TRUE(lock.has_value()) << lock.error().message();
    EXPECT_FALSE(lock->has_value());
  }
}

TEST(LockFileTest, ReadErrors) {
  TempDir dir;
  // One file for each stage that can refuse a lock. The entry dir/keep is there to make dir a
  // directory, and file is a plain file that one case uses as if it were a directory.
  dir.Write({{"empty.json", ""},
             {"broken.json", "{\"version\": 1,"},
             {"wrong.json", "{\"version\": \"7\"}"},
             {"list.json", "[]"},
             {"details.json", "{\"changes\": [{\"action\": \"x\", \"details\": [1]}]}"},
             {"file", "x"},
             {"conflict.json", "{\n<<<<<<< HEAD\n  \"version\": 2\n=======\n  \"version\": 3\n>>>>>>> branch\n}"},
             {"dir/keep", ""}});
  struct Case {
    std::string path;
    std::string want;
  };
  // The decoder is asked for its own wording, so these two cases check the prefix and that the
  // message is passed on, not how the JSON parser phrases it.
  const std::string empty_error = json::Decode("").error().message();
  const std::string broken_error = json::Decode("{\"version\": 1,").error().message();
  // The stages show in the prefix: "reading lock file" when the bytes could not be had, "parsing
  // lock file" when they could not be decoded. A path that leads through a plain file is an error
  // here, unlike a missing directory. Text with git's conflict markers gets a message of its own,
  // which names the path twice, instead of the parser's complaint.
  const Case cases[] = {
      {dir.Join("empty.json"), "parsing lock file: " + empty_error},
      {dir.Join("broken.json"), "parsing lock file: " + broken_error},
      {dir.Join("wrong.json"),
       "parsing lock file: json: cannot unmarshal string into Go struct field LockFile.version of type int"},
      {dir.Join("list.json"), "parsing lock file: json: cannot unmarshal array into Go value of type lock.LockFile"},
      {dir.Join("details.json"),
       "parsing lock file: json: cannot unmarshal array into Go struct field SchemaChange.details of type "
       "map[string]interface {}"},
      {dir.Join("conflict.json"),
       "parsing lock file: " + dir.Join("conflict.json") +
           ": merge conflict: it holds git's conflict markers; take either side (`git checkout --theirs " +
           dir.Join("conflict.json") +
           "`, or --ours): either is safe, and `plivex generate` rewrites the lock from the run records beside it"},
      {dir.Join("dir"), "reading lock file: read " + dir.Join("dir") + ": is a directory"},
      {dir.Join("file/lock.json"), "reading lock file: open " + dir.Join("file/lock.json") + ": not a directory"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    Result<std::optional<LockFile>> lock = Read(c.path);
    ASSERT_FALSE(lock.has_value());
    EXPECT_EQ(lock.error().message(), c.want);
  }
  // The wording used above comes from the decoder itself; this pins one part of it, so an empty
  // message could not go unnoticed.
  EXPECT_THAT(empty_error, ::testing::HasSubstr("unexpected end of input"));
}

TEST(LockFileTest, ReadIgnoresUnknownKeysAndTakesMissingOnesAsEmpty) {
  TempDir dir;
  dir.Write({{"lock.json", "{\"snapshot\": {\"A\": {\"name\": \"A\", \"extra\": 1}}, \"future\": [1]}"}});
  Result<std::optional<LockFile>> lock = Read(dir.Join("lock.json"));
  ASSERT_TRUE(lock.has_value() && lock->has_value());
  // Version 0 stands for a file that has none and is accepted, although a version that is given
  // has to be at least 1.
  EXPECT_EQ((*lock)->version, 0);
  EXPECT_TRUE((*lock)->changes.empty());
  EXPECT_FALSE((*lock)->audit_log.has_value());
  EXPECT_EQ((*lock)->snapshot, (SnapshotMap{{"A", SchemaSnapshot{.name = "A"}}}));
  EXPECT_TRUE((*lock)->managed_elsewhere.empty());
}

// The tables of stand-ins for tables owned elsewhere come after the
// snapshot, only when there are any, and read back as written.
TEST(LockFileTest, TablesManagedElsewhereFollowTheSnapshot) {
  // Post is in the snapshot and User only among the tables managed elsewhere. The audit log is set
  // so that the expected text also shows the member's place, after the snapshot and before
  // auditLog.
  LockFile lock{.version = 3,
                .snapshot = {{"Post", SchemaSnapshot{.name = "Post", .kind = "object"}}},
                .managed_elsewhere = {{"User", SchemaSnapshot{.name = "User",
                                                              .kind = "object",
                                                              .properties = {{"name", PropertySnapshot{
                                                                                          .type = "String"}}}}}},
                .audit_log = AuditLogSnapshot{}};
  const std::string written = Written(lock);
  EXPECT_EQ(written,
            "{\n  \"version\": 3,\n  \"timestamp\": \"\",\n  \"changes\": null,\n  \"snapshot\": {\n"
            "    \"Post\": {\n      \"name\": \"Post\",\n      \"kind\": \"object\"\n    }\n  },\n"
            "  \"managedElsewhere\": {\n    \"User\": {\n      \"name\": \"User\",\n      \"kind\": \"object\",\n"
            "      \"properties\": {\n        \"name\": {\n          \"type\": \"String\"\n        }\n      }\n"
            "    }\n  },\n  \"auditLog\": {\n    \"enabled\": false\n  }\n}");
  TempDir dir;
  ASSERT_TRUE(WriteFile(dir.Join("lock.json"), written));
  Result<std::optional<LockFile>> back = Read(dir.Join("lock.json"));
  ASSERT_TRUE(back.has_value() && back->has_value());
  EXPECT_EQ(**back, lock);
  // Read against the current snapshot takes them the same.
  std::vector<std::string> unchanged;
  // With the file's own snapshot as the current one, Post may be left out as unchanged. The
  // comparison below is therefore limited to managed_elsewhere, which has to be decoded in full.
  const SnapshotMap current = lock.snapshot;
  Result<std::optional<LockFile>> against = Read(dir.Join("lock.json"), current, EncodeSchemaTexts(current), unchanged);
  ASSERT_TRUE(against.has_value() && against->has_value());
  EXPECT_EQ((*against)->managed_elsewhere, lock.managed_elsewhere);
}

// A lock written before the tables were kept knows a hand-over only by its
// change, whose record is the table as the program built it.
TEST(LockFileTest, TablesManagedElsewhereInALockOfEitherAge) {
  struct HeldCase {
    std::string name;
    std::string text;
    std::vector<std::string> want;  // name: property names
  };
  // The hand-over as it stands in a file. After reading, `from` is a plain JSON value, so
  // TablesManagedElsewhereIn has to turn it into a record first.
  const std::string handed =
      R"({"action": "schema_managed_elsewhere", "schema": "User", "from": {"name": "User", "kind": "object",
          "properties": {"name": {"type": "String"}}}})";
  // In the second case the two sources disagree about User: the change's record has the property
  // name, the kept table has nick, and nick is expected. In the third, a text in place of a record
  // is skipped without an error, and a schema_removed change does not count as a hand-over
  // although it carries a record.
  const std::vector<HeldCase> cases = {
      {"the change of an older lock", R"({"changes": [)" + handed + R"(], "snapshot": {}})", {"User: name"}},
      {"the kept table wins",
       R"({"changes": [)" + handed + R"(], "snapshot": {},
           "managedElsewhere": {"User": {"name": "User", "kind": "object", "properties": {"nick": {"type": "String"}}}}})",
       {"User: nick"}},
      {"a change without a record is passed over",
       R"({"changes": [{"action": "schema_managed_elsewhere", "schema": "User", "from": "x"},
                       {"action": "schema_removed", "schema": "Note", "from": {"name": "Note"}}], "snapshot": {}})",
       {}},
  };
  for (const HeldCase& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    dir.Write({{"lock.json", c.text}});
    Result<std::optional<LockFile>> lock = Read(dir.Join("lock.json"));
    ASSERT_TRUE(lock.has_value() && lock->has_value()) << (lock ? "" : lock.error().message());
    std::vector<std::string> got;
    for (const auto& [name, record] : TablesManagedElsewhereIn(**lock)) {
      std::string line = name + ":";
      for (const auto& [property, snapshot] : record.properties) line += " " + property;
      got.push_back(line);
    }
    EXPECT_EQ(got, c.want);
  }
  // Straight from a run's diff the record is typed.
  const LockFile typed{.changes = {SchemaChange{.action = std::string(kSchemaManagedElsewhere),
                                                .schema = "User",
                                                .from = SchemaSnapshot{.name = "User", .kind = "object"}}}};
  // The same lookup for a lock that has not been through a file, whose change holds a
  // SchemaSnapshot instead of JSON. Both forms have to give the same table.
  EXPECT_EQ(TablesManagedElsewhereIn(typed), (SnapshotMap{{"User", SchemaSnapshot{.name = "User", .kind = "object"}}}));
}

// `depth` arrays nested in each other: [[[...]]].
std::string Nested(int depth) { return std::string(depth, '[') + std::string(depth, ']'); }

// Read gives exactly what one reading of the whole tree gives, the record or
// the problem, whatever shape the text and its snapshot have.
TEST(LockFileTest, ReadAgreesWithReadingTheWholeTree) {
  // The texts cover key spelling, repeated keys, nulls, wrong types, odd spacing and broken JSON;
  // none states its outcome, as the reference reading below decides it. The depth pairs sit on the
  // limit: a default lies inside five containers, so 995 lists make 1000 levels and 996 one too
  // many, and an unknown member inside one container allows 999. The text with a NUL needs its
  // explicit length of 24, which is 23 characters and the NUL, as the literal would otherwise end
  // before it.
  const std::string texts[] = {
      R"({"version": 2, "snapshot": {"B": {"name": "B", "kind": "enum", "values": ["x"]}, "A": {"name": "A"}}})",
      R"({"Snapshot": {"A": {"name": "A"}}, "version": 1})",
      R"({"snapshot": {"A": {"name": "A"}}, "SNAPSHOT": {"B": {"name": "B"}}})",
      R"({"snapshot": {"A": {"name": "A"}}, "snapshot": {"B": {"name": "B"}}})",
      R"({"snapshot": {"A": {"name": "A"}, "A": {"name": "A2"}}})",
      R"({"snapshot": {"A": {"name": "A"}, "A": {"name": 2}}})",
      R"({"snapshot": {"A": {"name": 2}, "A": {"name": "A2"}}})",
      R"({"snapshot": {"A": null, "B": {"name": "B", "properties": null}}})",
      R"({"snapshot": null, "version": 3})",
      R"({"snapshot": [], "version": 3})",
      R"({"snapshot": {"A": {"name": 1}}, "version": "x"})",
      R"({"snapshot": {"A": {"name": "A"}, "B": {"properties": {"p": {"type": true}}}}})",
      R"({"version": "x", "snapshot": {"A": {"name": "A"}}})",
      R"({"version": 1, "version": 2, "snapshot": {}})",
      R"({"snapshot": {"A": 1}})",
      R"({"snapshot": {"A": "x", "B": true}})",
      R"({"snapshot": {}})",
      R"({})",
      R"({"changes": [{"action": "x", "from": {"b": 1, "a": [2, {"c": null}]}}], "snapshot": {"A": {}}})",
      // Texts and keys the cutting must step over or decode.
      R"({"snapshot": {"A": {"name": "a}\"]{[,:", "kind": "x\\"}, "B\\\"}": {"name": "\\"}}})",
      R"({"snapshot": {"A\u0042": {"name": "\u00e9\ud83d\ude00"}, "\u00e9": {}}})",
      "{\"snapshot\": {\"\xc3\xa9\": {\"name\": \"\xe2\x80\xa8\"}}}",
      " \n\t{ \"snapshot\" :\r\n { \"A\" : { \"name\" : \"A\" } , \"B\":{}} , \"version\" : 1 } \n",
      R"({"snapshot": {"A": {"properties": {"p": {"type": "Int", "default": -1.5e3, "length": 10}}}}})",
      // Broken texts: the whole-tree reading's parse error.
      "",
      "   ",
      "[]",
      "null",
      R"({"snapshot": {"A": {} "B": {}}})",
      R"({"snapshot": {"A": {}},})",
      R"({"snapshot": {"A": {},}})",
      R"({"snapshot": {"A": {}}} x)",
      R"({"snapshot": {"A": {}}} {})",
      R"({"snapshot": {"A": {"name": "A"}})",
      R"({"snapshot": {"A": {"name": "A"]}}})",
      R"({"snapshot": {"A": {"name": "A"}]}})",
      R"({"snapshot": {"A": nul}})",
      R"({"snapshot": {"A": 1x}})",
      R"({"snapshot": {"A": {"name": "A}})",
      R"({"snapshot": {"A" {}}})",
      R"({"snapshot": {A: {}}})",
      R"({"snapshot" {"A": {}}})",
      R"({"version": 01, "snapshot": {}})",
      R"({"version": +1, "snapshot": {}})",
      R"({"snapshot": {"A": {"name": "\x"}}})",
      R"({"snapshot": {"\q": {}}})",
      "{\"snapshot\": {\"A\": {\"name\": \"a\nb\"}}}",
      "{\"snapshot\": {\"\xff\": {}}}",
      "{\"snapshot\": {\"A\": {\"name\": \"\xc3\"}}}",
      "\xef\xbb\xbf{\"snapshot\": {\"A\": {}}}",
      "{\"snapshot\": {\"A\": \xef\xbb\xbfnull}}",
      std::string("{\"snapshot\": {\"A\": {}}}\0", 24),
      // The whole-tree reader takes 1,000 nested containers and no more.
      R"({"snapshot": {"A": {"properties": {"p": {"default": )" + Nested(995) + "}}}}}",
      R"({"snapshot": {"A": {"properties": {"p": {"default": )" + Nested(996) + "}}}}}",
      R"({"future": )" + Nested(999) + R"(, "snapshot": {}})",
      R"({"future": )" + Nested(1000) + R"(, "snapshot": {}})",
  };
  TempDir dir;
  for (const std::string& text : texts) {
    // The deeply nested texts are about two thousand characters long, so the trace shows the first
    // 200.
    SCOPED_TRACE(text.size() > 200 ? text.substr(0, 200) : text);
    std::optional<std::string> problem;
    LockFile whole;
    // The reference: decode the whole text, then the record from its tree, and keep the first
    // problem. Read's check of the version's range, whose message names the path, is not part of
    // this, so a text with a version outside that range would need its expectation elsewhere.
    if (Result<json::Value> tree = json::Decode(text); !tree) {
      problem = tree.error().message();
    } else if (Status decoded = yaml::DecodeJson(*tree, whole); !decoded) {
      problem = decoded.error().message();
    }

    dir.Write({{"lock.json", text}});
    Result<std::optional<LockFile>> read = Read(dir.Join("lock.json"));
    if (!problem) {
      ASSERT_TRUE(read.has_value()) << read.error().message();
      ASSERT_TRUE(read->has_value());
      EXPECT_EQ(**read, whole);
      // Read without the snapshots, the rest is the same.
      Result<std::optional<LockFile>> bare = ReadWithoutSnapshots(dir.Join("lock.json"));
      ASSERT_TRUE(bare.has_value()) << bare.error().message();
      ASSERT_TRUE(bare->has_value());
      // Emptying both snapshot members turns the reference into what ReadWithoutSnapshots
      // promises. This is checked only for texts that Read accepts, since a broken snapshot may go
      // unnoticed when it is passed over.
      whole.snapshot.clear();
      whole.workspace_project_snapshots.clear();
      EXPECT_EQ(**bare, whole);
    } else {
      ASSERT_FALSE(read.has_value());
      EXPECT_EQ(read.error().message(), "parsing lock file: " + *problem);
    }
  }
}

TEST(LockFileTest, NewAndUpdatedRecords) {
  const LockFile first = NewLockFile({{"default", "mysql"}}, {{"A", SchemaSnapshot{.name = "A"}}},
                                     {SchemaChange{.action = std::string(kInitial)}});
  EXPECT_EQ(first.version, 1);
  // The timestamp comes from the clock, so its shape is checked and not its value; parsing it
  // afterwards also rules out digits that make no valid time.
  EXPECT_THAT(first.timestamp, ::testing::MatchesRegex("[0-9]{4}-[0-9]{2}-[0-9]{2}T[0-9]{2}:[0-9]{2}:[0-9]{2}Z"));
  Result<Time> parsed = ParseRFC3339(first.timestamp);
  ASSERT_TRUE(parsed.has_value()) << parsed.error().message();
  EXPECT_EQ(parsed->utc_offset, 0);
  EXPECT_EQ(first.connections.at("default"), "mysql");
  EXPECT_EQ(first.snapshot.size(), 1u);
  EXPECT_EQ(first.changes.size(), 1u);
  EXPECT_TRUE(first.migration_timestamps.empty());
  EXPECT_FALSE(first.audit_log.has_value());

  // Fills members that a careless update might copy. The comparison below expects a record with
  // nothing but version and timestamp, so each of them would show if carried over.
  LockFile seventh = first;
  seventh.version = 7;
  seventh.migration_timestamps = {{"a", "2024_01_01_000000"}};
  seventh.compound_types = {{"X", {"a"}}};
  seventh.workspace_project_schemas = {{"p", {"A"}}};
  seventh.audit_log = AuditLogSnapshot{.enabled = true};
  const LockFile eighth = UpdateLockFile(&seventh, {}, {}, {});
  EXPECT_EQ(eighth.version, 8);
  // The timestamp is taken from the result itself, because the clock's value cannot be known
  // beforehand.
  EXPECT_EQ(eighth, (LockFile{.version = 8, .timestamp = eighth.timestamp}));

  EXPECT_EQ(UpdateLockFile(nullptr, {}, {}, {}).version, 1);
}

TEST(LockFileTest, WriteVersionWritesTheNumberedCopy) {
  TempDir dir;
  const std::string lock_path = dir.Join("state/lock.json");
  LockFile lock = FirstLock();
  // The copy's file name comes from the record's version, so 3 gives v3.json and the later 12
  // gives v12.json. The path of the lock file itself only supplies the directory.
  lock.version = 3;
  ASSERT_TRUE(Write(lock_path, lock));
  ASSERT_TRUE(WriteVersion(lock_path, lock));
  EXPECT_EQ(dir.Read("state/versions/v3.json"), dir.Read("state/lock.json"));

  lock.version = 12;
  ASSERT_TRUE(WriteVersion(lock_path, lock));
  EXPECT_TRUE(dir.Exists("state/versions/v12.json"));

  // Without the lock file's directory.
  ASSERT_TRUE(WriteVersion(dir.Join("fresh/lock.json"), lock));
  // WriteVersion creates the missing directories on the way but leaves lock.json to Write, so a
  // numbered copy can exist without a lock.
  EXPECT_TRUE(dir.Exists("fresh/versions/v12.json"));
  EXPECT_FALSE(dir.Exists("fresh/lock.json"));
}

TEST(LockFileTest, WriteVersionErrors) {
  TempDir dir;
  // Two obstacles: in a, a plain file has the name of the versions directory, so making the
  // directory fails; in b, v1.json is a directory that is not empty, so everything succeeds up to
  // the rename.
  dir.Write({{"a/versions", "a file"}, {"b/versions/v1.json/keep", ""}});
  Status blocked = WriteVersion(dir.Join("a/lock.json"), LockFile{.version = 1});
  ASSERT_FALSE(blocked.has_value());
  EXPECT_EQ(blocked.error().message(),
            "creating versions directory: mkdir " + dir.Join("a/versions") + ": not a directory");

  // The directory is made even when the copy cannot be written.
  Status occupied = WriteVersion(dir.Join("b/lock.json"), LockFile{.version = 1});
  ASSERT_FALSE(occupied.has_value());
  EXPECT_THAT(occupied.error().message(), ::testing::StartsWith("rename temp lock file into place: rename "));
}

TEST(LockFileTest, ReadAllVersionsOrdersByNumber) {
  TempDir dir;
  // Each copy holds its name's number plus two: a lock's own version is at
  // least 1, while the names are ordered as numbers of any sign.
  const std::pair<std::string, int> copies[] = {{"v2.json", 2},   {"v10.json", 10}, {"v1.json", 1},
                                                {"v007.json", 7}, {"v-1.json", -1}, {"v+4.json", 4}};
  for (const auto& [name, number] : copies) {
    // The offset of two keeps the stored versions in their permitted range: v-1.json holds 1 and
    // v10.json holds 12. It also shows that the order comes from the names.
    ASSERT_TRUE(Write(dir.Join("versions/" + name), LockFile{.version = number + 2}));
  }
  // None of these contents is JSON, so picking up even one of the files would make the whole
  // reading fail. That includes the name with twenty nines, a number too large for an int64, which
  // is passed over and not reported.
  dir.Write({{"versions/notes.txt", "x"},
             {"versions/vx.json", "x"},
             {"versions/v.json", "x"},
             {"versions/v-.json", "x"},
             {"versions/version.json", "x"},
             {"versions/v1.json.bak", "x"},
             {"versions/V3.json", "x"},
             {"versions/v99999999999999999999.json", "x"}});

  Result<std::vector<LockFile>> locks = ReadAllVersionsFrom(dir.path());
  ASSERT_TRUE(locks.has_value()) << locks.error().message();
  std::vector<std::int64_t> versions;
  for (const LockFile& lock : *locks) versions.push_back(lock.version);
  // The names in order are -1, 1, 2, 4, 7 and 10, each plus two. Sorted as text, v10.json would
  // come before v2.json.
  EXPECT_EQ(versions, (std::vector<std::int64_t>{1, 3, 4, 6, 9, 12}));
}

// A version the next run cannot count on from (the largest int64 would
// overflow into a negative copy's name) is refused by every reader, naming
// the file; so are bytes after the document.
TEST(LockFileTest, VersionsOutsideTheirRangeAndBytesAfterTheDocumentAreRefused) {
  struct Case {
    std::string name;
    std::string text;
    std::string want;  // "" when read
  };
  // The document is 30 characters long, so the first NUL stands in column 31. Both NUL cases stop
  // at that same byte, whatever comes after it.
  const std::string nul_error =
      "parsing lock file: parse error at line 1, column 31: syntax error while parsing value - unexpected NUL byte; "
      "expected end of input";
  // 9007199254740993 is refused only if it is read as an integer: as a double it would round to
  // 9007199254740992, the largest version allowed, and pass.
  const Case cases[] = {
      {"the largest int64", R"({"version": 9223372036854775807, "snapshot": {}})",
       "parsing lock file: {lock}: version 9223372036854775807 is not between 1 and 9007199254740992"},
      {"one past 2^53", R"({"version": 9007199254740993, "snapshot": {}})",
       "parsing lock file: {lock}: version 9007199254740993 is not between 1 and 9007199254740992"},
      {"negative", R"({"version": -1, "snapshot": {}})",
       "parsing lock file: {lock}: version -1 is not between 1 and 9007199254740992"},
      {"the smallest int64", R"({"version": -9223372036854775808, "snapshot": {}})",
       "parsing lock file: {lock}: version -9223372036854775808 is not between 1 and 9007199254740992"},
      {"2^53", R"({"version": 9007199254740992, "snapshot": {}})", ""},
      {"1", R"({"version": 1, "snapshot": {}})", ""},
      {"none", R"({"snapshot": {}})", ""},
      {"NUL bytes after the document", std::string(R"({"version": 1, "snapshot": {}})") + std::string(4, '\0'),
       nul_error},
      {"NUL bytes and a second document", std::string(R"({"version": 1, "snapshot": {}})") + '\0' + "{}", nul_error},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    const std::string lock = dir.Join("lock.json");
    // The same text serves as the lock and as a numbered copy, so one case covers both kinds of
    // reader.
    dir.Write({{"lock.json", c.text}, {"versions/v1.json", c.text}});
    std::string want = c.want;
    if (const std::size_t at = want.find("{lock}"); at != std::string::npos) want.replace(at, 6, lock);
    std::vector<std::string> unchanged;
    // The second round takes the overload that maps the file. With an empty current snapshot and
    // no texts nothing can be unchanged, so it must give the same outcome as the plain one.
    for (const bool mapped : {false, true}) {
      SCOPED_TRACE(mapped ? "mapped" : "copied");
      Result<std::optional<LockFile>> read = mapped ? Read(lock, {}, {}, unchanged) : Read(lock);
      if (want.empty()) {
        ASSERT_TRUE(read.has_value()) << read.error().message();
        EXPECT_TRUE(read->has_value());
        continue;
      }
      ASSERT_FALSE(read.has_value());
      EXPECT_EQ(read.error().message(), want);
      EXPECT_EQ(read.error().kind(), ErrorKind::kInvalid);
    }
    Result<std::vector<LockFile>> versions = ReadAllVersionsFrom(dir.path());
    EXPECT_EQ(versions.has_value(), c.want.empty());
    if (!versions) {
      const std::string copy = dir.Join("versions/v1.json");
      std::string copy_want = c.want;
      // For a numbered copy the path stands for {lock} inside the message as well as in the
      // "reading" prefix, so a version out of range names the copy twice.
      if (const std::size_t at = copy_want.find("{lock}"); at != std::string::npos) copy_want.replace(at, 6, copy);
      EXPECT_EQ(versions.error().message(), fmt::format("reading {}: {}", copy, copy_want));
    }
  }
}

// A lock larger than any run writes (1 GiB less a byte, which reading
// whole took seconds and a gigabyte) is refused before a byte of it is read;
// the file here is sparse: it takes no room.
TEST(LockFileTest, ALockLargerThanTheLimitIsRefusedUnread) {
  TempDir dir;
  const std::string lock = dir.Join("lock.json");
  dir.Write({{"lock.json", R"({"version": 1, "snapshot": {}})"}});
  // Stretches a valid lock to 1073741823 bytes, four times kLockFileLimit less one byte. The added
  // bytes read as NULs, so a reader that did read them would report a parse error; the expected
  // message about the size shows that the check came first.
  ASSERT_EQ(::truncate(lock.c_str(), (off_t{1} << 30) - 1), 0);
  const std::string want = fmt::format("reading lock file: read {}: larger than {} bytes", lock, kLockFileLimit);
  Result<std::optional<LockFile>> read = Read(lock);
  ASSERT_FALSE(read.has_value());
  EXPECT_EQ(read.error().message(), want);
  std::vector<std::string> unchanged;
  Result<std::optional<LockFile>> mapped = Read(lock, {}, {}, unchanged);
  ASSERT_FALSE(mapped.has_value());
  EXPECT_EQ(mapped.error().message(), want);
}

// A lock, or a numbered copy, planted as a link to a device or as a FIFO is
// refused unread by every reader, the run's mapping one included.
TEST(LockFileTest, ALockThatIsNoRegularFileIsRefusedNamingIt) {
  TempDir dir;
  // The versions directories are made first because the links and FIFOs are placed in them
  // directly, without Write.
  ASSERT_TRUE(MkdirAll(dir.Join("zero/versions")).has_value());
  // /dev/zero gives bytes without end, and a plain open of a FIFO for reading waits until
  // something opens it for writing. A reader that did not look at the kind of file first would run
  // on or hang here instead of failing the check.
  ASSERT_EQ(symlink("/dev/zero", dir.Join("zero/lock.json").c_str()), 0);
  ASSERT_EQ(symlink("/dev/zero", dir.Join("zero/versions/v1.json").c_str()), 0);
  ASSERT_TRUE(MkdirAll(dir.Join("fifo/versions")).has_value());
  ASSERT_EQ(mkfifo(dir.Join("fifo/lock.json").c_str(), 0600), 0);
  ASSERT_EQ(mkfifo(dir.Join("fifo/versions/v1.json").c_str(), 0600), 0);
  for (const std::string_view kind : {"zero", "fifo"}) {
    SCOPED_TRACE(kind);
    const std::string lock = dir.Join(std::string(kind) + "/lock.json");
    const std::string want = fmt::format("reading lock file: read {}: not a regular file", lock);
    Result<std::optional<LockFile>> plain = Read(lock);
    ASSERT_FALSE(plain.has_value());
    EXPECT_EQ(plain.error().message(), want);
    std::vector<std::string> unchanged;
    Result<std::optional<LockFile>> mapped = Read(lock, {}, {}, unchanged);
    ASSERT_FALSE(mapped.has_value());
    EXPECT_EQ(mapped.error().message(), want);
    const std::string copy = dir.Join(std::string(kind) + "/versions/v1.json");
    // The path appears twice in this message: once from the walk over the copies and once from the
    // Read error it wraps.
    Result<std::vector<LockFile>> versions = ReadAllVersionsFrom(dir.Join(std::string(kind)));
    ASSERT_FALSE(versions.has_value());
    EXPECT_EQ(versions.error().message(),
              fmt::format("reading {0}: reading lock file: read {0}: not a regular file", copy));
  }
}

TEST(LockFileTest, ReadAllVersionsWithoutADirectoryIsEmpty) {
  TempDir dir;
  // The first directory exists but has no versions directory in it, the second does not exist at
  // all; neither is an error.
  for (const std::string& lock_dir : {dir.path(), dir.Join("missing")}) {
    Result<std::vector<LockFile>> locks = ReadAllVersionsFrom(lock_dir);
    ASSERT_TRUE(locks.has_value()) << locks.error().message();
    EXPECT_TRUE(locks->empty());
  }
}

TEST(LockFileTest, ReadAllVersionsErrors) {
  TempDir dir;
  // In one, v1.json reads well, so the error has to come from v2.json and name it, and the good
  // copy is not handed back. In two, versions exists but is a plain file, which is an error,
  // unlike a directory that is missing.
  dir.Write({{"one/versions/v1.json", "{}"}, {"one/versions/v2.json", "{"}, {"two/versions", "a file"}});
  Result<std::vector<LockFile>> corrupt = ReadAllVersionsFrom(dir.Join("one"));
  ASSERT_FALSE(corrupt.has_value());
  EXPECT_EQ(corrupt.error().message(), "reading " + dir.Join("one/versions/v2.json") +
                                           ": parsing lock file: " + json::Decode("{").error().message());

  Result<std::vector<LockFile>> not_dir = ReadAllVersionsFrom(dir.Join("two"));
  ASSERT_FALSE(not_dir.has_value());
  EXPECT_EQ(not_dir.error().message(),
            "reading versions directory: open " + dir.Join("two/versions") + ": not a directory");
}

// ---- a write that fails leaves the old lock and no temporary file ---------

std::vector<std::string> Names(const std::string& dir) {
  // Lists what is in a directory, so that a leftover temporary file shows up beside lock.json. No
  // order is imposed on the names; the lists it is compared with here hold a single one.
  std::vector<std::string> names;
  Result<std::vector<DirEntry>> entries = ReadDir(dir);
  EXPECT_TRUE(entries.has_value());
  if (entries) {
    for (const DirEntry& entry : *entries) names.push_back(entry.name);
  }
  return names;
}

// Lowers the file-size limit of this process, so that writes past it fail
// with EFBIG, until the object goes.
class FileSizeLimit {
 public:
  // The limit holds for the whole process, so the object should live around just the write under
  // test; other files written meanwhile would be cut off too.
  explicit FileSizeLimit(rlim_t bytes) {
    getrlimit(RLIMIT_FSIZE, &saved_);
    // Going past the limit raises SIGXFSZ, which ends the process by default. With the signal
    // ignored the write returns EFBIG instead. This has to be in place before the limit is
    // lowered.
    previous_handler_ = std::signal(SIGXFSZ, SIG_IGN);
    rlimit limit = saved_;
    // Lowers the soft limit and keeps the hard one, so the destructor can raise it again without
    // privileges.
    limit.rlim_cur = bytes;
    setrlimit(RLIMIT_FSIZE, &limit);
  }
  ~FileSizeLimit() {
    // Undone in reverse order: the limit goes back first, so there is no moment in which the low
    // limit holds while the signal can end the process.
    setrlimit(RLIMIT_FSIZE, &saved_);
    std::signal(SIGXFSZ, previous_handler_);
  }
  // A copy would restore the limit and the handler when it goes, while the original still counts
  // on them.
  FileSizeLimit(const FileSizeLimit&) = delete;
  FileSizeLimit& operator=(const FileSizeLimit&) = delete;

 private:
  rlimit saved_{};
  void (*previous_handler_)(int) = SIG_DFL;
};

TEST(LockFileCrashTest, AWriteFailingMidwayLeavesTheOldLock) {
  TempDir dir;
  const std::string path = dir.Join("lock.json");
  const LockFile old_lock = FirstLock();
  ASSERT_TRUE(Write(path, old_lock));
  const std::string old_bytes = dir.Read("lock.json");

  // Made before the limit is lowered, to be sure that the new lock is larger than 4096 bytes;
  // otherwise the write below would succeed and the test would show nothing.
  const std::string new_bytes = Written(SecondLock());
  ASSERT_GT(new_bytes.size(), 4096u);
  // Declared outside the block so that the result outlives the limit, which is lifted at the end
  // of the block, before any check runs.
  Status written;
  {
    // The new file stops growing at 4 KiB, well inside its bytes.
    FileSizeLimit limit(4096);
    written = Write(path, SecondLock());
  }
  ASSERT_FALSE(written.has_value());
  EXPECT_THAT(written.error().message(),
              ::testing::MatchesRegex("writing temp lock file: write .*/\\.lock-[0-9]+\\.json\\.tmp: file too large"));
  EXPECT_EQ(dir.Read("lock.json"), old_bytes);
  // The part of the temporary file already written has to be removed as well; a
  // .lock-<digits>.json.tmp left behind would be a second name here.
  EXPECT_EQ(Names(dir.path()), std::vector<std::string>{"lock.json"});
}

TEST(LockFileCrashTest, FailuresLeaveNoTemporaryFile) {
  TempDir dir;
  dir.Write({{"old/lock.json", "old"}, {"blocked/lock.json/keep", ""}, {"file", "x"}});
  LockFile nan = FirstLock();
  // An infinity gets into the JSON tree and is refused when the text is made. Encoding comes
  // before the temporary file, so the old lock is not touched.
  nan.snapshot.at("Article").properties.at("ratio").default_value =
      yaml::Value(std::numeric_limits<double>::infinity());

  struct Case {
    std::string name;
    std::string path;
    LockFile lock;
    std::string want;  // a regular expression for the whole message
    std::vector<std::string> left;
  };
  // One failure before the temporary file exists, one after it has been fully written, and one
  // before there is even a directory. In the second case lock.json is a directory, so the rename
  // over it is refused and the finished temporary file has to be cleaned up.
  const Case cases[] = {
      {"the record cannot be encoded", dir.Join("old/lock.json"), nan,
       "marshaling lock file: json: unsupported value: \\+Inf", {"lock.json"}},
      {"the rename fails", dir.Join("blocked/lock.json"), FirstLock(),
       "rename temp lock file into place: rename .*/blocked/\\.lock-[0-9]+\\.json\\.tmp .*/blocked/lock\\.json: "
       "is a directory",
       {"lock.json"}},
      {"the directory cannot be made", dir.Join("file/sub/lock.json"), FirstLock(),
       "creating lock file directory: mkdir .*/file: not a directory", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Status written = Write(c.path, c.lock);
    ASSERT_FALSE(written.has_value());
    EXPECT_THAT(written.error().message(), ::testing::MatchesRegex(c.want));
    // An empty list means there is nothing to look at: in the last case the directory that would
    // hold the lock could not be made.
    if (!c.left.empty()) {
      EXPECT_EQ(Names(Dir(c.path)), c.left);
    }
  }
  // The first case aimed at this file; its earlier content has to be there byte for byte, although
  // it was no valid lock.
  EXPECT_EQ(dir.Read("old/lock.json"), "old");
}

TEST(LockFileCrashTest, AReplacedLockHasMode0644) {
  TempDir dir;
  const std::string path = dir.Join("lock.json");
  ASSERT_TRUE(Write(path, LockFile{.version = 1}));
  // The second write replaces an existing file by renaming a temporary one that was created with
  // mode 0600, so the mode seen below is the one set on that file before the rename.
  ASSERT_TRUE(Write(path, LockFile{.version = 2}));
  Result<FileInfo> info = Stat(path);
  ASSERT_TRUE(info.has_value());
  // The mask drops the bits above the permissions. The exact value can be expected because chmod,
  // unlike creating a file, does not apply the process's umask.
  EXPECT_EQ(info->mode & 0777, 0644u);
  EXPECT_EQ(Names(dir.path()), std::vector<std::string>{"lock.json"});
  Result<std::optional<LockFile>> lock = Read(path);
  ASSERT_TRUE(lock.has_value() && lock->has_value());
  EXPECT_EQ((*lock)->version, 2);
}

}  // namespace
}  // namespace plivex::lock
