#pragma once

// The diff of two snapshot maps: what a generating run emits migrations for,
// what `diff` and `generate --check` report, and what the lock file records
// under `changes`.

#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "base/error.h"
#include "json/value.h"
#include "lock/snapshot.h"
#include "schema/definition.h"
#include "yaml/record.h"

namespace plivex::lock {

// The kind of a change. A text, because a lock file may carry any text and
// is written back as read.
using ChangeAction = std::string;
inline constexpr std::string_view kSchemaAdded = "schema_added";
inline constexpr std::string_view kSchemaRemoved = "schema_removed";
inline constexpr std::string_view kPropertyAdded = "property_added";
inline constexpr std::string_view kPropertyRemoved = "property_removed";
inline constexpr std::string_view kPropertyModified = "property_modified";
inline constexpr std::string_view kPropertyRenamed = "property_renamed";
inline constexpr std::string_view kIndexAdded = "index_added";
inline constexpr std::string_view kIndexRemoved = "index_removed";
// A unique constraint (`options.unique`) added or removed.
inline constexpr std::string_view kUniqueAdded = "unique_added";
inline constexpr std::string_view kUniqueRemoved = "unique_removed";
inline constexpr std::string_view kPrimaryKeyChanged = "primary_key_changed";
inline constexpr std::string_view kConnectionMoved = "connection_moved";
inline constexpr std::string_view kOptionChanged = "option_changed";
inline constexpr std::string_view kPolicyChanged = "policy_changed";
// A schema whose table the lock records is now the stand-in of a table
// created and owned elsewhere (an extend of its own name, or of a schema no
// loaded set holds): no run drops or creates that table any more.
inline constexpr std::string_view kSchemaManagedElsewhere = "schema_managed_elsewhere";
// The other way: a stand-in for a table owned elsewhere is an object schema
// again, and the table it stood for is the program's again. The table is
// there already: no create, its other changes follow as a modified
// schema's do, from what the table held (TakeBackTablesManagedElsewhere).
inline constexpr std::string_view kSchemaManagedHere = "schema_managed_here";
// A schema renamed onto the table it had (details "from": the old name):
// the same table, whose other changes follow as a modified schema's do.
inline constexpr std::string_view kSchemaRenamed = "schema_renamed";
// Not made by the diff: the only change of a project's first lock.
inline constexpr std::string_view kInitial = "initial";

// The `from` or `to` of a change. Straight from the diff it holds the typed
// payload of its action:
//   schema_removed       from: SchemaSnapshot
//   schema_managed_elsewhere from: SchemaSnapshot
//   property_removed     from: PropertySnapshot (nothing for an audit column)
//   property_renamed     from: PropertySnapshot of the old name
//   index_added          to:   IndexSnapshot
//   index_removed        from: IndexSnapshot
//   unique_added         to:   list of texts, the constraint's names as written
//   unique_removed       from: list of texts
//   primary_key_changed  from, to: list of texts (an empty list is written
//   null) connection_moved     from, to: json::Value text, the connection as
//   written
// Read back from a lock file it holds the plain json::Value as written (a
// null included; objects keep their written key order, so a lock read and
// written again gives the same bytes). Monostate: nothing, the key is left
// out.
class ChangeValue : public std::variant<std::monostate, SchemaSnapshot, PropertySnapshot, IndexSnapshot,
                                        std::vector<std::string>, json::Value> {
 public:
  using variant::variant;
  static constexpr std::string_view kTypeName = "interface {}";

  bool IsZero() const { return std::holds_alternative<std::monostate>(*this); }
  Result<json::Value> EncodeJson() const;
  Status DecodeJson(const json::Value& value);
};

// Per-attribute details of a change: for property_modified each differing
// attribute → {"from": previous, "to": current}; for property_renamed
// "from" → the old name. Written with sorted keys; values as plain JSON.
class ChangeDetails : public std::map<std::string, json::Value> {
 public:
  using map::map;
  static constexpr std::string_view kTypeName = "map[string]interface {}";

  bool IsZero() const { return empty(); }
  Result<json::Value> EncodeJson() const;
  Status DecodeJson(const json::Value& value);
};

// One detected change.
struct SchemaChange {
  ChangeAction action{};
  std::string schema{};
  std::string property{};  // for property_renamed the new name
  std::string index{};     // the index name; empty when the index has none
  ChangeValue from{};
  ChangeValue to{};
  ChangeDetails details{};

  friend bool operator==(const SchemaChange&, const SchemaChange&) = default;
};

// The changes of one diff with the names of the schemas they concern. All
// changes of one schema are contiguous; schemas come in byte order of their
// names, removals last.
struct DiffResult {
  std::vector<SchemaChange> changes{};
  std::vector<std::string> added_schemas{};
  std::vector<std::string> removed_schemas{};
  std::vector<std::string> modified_schemas{};
  // Schemas of the previous side that are now managed elsewhere
  // (kSchemaManagedElsewhere), in name order.
  std::vector<std::string> managed_elsewhere{};
  // Current schemas whose table was managed elsewhere until now
  // (kSchemaManagedHere), in name order; each is also a modified schema.
  std::vector<std::string> managed_here{};

  bool HasChanges() const { return !changes.empty(); }
};

// Compares the previous snapshot map (nullptr: none, every schema is new)
// with the current one. The collection (nullptr: none) supplies the
// `renamedFrom` attributes of the current schemas; without it no rename is
// recognised. A schema without `connection` belongs to `default_connection`
// when connections are compared. Never fails.
//
// Per current schema: schema_added, or in this order its property changes
// (renames first, then modified and added, then renamed and removed, then
// renames onto names another rename gave up, additions of names a rename
// gave up, and the modifications of renamed properties), index changes, unique-constraint
// changes, audit-column changes, primary_key_changed, connection_moved, option_changed,
// policy_changed. Then schema_removed per vanished schema, or
// schema_managed_elsewhere when the collection holds it as the stand-in of
// a table owned elsewhere.
//
// A property P counts as renamed from F when P's `renamedFrom` is F, the
// previous properties have F, and P is a name they lack or one that another
// rename of the run gives up (a chain: b to c, then a to b; the renames
// come in the order they can run). F may be taken again by a new property,
// which is added after the rename. When several properties claim the same
// F, the first in property order is the rename and the others are plain
// additions, so that no column is left out. Properties that take one
// another's names round a ring are no renames: RefusedRenames tells them.
//
// `unchanged` (in name order) names previous schemas that are current and
// equal but left out of `current`, so that a record held once serves as
// both sides: they have no change to tell.
DiffResult DiffSnapshotsWithDefault(const SnapshotMap* previous, const SnapshotMap& current,
                                    const schema::SchemaCollection* collection, std::string_view default_connection,
                                    std::span<const std::string> unchanged = {});

// A table is known by its name: a schema renamed while it keeps its table
// (`tableName` written to the old one) is the same table under a new name,
// not a create and a drop. Pairs each previous object schema that is gone
// with the one new object schema that has its table on the same connection,
// and gives a copy of `previous` that records the pair under the new name;
// nullopt when no such pair exists, so that a run without one copies
// nothing. The record keeps its old `name`, by which the diff tells the
// rename (kSchemaRenamed, before the schema's other changes). `unchanged`
// as for DiffSnapshotsWithDefault.
std::optional<SnapshotMap> CarryTablesOfRenamedSchemas(const SnapshotMap& previous, const SnapshotMap& current,
                                                       std::string_view default_connection,
                                                       std::span<const std::string> unchanged = {});

// A schema that stood for a table owned elsewhere and is an object of the
// program's again keeps that table: gives a copy of `previous` (nullptr:
// none) holding, for each schema of `current` that `previous` lacks, the
// record of its table from `held` (the lock's TablesManagedElsewhere),
// marked so that the diff tells kSchemaManagedHere before the schema's
// other changes; nullopt when there is none, so that a run without one
// copies nothing.
std::optional<SnapshotMap> TakeBackTablesManagedElsewhere(const SnapshotMap* previous, const SnapshotMap& held,
                                                          const SnapshotMap& current);

// Properties that take one another's names through `renamedFrom` (two that
// swap): a lock records no `renamedFrom`, so such a swap cannot be told from
// one an earlier run made, and applying it again would swap the values
// back. One line each, naming the schema, the properties and a way to make
// the change; none when there is none. The collection may be trimmed
// (TrimForDiff). `unchanged` as for DiffSnapshotsWithDefault.
std::vector<std::string> RefusedRenames(const SnapshotMap& previous, const SnapshotMap& current,
                                        const schema::SchemaCollection& collection,
                                        std::span<const std::string> unchanged = {});

// Drops from the collection what the diff never reads: every property
// without `renamedFrom`. A caller that keeps the collection only to diff it
// lets go of most of the loaded model this way and gets the same result.
// Everything else (options, connection, package, property order) stays.
void TrimForDiff(schema::SchemaCollection& collection);

// The same with an empty default connection name.
DiffResult DiffSnapshots(const SnapshotMap* previous, const SnapshotMap& current,
                         const schema::SchemaCollection* collection);

const yaml::Fields<SchemaChange>& FieldsOf(yaml::Tag<SchemaChange>);

}  // namespace plivex::lock
