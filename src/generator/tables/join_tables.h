#pragma once

// Join tables that no pivot-kind schema declares: the pivot table of a
// ManyToMany association (one key column per side) and the polymorphic
// join table of a MorphToMany association (a key column to the target, and
// a type and id pair naming any record). Which tables exist, their names,
// key columns and key types, from the schemas or from the previous
// snapshots. Pure; nothing here fails.

#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "generator/tables/keys.h"
#include "lock/snapshot.h"
#include "schema/definition.h"

namespace plivex::generator::tables {

// One pivot table to build, from the owning side of a ManyToMany.
struct PivotTableInfo {
  std::string table_name = {};    // GeneratePivotTableName of the two tables and the `joinTable`
  std::string source_table = {};  // the declaring schema's table
  std::string target_table = {};
  std::string source_column = {};   // Singularize(source_table) + "_id"
  std::string target_column = {};   // Singularize(target_table) + "_id"
  std::string source_pk_type = {};  // the declaring schema's id type
  std::string target_pk_type = {};  // the association's `idType`, else the target's id type, else "BigInt"
  KeyAction on_delete = {};         // CASCADE when not written
  KeyAction on_update = {};         // CASCADE when not written
  std::string target_schema_name = {};
  // The declaring schema's connection as written: the join table lives
  // beside the tables its keys refer to.
  std::string connection = {};

  friend bool operator==(const PivotTableInfo&, const PivotTableInfo&) = default;
};

// One polymorphic join table to build, from a MorphToMany.
struct MorphPivotTableInfo {
  std::string table_name = {};  // the `joinTable`, else `morphName` + "s"
  std::string target_table = {};
  std::string target_column = {};   // Singularize(target_table) + "_id"
  std::string target_pk_type = {};  // as in PivotTableInfo
  std::string morph_name = {};
  KeyAction on_delete = {};  // CASCADE when not written
  KeyAction on_update = {};  // CASCADE when not written
  std::string connection = {};  // the declaring schema's, as written

  friend bool operator==(const MorphPivotTableInfo&, const MorphPivotTableInfo&) = default;
};

// The pivot tables of the schema's ManyToMany associations of which it is
// the owning side, in property order. A side owns when its `owning` says
// so; without `owning`, when the target declares the inverse with a
// `mappedBy`, else when its name sorts first by bytes. Associations with a
// `mappedBy`, without a target, or to the schema itself yield nothing.
std::vector<PivotTableInfo> ExtractManyToManyRelations(const schema::LoadedSchema& schema,
                                                       const schema::SchemaCollection& schemas);

// The join tables of the schema's MorphToMany associations that name a
// target and a morph name, in property order. Every declaring schema yields
// its own; the run creates a table of one name once.
std::vector<MorphPivotTableInfo> ExtractMorphToManyRelations(const schema::LoadedSchema& schema,
                                                             const schema::SchemaCollection& schemas);

// The table of a schema as its snapshot records it: its `tableName`, else
// the name derived from the schema's.
std::string SnapshotTableName(const lock::SchemaSnapshot& snapshot, std::string_view schema_name);

// Join table → the connection it was created on.
using JoinTables = std::map<std::string, std::string, std::less<>>;

// The pivot tables that earlier runs may have created: those of the
// previous snapshots' ManyToMany associations, from either side of a pair
// (a target must have a snapshot too, and a self-reference names none).
// Null gives none.
JoinTables CollectPrevPivotTables(const lock::SnapshotMap* previous);
// The morph pivots of the previous snapshots' MorphToMany associations that
// name a target and a morph name. Null gives none.
JoinTables CollectPrevMorphPivotTables(const lock::SnapshotMap* previous);

// An object schema a run adds on the join table of a many-to-many the
// previous run had (the association made an explicit join schema): the
// join-table step keeps that table for its association, so the schema's
// create would meet a table that exists.
struct JoinTableTaken {
  std::string schema = {};       // the added schema
  std::string table = {};        // the join table
  std::string declaring = {};    // the schema whose many-to-many had it
  std::string association = {};  // that property
  std::string target = {};       // the association's target schema

  friend bool operator==(const JoinTableTaken&, const JoinTableTaken&) = default;
};

// Those of the schemas `added` (names of `schemas`), in their order.
std::vector<JoinTableTaken> JoinTablesTaken(const std::vector<std::string>& added, const lock::SnapshotMap* previous,
                                            const schema::SchemaCollection& schemas);

}  // namespace plivex::generator::tables
