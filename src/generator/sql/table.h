#pragma once

// The table model the SQL texts are written from: one schema's columns in
// their final order with SQL types, its foreign keys, indexes, primary key
// and comment, for one dialect. The shared table model (tables/resolved.h)
// decides which columns, keys and indexes there are; this gives them SQL
// types and names. Built afresh for every file that needs it and never
// changed afterwards.

#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "compound/registry.h"
#include "dialect/dialect.h"
#include "generator/tables/order.h"
#include "schema/definition.h"
#include "schema/vocabulary.h"
#include "yaml/value.h"

namespace plivex::generator::sql {

struct SqlColumn {
  std::string name = {};
  std::string type = {};  // as the statement carries it; may hold UNSIGNED or a length
  bool nullable = false;
  yaml::Value default_value = {};  // null: no default
  bool primary_key = false;
  bool is_unsigned = false;
  bool unique = false;
  bool auto_increment = false;
  std::vector<std::string> enum_values = {};  // MySQL writes them as ENUM(...)
  std::string comment = {};
};

struct SqlForeignKey {
  std::string name = {};
  std::string column = {};
  std::string ref_table = {};
  std::string ref_column = {};
  // The table model's actions; none: no clause.
  std::optional<schema::ReferentialAction> on_delete = {};
  std::optional<schema::ReferentialAction> on_update = {};
  // The key closes a cycle of keys between tables: MySQL and PostgreSQL
  // refuse a key to a table that does not exist yet, so it is added after
  // every table has been created (SQLite checks targets lazily and keeps it
  // inline).
  bool closes_cycle = false;
};

struct SqlIndex {
  std::string name = {};
  std::vector<std::string> columns = {};  // column names
  bool unique = false;
  bool fulltext = false;  // written FULLTEXT under MySQL, a plain index elsewhere
};

struct SqlTable {
  std::string name = {};
  std::vector<SqlColumn> columns = {};
  std::vector<SqlForeignKey> foreign_keys = {};  // one per owning to-one association, in property order
  std::vector<SqlIndex> indexes = {};
  // ["id"] for the automatic id; else the key columns. When no column
  // carries PRIMARY KEY itself, the CREATE statement declares these as a
  // table key.
  std::vector<std::string> primary_key = {};
  std::string comment = {};

  const SqlColumn* FindColumn(std::string_view column) const;
};

// The table of `schema` under `dialect`. `schemas` (the connection's
// collection) resolves association targets and enum references; `registry`
// may be null (no compound expansion, no alias types). `circular` holds the
// keys that close a cycle (DetectCircularDependencies). The audit columns
// hold keys of `audit_user_id_type` (the audit model's id type); "": the
// schema's own.
SqlTable BuildSqlTable(const schema::LoadedSchema& schema, const schema::SchemaCollection& schemas,
                       const dialect::Dialect& dialect, const compound::Registry* registry,
                       const tables::CycleKeys& circular = {}, std::string_view audit_user_id_type = {});

// The "files" table, as the Laravel migrations make it (tables::NeedsFilesTable
// tells when): one row per stored file, attached to a record through its
// fileable type and id, the id of the owners' key type. Its indexes are
// named as every file names them.
SqlTable FilesTable(const dialect::Dialect& dialect, std::string_view owners_id_type);

// The column of one property that is not an association; none for an
// association. Enum values that refer to an enum are resolved through
// `registry` and `schemas` when given.
std::optional<SqlColumn> PropertyToSqlColumn(std::string_view property_name, const schema::PropertyDefinition& property,
                                             const dialect::Dialect& dialect,
                                             const compound::Registry* registry = nullptr,
                                             const schema::SchemaCollection* schemas = nullptr);

// The name of an index as every file writes it: `given` when not empty,
// else "idx_<table>_<columns joined by _>" (with "_unique" when
// `unique_suffix`), shortened when longer than an identifier may be.
std::string IndexName(std::string_view table, const std::vector<std::string>& columns, std::string_view given,
                      bool unique_suffix);

// "fk_<table>_<column>", shortened when too long.
std::string ForeignKeyName(std::string_view table, std::string_view column);

// The name PostgreSQL gives a constraint it names itself:
// "<table>_<column>_<label>", the longer of table and column cut a byte at a
// time until the whole fits in 63 bytes.
std::string PostgresConstraintName(std::string_view table, std::string_view column, std::string_view label);

// The column names of index columns as written in a schema: an owning
// to-one association names its key column.
std::vector<std::string> IndexColumns(const std::vector<std::string>& written, const schema::SchemaDefinition& schema);

}  // namespace plivex::generator::sql
