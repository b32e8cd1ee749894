// The diff of two snapshots: one row per change action, renames, indexes,
// audit columns, primary keys, connection moves, options and policies.

#include "lock/diff.h"

#include <string>
#include <variant>
#include <vector>

#include <gtest/gtest.h>

#include "json/encode.h"
#include "lock/test_schemas.h"
#include "schema/loader.h"
#include "yaml/json_form.h"

namespace plivex::lock {
namespace {

using fixtures::Collection;
using fixtures::SchemaTexts;

// Each change in its compact JSON form, in diff order.
std::vector<std::string> Lines(const DiffResult& result) {
  std::vector<std::string> lines;
  for (const SchemaChange& change : result.changes) {
    // A change or JSON value that cannot be encoded becomes an "error: ..." line instead of being
    // skipped. The list keeps one line per change, so the failure shows up as a mismatch against
    // the expected rows.
    Result<json::Value> value = yaml::EncodeJson(change);
    // Fail hands the first error on, so the check below covers both steps: turning the change into
    // a JSON value and writing that value as text.
    Result<std::string> text = value ? json::Encode(*value) : Fail(value.error());
    lines.push_back(text ? *text : "error: " + text.error().message());
  }
  return lines;
}

// One pair of schema sets and the rows their diff must give. The fields with defaults stand last,
// so a case written with designated initializers can leave them out.
struct Case {
  std::string name;
  // Schema name and YAML text for each schema. An empty set is still a snapshot, only one without
  // schemas; it is not the null snapshot of a first run.
  SchemaTexts previous;
  SchemaTexts current;
  // The exact JSON text of each row, in order. An empty list means the diff must find nothing, and
  // HasChanges must then be false.
  std::vector<std::string> want;
  // The connection name that an unwritten connection stands for. Left empty, a schema without a
  // connection does not match one that writes "main".
  std::string default_connection = "";
  // When false, the diff gets a null collection. The snapshots do not hold renamedFrom, so no
  // rename can be recognised and a renamed property shows as one added and one removed.
  bool with_collection = true;
};

// Diffs each case twice, once with the collection as loaded and once with it trimmed, and expects
// the same rows from both. A new case therefore also checks that trimming keeps whatever the diff
// reads.
void RunCases(const std::vector<Case>& cases) {
  for (const Case& c : cases) {
    // The EXPECT checks let the loop go on after a failure, so the trace is what tells which case
    // a failed comparison belongs to.
    SCOPED_TRACE(c.name);
    const SnapshotMap previous = fixtures::Snapshot(c.previous);
    const schema::SchemaCollection collection = Collection(c.current);
    // Built from the full collection, before any trimming. Trimming drops properties, so a
    // snapshot taken after it would lack them and the diff would report them as removed.
    const SnapshotMap current = BuildSnapshot(collection);
    const DiffResult result = DiffSnapshotsWithDefault(&previous, current, c.with_collection ? &collection : nullptr,
                                                       c.default_connection);
    EXPECT_EQ(Lines(result), c.want);
    // Ties the flag to the rows: a result with rows must say it has changes, and one without rows
    // must not.
    EXPECT_EQ(result.HasChanges(), !c.want.empty());

    // TrimForDiff cuts its argument in place, so it works on a copy. Both diffs use the same
    // current snapshot, which leaves the collection as the one difference between them.
    schema::SchemaCollection trimmed = collection;
    TrimForDiff(trimmed);
    // For a case without the collection this passes null again, so the second diff merely repeats
    // the first.
    const DiffResult trimmed_result = DiffSnapshotsWithDefault(
        &previous, current, c.with_collection ? &trimmed : nullptr, c.default_connection);
    EXPECT_EQ(Lines(trimmed_result), c.want) << "with the collection trimmed for diffing";
  }
}

TEST(DiffTest, TrimmingKeepsOnlyRenamedPropertiesAndTheRest) {
  const schema::SchemaCollection collection = Collection({{"Post",
                                                           "connection: logs\n"
                                                           "options:\n  migrations: false\n"
                                                           "properties:\n"
                                                           "  title: {type: String}\n"
                                                           "  heading: {type: String, renamedFrom: name}\n"
                                                           "  body: {type: Text}\n"}});
  schema::SchemaCollection trimmed = collection;
  // Of title, heading and body, heading alone carries renamedFrom. The properties go from three to
  // one, while the order, the options and the connection stay as they were loaded.
  TrimForDiff(trimmed);
  const schema::LoadedSchema& post = trimmed.at("Post");
  // An assertion rather than an expectation, because the lookup of "heading" below needs the
  // property to be there.
  ASSERT_EQ(post.properties.size(), 1u);
  EXPECT_EQ(post.properties.at("heading"), collection.at("Post").properties.at("heading"));
  // The order must survive trimming: when two properties claim the same old name, the one written
  // first in the file is the rename, and a map of properties alone would not tell which that was.
  EXPECT_EQ(post.property_order, collection.at("Post").property_order);
  EXPECT_EQ(post.options, collection.at("Post").options);
  EXPECT_EQ(post.connection, "logs");
}

// The smallest pair of schema sets for each action, showing which of "from", "to", "index" and
// "details" its row carries. An addition of a schema or a property names it and nothing more,
// while a removal also carries the old record, since the current side no longer has it.
TEST(DiffTest, OneRowPerChangeAction) {
  // In details, an attribute set on one side alone is null on the other: a length of 50 that is
  // dropped gives from 50, to null. Values keep their type, so the default '5' and the default 5
  // differ. For unique constraints the order of the list does not count but the order of columns
  // inside one does: [[a, b], [c]] against [[c], [b, a]] leaves [c] alone and gives one addition
  // and one removal.
  RunCases({
      {.name = "schema_added",
       .previous = {},
       .current = {{"Post", "kind: object\n"}},
       .want = {R"({"action":"schema_added","schema":"Post"})"}},
      {.name = "schema_removed",
       .previous = {{"Post", "options: {tableName: articles}\n"}},
       .current = {},
       .want = {
           R"({"action":"schema_removed","schema":"Post","from":{"name":"Post","kind":"object","options":{"tableName":"articles","unique":[],"nestedSet":false}}})"}},
      {.name = "property_added",
       .previous = {{"Post", "properties:\n  a: {type: String}\n"}},
       .current = {{"Post", "properties:\n  a: {type: String}\n  b: {type: Int}\n"}},
       .want = {R"({"action":"property_added","schema":"Post","property":"b"})"}},
      {.name = "property_removed",
       .previous = {{"Post", "properties:\n  a: {type: String}\n  b: {type: Int, nullable: true}\n"}},
       .current = {{"Post", "properties:\n  a: {type: String}\n"}},
       .want = {
           R"({"action":"property_removed","schema":"Post","property":"b","from":{"type":"Int","nullable":true}})"}},
      {.name = "property_modified",
       .previous = {{"Post", "properties:\n  a: {type: String, length: 50, default: '5'}\n"}},
       .current = {{"Post", "properties:\n  a: {type: Int, nullable: true, default: 5}\n"}},
       .want = {
           R"({"action":"property_modified","schema":"Post","property":"a","details":{"default":{"from":"5","to":5},"length":{"from":50,"to":null},"nullable":{"from":null,"to":true},"type":{"from":"String","to":"Int"}}})"}},
      {.name = "property_renamed",
       .previous = {{"Post", "properties:\n  name: {type: String, length: 10}\n"}},
       .current = {{"Post", "properties:\n  title: {type: String, length: 10, renamedFrom: name}\n"}},
       .want = {
           R"({"action":"property_renamed","schema":"Post","property":"title","from":{"type":"String","length":10},"details":{"from":"name"}})"}},
      {.name = "index_added",
       .previous = {{"Post", "options: {}\n"}},
       .current = {{"Post", "options:\n  indexes: [{columns: [email, tenant_id], unique: true, name: uniq_email}]\n"}},
       .want = {
           R"({"action":"index_added","schema":"Post","index":"uniq_email","to":{"columns":["email","tenant_id"],"unique":true,"name":"uniq_email"}})"}},
      {.name = "index_removed",
       .previous = {{"Post", "options:\n  indexes: [{columns: [email], type: hash}]\n"}},
       .current = {{"Post", "options: {}\n"}},
       .want = {R"({"action":"index_removed","schema":"Post","from":{"columns":["email"],"type":"hash"}})"}},
      {.name = "unique_added and unique_removed",
       .previous = {{"Post", "options:\n  unique: [[a, b], [c]]\n"}},
       .current = {{"Post", "options:\n  unique: [[c], [b, a]]\n"}},
       .want = {R"({"action":"unique_added","schema":"Post","to":["b","a"]})",
                R"({"action":"unique_removed","schema":"Post","from":["a","b"]})"}},
      {.name = "primary_key_changed",
       .previous = {{"Post", "options:\n  primaryKey: [a, b]\n"}},
       .current = {{"Post", "options:\n  primaryKey: [b, a]\n"}},
       .want = {R"({"action":"primary_key_changed","schema":"Post","from":["a","b"],"to":["b","a"]})",
                R"({"action":"option_changed","schema":"Post"})"}},
      {.name = "connection_moved",
       .previous = {{"Post", "connection: main\n"}},
       .current = {{"Post", "connection: archive\n"}},
       .want = {R"({"action":"connection_moved","schema":"Post","from":"main","to":"archive"})"}},
      {.name = "option_changed",
       .previous = {{"Post", "options:\n  tableName: posts\n"}},
       .current = {{"Post", "options:\n  tableName: articles\n"}},
       .want = {R"({"action":"option_changed","schema":"Post"})"}},
      {.name = "policy_changed",
       .previous = {{"Post", "policies:\n  - permit: [read]\n    desc: Everyone\n"}},
       .current = {{"Post", "policies:\n  - permit: [read]\n    desc: Anyone\n"}},
       .want = {R"({"action":"policy_changed","schema":"Post"})"}},
  });
}

// A ManyToOne property is recorded with the name of its key column, derived from the property's
// name when none is written: author gives author_id. The diff compares the recorded names, so
// writing out the derived name is no change while writing writer_id is one.
TEST(DiffTest, KeyColumnsAndActions) {
  // The flow mapping is left open on purpose. Each case appends its own keys, if it has any, and
  // then the closing brace.
  const std::string author = "  author: {type: Association, relation: ManyToOne, target: User";
  // In the rename case no column is written on either side, so the derived name moves from
  // author_id to writer_id. That gives two rows: the rename, whose "from" still holds author_id,
  // and then a modification under the new name with the change of column.
  RunCases({
      {.name = "the update action: the key's detail",
       .previous = {{"Post", "properties:\n" + author + ", onUpdate: CASCADE}\n"}},
       .current = {{"Post", "properties:\n" + author + ", onUpdate: RESTRICT}\n"}},
       .want = {R"({"action":"property_modified","schema":"Post","property":"author","details":{"onUpdate":{"from":"CASCADE","to":"RESTRICT"}}})"}},
      {.name = "the key column written",
       .previous = {{"Post", "properties:\n" + author + "}\n"}},
       .current = {{"Post", "properties:\n" + author + ", column: writer_id}\n"}},
       .want = {R"({"action":"property_modified","schema":"Post","property":"author","details":{"column":{"from":"author_id","to":"writer_id"}}})"}},
      {.name = "the column written as it was derived",
       .previous = {{"Post", "properties:\n" + author + "}\n"}},
       .current = {{"Post", "properties:\n" + author + ", column: author_id}\n"}},
       .want = {}},
      {.name = "renamed with its key column",
       .previous = {{"Post", "properties:\n" + author + "}\n"}},
       .current = {{"Post", "properties:\n  writer: {type: Association, relation: ManyToOne, target: User, "
                            "renamedFrom: author}\n"}},
       .want = {R"({"action":"property_renamed","schema":"Post","property":"writer","from":{"type":"Association","relation":"ManyToOne","target":"User","column":"author_id"},"details":{"from":"author"}})",
                R"({"action":"property_modified","schema":"Post","property":"writer","details":{"column":{"from":"author_id","to":"writer_id"}}})"}},
  });
}

// A lock written before key columns and unique constraints were recorded
// lacks both: they count as they are now, so the first run after it finds no
// change, while one that records them finds each change.
TEST(DiffTest, ALockWithoutKeyColumnsOrConstraintsTakesThemAsTheyAre) {
  const fixtures::SchemaTexts schemas = {
      {"Post", "options:\n  unique: [[title, slot]]\nproperties:\n  title: {type: String}\n  slot: {type: Int}\n"
               "  category: {type: Association, relation: ManyToOne, target: Category, column: topic_id}\n"},
  };
  // Starts from a complete snapshot and clears two fields by hand, so that the old lock differs
  // from the current schemas in nothing but what it did not record.
  SnapshotMap old = fixtures::Snapshot(schemas);
  // Unset is not the same as an empty list. Unset means that the lock says nothing about
  // constraints, while an empty list records that there were none, and then a constraint in the
  // schema is an addition.
  old.at("Post").options->unique.reset();
  // An empty column on a ManyToOne property stands for "not recorded". A snapshot built now fills
  // in a name, written or derived, so the diff can tell the two apart.
  old.at("Post").properties.at("category").column = SlimString();
  const schema::SchemaCollection collection = Collection(schemas);
  // The current side has the constraint on title and slot and the column topic_id, and still no
  // row may come out, as there is nothing recorded to compare them with.
  EXPECT_EQ(Lines(DiffSnapshots(&old, BuildSnapshot(collection), &collection)), std::vector<std::string>{});

  // The same schema, now without the constraint and without a written column. The options block
  // stays, though empty, because a block appearing where there was none would add an
  // option_changed row of its own.
  const fixtures::SchemaTexts none = {
      {"Post", "options: {}\nproperties:\n  title: {type: String}\n  slot: {type: Int}\n"
               "  category: {type: Association, relation: ManyToOne, target: Category}\n"},
  };
  // This snapshot is left as built: it holds an empty list of constraints and the derived column
  // category_id. Against the same current schemas as above, both differences are now reported.
  const SnapshotMap recorded = fixtures::Snapshot(none);
  EXPECT_EQ(Lines(DiffSnapshots(&recorded, BuildSnapshot(collection), &collection)),
            (std::vector<std::string>{
                R"({"action":"property_modified","schema":"Post","property":"category","details":{"column":{"from":"category_id","to":"topic_id"}}})",
                R"({"action":"unique_added","schema":"Post","to":["title","slot"]})"}));
}

// A schema that became an extend of itself (or of a schema no loaded set
// holds) stands for a table owned elsewhere: it leaves the snapshot, but its
// table is no removal.
TEST(DiffTest, ASchemaManagedElsewhereIsNoRemoval) {
  const fixtures::SchemaTexts before = {{"User", "properties:\n  name: {type: String}\n"}, {"Note", "kind: object\n"}};
  const SnapshotMap old = fixtures::Snapshot(before);
  schema::SchemaCollection collection = Collection({{"User", "kind: extend\ntarget: User\noptions: {id: BigInt}\n"}});
  // The merge has to run before the snapshot is built. User extends a schema of its own name and
  // no object schema User is loaded, so it stays out of the snapshot, while the collection still
  // tells the diff why it is gone.
  ASSERT_TRUE(schema::MergePartialSchemas(collection, {}));
  const DiffResult result = DiffSnapshots(&old, BuildSnapshot(collection), &collection);
  // Both rows carry the old record in "from". The action is what separates them, so code that
  // reads the rows must not take every row with an old schema record for a removal.
  EXPECT_EQ(Lines(result), (std::vector<std::string>{
                               R"({"action":"schema_removed","schema":"Note","from":{"name":"Note","kind":"object"}})",
                               R"({"action":"schema_managed_elsewhere","schema":"User","from":{"name":"User","kind":"object","properties":{"name":{"type":"String"}}}})"}));
  // The name goes into one list or the other. If User were also listed among the removed schemas,
  // its table would count as dropped.
  EXPECT_EQ(result.managed_elsewhere, std::vector<std::string>{"User"});
  EXPECT_EQ(result.removed_schemas, std::vector<std::string>{"Note"});
}

// Which attributes of a property count as a change, and how the details are written. A change of
// the description alone still gives a property_modified row, but without details. Rules and
// placeholder give no row at all, and neither does a column written on a plain String property.
TEST(DiffTest, PropertyChanges) {
  // The keys in details are in alphabetical order, whatever their order in the YAML: default comes
  // before displayName, and type near the end. A named enum such as Status is written as the
  // one-element list ["Status"]. Within a schema, changed and new properties come before removed
  // ones, so a, d, b, c is the order when a changes, d is new and b and c are gone.
  RunCases({
      {.name = "only the description changed: modified without details",
       .previous = {{"Post", "properties:\n  a: {type: String, description: Old}\n"}},
       .current = {{"Post", "properties:\n  a: {type: String, description: New}\n"}},
       .want = {R"({"action":"property_modified","schema":"Post","property":"a"})"}},
      {.name = "every compared attribute, written in key order",
       .previous = {{"Post",
                     "properties:\n  a: {type: String, nullable: false, unique: false, hidden: false, storedAs: x, "
                     "default: d, length: 1, unsigned: false, precision: 1, scale: 1, relation: R, target: T, "
                     "onDelete: cascade, joinTable: j, displayName: A, enum: [x]}\n"}},
       .current = {{"Post",
                    "properties:\n  a: {type: Text, nullable: true, unique: true, hidden: true, storedAs: y, "
                    "default: e, length: 2, unsigned: true, precision: 2, scale: 2, relation: S, target: U, "
                    "onDelete: restrict, joinTable: k, displayName: B, enum: [x, y]}\n"}},
       .want = {R"({"action":"property_modified","schema":"Post","property":"a","details":{)"
                R"("default":{"from":"d","to":"e"},"displayName":{"from":"A","to":"B"},)"
                R"("enum":{"from":["x"],"to":["x","y"]},"hidden":{"from":false,"to":true},)"
                R"("joinTable":{"from":"j","to":"k"},"length":{"from":1,"to":2},)"
                R"("nullable":{"from":false,"to":true},"onDelete":{"from":"cascade","to":"restrict"},)"
                R"("precision":{"from":1,"to":2},"relation":{"from":"R","to":"S"},"scale":{"from":1,"to":2},)"
                R"("storedAs":{"from":"x","to":"y"},"target":{"from":"T","to":"U"},"type":{"from":"String","to":"Text"},)"
                R"("unique":{"from":false,"to":true},"unsigned":{"from":false,"to":true}}})"}},
      {.name = "an enum dropped is null in the details",
       .previous = {{"Post", "properties:\n  s: {type: Enum, enum: Status}\n"}},
       .current = {{"Post", "properties:\n  s: {type: Enum}\n"}},
       .want = {
           R"({"action":"property_modified","schema":"Post","property":"s","details":{"enum":{"from":["Status"],"to":null}}})"}},
      {.name = "changes come modified and added first, then renamed and removed",
       .previous = {{"Post", "properties:\n  a: {type: String}\n  b: {type: String}\n  c: {type: String}\n"}},
       .current = {{"Post", "properties:\n  a: {type: Text}\n  d: {type: String}\n"}},
       .want = {R"({"action":"property_modified","schema":"Post","property":"a","details":{"type":{"from":"String","to":"Text"}}})",
                R"({"action":"property_added","schema":"Post","property":"d"})",
                R"({"action":"property_removed","schema":"Post","property":"b","from":{"type":"String"}})",
                R"({"action":"property_removed","schema":"Post","property":"c","from":{"type":"String"}})"}},
      {.name = "changing only rules, placeholder or column changes nothing",
       .previous = {{"Post", "properties:\n  a: {type: String, rules: {required: true}, placeholder: x, column: a}\n"}},
       .current = {{"Post", "properties:\n  a: {type: String, placeholder: y, column: b}\n"}},
       .want = {}},
  });
}

// A property is a rename when its renamedFrom names a property of the previous snapshot and its
// own name was not there before, or was there but is given up in the same run. Otherwise
// renamedFrom is ignored and the names alone are compared. This lets the key stay in the YAML
// after the rename is done without setting it off again.
TEST(DiffTest, Renames) {
  // The order of rows matters in a chain. With a, b and z before, and b from a, c from b, y from z
  // after, the name b is still taken at first. So c takes b, y takes z, and b takes a last, once
  // its name is free. When a new property reuses the old name, the rename likewise comes before
  // the addition.
  RunCases({
      {.name = "a rename that also changes the type",
       .previous = {{"Post", "properties:\n  name: {type: String}\n"}},
       .current = {{"Post", "properties:\n  title: {type: Text, renamedFrom: name}\n"}},
       .want = {
           R"({"action":"property_renamed","schema":"Post","property":"title","from":{"type":"String"},"details":{"from":"name"}})",
           R"({"action":"property_modified","schema":"Post","property":"title","details":{"type":{"from":"String","to":"Text"}}})"}},
      {.name = "without the collection a rename is an addition and a removal",
       .previous = {{"Post", "properties:\n  name: {type: String}\n"}},
       .current = {{"Post", "properties:\n  title: {type: String, renamedFrom: name}\n"}},
       .want = {R"({"action":"property_added","schema":"Post","property":"title"})",
                R"({"action":"property_removed","schema":"Post","property":"name","from":{"type":"String"}})"},
       .with_collection = false},
      {.name = "the old name taken again by a new property: the rename, then the addition",
       .previous = {{"Post", "properties:\n  name: {type: String}\n"}},
       .current = {{"Post", "properties:\n  name: {type: Text}\n  title: {type: String, renamedFrom: name}\n"}},
       .want = {
           R"({"action":"property_renamed","schema":"Post","property":"title","from":{"type":"String"},"details":{"from":"name"}})",
           R"({"action":"property_added","schema":"Post","property":"name"})"}},
      {.name = "renamedFrom left on after the rename with the old name taken again is no rename",
       .previous = {{"Post", "properties:\n  name: {type: Text}\n  title: {type: String}\n"}},
       .current = {{"Post", "properties:\n  name: {type: Text}\n  title: {type: String, renamedFrom: name}\n"}},
       .want = {}},
      {.name = "chained in one run: the name given up is renamed first",
       .previous = {{"Post", "properties:\n  a: {type: String}\n  b: {type: Int}\n  z: {type: Int}\n"}},
       .current = {{"Post",
                    "properties:\n  b: {type: String, renamedFrom: a}\n  c: {type: Int, renamedFrom: b}\n"
                    "  y: {type: Int, renamedFrom: z}\n"}},
       .want = {
           R"({"action":"property_renamed","schema":"Post","property":"c","from":{"type":"Int"},"details":{"from":"b"}})",
           R"({"action":"property_renamed","schema":"Post","property":"y","from":{"type":"Int"},"details":{"from":"z"}})",
           R"({"action":"property_renamed","schema":"Post","property":"b","from":{"type":"String"},"details":{"from":"a"}})"}},
      {.name = "chained, left on after the run: no rename",
       .previous = {{"Post", "properties:\n  b: {type: String}\n  c: {type: Int}\n"}},
       .current = {{"Post", "properties:\n  b: {type: String, renamedFrom: a}\n  c: {type: Int, renamedFrom: b}\n"}},
       .want = {}},
      {.name = "renamedFrom onto a name that existed before is no rename",
       .previous = {{"Post", "properties:\n  name: {type: String}\n  title: {type: String}\n"}},
       .current = {{"Post", "properties:\n  title: {type: String, renamedFrom: name}\n"}},
       .want = {R"({"action":"property_removed","schema":"Post","property":"name","from":{"type":"String"}})"}},
      {.name = "renamedFrom naming nothing known is an addition",
       .previous = {{"Post", "properties:\n  a: {type: String}\n"}},
       .current = {{"Post", "properties:\n  a: {type: String}\n  b: {type: String, renamedFrom: zzz}\n"}},
       .want = {R"({"action":"property_added","schema":"Post","property":"b"})"}},
      {.name = "chained: only the link from the previous snapshot counts",
       .previous = {{"Post", "properties:\n  a: {type: String}\n"}},
       .current = {{"Post", "properties:\n  b: {type: String, renamedFrom: a}\n  c: {type: String, renamedFrom: b}\n"}},
       .want = {
           R"({"action":"property_added","schema":"Post","property":"c"})",
           R"({"action":"property_renamed","schema":"Post","property":"b","from":{"type":"String"},"details":{"from":"a"}})"}},
      {.name = "chained over two runs: the second rename starts from the first one's name",
       .previous = {{"Post", "properties:\n  b: {type: String}\n"}},
       .current = {{"Post", "properties:\n  c: {type: String, renamedFrom: b}\n"}},
       .want = {
           R"({"action":"property_renamed","schema":"Post","property":"c","from":{"type":"String"},"details":{"from":"b"}})"}},
      {.name = "duplicated: the first claimant in file order is the rename, the other an addition",
       .previous = {{"Post", "properties:\n  name: {type: String}\n"}},
       .current = {{"Post",
                    "properties:\n  zeta: {type: String, renamedFrom: name}\n"
                    "  alpha: {type: Text, renamedFrom: name}\n"}},
       .want = {
           R"({"action":"property_added","schema":"Post","property":"alpha"})",
           R"({"action":"property_renamed","schema":"Post","property":"zeta","from":{"type":"String"},"details":{"from":"name"}})"}},
      {.name = "swapped names are no renames",
       .previous = {{"Post", "properties:\n  a: {type: String}\n  b: {type: Int}\n"}},
       .current = {{"Post", "properties:\n  a: {type: Int, renamedFrom: b}\n  b: {type: String, renamedFrom: a}\n"}},
       .want = {
           R"({"action":"property_modified","schema":"Post","property":"a","details":{"type":{"from":"String","to":"Int"}}})",
           R"({"action":"property_modified","schema":"Post","property":"b","details":{"type":{"from":"Int","to":"String"}}})"}},
  });
}

// Names swapped round a ring cannot be told from a swap already made (the
// lock keeps no renamedFrom): generate refuses them, saying how to make it.
TEST(DiffTest, RenamesRoundARingAreRefused) {
  // The refusals are plain messages and not diff rows, so these cases have a type of their own and
  // do not go through RunCases.
  struct RingCase {
    std::string name;
    SchemaTexts previous;
    SchemaTexts current;
    std::vector<std::string> want;  // a text each refusal holds
  };
  // The chain has the same renamedFrom links as a ring but for the last: b takes its name from a,
  // c from b, and nothing gives a name back to a. Such renames can be put in an order that works,
  // so no refusal is expected. The texts in the other cases cover the schema and the names in the
  // ring, with zip before phone, which is not alphabetical.
  const std::vector<RingCase> cases = {
      {.name = "two swapped",
       .previous = {{"Contact", "properties:\n  zip: {type: String}\n  phone: {type: String}\n"}},
       .current = {{"Contact", "properties:\n  zip: {type: String, renamedFrom: phone}\n"
                               "  phone: {type: String, renamedFrom: zip}\n"}},
       .want = {"Contact: zip and phone take one another's names through renamedFrom"}},
      {.name = "three round",
       .previous = {{"Post", "properties:\n  a: {type: String}\n  b: {type: String}\n  c: {type: String}\n"}},
       .current = {{"Post", "properties:\n  a: {type: String, renamedFrom: c}\n  b: {type: String, renamedFrom: a}\n"
                            "  c: {type: String, renamedFrom: b}\n"}},
       .want = {"Post: a and b and c take"}},
      {.name = "a chain is no ring",
       .previous = {{"Post", "properties:\n  a: {type: String}\n  b: {type: String}\n"}},
       .current = {{"Post", "properties:\n  b: {type: String, renamedFrom: a}\n  c: {type: String, renamedFrom: b}\n"}},
       .want = {}},
  };
  for (const RingCase& c : cases) {
    SCOPED_TRACE(c.name);
    const SnapshotMap previous = fixtures::Snapshot(c.previous);
    // Not const, since it is trimmed in place below.
    schema::SchemaCollection collection = Collection(c.current);
    const SnapshotMap current = BuildSnapshot(collection);
    // Comes after BuildSnapshot, which needs all the properties. The check for rings then runs on
    // the trimmed collection, which still has the properties with a renamedFrom.
    TrimForDiff(collection);
    const std::vector<std::string> refused = RefusedRenames(previous, current, collection);
    // Has to stop the test on a mismatch, because the loop below uses one index for both lists.
    ASSERT_EQ(refused.size(), c.want.size());
    // Looks for a part of the message rather than the whole, so the rest of the wording can
    // change. On failure the full message is printed.
    for (std::size_t i = 0; i < refused.size(); ++i) EXPECT_NE(refused[i].find(c.want[i]), std::string::npos) << refused[i];
  }
}

// An index has no "modified" action. Its columns in order, uniqueness, type and name together make
// up its identity, and a difference in one of them gives an addition and a removal, with the
// additions listed first.
TEST(DiffTest, IndexChanges) {
  // Uniqueness written as false equals uniqueness not written, also when duplicates are dropped:
  // {columns: [a], unique: false} and {columns: [a]} in one list give a single index_added row. An
  // index without a name has no "index" key in its row. Three indexes that each change in one
  // respect give six rows, three additions and then three removals.
  RunCases({
      {.name = "reordered columns: removal and addition",
       .previous = {{"Post", "options:\n  indexes: [{columns: [a, b], name: ab}]\n"}},
       .current = {{"Post", "options:\n  indexes: [{columns: [b, a], name: ab}]\n"}},
       .want = {R"({"action":"index_added","schema":"Post","index":"ab","to":{"columns":["b","a"],"name":"ab"}})",
                R"({"action":"index_removed","schema":"Post","index":"ab","from":{"columns":["a","b"],"name":"ab"}})"}},
      {.name = "unique false and unique not written are the same index",
       .previous = {{"Post", "options:\n  indexes: [{columns: [a], unique: false}]\n"}},
       .current = {{"Post", "options:\n  indexes: [{columns: [a]}]\n"}},
       .want = {}},
      {.name = "unique switched on, type and name changed",
       .previous = {{"Post", "options:\n  indexes: [{columns: [a]}, {columns: [b], type: btree}, {columns: [c]}]\n"}},
       .current = {{"Post",
                    "options:\n  indexes: [{columns: [a], unique: true}, {columns: [b], type: hash}, "
                    "{columns: [c], name: c_idx}]\n"}},
       .want = {R"({"action":"index_added","schema":"Post","to":{"columns":["a"],"unique":true}})",
                R"({"action":"index_added","schema":"Post","to":{"columns":["b"],"type":"hash"}})",
                R"({"action":"index_added","schema":"Post","index":"c_idx","to":{"columns":["c"],"name":"c_idx"}})",
                R"({"action":"index_removed","schema":"Post","from":{"columns":["a"]}})",
                R"({"action":"index_removed","schema":"Post","from":{"columns":["b"],"type":"btree"}})",
                R"({"action":"index_removed","schema":"Post","from":{"columns":["c"]}})"}},
      {.name = "the same index listed twice counts once",
       .previous = {{"Post", "options: {}\n"}},
       .current = {{"Post", "options:\n  indexes: [{columns: [a], unique: false}, {columns: [a]}]\n"}},
       .want = {R"({"action":"index_added","schema":"Post","to":{"columns":["a"]}})"}},
      {.name = "indexes alone are no option change",
       .previous = {{"Post", "options:\n  tableName: p\n"}},
       .current = {{"Post", "options:\n  tableName: p\n  indexes: [{columns: [a]}]\n"}},
       .want = {R"({"action":"index_added","schema":"Post","to":{"columns":["a"]}})"}},
  });
}

// Audit switches and primary keys are options, but they also change the table, so a row for the
// column or the key comes beside option_changed. The switches createdBy, updatedBy and deletedBy
// stand for the columns created_by_id, updated_by_id and deleted_by_id; a switch set to false adds
// no column.
TEST(DiffTest, AuditAndPrimaryKeyChanges) {
  // The audit columns are not among the schema's properties, so their removal has no old record
  // and the row lacks "from". For keys, the diff compares the columns that make up the key,
  // however they are written: "code" equals [code]. Moving the primary mark from code to scope
  // changes the key without touching the options, so primary_key_changed stands alone there.
  RunCases({
      {.name = "audit column switched on",
       .previous = {{"Post", "kind: object\n"}},
       .current = {{"Post", "options:\n  audit: {createdBy: true, updatedBy: false}\n"}},
       .want = {R"({"action":"property_added","schema":"Post","property":"created_by_id"})",
                R"({"action":"option_changed","schema":"Post"})"}},
      {.name = "audit columns switched off: removals without a previous snapshot",
       .previous = {{"Post", "options:\n  audit: {createdBy: true, updatedBy: true, deletedBy: true}\n"}},
       .current = {{"Post", "options:\n  audit: {createdBy: true}\n"}},
       .want = {R"({"action":"property_removed","schema":"Post","property":"updated_by_id"})",
                R"({"action":"property_removed","schema":"Post","property":"deleted_by_id"})",
                R"({"action":"option_changed","schema":"Post"})"}},
      {.name = "the audit log switch is an option change only",
       .previous = {{"Post", "options:\n  audit: {log: true}\n"}},
       .current = {{"Post", "options:\n  audit: {log: false, logExclude: [a]}\n"}},
       .want = {R"({"action":"option_changed","schema":"Post"})"}},
      {.name = "a primary key where there was none: from is null",
       .previous = {{"Post", "kind: object\n"}},
       .current = {{"Post", "options:\n  primaryKey: [a, b]\n"}},
       .want = {R"({"action":"primary_key_changed","schema":"Post","from":null,"to":["a","b"]})",
                R"({"action":"option_changed","schema":"Post"})"}},
      {.name = "a primary key dropped: to is null",
       .previous = {{"Post", "options:\n  primaryKey: code\n"}},
       .current = {{"Post", "options: {}\n"}},
       .want = {R"({"action":"primary_key_changed","schema":"Post","from":["code"],"to":null})",
                R"({"action":"option_changed","schema":"Post"})"}},
      {.name = "text and one-element list are the same primary key",
       .previous = {{"Post", "options:\n  primaryKey: code\n"}},
       .current = {{"Post", "options:\n  primaryKey: [code]\n"}},
       .want = {}},
      // A key marked on properties is the table's key as primaryKey is;
      // the flag itself is no change of the column.
      {.name = "the key marked on a property given to primaryKey",
       .previous = {{"Post", "options:\n  id: false\nproperties:\n  code: {type: String, primary: true}\n"
                             "  scope: {type: String}\n"}},
       .current = {{"Post", "options:\n  id: false\n  primaryKey: [scope, code]\n"
                            "properties:\n  code: {type: String}\n  scope: {type: String}\n"}},
       .want = {R"({"action":"primary_key_changed","schema":"Post","from":["code"],"to":["scope","code"]})",
                R"({"action":"option_changed","schema":"Post"})"}},
      {.name = "primaryKey given to a property marked primary",
       .previous = {{"Post", "options:\n  id: false\n  primaryKey: [code]\n"
                             "properties:\n  code: {type: String}\n  scope: {type: String}\n"}},
       .current = {{"Post", "options:\n  id: false\nproperties:\n  code: {type: String}\n"
                            "  scope: {type: String, primary: true}\n"}},
       .want = {R"({"action":"primary_key_changed","schema":"Post","from":["code"],"to":["scope"]})",
                R"({"action":"option_changed","schema":"Post"})"}},
      {.name = "the mark moved from one property to another",
       .previous = {{"Post", "options:\n  id: false\nproperties:\n  code: {type: String, primary: true}\n"
                             "  scope: {type: String}\n"}},
       .current = {{"Post", "options:\n  id: false\nproperties:\n  code: {type: String}\n"
                            "  scope: {type: String, primary: true}\n"}},
       .want = {R"({"action":"primary_key_changed","schema":"Post","from":["code"],"to":["scope"]})"}},
  });
}

// An empty connection is compared as the default one when a default name is given. The row still
// shows what was recorded: a move from the default "main" to archive has "from" as the empty text
// and not "main".
TEST(DiffTest, ConnectionMoves) {
  RunCases({
      {.name = "the default connection written out is no move",
       .previous = {{"Post", "kind: object\n"}},
       .current = {{"Post", "connection: main\n"}},
       .want = {},
       .default_connection = "main"},
      {.name = "without a default name an empty connection is its own",
       .previous = {{"Post", "kind: object\n"}},
       .current = {{"Post", "connection: main\n"}},
       .want = {R"({"action":"connection_moved","schema":"Post","from":"","to":"main"})"}},
      {.name = "moved away from the default connection",
       .previous = {{"Post", "kind: object\n"}},
       .current = {{"Post", "connection: archive\n"}},
       .want = {R"({"action":"connection_moved","schema":"Post","from":"","to":"archive"})"},
       .default_connection = "main"},
  });
}

// However many options of a schema differ, one option_changed row without details stands for them,
// and the same goes for policies. Code that needs to know what changed has to compare the two
// snapshots itself.
TEST(DiffTest, OptionsAndPolicies) {
  // Presence counts as well as value: an empty options block differs from no block, and softDelete
  // set to false is written where nothing was. An option that the snapshot does not record, such
  // as api, cannot give a row. Nor do kind, displayName, titleIndex, group or the values of an
  // enum schema.
  RunCases({
      {.name = "an empty options block where there was none",
       .previous = {{"Post", "kind: object\n"}},
       .current = {{"Post", "options: {}\n"}},
       .want = {R"({"action":"option_changed","schema":"Post"})"}},
      {.name = "id, timestamps, soft delete and authenticatable",
       .previous = {{"A", "options: {id: true}\n"}, {"B", "options: {timestamps: true}\n"}, {"C", "options: {}\n"}},
       .current = {{"A", "options: {id: Uuid}\n"},
                   {"B", "options: {}\n"},
                   {"C", "options: {softDelete: false, authenticatable: true}\n"}},
       .want = {R"({"action":"option_changed","schema":"A"})", R"({"action":"option_changed","schema":"B"})",
                R"({"action":"option_changed","schema":"C"})"}},
      {.name = "a nested set switched on and off",
       .previous = {{"A", "options: {}\n"}, {"B", "options: {nestedSet: true}\n"}},
       .current = {{"A", "options: {nestedSet: true}\n"}, {"B", "options: {}\n"}},
       .want = {R"({"action":"option_changed","schema":"A"})", R"({"action":"option_changed","schema":"B"})"}},
      {.name = "options the snapshot does not record change nothing",
       .previous = {{"Post", "options: {unique: [[a]]}\n"}},
       .current = {{"Post", "options: {unique: [[a]], api: {prefix: v2}}\n"}},
       .want = {}},
      {.name = "a policy added, an action added, a condition changed",
       .previous = {{"A", "kind: object\n"},
                    {"B", "policies:\n  - permit: [read]\n"},
                    {"C", "policies:\n  - permit: [read]\n    when: a == 1\n"}},
       .current = {{"A", "policies:\n  - permit: [read]\n"},
                   {"B", "policies:\n  - permit: [read, update]\n"},
                   {"C", "policies:\n  - permit: [read]\n    when: a == 2\n"}},
       .want = {R"({"action":"policy_changed","schema":"A"})", R"({"action":"policy_changed","schema":"B"})",
                R"({"action":"policy_changed","schema":"C"})"}},
      {.name = "kind, displayName, titleIndex, group and enum values change nothing",
       .previous = {{"Post", "displayName: A\ntitleIndex: a\ngroup: g\n"}, {"Status", "kind: enum\nvalues: [a]\n"}},
       .current = {{"Post", "kind: pivot\ndisplayName: B\ntitleIndex: b\ngroup: h\n"},
                   {"Status", "kind: enum\nvalues: [a, b]\n"}},
       .want = {}},
  });
}

TEST(DiffTest, SchemaListsAndOrder) {
  // The names are deliberately not in alphabetical order. Gone is written before Also, yet the
  // results below list Also first, so the order comes from the names and not from the input.
  const SnapshotMap previous = fixtures::Snapshot({
      {"Gone", "kind: object\n"},
      {"Kept", "properties:\n  a: {type: String}\n"},
      {"Changed", "properties:\n  a: {type: String}\n"},
      {"Also", "kind: object\n"},
  });
  const SnapshotMap current = fixtures::Snapshot({
      {"Kept", "properties:\n  a: {type: String}\n"},
      {"Changed", "properties:\n  a: {type: Text}\n  b: {type: Int}\n"},
      {"New", "kind: object\n"},
  });
  // No collection is passed, so the result rests on the two snapshots alone.
  const DiffResult result = DiffSnapshots(&previous, current, nullptr);
  EXPECT_EQ(result.added_schemas, std::vector<std::string>{"New"});
  // Changed has two rows, one for a and one for b, but is listed once. Kept is equal on both sides
  // and appears in none of the lists.
  EXPECT_EQ(result.modified_schemas, std::vector<std::string>{"Changed"});
  EXPECT_EQ(result.removed_schemas, (std::vector<std::string>{"Also", "Gone"}));
  std::vector<std::string> actions;
  // Action and schema are enough here, since the check is about the order across schemas: rows of
  // schemas on both sides first, then the added schemas, then the removed ones.
  for (const SchemaChange& change : result.changes) actions.push_back(change.action + " " + change.schema);
  EXPECT_EQ(actions, (std::vector<std::string>{"property_modified Changed", "property_added Changed",
                                               "schema_added New", "schema_removed Also", "schema_removed Gone"}));

  // A null previous snapshot is the first run, when there is no lock yet. Every schema counts as
  // added, and nothing can be removed.
  const DiffResult first = DiffSnapshots(nullptr, current, nullptr);
  EXPECT_EQ(first.added_schemas, (std::vector<std::string>{"Changed", "Kept", "New"}));
  // One row for each schema. The properties of a new schema get no rows of their own, although
  // Changed has two of them.
  EXPECT_EQ(first.changes.size(), 3u);
  EXPECT_TRUE(first.removed_schemas.empty());

  // The same map on both sides must give no rows and leave the list of modified schemas empty.
  const DiffResult same = DiffSnapshots(&current, current, nullptr);
  EXPECT_FALSE(same.HasChanges());
  EXPECT_TRUE(same.modified_schemas.empty());

  // An equal schema left out of the current map and named as unchanged is
  // neither added nor removed.
  SnapshotMap rest = current;
  rest.erase("Kept");
  // Kept is in the previous snapshot but no longer in the current map, so without its name in the
  // last argument it would come out as removed. With it, the rows and the three lists equal those
  // of the full diff above.
  const DiffResult apart = DiffSnapshotsWithDefault(&previous, rest, nullptr, "", std::vector<std::string>{"Kept"});
  EXPECT_EQ(apart.changes, result.changes);
  EXPECT_EQ(apart.added_schemas, result.added_schemas);
  EXPECT_EQ(apart.removed_schemas, result.removed_schemas);
  EXPECT_EQ(apart.modified_schemas, result.modified_schemas);
}

// The migration generators read the payloads in memory as typed records.
TEST(DiffTest, PayloadsAreTypedInMemory) {
  // One schema changed in several ways at once: a renamed property, another index, a new primary
  // key and another connection. Together with the dropped schema Gone, that brings up each payload
  // type checked below.
  const schema::SchemaCollection collection = Collection({
      {"Post",
       "connection: b\noptions:\n  primaryKey: [x]\n  indexes: [{columns: [n]}]\n"
       "properties:\n  title: {type: String, renamedFrom: name}\n"},
  });
  const SnapshotMap previous = fixtures::Snapshot({
      {"Post", "connection: a\noptions:\n  indexes: [{columns: [m]}]\nproperties:\n  name: {type: String}\n"},
      {"Gone", "options: {tableName: gone_things}\n"},
  });
  const DiffResult result = DiffSnapshots(&previous, BuildSnapshot(collection), &collection);

  // Counts the rows that reached a check. Without it, an action missing from the diff would skip
  // its branch and the test would pass without having looked at it.
  int checked = 0;
  for (const SchemaChange& change : result.changes) {
    SCOPED_TRACE(change.action);
    if (change.action == kPropertyRenamed) {
      // get_if gives null when the payload holds another type, so the assertion on the next line
      // has to come before the pointer is used.
      const auto* old = std::get_if<PropertySnapshot>(&change.from);
      ASSERT_NE(old, nullptr);
      EXPECT_EQ(old->type, "String");
      // A rename carries two things called "from": the field holds the old property record, while
      // the entry in details holds the old name as JSON text.
      EXPECT_EQ(change.details.at("from"), json::Value("name"));
    } else if (change.action == kIndexAdded) {
      const auto* index = std::get_if<IndexSnapshot>(&change.to);
      ASSERT_NE(index, nullptr);
      EXPECT_EQ(index->columns, std::vector<std::string>{"n"});
    } else if (change.action == kIndexRemoved) {
      // An index that is gone has its record in "from"; one that is new has it in "to".
      ASSERT_NE(std::get_if<IndexSnapshot>(&change.from), nullptr);
    } else if (change.action == kPrimaryKeyChanged) {
      // Both sides are lists of columns in memory, even where there was no key. The missing key is
      // an empty list here and is written as null in the JSON form, so code that reads the payload
      // must test for empty and not for another type.
      const auto* before = std::get_if<std::vector<std::string>>(&change.from);
      const auto* after = std::get_if<std::vector<std::string>>(&change.to);
      ASSERT_NE(before, nullptr);
      ASSERT_NE(after, nullptr);
      EXPECT_TRUE(before->empty());
      EXPECT_EQ(*after, std::vector<std::string>{"x"});
    } else if (change.action == kConnectionMoved) {
      // Connection names are held as JSON values rather than plain strings, so the expected side
      // has to be wrapped the same way for the two to compare equal.
      EXPECT_EQ(change.from, ChangeValue(json::Value("a")));
      EXPECT_EQ(change.to, ChangeValue(json::Value("b")));
    } else if (change.action == kSchemaRemoved) {
      // The whole record of the removed schema is kept, including its table name, which cannot be
      // derived from the name Gone here because the options set it to gone_things.
      const auto* removed = std::get_if<SchemaSnapshot>(&change.from);
      ASSERT_NE(removed, nullptr);
      EXPECT_EQ(removed->options->table_name, "gone_things");
    } else {
      // Skips the count as well. The new primary key also brings an option_changed row, which has
      // no payload to check.
      continue;
    }
    ++checked;
  }
  // The rename, the index added, the index removed, the primary key, the connection and the
  // removed schema: six rows, one for each branch above.
  EXPECT_EQ(checked, 6);
}

}  // namespace
}  // namespace plivex::lock

namespace plivex::lock {
namespace {

// A schema renamed onto the table it had is diffed as that table: its
// changes, not a create and a drop.
TEST(DiffTest, SchemaRenamedOntoItsTableIsTheSameTable) {
  // Kept apart from Case because the previous snapshot goes through one more step before the diff,
  // which RunCases does not do.
  struct RenameCase {
    std::string name;
    fixtures::SchemaTexts previous;
    fixtures::SchemaTexts current;
    std::vector<std::string> want;  // the changes, as Lines gives them
  };
  // The property block used on both sides, so that in most of the cases the name, the table or the
  // connection is the one thing that differs. It ends with a line break, so a case can append a
  // further property.
  const std::string counter = "properties:\n  hits: {type: Int}\n";
  // Sets the same table name that the schema name Counter gives by itself. That is why the case
  // with no table written on the old side is still a rename.
  const std::string counters = "options:\n  tableName: counters\n";
  const std::string kRenamed = R"({"action":"schema_renamed","schema":"HitCounter","details":{"from":"Counter"}})";
  // A rename needs the same table, the same connection and a single new schema that claims it.
  // HitCounter without a tableName has a table of its own, so Counter is dropped and HitCounter
  // created. If HitCounter and ViewCounter both name counters, there is no telling which one is
  // meant, and neither takes the old record. Changes to columns do not stand in the way; they
  // follow the rename row under the new name.
  const std::vector<RenameCase> cases = {
      {.name = "same columns, table written on both sides",
       .previous = {{"Counter", counters + counter}},
       .current = {{"HitCounter", counters + counter}},
       .want = {kRenamed}},
      {.name = "the old name gave the table",
       .previous = {{"Counter", counter}},
       .current = {{"HitCounter", counters + counter}},
       .want = {kRenamed}},
      {.name = "a column added on the way",
       .previous = {{"Counter", counters + counter}},
       .current = {{"HitCounter", counters + counter + "  day: {type: Date}\n"}},
       .want = {kRenamed, R"({"action":"property_added","schema":"HitCounter","property":"day"})"}},
      {.name = "another table: a create and a drop",
       .previous = {{"Counter", counter}},
       .current = {{"HitCounter", counter}},
       .want = {R"({"action":"schema_added","schema":"HitCounter"})",
                R"({"action":"schema_removed","schema":"Counter","from":{"name":"Counter","kind":"object","properties":{"hits":{"type":"Int"}}}})"}},
      {.name = "two new schemas claim the table: no rename",
       .previous = {{"Counter", counters + counter}},
       .current = {{"HitCounter", counters + counter}, {"ViewCounter", counters + counter}},
       .want = {R"({"action":"schema_added","schema":"HitCounter"})", R"({"action":"schema_added","schema":"ViewCounter"})",
                R"({"action":"schema_removed","schema":"Counter","from":{"name":"Counter","kind":"object","properties":{"hits":{"type":"Int"}},"options":{"tableName":"counters","unique":[],"nestedSet":false}}})"}},
      {.name = "on another connection: a create and a drop",
       .previous = {{"Counter", counters + counter}},
       .current = {{"HitCounter", "connection: logs\n" + counters + counter}},
       .want = {R"({"action":"schema_added","schema":"HitCounter"})",
                R"({"action":"schema_removed","schema":"Counter","from":{"name":"Counter","kind":"object","properties":{"hits":{"type":"Int"}},"options":{"tableName":"counters","unique":[],"nestedSet":false}}})"}},
  };
  for (const RenameCase& c : cases) {
    SCOPED_TRACE(c.name);
    const SnapshotMap previous = fixtures::Snapshot(c.previous);
    const schema::SchemaCollection collection = fixtures::Collection(c.current);
    const SnapshotMap current = BuildSnapshot(collection);
    // Works on the previous side: the old table's record is put where the diff will find it under
    // the new schema name. An empty default connection is passed, as no case relies on a default
    // name.
    const std::optional<SnapshotMap> carried = CarryTablesOfRenamedSchemas(previous, current, "");
    // The diff takes a pointer, so it points into the optional when there is one and at the
    // untouched previous snapshot otherwise. The optional has to outlive the call.
    const DiffResult result = DiffSnapshots(carried ? &*carried : &previous, current, &collection);
    EXPECT_EQ(Lines(result), c.want);
  }
}

// A stand-in for a table owned elsewhere that is an object again: the
// table it stood for is taken back from the lock's record of it, so the
// diff tells that and what differs from the table, never a new schema.
TEST(DiffTest, ATableManagedElsewhereIsTheProgramsAgain) {
  // Every field has an empty default, so a case names just what matters to it. A case without a
  // previous text runs against an empty snapshot; the null one is tried after the loop.
  struct TakeBackCase {
    std::string name = {};
    fixtures::SchemaTexts previous = {};
    fixtures::SchemaTexts held = {};  // the lock's tables managed elsewhere
    fixtures::SchemaTexts current = {};
    std::vector<std::string> want = {};  // the changes, as Lines gives them
    // The schemas whose table is expected back, empty when the held record must not be used.
    std::vector<std::string> managed_here = {};
  };
  // Ends with a line break, so that a case can append another indented property to it.
  const std::string user = "properties:\n  name: {type: String}\n";
  const std::string kBack = R"({"action":"schema_managed_here","schema":"User"})";
  // The held record is used when the current snapshot has a table of that name and the previous
  // snapshot does not. An enum User has no table, so it is a new schema. If the lock records User
  // itself, that record wins and the extra column nick in the held one is ignored. When the table
  // is taken back, its record serves as the old side: a current email that it lacks is an
  // addition, and a nick that it alone has is a removal.
  const std::vector<TakeBackCase> cases = {
      {.name = "the same columns: only the table taken back",
       .held = {{"User", user}},
       .current = {{"User", user}},
       .want = {kBack},
       .managed_here = {"User"}},
      {.name = "a column more than the table held",
       .previous = {{"Note", "kind: object\n"}},
       .held = {{"User", user}},
       .current = {{"Note", "kind: object\n"}, {"User", user + "  email: {type: String}\n"}},
       .want = {kBack, R"({"action":"property_added","schema":"User","property":"email"})"},
       .managed_here = {"User"}},
      {.name = "a column less, and options the table did not have",
       .held = {{"User", user + "  nick: {type: String}\n"}},
       .current = {{"User", "options: {softDelete: true}\n" + user}},
       .want = {kBack,
                R"({"action":"property_removed","schema":"User","property":"nick","from":{"type":"String"}})",
                R"({"action":"option_changed","schema":"User"})"},
       .managed_here = {"User"}},
      {.name = "still a stand-in: nothing",
       .held = {{"User", user}},
       .current = {{"Note", "kind: object\n"}},
       .want = {R"({"action":"schema_added","schema":"Note"})"}},
      {.name = "an enum of that name is no table: a new schema",
       .held = {{"User", user}},
       .current = {{"User", "kind: enum\nvalues: [a]\n"}},
       .want = {R"({"action":"schema_added","schema":"User"})"}},
      {.name = "the lock records the schema itself: its record counts",
       .previous = {{"User", user}},
       .held = {{"User", user + "  nick: {type: String}\n"}},
       .current = {{"User", user}},
       .want = {}},
  };
  for (const TakeBackCase& c : cases) {
    SCOPED_TRACE(c.name);
    const SnapshotMap previous = fixtures::Snapshot(c.previous);
    const schema::SchemaCollection collection = fixtures::Collection(c.current);
    const SnapshotMap current = BuildSnapshot(collection);
    // Returns a previous snapshot with the tables taken back, or nothing when there is none to
    // take back. The held tables are a map of their own, so the previous snapshot stays as it is.
    const std::optional<SnapshotMap> taken =
        TakeBackTablesManagedElsewhere(&previous, fixtures::Snapshot(c.held), current);
    // As with renamed schemas, the pointer leads into the optional, which must stay alive during
    // the diff.
    const DiffResult result = DiffSnapshots(taken ? &*taken : &previous, current, &collection);
    EXPECT_EQ(Lines(result), c.want);
    EXPECT_EQ(result.managed_here, c.managed_here);
    // Where a table comes back, no schema may be listed as added, or its table would be created a
    // second time. Cases that expect nothing back are let through, since Note or the enum User is
    // new there.
    EXPECT_TRUE(result.added_schemas.empty() || c.managed_here.empty());
    if (!c.managed_here.empty()) {
      // A schema taken back counts as modified even when its columns are the same and the row for
      // the take-back is its only one.
      EXPECT_EQ(result.modified_schemas, c.managed_here);
    }
  }
  // Without a lock snapshot there is nothing to take back from either way.
  const SnapshotMap current = fixtures::Snapshot({{"User", user}});
  // A null previous snapshot must not keep the held table from being found. The result then
  // consists of what was taken back.
  const std::optional<SnapshotMap> taken =
      TakeBackTablesManagedElsewhere(nullptr, fixtures::Snapshot({{"User", user}}), current);
  // The optional is dereferenced on the next line, so an empty one has to end the test here.
  ASSERT_TRUE(taken.has_value());
  // The held record equals the current schema, which leaves the take-back as the only row. No
  // collection is needed for it.
  EXPECT_EQ(Lines(DiffSnapshots(&*taken, current, nullptr)), std::vector<std::string>{kBack});
  // With neither a previous snapshot nor held tables the answer is an empty optional and not an
  // empty map, so the caller can go on with its null pointer and have the diff treat it as a first
  // run.
  EXPECT_FALSE(TakeBackTablesManagedElsewhere(nullptr, {}, current).has_value());
}

}  // namespace
}  // namespace plivex::lock
