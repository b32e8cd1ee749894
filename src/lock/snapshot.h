#pragma once

// Schema snapshots: the flat, comparable records of a schema that the lock
// file keeps under `snapshot`, that are the two sides of every diff, and that
// tell the migration generators what existed before. Only the attributes that
// decide a table's shape are recorded; changing anything else (a property's
// `rules`, `placeholder`, a schema's `priority`, ...) leaves the snapshot,
// and so the diff, untouched.
//
// The JSON form comes from the field tables below (yaml::EncodeJson and
// yaml::DecodeJson of yaml/json_form.h); keys are written in table order,
// each by its mode: always, when set (absent left out; false, 0 and "" kept),
// or when not empty.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "base/boxed.h"
#include "base/compact_optional.h"
#include "base/slim_container.h"
#include "base/slim_string.h"
#include "schema/definition.h"
#include "yaml/record.h"
#include "yaml/value.h"

namespace plivex::lock {

// One compound field override (the `fields` entry of a property). Its
// length, display name and placeholder are not recorded.
struct FieldOverrideSnapshot {
  OptionalBool nullable{};
  OptionalBool hidden{};
  OptionalBool fillable{};

  friend bool operator==(const FieldOverrideSnapshot&, const FieldOverrideSnapshot&) = default;
};

// One property: 38 attributes copied as written, display texts flattened to
// their "en" text, and the key column of an owning to-one association. Absent optionals stay apart from a written false or 0.
// Every schema's properties are held in the current and the previous
// snapshot at once, so the record is kept small: texts, lists and maps that
// most properties leave empty are one pointer each (SlimString, SlimVector,
// SlimMap, Boxed), flags one byte and counts eight (base/compact_optional.h),
// and the members are ordered by size so that no padding falls between them.
// The JSON form's key order is the field table's, not this one.
struct PropertySnapshot {
  std::string type{};
  yaml::Value default_value{};  // null when no default is written
  SlimString display_name{};
  SlimString description{};
  SlimString relation{};
  SlimString target{};
  SlimString morph_name{};
  SlimString on_delete{};
  SlimString on_update{};
  SlimString mapped_by{};
  SlimString inversed_by{};
  SlimString join_table{};
  // The key column of an owning to-one association (its `column`, else the
  // property's column with "_id"); empty for every other property, and in a
  // lock written before the key column was recorded.
  SlimString column{};
  SlimString collection{};
  SlimString deprecated_since{};
  SlimString removal_target{};
  Boxed<std::string> stored_as{};
  OptionalInt64 length{};
  OptionalInt64 precision{};
  OptionalInt64 scale{};
  OptionalInt64 max_files{};
  OptionalInt64 max_size{};
  // The referenced enum schema's name, or the inline values' texts in order.
  SlimVector<std::string> enum_values{};
  SlimVector<std::string> targets{};
  SlimVector<std::string> accept{};
  SlimMap<std::string, FieldOverrideSnapshot> fields{};  // by column suffix
  OptionalBool nullable{};
  OptionalBool unique{};
  // `primary`: the key's own record (the diff reads it as the table's key,
  // not as a change of the column).
  OptionalBool primary{};
  OptionalBool is_unsigned{};
  OptionalBool owning{};
  OptionalBool hidden{};
  OptionalBool fillable{};
  OptionalBool translatable{};
  OptionalBool searchable{};
  OptionalBool filterable{};
  OptionalBool sortable{};
  OptionalBool multiple{};
  OptionalBool deprecated{};

  // As a property's (schema/property.h): read from the recorded words.
  schema::PropertyType Type() const { return schema::PropertyTypeOf(type); }
  schema::Relation RelationKind() const { return schema::RelationOf(relation); }

  friend bool operator==(const PropertySnapshot&, const PropertySnapshot&) = default;
};

// One entry of `options.indexes`, as written.
struct IndexSnapshot {
  std::vector<std::string> columns{};  // as written in the schema, not mapped to column names
  std::optional<bool> unique{};        // absent counts as false
  std::string name{};
  std::string type{};

  friend bool operator==(const IndexSnapshot&, const IndexSnapshot&) = default;
};

// `options.audit`. `model` is never filled from a schema; it appears only in
// lock files written by other means.
struct AuditSnapshot {
  std::string model{};
  std::optional<bool> created_by{};
  std::optional<bool> updated_by{};
  std::optional<bool> deleted_by{};
  std::optional<bool> log{};
  std::vector<std::string> log_exclude{};
  std::vector<std::string> log_tags{};

  friend bool operator==(const AuditSnapshot&, const AuditSnapshot&) = default;
};

// The options that decide keys, indexes, timestamps and audit columns.
struct SchemaOptionsSnapshot {
  // Null when `options.id` is not written; false when written false; true
  // when written true or "BigInt"; otherwise the id type's text ("Uuid").
  // Read back from a file it holds whatever the file says.
  yaml::Value id{};
  std::optional<bool> timestamps{};
  std::optional<bool> soft_delete{};
  std::string table_name{};  // as written; the default table name is not filled in
  std::vector<IndexSnapshot> indexes{};
  std::optional<bool> authenticatable{};
  std::optional<AuditSnapshot> audit{};
  std::vector<std::string> primary_key{};  // GetPrimaryKeyColumns; empty when none
  // GetUniqueConstraints, the names as written; recorded (an empty list
  // too) whenever the schema has an options block, so that a lock written
  // before the constraints were recorded (absent) is told apart from one
  // that recorded none.
  std::optional<std::vector<std::vector<std::string>>> unique{};
  // HasNestedSet, recorded whenever the schema has an options block (its
  // columns come and go with it), so that a lock written before it was
  // recorded (absent) is told apart from one that recorded none.
  std::optional<bool> nested_set{};

  friend bool operator==(const SchemaOptionsSnapshot&, const SchemaOptionsSnapshot&) = default;
};

// One policy; its conditions as the texts written, never the parsed form.
struct PolicySnapshot {
  std::string effect{};
  std::vector<std::string> actions{};
  std::vector<std::string> when{};
  std::string desc{};

  friend bool operator==(const PolicySnapshot&, const PolicySnapshot&) = default;
};

// One schema. `kind` is GetKind of the schema ("object" for an empty kind);
// `connection` as written, empty for the default connection.
struct SchemaSnapshot {
  std::string name{};
  std::string kind{};
  std::string connection{};
  std::string display_name{};
  std::string title_index{};
  std::string group{};
  std::map<std::string, PropertySnapshot> properties{};
  std::vector<std::string> values{};  // enum values, in order
  // A pivot schema's `pivotFor`, as written: its join table is named after
  // these sides, not after the schema. Empty in a lock written before the
  // sides were recorded.
  std::vector<std::string> pivot_for{};
  std::optional<SchemaOptionsSnapshot> options{};
  std::vector<PolicySnapshot> policies{};
  // In memory only, never written: the record is the table a stand-in for
  // a table owned elsewhere held (TablesManagedElsewhere), put on the
  // previous side because the schema is the program's own again.
  bool managed_elsewhere = false;

  friend bool operator==(const SchemaSnapshot&, const SchemaSnapshot&) = default;
};

// Schema name → snapshot; iterated in byte order of the names.
using SnapshotMap = std::map<std::string, SchemaSnapshot>;

// Whether the record is of an object schema (its kind read as the loader
// reads a schema's).
bool IsObjectRecord(const SchemaSnapshot& snapshot);

// The snapshot of every schema of the collection that has a table or is an
// enum: partial schemas (kind "partial" or "extend") and externally managed
// placeholders are left out. The result has passed once through the lock
// file's JSON form, so that it compares equal, value for value, with a
// snapshot read back from a lock written from the same schemas: every number
// inside a default becomes a double, empty lists and maps are dropped, and
// nothing is shared with the collection. When that round trip fails (a
// default that JSON cannot carry: a NaN, an infinity, a mapping with keys
// that are not texts) the map is returned as built, and writing it into a
// lock file fails later. Never fails, never touches a file.
SnapshotMap BuildSnapshot(const schema::SchemaCollection& collection);

// The tables of the collection's stand-ins for tables owned elsewhere (an
// extend of its own name, or of a schema no loaded set holds), which no
// output creates, alters or drops, as the lock keeps them so that a run in
// which such a schema is the program's own again knows what its table
// holds: the table as the program last built it, when `previous` (the
// snapshot the run's diff began with) records the schema as an object;
// else the record the lock kept already (`kept`); else the stand-in as its
// file declares it. Under the stand-in's name; empty without stand-ins.
SnapshotMap TablesManagedElsewhere(const schema::SchemaCollection& collection, const SnapshotMap* previous,
                                   const SnapshotMap* kept);

const yaml::Fields<FieldOverrideSnapshot>& FieldsOf(yaml::Tag<FieldOverrideSnapshot>);
const yaml::Fields<PropertySnapshot>& FieldsOf(yaml::Tag<PropertySnapshot>);
const yaml::Fields<IndexSnapshot>& FieldsOf(yaml::Tag<IndexSnapshot>);
const yaml::Fields<AuditSnapshot>& FieldsOf(yaml::Tag<AuditSnapshot>);
const yaml::Fields<SchemaOptionsSnapshot>& FieldsOf(yaml::Tag<SchemaOptionsSnapshot>);
const yaml::Fields<PolicySnapshot>& FieldsOf(yaml::Tag<PolicySnapshot>);
const yaml::Fields<SchemaSnapshot>& FieldsOf(yaml::Tag<SchemaSnapshot>);

}  // namespace plivex::lock
