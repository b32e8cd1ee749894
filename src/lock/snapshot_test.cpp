// What a snapshot records of a schema file, what it leaves out, and the
// normalisation that makes a fresh snapshot equal one read back from a lock.

#include "lock/snapshot.h"

#include <cmath>
#include <limits>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "json/encode.h"
#include "lock/lock_file.h"
#include "lock/test_schemas.h"
#include "schema/loader.h"
#include "testing/testing.h"
#include "yaml/json_form.h"

namespace plivex::lock {
namespace {

using fixtures::Collection;
using fixtures::Snapshot;

// The compact JSON of the snapshot of one schema file named Post, or
// "absent" when the snapshot leaves it out.
std::string SnapshotJson(const std::string& yaml) {
  // The text is loaded under the fixed name Post, so each wanted record starts with "name":"Post"
  // whatever the case is about, and a schema without `kind` comes out as "object".
  const SnapshotMap snapshots = Snapshot({{"Post", yaml}});
  auto it = snapshots.find("Post");
  // A schema the snapshot leaves out gives a plain word instead of JSON, which no encoded record
  // can equal.
  if (it == snapshots.end()) return "absent";
  // Encoding goes in two steps, record to JSON value and JSON value to text, and either can fail.
  // The error is returned as text, so a failure shows up in the caller's comparison instead of as
  // a read of an empty Result.
  Result<json::Value> value = yaml::EncodeJson(it->second);
  if (!value) return "error: " + value.error().message();
  Result<std::string> text = json::Encode(*value);
  return text ? *text : "error: " + text.error().message();
}

// One schema file and the exact text its record must have. The comparison is of whole texts, so
// `want` follows the key order of the field tables, not that of the YAML or of the struct members.
struct Case {
  std::string yaml;
  std::string want;
};

// Checks with EXPECT, so one failing case does not hide those after it. The trace carries the
// YAML, since the cases share a single comparison line and could not be told apart by line number.
void RunCases(const std::vector<Case>& cases) {
  for (const Case& c : cases) {
    SCOPED_TRACE(c.yaml);
    // Comparing the complete text also catches a key that should not be there; the cases on
    // unrecorded keys rest on this, as they list many attributes and expect none of them back.
    EXPECT_EQ(SnapshotJson(c.yaml), c.want);
  }
}

// Four schemas go in and one comes out: PostExtra and PostExtend drop out by their kind, and
// Member, although an object, by its externally managed flag.
TEST(BuildSnapshotTest, LeavesOutPartialsAndExternallyManagedPlaceholders) {
  schema::SchemaCollection collection = Collection({
      {"Post", "properties:\n  title: {type: String}\n"},
      {"PostExtra", "kind: partial\ntarget: Post\nproperties:\n  note: {type: Text}\n"},
      {"PostExtend", "kind: extend\ntarget: Post\n"},
      {"Member", "kind: object\n"},
  });
  // The file gives Member no options, so emplace() has to create the block before the flag can be
  // set on it. Without the flag Member would be recorded as a plain object and the size below
  // would be 2.
  collection["Member"].options.emplace().externally_managed = true;

  const SnapshotMap snapshots = BuildSnapshot(collection);
  // An ASSERT, because the next line dereferences begin(), which is undefined on an empty map.
  ASSERT_EQ(snapshots.size(), 1u);
  EXPECT_EQ(snapshots.begin()->first, "Post");
  EXPECT_TRUE(BuildSnapshot({}).empty());
}

// An enum value written as a mapping is reduced to its `value`, so {value: live, label: Live}
// gives "live". A display name takes its "en" text wherever that stands in the mapping; with {ja:
// 投稿} alone the text there is gets used, and a plain text is taken as it is. `pivotFor` is
// recorded for a pivot but dropped for the object schema of the last case.
TEST(BuildSnapshotTest, RecordsSchemaLevelTexts) {
  RunCases({
      {"kind: object\n", R"({"name":"Post","kind":"object"})"},
      {"kind: enum\nvalues: [draft, {value: live, label: Live}]\n",
       R"({"name":"Post","kind":"enum","values":["draft","live"]})"},
      {"kind: pivot\nconnection: audit\ntitleIndex: title\ngroup: blog\n",
       R"({"name":"Post","kind":"pivot","connection":"audit","titleIndex":"title","group":"blog"})"},
      // A pivot's sides, as written: its join table is named after them.
      {"kind: pivot\npivotFor: [Tag, Post]\n", R"({"name":"Post","kind":"pivot","pivotFor":["Tag","Post"]})"},
      {"displayName: {ja: 投稿, en: Post}\n", R"({"name":"Post","kind":"object","displayName":"Post"})"},
      {"displayName: {ja: 投稿}\n", R"({"name":"Post","kind":"object","displayName":"投稿"})"},
      {"displayName: Article\n", R"({"name":"Post","kind":"object","displayName":"Article"})"},
      // Keys that no snapshot records.
      {"target: Other\npriority: 10\npivotFor: [A, B]\n", R"({"name":"Post","kind":"object"})"},
  });
}

// In each case "unique" and "nestedSet" come back even when not written, because an options block
// is present; `options: {}` gives just these two. Other options appear when written, and a written
// false stays. A flat `unique: [a, b]` is one constraint over two columns, recorded as
// [["a","b"]], while [[a, b], [c]] is two constraints. A single `primaryKey: code` becomes a list
// of one.
TEST(BuildSnapshotTest, RecordsOptionsAsWritten) {
  RunCases({
      {"options:\n  id: false\n", R"({"name":"Post","kind":"object","options":{"id":false,"unique":[],"nestedSet":false}})"},
      {"options:\n  id: true\n", R"({"name":"Post","kind":"object","options":{"id":true,"unique":[],"nestedSet":false}})"},
      {"options:\n  id: BigInt\n", R"({"name":"Post","kind":"object","options":{"id":true,"unique":[],"nestedSet":false}})"},
      {"options:\n  id: Uuid\n", R"({"name":"Post","kind":"object","options":{"id":"Uuid","unique":[],"nestedSet":false}})"},
      {"options:\n  timestamps: false\n", R"({"name":"Post","kind":"object","options":{"timestamps":false,"unique":[],"nestedSet":false}})"},
      {"options: {}\n", R"({"name":"Post","kind":"object","options":{"unique":[],"nestedSet":false}})"},
      {"options:\n  primaryKey: code\n", R"({"name":"Post","kind":"object","options":{"primaryKey":["code"],"unique":[],"nestedSet":false}})"},
      {"options:\n  primaryKey: [a, b]\n", R"({"name":"Post","kind":"object","options":{"primaryKey":["a","b"],"unique":[],"nestedSet":false}})"},
      {"options:\n  softDelete: true\n  tableName: articles\n  authenticatable: false\n",
       R"({"name":"Post","kind":"object","options":{"softDelete":true,"tableName":"articles","authenticatable":false,"unique":[],"nestedSet":false}})"},
      {"options:\n  indexes:\n    - {columns: [a, b], unique: false, name: ab, type: btree}\n    - {columns: [c]}\n",
       R"({"name":"Post","kind":"object","options":{"indexes":[{"columns":["a","b"],"unique":false,"name":"ab","type":"btree"},{"columns":["c"]}],"unique":[],"nestedSet":false}})"},
      {"options:\n  audit: {createdBy: true, log: false, logExclude: [secret], logTags: [t]}\n",
       R"({"name":"Post","kind":"object","options":{"audit":{"createdBy":true,"log":false,"logExclude":["secret"],"logTags":["t"]},"unique":[],"nestedSet":false}})"},
      // Unique constraints by the names written, one list each.
      {"options:\n  unique: [[a, b], [c]]\n", R"({"name":"Post","kind":"object","options":{"unique":[["a","b"],["c"]],"nestedSet":false}})"},
      {"options:\n  unique: [a, b]\n", R"({"name":"Post","kind":"object","options":{"unique":[["a","b"]],"nestedSet":false}})"},
      // The nested set brings columns of its own.
      {"options:\n  nestedSet: true\n", R"({"name":"Post","kind":"object","options":{"unique":[],"nestedSet":true}})"},
      // Options that no snapshot records.
      {"options:\n  hidden: true\n  policy: true\n  defaultOrder: a\n"
       "  migrations: false\n  api: {prefix: v1}\n  service: false\n",
       R"({"name":"Post","kind":"object","options":{"unique":[],"nestedSet":false}})"},
  });
}

// Written zero values survive: length 0, default '' and storedAs '' are kept, while an empty
// `enum: []` disappears like an absent one. Properties come back in byte order of their names, so
// `category` precedes `mainItem` although written after it. For `mainItem` the key column is
// main_item plus "_id"; `owner` has `mappedBy`, so the other side holds the key and no column is
// recorded. The override `zip: {}` stays as an empty record.
TEST(BuildSnapshotTest, RecordsPropertyAttributesAsWritten) {
  RunCases({
      {"properties:\n  a: {type: String}\n", R"({"name":"Post","kind":"object","properties":{"a":{"type":"String"}}})"},
      {"properties:\n  a: {type: String, nullable: false, unique: true, length: 0, default: ''}\n",
       R"({"name":"Post","kind":"object","properties":{"a":{"type":"String","nullable":false,"unique":true,"default":"","length":0}}})"},
      {"properties:\n  a: {type: Int, default: 0, unsigned: false}\n  b: {type: Boolean, default: false}\n",
       R"({"name":"Post","kind":"object","properties":{"a":{"type":"Int","default":0,"unsigned":false},"b":{"type":"Boolean","default":false}}})"},
      {"properties:\n  a: {type: Decimal, precision: 8, scale: 2, displayName: {en: Amount, ja: 金額}, "
       "description: The sum}\n",
       R"({"name":"Post","kind":"object","properties":{"a":{"type":"Decimal","displayName":"Amount","description":"The sum","precision":8,"scale":2}}})"},
      {"properties:\n  s: {type: Enum, enum: Status}\n  t: {type: Enum, enum: [a, {value: b, label: B}]}\n"
       "  u: {type: Enum, enum: []}\n",
       R"({"name":"Post","kind":"object","properties":{"s":{"type":"Enum","enum":["Status"]},"t":{"type":"Enum","enum":["a","b"]},"u":{"type":"Enum"}}})"},
      {"properties:\n  author: {type: Association, relation: ManyToOne, target: User, onDelete: cascade, "
       "onUpdate: restrict, inversedBy: posts, owning: true}\n",
       R"({"name":"Post","kind":"object","properties":{"author":{"type":"Association","relation":"ManyToOne","target":"User","onDelete":"cascade","onUpdate":"restrict","inversedBy":"posts","column":"author_id","owning":true}}})"},
      // The key column of an owning to-one association: `column` when
      // written, else the property's column with "_id".
      {"properties:\n  mainItem: {type: Association, relation: OneToOne, target: Item}\n"
       "  category: {type: Association, relation: ManyToOne, target: Category, column: topic_id}\n"
       "  owner: {type: Association, relation: OneToOne, target: User, mappedBy: pet}\n",
       R"({"name":"Post","kind":"object","properties":{"category":{"type":"Association","relation":"ManyToOne","target":"Category","column":"topic_id"},"mainItem":{"type":"Association","relation":"OneToOne","target":"Item","column":"main_item_id"},"owner":{"type":"Association","relation":"OneToOne","target":"User","mappedBy":"pet"}}})"},
      {"properties:\n  tags: {type: Association, relation: ManyToMany, target: Tag, mappedBy: posts, "
       "joinTable: post_tag}\n  item: {type: Association, relation: MorphTo, targets: [A, B], morphName: item}\n",
       R"({"name":"Post","kind":"object","properties":{"item":{"type":"Association","relation":"MorphTo","targets":["A","B"],"morphName":"item"},"tags":{"type":"Association","relation":"ManyToMany","target":"Tag","mappedBy":"posts","joinTable":"post_tag"}}})"},
      {"properties:\n  f: {type: File, multiple: true, maxFiles: 3, accept: [image/png], maxSize: 1024, "
       "collection: photos}\n",
       R"({"name":"Post","kind":"object","properties":{"f":{"type":"File","multiple":true,"maxFiles":3,"accept":["image/png"],"maxSize":1024,"collection":"photos"}}})"},
      {"properties:\n  n: {type: String, hidden: false, fillable: true, storedAs: '', translatable: true, "
       "searchable: true, filterable: false, sortable: true}\n",
       R"({"name":"Post","kind":"object","properties":{"n":{"type":"String","hidden":false,"fillable":true,"storedAs":"","translatable":true,"searchable":true,"filterable":false,"sortable":true}}})"},
      {"properties:\n  addr: {type: JapaneseAddress, fields: {city: {nullable: true, length: 40, "
       "displayName: City}, zip: {}}}\n",
       R"({"name":"Post","kind":"object","properties":{"addr":{"type":"JapaneseAddress","fields":{"city":{"nullable":true},"zip":{}}}}})"},
      {"properties:\n  old: {type: String, deprecated: true, deprecatedSince: '2.0', removalTarget: '3.0'}\n",
       R"({"name":"Post","kind":"object","properties":{"old":{"type":"String","deprecated":true,"deprecatedSince":"2.0","removalTarget":"3.0"}}})"},
      // The key marked on a property, as written.
      {"options:\n  id: false\nproperties:\n  a: {type: String, primary: true}\n  b: {type: String, primary: false}\n",
       R"({"name":"Post","kind":"object","properties":{"a":{"type":"String","primary":true},"b":{"type":"String","primary":false}},"options":{"id":false,"unique":[],"nestedSet":false}})"},
      // Attributes that no snapshot records (`column` is recorded only as
      // an association's key column).
      {"properties:\n  a: {type: String, renamedFrom: b, rules: {required: true}, items: x, "
       "placeholder: p, useCurrent: true, useCurrentOnUpdate: true, lookupable: true, defaultSort: asc, "
       "column: c, orderBy: a, pivotId: x, targetNamespace: N, idType: Uuid}\n",
       R"({"name":"Post","kind":"object","properties":{"a":{"type":"String"}}})"},
  });
}

// The effect is the key the action list was written under, permit or forbid. A single `when` text
// becomes a list of one, a list keeps its order, and `when` and `desc` are left out of the record
// when the policy has none.
TEST(BuildSnapshotTest, RecordsPolicyConditionTextsAsWritten) {
  RunCases({
      {"policies:\n  - permit: [read]\n    when: \"role == 'admin'\"\n    desc: Admins\n",
       R"({"name":"Post","kind":"object","policies":[{"effect":"permit","actions":["read"],"when":["role == 'admin'"],"desc":"Admins"}]})"},
      {"policies:\n  - forbid: [delete, update]\n    when: [a == 1, b == 2]\n  - permit: [read]\n",
       R"({"name":"Post","kind":"object","policies":[{"effect":"forbid","actions":["delete","update"],"when":["a == 1","b == 2"]},{"effect":"permit","actions":["read"]}]})"},
  });

  // The parsed form that validation stores is not part of the snapshot.
  schema::SchemaCollection collection = Collection({{"Post", "policies:\n  - permit: [read]\n    when: a == 1\n"}});
  // Taken before the parsed conditions change, so that the comparison below sets the two states of
  // the same collection against each other.
  const SnapshotMap before = BuildSnapshot(collection);
  // Adds a condition to the parsed form alone and leaves the written text `a == 1` as it was. If
  // the snapshot read the parsed form, a validated and an unvalidated collection would differ and
  // the diff would report a change nobody made.
  collection["Post"].policies[0].when->conditions.push_back(
      schema::SingleCondition{.op = "=", .left = {}, .right = {}});
  EXPECT_EQ(BuildSnapshot(collection), before);
}

// The snapshot of a schema and of the same schema read back from a lock are
// equal, numbers included.
TEST(BuildSnapshotTest, EqualsTheSnapshotReadBackFromALock) {
  // The defaults are values whose form could change on the way through JSON: integers, one of them
  // (12345678901234567890) above the signed 64-bit maximum but within the unsigned one, a small
  // exponent, a nested mapping with a null, and a text with quotes, angle brackets and an
  // ampersand.
  const schema::SchemaCollection collection = Collection({
      {"Post",
       "displayName: {ja: 投稿, en: Post}\n"
       "options:\n  id: Uuid\n  indexes: [{columns: [a]}]\n  audit: {createdBy: true}\n"
       "properties:\n"
       "  a: {type: Int, default: 5}\n"
       "  b: {type: Float, default: 1.5e-7}\n"
       "  c: {type: BigInt, default: 12345678901234567890}\n"
       "  d: {type: Json, default: {k: [1, x, true, null]}}\n"
       "  e: {type: String, default: \"<a href='x'>&amp;</a>\"}\n"
       "policies:\n  - permit: [read]\n    when: a == 1\n"},
      {"Status", "kind: enum\nvalues: [a, b]\n"},
  });
  const SnapshotMap fresh = BuildSnapshot(collection);

  plivex::testing::TempDir dir;
  const std::string path = dir.Join("lock.json");
  ASSERT_TRUE(Write(path, LockFile{.version = 1, .snapshot = fresh}));
  // Read gives a Result holding an optional, so there are two layers to check before the lock can
  // be dereferenced: whether reading failed, and whether there was a lock at all.
  Result<std::optional<LockFile>> back = Read(path);
  ASSERT_TRUE(back.has_value()) << back.error().message();
  ASSERT_TRUE(back->has_value());
  EXPECT_EQ((*back)->snapshot, fresh);
  // Building again from the same collection must also match the lock, which is what a later run
  // with unchanged schemas does; any difference here would be a diff without an edit.
  EXPECT_EQ((*back)->snapshot, BuildSnapshot(collection));
}

// A lock's JSON numbers are read as doubles, so a fresh snapshot must hold doubles as well, or an
// unchanged integer default would look changed on the next run.
TEST(BuildSnapshotTest, NumbersInDefaultsBecomeDoubles) {
  const SnapshotMap snapshots = Snapshot({
      {"Five", "properties:\n  n: {type: Int, default: 5}\n"},
      {"FivePointZero", "properties:\n  n: {type: Int, default: 5.0}\n"},
      {"Big", "properties:\n  n: {type: BigInt, default: 12345678901234567890}\n"},
      {"Nested", "properties:\n  n: {type: Json, default: [1, {a: 2}]}\n"},
  });
  const yaml::Value& five = snapshots.at("Five").properties.at("n").default_value;
  ASSERT_TRUE(five.is_double());
  // With both held as doubles, 5 and 5.0 are one value, so rewriting a default from one to the
  // other is no change.
  EXPECT_EQ(five, snapshots.at("FivePointZero").properties.at("n").default_value);
  const yaml::Value& big = snapshots.at("Big").properties.at("n").default_value;
  ASSERT_TRUE(big.is_double());
  // Doubles of this size lie 2048 apart, so the last digits are not kept. The literal is rounded
  // in the same way, which makes exact equality the right check.
  EXPECT_EQ(big.as_double(), 12345678901234567890.0);
  // The conversion has to reach numbers inside lists and mappings too: here the 1 in the list and
  // the 2 under `a`, one level deeper.
  const yaml::Value& nested = snapshots.at("Nested").properties.at("n").default_value;
  ASSERT_TRUE(nested.is_list());
  EXPECT_TRUE(nested.as_list()[0].is_double());
  EXPECT_TRUE(nested.as_list()[1].Find("a")->is_double());
}

// Texts that are not UTF-8 and numbers of every kind come out of the
// snapshot as a lock file gives them back, wherever they sit.
TEST(BuildSnapshotTest, BadBytesAndNumbersAreNormalisedEverywhere) {
  // Two separate faults: 0xff can never occur in UTF-8, and 0xc3 opens a two-byte sequence that
  // ends before its second byte. Each is replaced by one U+FFFD, so the text becomes "a" and two
  // replacement characters.
  const std::string bad = "a\xff\xc3";
  // The file fills the places with a harmless x, which makes the options, audit block, index,
  // policy and override exist; the lines below can then dereference and index them while putting
  // the bad bytes in after loading.
  schema::SchemaCollection collection = Collection({
      {"Post",
       "kind: object\ndisplayName: x\ntitleIndex: x\ngroup: x\nconnection: x\n"
       "options:\n  tableName: x\n  primaryKey: [x]\n  indexes: [{columns: [x], name: x, type: x}]\n"
       "  audit: {log: true, logExclude: [x], logTags: [x]}\n"
       "properties:\n"
       "  p: {type: String, relation: x, target: x, targets: [x], morphName: x, onDelete: x, onUpdate: x,\n"
       "      mappedBy: x, inversedBy: x, joinTable: x, storedAs: x, accept: [x], collection: x,\n"
       "      deprecatedSince: x, removalTarget: x, enum: [x], description: x, displayName: x,\n"
       "      fields: {x: {nullable: true}}}\n"
       "policies:\n  - permit: [x]\n    when: a == 1\n    desc: x\n"},
  });
  schema::LoadedSchema& post = collection["Post"];
  for (std::string* text : {&post.connection, &post.title_index, &post.group}) *text = bad;
  post.display_name = schema::LocalizedString{.value = bad};
  post.options->table_name = bad;
  post.options->indexes[0].columns = {bad};
  post.options->indexes[0].name = bad;
  post.options->audit->log_exclude = {bad};
  schema::PropertyDefinition& p = post.properties["p"];
  p.type = bad;
  // A loop of its own, because the braced list must hold pointers of one type: these members are
  // SlimString, while those in the loop above are std::string.
  for (SlimString* text : {&p.relation, &p.target, &p.morph_name, &p.on_delete, &p.mapped_by, &p.join_table,
                           &p.collection, &p.removal_target}) {
    *text = bad;
  }
  p.targets = {bad};
  p.accept = {bad};
  p.stored_as = bad;
  // Adds a second override whose key is the bad text, since keys of a map need the same treatment
  // as its values.
  p.fields[bad] = p.fields["x"];
  // Bad bytes sit here both in a key and in a list item. The numbers are a negative integer, 2^63,
  // which is one more than a signed 64-bit integer can hold, and a negative zero.
  yaml::Value map = yaml::Value::MakeMap();
  map.Set(bad, yaml::Value(std::int64_t{-3}));
  map.Set("k", yaml::Value(yaml::Value::List{yaml::Value(bad), yaml::Value(std::uint64_t{1} << 63), yaml::Value(-0.0)}));
  p.default_value = map;
  post.policies[0].actions = {bad};
  post.policies[0].desc = bad;
  // Two property names that differ only in bad bytes become one; the later
  // in byte order wins, as when a lock repeats a key.
  post.properties["q\xfe"] = schema::PropertyDefinition{.type = "Int"};
  post.properties["q\xff"] = schema::PropertyDefinition{.type = "Text"};
  // `property_order` is a list separate from `properties`, so names put into the map by hand must
  // be added here as well to keep the two in step.
  post.property_order.insert(post.property_order.end(), {"q\xfe", "q\xff"});

  const SnapshotMap fresh = BuildSnapshot(collection);
  plivex::testing::TempDir dir;
  ASSERT_TRUE(Write(dir.Join("lock.json"), LockFile{.version = 1, .snapshot = fresh}));
  Result<std::optional<LockFile>> back = Read(dir.Join("lock.json"));
  ASSERT_TRUE(back.has_value() && back->has_value());
  // Equality also shows that normalising is stable: text already repaired and numbers already
  // converted pass through the lock a second time unchanged.
  EXPECT_EQ((*back)->snapshot, fresh);

  const SchemaSnapshot& snapshot = fresh.at("Post");
  EXPECT_EQ(snapshot.connection, "a\uFFFD\uFFFD");
  // Both names turn into "q" and U+FFFD. 0xfe sorts before 0xff, so Int is stored first and Text
  // then replaces it.
  EXPECT_EQ(snapshot.properties.at("q\uFFFD").type, "Text");
  EXPECT_FALSE(snapshot.properties.contains("q\xfe"));
  const yaml::Value& value = snapshot.properties.at("p").default_value;
  ASSERT_TRUE(value.is_map());
  EXPECT_EQ(Format(value), "map[a\uFFFD\uFFFD:-3 k:[a\uFFFD\uFFFD 9.223372036854776e+18 0]]");
  // Needs signbit, because 0.0 and -0.0 compare equal: an equality check would pass even if the
  // sign had survived.
  EXPECT_FALSE(std::signbit(value.Find("k")->as_list()[2].as_double()));
}

// A default nested deeper than the lock file's reader takes keeps the
// snapshot as built, as a NaN does.
TEST(BuildSnapshotTest, ADefaultTooDeepForTheLockStaysAsBuilt) {
  // Two neighbouring depths fix the limit from both sides: 996 lists still make the round trip,
  // 997 do not.
  for (int depth : {996, 997}) {
    SCOPED_TRACE(depth);
    schema::SchemaCollection collection = Collection({{"Post", "properties:\n  n: {type: Json}\n"}});
    // The innermost value is an integer on purpose. The round trip turns integers into doubles, so
    // its type at the end tells whether the trip succeeded.
    yaml::Value value(std::int64_t{1});
    // Each pass wraps the value so far in a list of one item, leaving the 1 inside exactly `depth`
    // lists.
    for (int i = 0; i < depth; ++i) value = yaml::Value(yaml::Value::List{std::move(value)});
    collection["Post"].properties["n"].default_value = value;
    const SnapshotMap snapshots = BuildSnapshot(collection);
    const yaml::Value* inner = &snapshots.at("Post").properties.at("n").default_value;
    while (inner->is_list()) inner = &inner->as_list()[0];
    // At 996 the number has become a double; at 997 it is still the integer put in, as the
    // snapshot was returned as built.
    EXPECT_EQ(inner->is_double(), depth == 996);
  }
}

// A default that JSON cannot carry keeps the snapshot as built; the lock
// write then reports it, before touching the file.
TEST(BuildSnapshotTest, ADefaultJsonCannotCarryIsReportedWhenTheLockIsWritten) {
  schema::SchemaCollection collection = Collection({{"Post", "properties:\n  n: {type: Float, default: 1}\n"}});
  // Set on the loaded schema in place of the written 1, so the test depends on the value alone and
  // not on how the YAML reader treats a NaN.
  collection["Post"].properties["n"].default_value = yaml::Value(std::numeric_limits<double>::quiet_NaN());
  const SnapshotMap snapshots = BuildSnapshot(collection);
  const yaml::Value& kept = snapshots.at("Post").properties.at("n").default_value;
  ASSERT_TRUE(kept.is_double());
  // NaN is unequal to itself, so isnan is the check that works here; EXPECT_EQ against another NaN
  // would always fail.
  EXPECT_TRUE(std::isnan(kept.as_double()));

  plivex::testing::TempDir dir;
  Status written = Write(dir.Join("lock.json"), LockFile{.version = 1, .snapshot = snapshots});
  ASSERT_FALSE(written.has_value());
  EXPECT_EQ(written.error().message(), "marshaling lock file: json: unsupported value: NaN");
  // The refused write must leave no file behind, neither an empty nor a partial one, since the
  // next run would read it as the lock.
  EXPECT_FALSE(dir.Exists("lock.json"));
}

// The table a stand-in for a table owned elsewhere stands for, as the lock
// keeps it: as the program last built it, else as the lock kept it, else as
// the extend declares it (no output adds the extend's columns).
TEST(TablesManagedElsewhereTest, TheTableAsBuiltElseAsKeptElseAsDeclared) {
  // One run: the loaded files and the two older records to choose from. Members a case leaves out
  // are empty, meaning no such record, and those it names must follow the declaration order, as
  // designated initialisers require.
  struct HeldCase {
    std::string name = {};
    fixtures::SchemaTexts files = {};     // merged as the loader merges them
    fixtures::SchemaTexts previous = {};  // the snapshot the run's diff began with
    fixtures::SchemaTexts kept = {};      // the lock's record
    std::map<std::string, std::string> want = {};  // name → compact JSON
  };
  const std::string extend =
      "kind: extend\ntarget: User\noptions: {id: BigInt}\nproperties:\n  email: {type: String}\n";
  // The sources are told apart by their property: `name` marks the record expected to win, `nick`
  // a kept record that must lose, and `email` the extend's own declaration.
  const std::string built = R"({"name":"User","kind":"object","properties":{"name":{"type":"String"}}})";
  const std::string declared =
      R"({"name":"User","kind":"object","properties":{"email":{"type":"String"}},"options":{"id":true,"unique":[],"nestedSet":false}})";
  const std::vector<HeldCase> cases = {
      {.name = "the program built it: as built",
       .files = {{"User", extend}},
       .previous = {{"User", "properties:\n  name: {type: String}\n"}},
       .kept = {{"User", "properties:\n  nick: {type: String}\n"}},
       .want = {{"User", built}}},
      {.name = "kept already: as kept",
       .files = {{"User", extend}},
       .kept = {{"User", "properties:\n  name: {type: String}\n"}},
       .want = {{"User", built}}},
      {.name = "new: as declared",
       .files = {{"User", extend}},
       .want = {{"User", declared}}},
      {.name = "an enum of that name had no table: as declared",
       .files = {{"User", extend}},
       .previous = {{"User", "kind: enum\nvalues: [a]\n"}},
       .want = {{"User", declared}}},
      {.name = "no stand-in: nothing, whatever the lock kept",
       .files = {{"User", "properties:\n  name: {type: String}\n"}, {"Post", "kind: extend\ntarget: User\n"}},
       .kept = {{"Member", "kind: object\n"}},
       .want = {}},
  };
  for (const HeldCase& c : cases) {
    SCOPED_TRACE(c.name);
    schema::SchemaCollection collection = Collection(c.files);
    // The merge must come first, as in a real load: it joins an extend to its target when that is
    // among the files, and what remains without one is what TablesManagedElsewhere looks for.
    ASSERT_TRUE(schema::MergePartialSchemas(collection, {}));
    const SnapshotMap previous = Snapshot(c.previous);
    const SnapshotMap kept = Snapshot(c.kept);
    // Both pointers are given in each case; where a case has no older record the map is empty, so
    // the lookup of User finds nothing and the next source is used.
    const SnapshotMap held = TablesManagedElsewhere(collection, &previous, &kept);
    std::map<std::string, std::string> got;
    for (const auto& [name, record] : held) {
      // The flag belongs to records placed on the previous side of a diff, not to those the lock
      // keeps. It is never written to JSON, so the comparison of texts below could not notice it.
      EXPECT_FALSE(record.managed_elsewhere) << name;
      Result<json::Value> value = yaml::EncodeJson(record);
      // An error from the first step is passed on as the Result of the second, so the next line
      // handles both in one place.
      Result<std::string> text = value ? json::Encode(*value) : Fail(value.error());
      got.emplace(name, text ? *text : "error: " + text.error().message());
    }
    // Comparing whole maps catches a record too many as well as one missing, which is how the case
    // with an empty `want` shows that nothing was held.
    EXPECT_EQ(got, c.want);
  }
}

}  // namespace
}  // namespace plivex::lock
