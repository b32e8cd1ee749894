#pragma once

// The names every output gives the same thing: the table of a schema, the
// join table of a many-to-many association, which side of one creates that
// table, and the columns of properties. The migrations create these tables
// and columns; SQL, Go, Prisma, schemas.json and the workbook name them
// through the same functions, so that no output reads a table or column the
// migrations never made. Pure; nothing here fails.

#include <string>
#include <string_view>

#include "schema/definition.h"
#include "schema/rules.h"

namespace plivex::generator::tables {

// The `tableName` of the named schema when the collection holds it and sets
// one, else ToTableName of the name: the table an association to that
// schema refers to.
std::string TableNameFor(std::string_view schema_name, const schema::SchemaCollection& schemas);

// The table the migrations create for a schema: its `tableName`; for a pivot
// kind naming exactly two schemas, the `joinTable` of a ManyToMany between
// the two, else their join-table name (JoinTableName); otherwise
// ToTableName of its name.
std::string ModelTableName(const schema::LoadedSchema& schema, const schema::SchemaCollection& schemas);

// A join table's name: `join_table` when set, else the two tables ordered
// by bytes, then each singularized, joined by "_", with "_pivot" (users and
// roles give "role_user_pivot"; buses and bus_stops "bus_stop_bus_pivot":
// the order is that of the tables, not of their singulars).
std::string GeneratePivotTableName(std::string_view table_a, std::string_view table_b, std::string_view join_table);

// Whether the target's properties declare the inverse of a ManyToMany from
// `self` (one with `mappedBy`). Works on properties and on their snapshots.
template <typename Properties>
bool HasMappedInverse(const Properties& target_properties, std::string_view self) {
  for (const auto& [name, property] : target_properties) {
    if (property.Type() == schema::PropertyType::kAssociation &&
        property.RelationKind() == schema::Relation::kManyToMany && property.target == self &&
        !property.mapped_by.empty()) {
      return true;
    }
  }
  return false;
}

// Whether the side `self` of a ManyToMany creates its join table: a
// written `owning` decides; else the side whose target declares the inverse
// owns, else the side whose name sorts first by bytes. `target_properties`
// is null when the target is unknown or has no properties. Works on
// properties and on their snapshots.
template <typename Property, typename Properties>
bool OwnsManyToMany(const Property& property, std::string_view self, const Properties* target_properties) {
  if (property.owning) return *property.owning;
  if (target_properties != nullptr && HasMappedInverse(*target_properties, self)) return true;
  return self < std::string_view(property.target);
}

// The column of a property name: the key column (schema::ForeignKeyColumn)
// for an owning to-one association of the schema, named as written or in
// its snake_case form, else its snake_case form.
std::string PropToColumnName(std::string_view property_name, const schema::SchemaDefinition& schema);

// The key column of a pivot-kind schema towards one of its `pivotFor`
// schemas: ToSnakeCase(name) + "_id".
std::string PivotKeyColumn(std::string_view schema_name);

}  // namespace plivex::generator::tables
