#pragma once

// The table model of the Laravel generator: a neutral description of the
// calls a migration makes on Laravel's schema builder. Each column is one
// column-method call with its arguments and a chain of modifier calls; each
// foreign key and each index is a statement of its own. Builders fill these
// records afresh for every file; renderers turn them into PHP text. Plain
// values, never shared between threads.

#include <cstdint>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "generator/tables/keys.h"
#include "generator/tables/order.h"
#include "schema/vocabulary.h"
#include "yaml/value.h"

namespace plivex::compound {
class Registry;
}

namespace plivex::generator::laravel {

// One argument of a column or modifier call: a text, a whole number (int64,
// or uint64 beyond that range), a double, a flag, a list of texts, or any
// value a schema's `default` decoded to, passed on unchanged.
using Arg = yaml::Value;

// One modifier chained onto a column: "nullable", "default", "storedAs", ...
struct ColumnModifier {
  std::string method = {};
  std::vector<Arg> args = {};  // empty: written with empty parentheses

  friend bool operator==(const ColumnModifier&, const ColumnModifier&) = default;
};

// One column. A column is conditional when it has a fallback and at least one
// fallback driver: the renderer then tests the connection's driver at run
// time and writes the fallback form for the listed drivers. A fallback has no
// fallback of its own and bears the column's name.
struct ColumnMethod {
  std::string name = {};    // snake_case; the key by which a column is found
  std::string method = {};  // as Laravel spells it: "string", "id", "unsignedBigInteger", ...
  std::vector<Arg> args = {};
  std::vector<ColumnModifier> modifiers = {};  // in chaining order
  // At most one element: the form written for `fallback_drivers`. A vector
  // because a record cannot hold an optional of itself.
  std::vector<ColumnMethod> fallback = {};
  std::vector<std::string> fallback_drivers = {};  // Laravel driver names ("sqlite")

  bool IsConditional() const { return !fallback.empty() && !fallback_drivers.empty(); }
  bool HasModifier(std::string_view modifier) const;

  friend bool operator==(const ColumnMethod&, const ColumnMethod&) = default;
};

// The neutral index and key records; an empty name stands for Laravel's
// default name.
using tables::ForeignKeyDefinition;
using tables::IndexDefinition;

// One table.
struct TableBlueprint {
  std::string table_name = {};
  std::string connection = {};             // as the schema writes it; "" or "default": the default one
  std::vector<ColumnMethod> columns = {};  // in creation order
  // Two or more columns: a composite key statement. One column: a key
  // statement too unless the column declares the key itself.
  std::vector<std::string> primary_key = {};
  std::vector<ForeignKeyDefinition> foreign_keys = {};
  std::vector<IndexDefinition> indexes = {};  // free of duplicates once built from a schema
  schema::Engine engine = schema::Engine::kOther;  // the context's: what an alter of it writes

  // The column of that name, or null.
  const ColumnMethod* FindColumn(std::string_view name) const;

  friend bool operator==(const TableBlueprint&, const TableBlueprint&) = default;
};

// One generated migration file.
struct MigrationFile {
  std::string file_name = {};            // no directory; see file_name.h
  std::string content = {};              // the whole PHP text
  std::vector<std::string> tables = {};  // the tables the migration touches
  schema::MigrationKind type = schema::MigrationKind::kCreate;
  // The schema the file belongs to, "__system_files", "__system_audits", or
  // empty. Renderers leave it empty; the migration run sets it.
  std::string schema_name = {};

  friend bool operator==(const MigrationFile&, const MigrationFile&) = default;
};

// The per-run settings handed to the table-model steps.
struct BlueprintContext {
  const compound::Registry* registry = nullptr;  // none: no custom types
  // The belongs-to keys that close a cycle: their
  // constraints are added later by the circular-foreign-key migration.
  tables::CycleKeys circular_fks = {};
  schema::EnumStrategy enum_strategy = schema::EnumStrategy::kString;
  std::string user_pk_type = {};     // the audit columns' key type; "": the schema's own
  bool enforce_language_fk = false;  // read by the translation tables only
  // The engine of the connection's driver. MySQL takes a fulltext index as
  // such, and no index over a text column without a key length: such a
  // column gets no filter index there.
  schema::Engine engine = schema::Engine::kOther;
};

// The three type tables. Each gives "" for a name it lacks; every user
// supplies its own default. Names match exactly, letter case included; an
// empty id type is BigInt.
//
// Property type → column method ("String" → "string", "BigInt" →
// "bigInteger", ...). Binary, Point, Coordinates, File and Association have
// no entry.
std::string_view TypeMethod(std::string_view property_type);
// Id type → the method of the automatic primary key ("Int" → "increments",
// "BigInt" → "id", ...).
std::string_view PkMethod(std::string_view id_type);
// Id type of a referenced table → the method of a column referring to it
// ("Int" → "unsignedInteger", "BigInt" → "unsignedBigInteger", ...).
std::string_view FkMethod(std::string_view id_type);
// FkMethod, or "unsignedBigInteger" for an id type the table lacks.
std::string FkMethodOrDefault(std::string_view id_type);

}  // namespace plivex::generator::laravel
