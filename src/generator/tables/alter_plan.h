#pragma once

// The plan of an alter migration: what happens to an existing table, as
// typed operations in the order they run, apart from any target's text.
// A planner decides (which columns, keys and indexes, in which order, what
// can be undone); each target renders the operations in its own language.
// Plain values.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "generator/tables/keys.h"
#include "lock/diff.h"
#include "lock/snapshot.h"
#include "schema/definition.h"

namespace plivex::compound {
class Registry;
}

namespace plivex::generator::tables {

enum class AlterOpKind {
  kAddColumn,       // `column`, as the table model defines it
  kChangeColumn,    // `column` changed in place to its model definition
  kFillNulls,       // the rows where `column` (named `to` then, when set) is NULL given its model default
  kRenameColumn,    // `column` renamed to `to`
  kDropColumn,      // `column`
  kAddIndex,        // `index`
  kDropIndex,       // `index`
  kAddForeignKey,   // `key`
  kDropForeignKey,  // `key`
  kAddPrimaryKey,   // `columns`
  kDropPrimaryKey,  // the table's primary key
  // The one-column key `columns` in place of the key `replaced` (dropped
  // when the table has it), made only when the table lacks it.
  kReplacePrimaryKey,
};

// One operation. Only the fields its kind names are set.
struct AlterOp {
  AlterOpKind kind = AlterOpKind::kAddColumn;
  std::string column = {};
  std::string to = {};
  std::vector<std::string> columns = {};
  std::vector<std::string> replaced = {};
  IndexDefinition index = {};
  ForeignKeyDefinition key = {};
  // An addition made only when the database lacks it, so that a migration
  // that stopped half-way can simply be run again; an index dropped only
  // while the database has one of its name, a key only while the table has
  // one on its column.
  bool guarded = false;
  // A drop made only while this column is there: a rollback of an older
  // migration may have restored nothing of a removal, and migrating again
  // must not fail on what is gone.
  std::string while_column = {};
  // kChangeColumn: the column nullable again, else as the model defines it
  // (a down() undoing a column made required). kAddColumn: the column
  // nullable whatever its definition (a removed one made again).
  bool nullable = false;

  friend bool operator==(const AlterOp&, const AlterOp&) = default;
};

// The operations of up() and of down(); an empty down() has nothing it can
// undo.
struct AlterPlan {
  std::vector<AlterOp> up = {};
  std::vector<AlterOp> down = {};

  friend bool operator==(const AlterPlan&, const AlterPlan&) = default;
};

// Builders of single operations.
AlterOp AddColumn(std::string column);
// A removed column made again in a down(): its rows get no value for it,
// so it takes NULL whatever its definition.
AlterOp AddNullableColumn(std::string column);
AlterOp ChangeColumn(std::string column);
AlterOp ChangeColumnToNullable(std::string column);
// `as`: the name the column has when the rows are filled, when that is
// not its own (a target that fills before the migration's renames).
AlterOp FillNulls(std::string column, std::string as = {});
AlterOp RenameColumn(std::string from, std::string to);
AlterOp DropColumn(std::string column);
AlterOp AddIndex(IndexDefinition index, bool guarded);
AlterOp DropIndex(IndexDefinition index, bool guarded = false);
AlterOp AddForeignKey(ForeignKeyDefinition key);
AlterOp DropForeignKey(ForeignKeyDefinition key);
AlterOp AddPrimaryKey(std::vector<std::string> columns, bool guarded);
AlterOp DropPrimaryKey();
AlterOp ReplacePrimaryKey(std::vector<std::string> replaced, std::string column);
// `op`, made only while `column` exists.
AlterOp WhileColumnExists(AlterOp op, std::string column);

// A one-line description of an operation, for logs and tests:
// "add column title", "add index? [code author_id] unique name=x",
// "add key? [author_id] -> users.id on delete restrict", ...
// ("?" marks a guarded addition).
std::string Describe(const AlterOp& op);

// ---- Decisions every target's alter shares -------------------------------

// The snapshot the previous run recorded of a schema; null without one.
const lock::SchemaSnapshot* PreviousSnapshotOf(const lock::SnapshotMap* previous, std::string_view schema_name);

// The property as its snapshot recorded it, with what shapes its column
// (type, length, precision, scale, enum values, default, flags, generated
// expression, display name, key column and target, filter flags): a column
// a run drops is made again from it.
schema::PropertyDefinition FormerProperty(const lock::PropertySnapshot& snapshot);

// The schema a snapshot records, as far as it shapes a table (its options,
// its properties as FormerProperty gives them, in name order): a table a
// run drops is made again from it when the run is rolled back.
schema::LoadedSchema FormerSchema(std::string_view name, const lock::SchemaSnapshot& snapshot);
// Every schema of `previous` as FormerSchema gives it: the model of the
// previous run, whose keys name the tables it had.
schema::SchemaCollection FormerSchemas(const lock::SnapshotMap& previous);

// The columns that table options switched since the previous run add and
// drop, in table order: timestamps bring created_at and updated_at, soft
// delete deleted_at, a nested set _lft, _rgt and parent_id. The diff records such a switch only as an option
// change, so both sides are read from the snapshot and the schema.
struct OptionColumns {
  std::vector<std::string> added = {};
  std::vector<std::string> dropped = {};

  bool empty() const { return added.empty() && dropped.empty(); }
  friend bool operator==(const OptionColumns&, const OptionColumns&) = default;
};
OptionColumns SwitchedOptionColumns(const lock::SchemaSnapshot& previous, const schema::SchemaDefinition& current);

// `current` with what `previous` recorded of the columns a run drops: the
// timestamps, soft-delete and nested-set settings when a switch since then
// drops columns, and each property the schema lost (neither kept nor taken
// by a rename) as its snapshot recorded it. Its table model holds those
// columns, with their keys and indexes, as they were made, for a down()
// that makes them again. None when nothing is dropped, or without
// `previous`.
std::optional<schema::LoadedSchema> WithDroppedColumnsBack(const schema::LoadedSchema& current,
                                                           const lock::SchemaSnapshot* previous);

// `current` as the previous run left its table (`previous`, its snapshot;
// null: `current` itself), under the table name it has now: the
// properties, indexes and unique constraints as recorded. A table renamed
// in a run is renamed before the run's alter of it, on the table as it
// stands then: its rename renames the indexes and keys of this schema's
// table model, by the columns they have then.
schema::LoadedSchema AsPreviouslyMade(const schema::LoadedSchema& current, const lock::SchemaSnapshot* previous);

// The actions the key of an owning belongs-to association had before the
// modification `change` of it (`current` is the property now), an unwritten
// one given its default as the key rule gives it; none when the
// modification left both actions alone. A changed action is a key dropped
// and made again: no database changes it in place.
struct FormerKeyActions {
  KeyAction on_delete = {};
  KeyAction on_update = {};
};
std::optional<FormerKeyActions> FormerActions(const lock::SchemaChange& change, std::string_view property_name,
                                              const schema::PropertyDefinition& current);

// The table the key of an owning belongs-to association pointed at before
// the modification `change` gave it another target (`current` is the
// property now); none when the target stayed. The key is dropped and made
// again: its column alone declared again keeps the old one.
std::optional<std::string> FormerKeyTable(const lock::SchemaChange& change, std::string_view property_name,
                                          const schema::PropertyDefinition& current,
                                          const schema::SchemaCollection& schemas);

// Whether a modification changed only the key of a belongs-to association
// (its actions, the name of its column) and nothing of the column's
// definition.
bool ChangesOnlyTheKey(const lock::SchemaChange& change);

// The key column a modification renamed (`column` written, changed or no
// longer written): {from, to}; none when it stayed.
struct KeyColumnMove {
  std::string from = {};
  std::string to = {};
};
std::optional<KeyColumnMove> MovedKeyColumn(const lock::SchemaChange& change);

// The key column a belongs-to association had, from its snapshot: the one
// recorded, else (a lock written before key columns were recorded) the
// property's column with "_id".
std::string FormerKeyColumn(std::string_view property_name, const lock::PropertySnapshot& snapshot);

// A property whose columns change in kind (a belongs-to association made a
// ManyToMany, whose rows live in a join table; a MorphTo made a plain
// column; a ManyToMany made a belongs-to) is, for its table, the removal of
// the columns it had and the addition of those it has now: the diff records
// a modification, in which no column of the old kind is found. Gives `diff`
// with each such modification in place of a property_removed (from: the
// previous snapshot) and a property_added; none when there is none.
std::optional<lock::DiffResult> WithReshapedPropertiesSplit(const lock::DiffResult& diff,
                                                            const lock::SnapshotMap* previous,
                                                            const schema::SchemaCollection& schemas);

// A column an alter adds to a table that may hold rows, which those rows get
// no value for: required, without a default and not computed. PostgreSQL
// and SQLite refuse such an addition once the table holds a row (MySQL
// fills in an empty value of the type).
struct UnfilledColumn {
  std::string table = {};
  std::string column = {};
  std::string schema = {};
  std::string property = {};  // the property that brings the column
  // The key column of a belongs-to association: MySQL's empty value (0)
  // refers to no row, so its key refuses it there too.
  bool key = false;

  friend bool operator==(const UnfilledColumn&, const UnfilledColumn&) = default;
};

// The unfilled columns of the properties `diff` adds to schemas whose table
// exists already, in diff order. `registry` (may be null) expands compound
// types. A translatable property's column in its own table is nullable.
std::vector<UnfilledColumn> UnfilledAddedColumns(const lock::DiffResult& diff, const schema::SchemaCollection& schemas,
                                                 const compound::Registry* registry);

// The unfilled columns of nullable properties `diff` makes required, of
// schemas whose table exists already, in diff order: every engine refuses
// the change while a row holds NULL in one.
std::vector<UnfilledColumn> UnfilledRequiredColumns(const lock::DiffResult& diff,
                                                    const schema::SchemaCollection& schemas,
                                                    const compound::Registry* registry);

// What an alter leaves as it was although the model changed it.

// The automatic id's type changed (`options.id`) on a table that exists: no
// alter converts a key's values, nor those of the key columns that refer to
// it, so the database keeps the type it has.
struct KeptIdType {
  std::string schema = {};
  std::string table = {};
  schema::IdType from = schema::IdType::kBigInt;
  schema::IdType to = schema::IdType::kBigInt;
  // The key columns that refer to the id, as "table.column", in name order:
  // keys, a MorphToMany join table's, and a MorphTo's id column where its
  // targets shared the id type (one of several types is text already).
  std::vector<std::string> keys = {};

  friend bool operator==(const KeptIdType&, const KeptIdType&) = default;
};
// With `translation_tables` (an output of the connection keeps them), the
// key of the schema's translation table is among them.
std::vector<KeptIdType> KeptIdTypes(const lock::DiffResult& diff, const lock::SnapshotMap* previous,
                                    const schema::SchemaCollection& schemas, bool translation_tables = false);

// The automatic id of a table that exists switched (a primary key written
// in its place, or the written key given up for it): the id and its values
// would go, or come without values, key columns elsewhere may refer to it,
// and SQLite drops or adds no key column in place. The run refuses it.
struct ReplacedAutoId {
  std::string schema = {};
  std::string table = {};
  bool added = false;  // the id comes back in place of `columns`
  // The key that takes the id's place (or that the id replaces), as written.
  std::vector<std::string> columns = {};

  friend bool operator==(const ReplacedAutoId&, const ReplacedAutoId&) = default;
};
std::vector<ReplacedAutoId> ReplacedAutoIds(const lock::DiffResult& diff, const lock::SnapshotMap* previous,
                                            const schema::SchemaCollection& schemas);

// An enum column of an existing table that no longer takes values it
// took: rows holding them keep the migration from running where the
// column's type lists the values (MySQL's ENUM).
struct NarrowedEnum {
  std::string table = {};
  std::string column = {};
  std::string schema = {};
  std::string property = {};
  std::vector<std::string> removed = {};  // in their former order

  friend bool operator==(const NarrowedEnum&, const NarrowedEnum&) = default;
};

// The enum columns whose values `diff` takes away, in diff order.
std::vector<NarrowedEnum> NarrowedEnumColumns(const lock::DiffResult& diff, const schema::SchemaCollection& schemas);

// A change of an existing table's column that the rows it holds may refuse,
// or whose values it cuts: each is named by generate in one line.
enum class RiskKind {
  kMadeUnique,         // `unique` switched on: rows holding a value twice refuse it
  kAddedUniqueShared,  // a unique column added with a default every row would share
  kShortened,          // a shorter length (or a text type made a String)
  kFewerDecimals,      // a Decimal's scale lowered: values are rounded
  kFewerDigits,        // fewer digits before a Decimal's point: larger values no longer fit
  kNarrowedInteger,    // an integer type that holds fewer values (smaller, or signed and unsigned swapped)
  kMadeTranslatable,   // `translatable` switched on: the values stay in the table
  // Columns made unique together: a unique constraint (`options.unique`)
  // or a unique index (`options.indexes`) added, over columns no unique
  // key covered; rows holding a combination twice refuse it.
  kUniqueAdded,
  kIndexMadeUnique,  // an index of `options.indexes` made unique, the same refusal
};

struct RiskyColumn {
  RiskKind kind = RiskKind::kMadeUnique;
  std::string table = {};
  std::string column = {};
  std::string schema = {};
  std::string property = {};
  // kShortened: the former length, or the former type's name where it had
  // none (Text), and the new length; kFewerDecimals: the two scales;
  // kFewerDigits: the two column types ("DECIMAL(10, 2)"); kAddedUniqueShared:
  // the default as written; kUniqueAdded: where the schema declares it
  // ("options.unique", "options.indexes").
  std::string from = {};
  std::string to = {};
  // kFewerDigits: the largest value the column holds now ("9999.99");
  // kNarrowedInteger: the values it holds now ("-128 to 127"), and `from`
  // and `to` the types ("BigInt", "unsigned Int").
  std::string largest = {};
  // kMadeTranslatable: the translation table that gets no rows.
  std::string translation_table = {};
  // kUniqueAdded, kIndexMadeUnique: the columns, in the index's order
  // (`column` and `property` stay empty).
  std::vector<std::string> columns = {};

  friend bool operator==(const RiskyColumn&, const RiskyColumn&) = default;
};

// The risky column changes of `diff` on tables that exist, in diff order.
// `translation_tables`: an output of the connection keeps translation
// tables (a property made translatable says nothing otherwise).
std::vector<RiskyColumn> RiskyColumnChanges(const lock::DiffResult& diff, const lock::SnapshotMap* previous,
                                            const schema::SchemaCollection& schemas, bool translation_tables);

// The translation table of a schema: its snake-case name and "_translations"
// (schema::TranslationTable).
std::string TranslationTableOf(std::string_view schema_name);

// What a run drops with the values it holds: a table of a removed schema,
// a column of a table that stays (a property or an audit column removed, or
// the columns of an option switched off). Soft delete switched off drops
// deleted_at, and the rows it hid are rows like any other from then on.
struct DroppedValues {
  std::string schema = {};
  std::string table = {};
  std::string column = {};    // empty: the whole table
  bool soft_deleted = false;  // deleted_at, dropped with soft delete
  // The whole table is the schema's translation table, dropped with its last
  // translatable field while the schema stays (with the schema: false).
  bool last_translatable = false;
  // The column is one of the translation table's, dropped with its property
  // or its `translatable` while other fields stay translated.
  bool translated = false;

  friend bool operator==(const DroppedValues&, const DroppedValues&) = default;
};

// The drops of `diff` among the tables `previous` records (so of one
// connection when it holds that connection's schemas), in diff order, the
// removed tables last. With `translation_tables` (an output of the
// connection keeps them), a translation table that goes is named after its
// main table.
std::vector<DroppedValues> DroppedValuesOf(const lock::DiffResult& diff, const lock::SnapshotMap* previous,
                                           const schema::SchemaCollection& schemas, bool translation_tables = false);

}  // namespace plivex::generator::tables
