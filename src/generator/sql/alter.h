#pragma once

// The files that come from the lock diff rather than from a whole table:
// the alter file of a modified schema and the drop file of a removed one.
// Each has an up section with the statements and a down section that
// comments out the reverse statement or says what to restore by hand.

#include <string>
#include <string_view>
#include <vector>

#include "base/part_layout.h"
#include "compound/registry.h"
#include "generator/sql/table.h"
#include "lock/diff.h"
#include "lock/snapshot.h"
#include "schema/definition.h"

namespace plivex::generator::sql {

// One generated file: the bare name and the whole text.
struct SqlFile {
  std::string file_name = {};
  std::string content = {};
  // The table the file rebuilds (SQLite: a new table, the rows copied, the
  // old one dropped), which drops every index and trigger the model does
  // not make; "" for any other file.
  std::string rebuilt_table = {};
  // An alter whose changes need no statement in this table (a to-many
  // association's rows live elsewhere): no file is written for it.
  bool no_statement = false;
  // all.sql: where each table's part lies, by the name of its schema, so
  // that a later run may copy the parts of unchanged schemas.
  PartLayout parts = {};

  friend bool operator==(const SqlFile&, const SqlFile&) = default;
};

// "%04d": at least four digits.
std::string FileNumber(int number);

// "%04d_alter_<table>.sql" for the current table of a modified schema.
// `changes` are the schema's changes in diff order; `schema` (the current
// schema, may be null) tells which properties own a key column; `registry`
// (may be null) expands compound types. `previous`, the schema's snapshot
// of the previous run (may be null), tells which table options were
// switched: their columns are added or dropped, and `former` (may be null),
// the table with the previous switches, defines for the down section the
// columns a switch drops; `schemas` (may be null) name the table a key
// pointed at before its association's target changed.
SqlFile GenerateAlterSQL(const SqlTable& table, const std::vector<const lock::SchemaChange*>& changes,
                         const dialect::Dialect& dialect, int number, const schema::LoadedSchema* schema,
                         const compound::Registry* registry, const lock::SchemaSnapshot* previous = nullptr,
                         const SqlTable* former = nullptr, const schema::SchemaCollection* schemas = nullptr);

// "%04d_drop_<table>.sql". Its down lines make the table again, without its
// rows, as `former` (the previous run's table) defines it; a note without it.
SqlFile GenerateDropTableSQL(std::string_view table, const dialect::Dialect& dialect, int number,
                             const SqlTable* former = nullptr);

}  // namespace plivex::generator::sql
