// The decisions of alter migrations, apart from their PHP: schema changes
// in (as the diff of two snapshots gives them), operations out.

#include "generator/laravel/alter_plan.h"

#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "generator/laravel/alter.h"
#include "generator/laravel/render.h"
#include "generator/laravel/table_model.h"
#include "generator/laravel/test_support.h"
#include "lock/diff.h"
#include "lock/snapshot.h"

namespace plivex::generator::laravel {
namespace {

using Lines = std::vector<std::string>;
using YamlSchemas = std::map<std::string, std::string>;  // schema name → YAML

// Loads each YAML text under its schema name. The map hands the schemas over sorted by name,
// whatever order a test writes them in, so `Post` is added before `User` even where the test lists
// `User` first.
schema::SchemaCollection Collection(const YamlSchemas& schemas) {
  schema::SchemaCollection collection;
  for (const auto& [name, yaml] : schemas) test::Add(collection, name, yaml);
  return collection;
}

// Both directions of a plan as one line of text per operation. The tests compare whole vectors, so
// a wrong order fails just as a missing operation does; the order is what keeps an index or key
// from losing its column too early.
struct Plan {
  Lines up;
  Lines down;
};

// The plan of `table_schema`'s table between the two collections.
Plan PlanOf(const YamlSchemas& before, const YamlSchemas& after, const std::string& table_schema = "Post") {
  // Both collections and the snapshots built from them stay named locals until the end: the diff
  // and the plan get pointers to `current`, and `snapshot` below points into `snapshots`.
  const schema::SchemaCollection previous = Collection(before);
  const schema::SchemaCollection current = Collection(after);
  const lock::SnapshotMap snapshots = lock::BuildSnapshot(previous);
  // The diff covers the whole collection, as a real run does, so it also reports changes of
  // schemas other than the table under test.
  const lock::DiffResult diff = lock::DiffSnapshots(&snapshots, lock::BuildSnapshot(current), &current);
  std::vector<lock::SchemaChange> changes;
  for (const lock::SchemaChange& change : diff.changes) {
    // Copies in diff order, which the plan relies on for the order of its own operations. When
    // `User` is dropped in the same step as a property of `Post`, the change of `User` stays out
    // here and adds nothing to the plan of `Post`.
    if (change.schema == table_schema) changes.push_back(change);
  }
  // The table's schema has to be in `after`, since the plan starts from the table as it is now.
  // This helper therefore serves altered tables, not dropped ones.
  const schema::LoadedSchema& post = current.at(table_schema);
  TableBlueprint blueprint = SchemaToBlueprint(post, current, BlueprintContext{});
  // The two shortenings work on the blueprint in place and come before the plan reads it, so that
  // the plan drops a key or index under the name it was created with.
  ShortenForeignKeyNames(blueprint.table_name, blueprint.foreign_keys);
  ShortenIndexNames(blueprint.table_name, blueprint.indexes);
  // A schema without a record from the previous run gives a null snapshot, with which the plan
  // sees no option switched. The tables planned in these tests are there on both sides, so theirs
  // is found.
  auto recorded = snapshots.find(table_schema);
  const lock::SchemaSnapshot* snapshot = recorded == snapshots.end() ? nullptr : &recorded->second;
  // Holds the columns this step removes, as the previous run made them. The current blueprint no
  // longer has them, so this is where `down()` finds the type, default and key of a column to make
  // again. The optional has to outlive the call below, which takes a pointer to its value.
  const std::optional<TableBlueprint> former = FormerDroppedTable(post, snapshot, current, BlueprintContext{});
  // The null registry means that no property type is taken for a compound one. `current` goes in
  // as the schemas by which the plan finds the table a key pointed at before its target changed,
  // as in the case that moves `author` from `User` to `Team`.
  const tables::AlterPlan plan = PlanAlterMigration(&post, blueprint, nullptr, changes, snapshot, &current,
                                                    former ? &*former : nullptr);
  Plan lines;
  // The text form keeps the expectations readable and free of PHP. It leaves some details out: a
  // key shows its delete action but not its update action, and an index shows whether it is unique
  // but not its type.
  for (const tables::AlterOp& op : plan.up) lines.up.push_back(tables::Describe(op));
  for (const tables::AlterOp& op : plan.down) lines.down.push_back(tables::Describe(op));
  return lines;
}

// Puts the given properties after `title`, so they must be indented by two spaces and end with a
// line break. Timestamps are off to keep `created_at` and `updated_at` out of the table, and
// `title` stays on both sides so that the table keeps a column when the tested one goes.
std::string Posts(std::string_view properties) {
  return "options:\n  timestamps: false\nproperties:\n  title:\n    type: String\n" + std::string(properties);
}

// Declares no key of its own, so the table gets the default `id`, which is why the expected keys
// point at `users.id`. The same text also serves as `Team` and `Role`, where just the schema name
// matters.
const std::string kUser = "properties:\n  name:\n    type: String\n";
// Writes neither a column nor a delete action, so the defaults apply: the column `author_id` and
// `on delete restrict`. The text ends inside the property, so a case can append further settings
// to it, indented by four spaces, such as `onDelete: CASCADE`.
const std::string kAuthor = "  author:\n    type: Association\n    relation: ManyToOne\n    target: User\n";
// A morph-to is stored in two columns, `subject_type` and `subject_id`, with one index over both.
// It gets no foreign key, because the row it refers to may be in one of several tables.
const std::string kSubject =
    "  subject:\n    type: Association\n    relation: MorphTo\n    targets: [User]\n";

// Runs one change of `Post` per case through the diff and the plan. `User` and `Team` are the same
// on both sides, so the expected operations come from the properties of `Post` alone.
TEST(PlanAlterMigrationTest, ChangesInOperationsOut) {
  struct Case {
    std::string name;
    std::string before;  // Post's properties besides title
    std::string after;
    // A question mark after the kind of operation marks a guard: `add column? body` adds the
    // column if it is missing, and `drop index? ... name=posts_slug_unique` drops the index if one
    // of that name exists. `while slug` ties a drop to the column `slug` still being there.
    Lines up;
    // Not a plain mirror of `up`. A change from `String` to `Text` expects nothing here, while a
    // column that lost its `nullable` expects `change column age nullable`, so that it accepts
    // NULL again.
    Lines down;
  };
  // Two rules decide many of these lists. A column that comes back has no values for the rows
  // already there: `body` has no default and returns nullable, while `views` returns as it was,
  // since its default 0 fills them. A column made required must hold no NULL when it changes: with
  // default 18, `fill nulls of age` first sets the empty rows to 18, and without a default there
  // is no value to fill in. The case of the update action reads the same in both directions
  // because the text shows no update action.
  const std::vector<Case> cases = {
      {"nothing changed", "", "", {}, {}},
      {"an added column is guarded and dropped again",
       "",
       "  body:\n    type: Text\n",
       {"add column? body"},
       {"drop column body while body"}},
      {"an added unique column gets its index as an operation of its own, dropped before the column in down()",
       "",
       "  slug:\n    type: String\n    unique: true\n",
       {"add column? slug", "add index? [slug] unique"},
       {"drop index [slug] unique while slug", "drop column slug while slug"}},
      {"an added belongs-to: column, key and index; down drops key, index, column",
       "",
       kAuthor,
       {"add column? author_id", "add key? [author_id] -> users.id on delete restrict", "add index? [author_id]"},
       {"drop key [author_id] -> users.id while author_id", "drop index [author_id] while author_id",
        "drop column author_id while author_id"}},
      {"an added morph-to: both columns and their shared index",
       "",
       kSubject,
       {"add column? subject_type", "add column? subject_id", "add index? [subject_type subject_id]"},
       {"drop index [subject_type subject_id] while subject_type", "drop column subject_type while subject_type",
        "drop column subject_id while subject_id"}},
      {"a removed column is dropped while it exists, and comes back nullable without its values",
       "  body:\n    type: Text\n",
       "",
       {"drop column body while body"},
       {"add column? body nullable"}},
      {"a removed column with a default comes back with it",
       "  views:\n    type: Int\n    default: 0\n",
       "",
       {"drop column views while views"},
       {"add column? views"}},
      {"a removed unique column drops its index by name first, and gets it back after the column",
       "  slug:\n    type: String\n    unique: true\n",
       "",
       {"drop index? [slug] unique name=posts_slug_unique", "drop column slug while slug"},
       {"add column? slug nullable", "add index? [slug] unique"}},
      {"a removed filterable column drops its plain index by name first",
       "  code:\n    type: String\n    filterable: true\n",
       "",
       {"drop index? [code] name=posts_code_index", "drop column code while code"},
       {"add column? code nullable", "add index? [code]"}},
      {"a removed belongs-to drops its key and its index before the column, and gets them back after it",
       kAuthor,
       "",
       {"drop key? [author_id]", "drop index? [author_id] name=posts_author_id_index",
        "drop column author_id while author_id"},
       {"add column? author_id nullable", "add index? [author_id]",
        "add key? [author_id] -> users.id on delete restrict"}},
      {"a removed morph-to drops the shared index first",
       kSubject,
       "",
       {"drop index [subject_type subject_id] while subject_type", "drop column subject_type while subject_type",
        "drop column subject_id while subject_id"},
       {"add column? subject_type", "add column? subject_id", "add index? [subject_type subject_id]"}},
      {"a renamed column",
       "  body:\n    type: Text\n",
       "  content:\n    type: Text\n    renamedFrom: body\n",
       {"rename column body to content"},
       {"rename column content to body"}},
      {"a renamed belongs-to makes its key and index again under the new column",
       kAuthor,
       "  writer:\n    type: Association\n    relation: ManyToOne\n    target: User\n    renamedFrom: author\n",
       {"drop key [author_id] -> users.id", "drop index [author_id]", "rename column author_id to writer_id",
        "add index? [writer_id]", "add key? [writer_id] -> users.id on delete restrict"},
       {"drop key [writer_id] -> users.id", "drop index [writer_id]", "rename column writer_id to author_id",
        "add index? [author_id]", "add key? [author_id] -> users.id on delete restrict"}},
      {"a renamed unique column makes its index again under the new name",
       "  code:\n    type: String\n    unique: true\n",
       "  token:\n    type: String\n    unique: true\n    renamedFrom: code\n",
       {"drop index [code] unique", "rename column code to token", "add index? [token] unique"},
       {"drop index [token] unique", "rename column token to code", "add index? [code] unique"}},
      {"a modified column is changed in place; down is left to the user",
       "  body:\n    type: String\n",
       "  body:\n    type: Text\n",
       {"change column body"},
       {}},
      {"unique switched on: the change, then a guarded unique index",
       "  code:\n    type: String\n",
       "  code:\n    type: String\n    unique: true\n",
       {"change column code", "add index? [code] unique"},
       {"drop index [code] unique"}},
      {"unique switched off: the index goes first, down makes it again",
       "  code:\n    type: String\n    unique: true\n",
       "  code:\n    type: String\n",
       {"drop index [code] unique", "change column code"},
       {"add index [code] unique"}},
      // No database changes a key's action in place; the guard of an added
      // key would still find the old one.
      {"a changed delete action drops the key and makes it again, around the column's change",
       kAuthor + "    onDelete: CASCADE\n",
       kAuthor + "    onDelete: SET NULL\n    nullable: true\n",
       {"drop key [author_id] -> users.id", "change column author_id",
        "add key [author_id] -> users.id on delete SET NULL"},
       {"drop key [author_id] -> users.id", "add key [author_id] -> users.id on delete CASCADE"}},
      {"only the delete action: the column stays as it is; an unwritten one was the default",
       kAuthor,
       kAuthor + "    onDelete: CASCADE\n",
       {"drop key [author_id] -> users.id", "add key [author_id] -> users.id on delete CASCADE"},
       {"drop key [author_id] -> users.id", "add key [author_id] -> users.id on delete restrict"}},
      {"only the update action: the key is made again, the column stays",
       kAuthor,
       kAuthor + "    onUpdate: RESTRICT\n",
       {"drop key [author_id] -> users.id", "add key [author_id] -> users.id on delete restrict"},
       {"drop key [author_id] -> users.id", "add key [author_id] -> users.id on delete restrict"}},
      // The index goes after the key and comes before it: MySQL refuses to
      // drop an index a key uses, and makes one of its own for a key
      // without one.
      {"the key column named by column: renamed with its key and index",
       kAuthor,
       kAuthor + "    column: writer_ref\n",
       {"drop key [author_id] -> users.id", "drop index [author_id]", "rename column author_id to writer_ref",
        "add index? [writer_ref]", "add key? [writer_ref] -> users.id on delete restrict"},
       {"drop key [writer_ref] -> users.id", "drop index [writer_ref]", "rename column writer_ref to author_id",
        "add index? [author_id]", "add key? [author_id] -> users.id on delete restrict"}},
      {"a renamed belongs-to with its column written moves from the column it had",
       kAuthor + "    column: writer_ref\n",
       "  writer:\n    type: Association\n    relation: ManyToOne\n    target: User\n    renamedFrom: author\n",
       {"drop key [writer_ref] -> users.id", "drop index [writer_ref]", "rename column writer_ref to writer_id",
        "add index? [writer_id]", "add key? [writer_id] -> users.id on delete restrict"},
       {"drop key [writer_id] -> users.id", "drop index [writer_id]", "rename column writer_id to writer_ref",
        "add index? [writer_ref]", "add key? [writer_ref] -> users.id on delete restrict"}},
      {"filterable switched on: its index, dropped by down()",
       "  code:\n    type: String\n",
       "  code:\n    type: String\n    filterable: true\n",
       {"change column code", "add index? [code]"},
       {"drop index [code]"}},
      {"sortable switched off: its index goes first, down() makes it again",
       "  code:\n    type: String\n    sortable: true\n",
       "  code:\n    type: String\n",
       {"drop index [code]", "change column code"},
       {"add index [code]"}},
      {"filterable to sortable: the index stays",
       "  code:\n    type: String\n    filterable: true\n",
       "  code:\n    type: String\n    sortable: true\n",
       {"change column code"},
       {}},
      {"nullable made required with a default: NULL rows take it first; down() takes NULL again",
       "  age:\n    type: Int\n    nullable: true\n",
       "  age:\n    type: Int\n    default: 18\n",
       {"fill nulls of age", "change column age"},
       {"change column age nullable while age"}},
      {"renamed and made required with a default: the rows are filled under the old name (the update runs before "
       "the rename); down() takes NULL again before the rename goes back",
       "  website:\n    type: String\n    nullable: true\n",
       "  homepage:\n    type: String\n    renamedFrom: website\n    default: none\n",
       {"rename column website to homepage", "fill nulls of homepage as website", "change column homepage"},
       {"change column homepage nullable while homepage", "rename column homepage to website"}},
      {"nullable made required without a default: nothing to fill",
       "  age:\n    type: Int\n    nullable: true\n",
       "  age:\n    type: Int\n",
       {"change column age"},
       {"change column age nullable while age"}},
      {"SET NULL made required CASCADE: down() makes the column nullable before the old key",
       kAuthor + "    onDelete: SET NULL\n    nullable: true\n",
       kAuthor + "    onDelete: CASCADE\n",
       {"drop key [author_id] -> users.id", "change column author_id",
        "add key [author_id] -> users.id on delete CASCADE"},
       {"drop key [author_id] -> users.id", "change column author_id nullable",
        "add key [author_id] -> users.id on delete SET NULL"}},
      {"the key column moved and its delete action changed: the old key goes by its old name",
       kAuthor,
       kAuthor + "    column: writer_ref\n    onDelete: CASCADE\n",
       {"drop key [author_id] -> users.id", "drop index [author_id]", "rename column author_id to writer_ref",
        "add index? [writer_ref]", "add key? [writer_ref] -> users.id on delete CASCADE"},
       {"drop key [writer_ref] -> users.id", "drop index [writer_ref]", "rename column writer_ref to author_id",
        "add index? [author_id]", "add key? [author_id] -> users.id on delete restrict"}},
      {"another target: the key is made again to the new table",
       kAuthor,
       "  author:\n    type: Association\n    relation: ManyToOne\n    target: Team\n",
       {"drop key [author_id] -> teams.id", "change column author_id",
        "add key [author_id] -> teams.id on delete restrict"},
       {"drop key [author_id] -> teams.id", "add key [author_id] -> users.id on delete restrict"}},
  };
  for (const Case& c : cases) {
    // The cases share the two checks below, so without the name in the trace a failure would not
    // tell which case it belongs to.
    SCOPED_TRACE(c.name);
    // `Team` is in both collections so that the case with another target has a second table to
    // point at without that table itself being a change.
    const Plan plan = PlanOf({{"User", kUser}, {"Team", kUser}, {"Post", Posts(c.before)}},
                             {{"User", kUser}, {"Team", kUser}, {"Post", Posts(c.after)}});
    // EXPECT rather than ASSERT lets a wrong `up` still be followed by the check of `down` and by
    // the remaining cases.
    EXPECT_EQ(plan.up, c.up);
    EXPECT_EQ(plan.down, c.down);
  }
}

// A pair under `unique` in the options and an entry under `indexes` with `unique: true` lead to
// the same thing in the table, a unique index. The plan therefore has to compare what the table
// needs before and after, not the option it was written in.
TEST(PlanAlterMigrationTest, UniqueConstraintsAreUniqueIndexes) {
  const std::string properties = "properties:\n  room:\n    type: String\n  slot:\n    type: Int\n";
  const std::string unique = "options:\n  unique:\n    - [room, slot]\n";
  // Begins with `options:` and a line break, nine characters in total. The last case cuts them off
  // with `substr(9)` and appends the rest to `unique`, so that both settings stand in one options
  // block.
  const std::string declared = "options:\n  indexes:\n    - columns: [room, slot]\n      unique: true\n";
  struct Case {
    std::string name;
    std::string before, after;  // options of Post
    Lines up;
    Lines down;
  };
  // In the last case the constraint goes but the declared index over `room` and `slot` still asks
  // for the same unique index. Both lists must be empty, as a drop would take away an index that
  // the current schema wants.
  const std::vector<Case> cases = {
      {"added", "", unique, {"add index? [room slot] unique"}, {"drop index [room slot] unique"}},
      {"removed", unique, "", {"drop index [room slot] unique"}, {"add index [room slot] unique"}},
      {"removed while a declared unique index of its columns stays", unique + declared.substr(9), declared, {}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The options text goes in front of the properties, and an empty one leaves the options block
    // out, so the defaults hold. Timestamps are then on, but on both sides, and add no operation.
    const Plan plan = PlanOf({{"Post", c.before + properties}}, {{"Post", c.after + properties}});
    EXPECT_EQ(plan.up, c.up);
    EXPECT_EQ(plan.down, c.down);
  }
}

// An option switch is no change of a property, so the plan learns of it by comparing the schema
// with the snapshot of the previous run that `PlanOf` passes on.
TEST(PlanAlterMigrationTest, SwitchedOptionsAddOrDropTheirColumns) {
  const std::string title = "properties:\n  title:\n    type: String\n";
  struct Case {
    std::string name;
    // An empty block stands for the defaults, timestamps on and soft delete off. That is why
    // `timestamps on` goes from a written `false` to nothing, and `soft delete off` from a written
    // `true` to nothing.
    std::string before, after;  // Post's options block
    Lines up, down;
  };
  // The drop that undoes a switch in `down` has no condition, whereas the drop in `up` asks for
  // the column first. The last case switches an option that owns no column and expects an empty
  // plan, so a changed options block is not enough to cause operations.
  const std::vector<Case> cases = {
      {"soft delete on", "", "options:\n  softDelete: true\n", {"add column? deleted_at"}, {"drop column deleted_at"}},
      {"soft delete off: dropped while there, made again by down",
       "options:\n  softDelete: true\n",
       "",
       {"drop column deleted_at while deleted_at"},
       {"add column? deleted_at"}},
      {"timestamps on",
       "options:\n  timestamps: false\n",
       "",
       {"add column? created_at", "add column? updated_at"},
       {"drop column created_at", "drop column updated_at"}},
      {"timestamps off",
       "",
       "options:\n  timestamps: false\n",
       {"drop column created_at while created_at", "drop column updated_at while updated_at"},
       {"add column? created_at", "add column? updated_at"}},
      {"another option changed", "", "options:\n  authenticatable: true\n", {}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Plan plan = PlanOf({{"Post", c.before + title}}, {{"Post", c.after + title}});
    EXPECT_EQ(plan.up, c.up);
    EXPECT_EQ(plan.down, c.down);
  }
}

TEST(PlanAlterMigrationTest, IndexChanges) {
  // Both columns are the same before and after, so the expected operations come from the index
  // entries alone.
  const std::string code = "  code:\n    type: String\n  kind:\n    type: String\n";
  // Takes the index as a one-line YAML mapping such as `{columns: [code, kind]}` and sets it as
  // the single entry of the list. The string view is turned into a string first because the two
  // cannot be joined with `+`.
  auto with_index = [&](std::string_view index) {
    return "options:\n  timestamps: false\n  indexes:\n    - " + std::string(index) + "\nproperties:\n" + code;
  };
  const std::string without = "options:\n  timestamps: false\nproperties:\n" + code;
  struct Case {
    std::string name;
    std::string before, after;
    Lines up, down;
  };
  // The last case turns a fulltext index into a plain one over the same column, which takes a drop
  // and a new index. The text shows no index type, so both directions read `drop index [code]`,
  // `add index [code]`; what the case pins down is their order and the missing guard on the
  // second.
  const std::vector<Case> cases = {
      {"an added index", without, with_index("{columns: [code, kind]}"),
       {"add index? [code kind]"}, {"drop index [code kind]"}},
      {"a removed index is restored by down", with_index("{columns: [code, kind], unique: true}"), without,
       {"drop index [code kind] unique"}, {"add index [code kind] unique"}},
      {"an index made again is made unguarded after its drop",
       with_index("{columns: [code], type: fulltext}"), with_index("{columns: [code]}"),
       {"drop index [code]", "add index [code]"}, {"drop index [code]", "add index [code]"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Plan plan = PlanOf({{"Post", c.before}}, {{"Post", c.after}});
    EXPECT_EQ(plan.up, c.up);
    EXPECT_EQ(plan.down, c.down);
  }
}

TEST(PlanAlterMigrationTest, DownMakesIndexesAgainOnRestoredColumns) {
  // Up drops the index and the column it is on, each only while the column
  // is there (up() runs again after a rollback); down makes the column
  // again, then the index over it.
  const std::string before =
      "options:\n  timestamps: false\n  indexes:\n    - {columns: [code]}\nproperties:\n  code:\n    type: String\n"
      "  title:\n    type: String\n";
  // Takes away the column and the entry under `indexes` in one step, so two separate changes touch
  // the same index.
  const std::string after = "options:\n  timestamps: false\nproperties:\n  title:\n    type: String\n";
  const Plan plan = PlanOf({{"Post", before}}, {{"Post", after}});
  // This index comes from the options and not from a setting of the property, so its drop depends
  // on the column `code` and not on an index name, unlike the `drop index? ... name=` of a removed
  // unique or filterable property.
  EXPECT_EQ(plan.up, (Lines{"drop index [code] while code", "drop column code while code"}));
  // The column has to come first, since an index cannot be made over a column that is not there.
  // It is nullable because `code` has no default and its old values are gone.
  EXPECT_EQ(plan.down, (Lines{"add column? code nullable", "add index [code]"}));
}

// A belongs-to removed with the schema it pointed at: the drop of that table,
// rolled back first, makes it again, so down() makes the column, its index
// and its key again.
TEST(PlanAlterMigrationTest, RestoredColumnGetsItsKeyToADroppedTable) {
  // `User` is missing from the second collection, so the current schemas cannot supply the table
  // that the restored key points at, yet `users.id` is still expected.
  const Plan plan = PlanOf({{"User", kUser}, {"Post", Posts(kAuthor)}}, {{"Post", Posts("")}});
  // Checks just the start of `up`: the key goes before the index and the column it rests on. The
  // complete list for a removed belongs-to is among the cases of the first test.
  EXPECT_EQ(plan.up.front(), "drop key? [author_id]");
  // The index is made before the key, because MySQL would otherwise add an index of its own for
  // the key.
  EXPECT_EQ(plan.down, (Lines{"add column? author_id nullable", "add index? [author_id]",
                              "add key? [author_id] -> users.id on delete restrict"}));
}

// A table can have one primary key, so what `up` does with an added primary column depends on
// whether the table already has one.
TEST(PlanAlterMigrationTest, AddedPrimaryColumn) {
  const std::string code = "  code:\n    type: String\n    length: 8\n    primary: true\n";
  const std::string title = "  title:\n    type: String\n";
  // The many-to-many association from `User` to `Role` is what the pivot table stores.
  const std::string roles = "properties:\n  roles:\n    type: Association\n    relation: ManyToMany\n    target: Role\n";
  // With `id: false` the pivot has no key column of its own and is keyed by `role_id` and
  // `user_id` together.
  const std::string pivot = "kind: pivot\npivotFor: [Role, User]\noptions:\n  id: false\nproperties:\n" + title;
  // Without an `id` and without a primary property this table starts with no primary key at all,
  // so the added column can simply become the key.
  const std::string region = "options:\n  id: false\n  timestamps: false\nproperties:\n" + title;
  struct Case {
    std::string name;
    YamlSchemas before, after;
    // The schema whose table is planned; the pivot case needs three schemas, so the default of
    // `PlanOf` does not fit.
    std::string table_schema;
    Lines up, down;
  };
  // For the pivot, `down` has a fixed order: drop the key on `code`, drop the column, then put
  // back the key over `role_id` and `user_id`. The old key cannot return while the new one is
  // still there.
  const std::vector<Case> cases = {
      // SQLite drops no column of a primary key: down() drops the key first.
      {"a table without a key gains one",
       {{"Region", region}},
       {{"Region", region + code}},
       "Region",
       {"add column? code", "add primary? [code]"},
       {"drop primary", "drop column code while code"}},
      // A pivot keyed by its two columns cannot take a second primary key.
      {"a pivot's composite key is replaced, and restored by down",
       {{"Role", kUser}, {"User", roles}, {"RoleUser", pivot}},
       {{"Role", kUser}, {"User", roles}, {"RoleUser", pivot + code}},
       "RoleUser",
       {"add column? code", "replace primary [role_id user_id] by? [code]"},
       {"drop primary", "drop column code while code", "add primary [role_id user_id]"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The pivot case passes `Role` and `User` unchanged on both sides, so the added `code` is the
    // one difference between the two collections.
    const Plan plan = PlanOf(c.before, c.after, c.table_schema);
    EXPECT_EQ(plan.up, c.up);
    EXPECT_EQ(plan.down, c.down);
  }
}

}  // namespace
}  // namespace plivex::generator::laravel
