/*
 * Works out table, join-table and column names from the schema definitions, each through fallbacks
 * in which a name written in the schema wins over a derived one. ModelTableName takes the longest
 * path: it may search both sides of a pivot for a `joinTable`, and failing that builds a name from
 * what TableNameFor gives for each side. Along the table-name chains an empty string means that no
 * name was found, so the next step applies.
 */
#include "generator/tables/names.h"

#include <utility>

#include "generator/tables/model.h"
#include "naming/naming.h"

namespace plivex::generator::tables {
namespace {

using schema::LoadedSchema;
using schema::PropertyDefinition;
using schema::SchemaCollection;

// `joinTable` of a ManyToMany declared on one of the two schemas towards the
// other. Only the two schemas can declare one, so only they are searched.
std::string FindJoinTableForPair(std::string_view a, std::string_view b, const SchemaCollection& schemas) {
  // Declarations on `a` are tried before those on `b`, so when both carry a `joinTable` the one on
  // `a` is returned.
  for (auto [from, to] : {std::pair{a, b}, std::pair{b, a}}) {
    const LoadedSchema* schema = FindSchema(schemas, from);
    if (schema == nullptr) continue;
    for (auto [name, p] : PropertiesInOrder(*schema)) {
      const PropertyDefinition& property = *p;
      if (schema::IsAssociation(property) && property.RelationKind() == schema::Relation::kManyToMany &&
          !property.join_table.empty() && property.target == to) {
        return property.join_table;
      }
    }
  }
  return "";
}

}  // namespace

std::string TableNameFor(std::string_view schema_name, const SchemaCollection& schemas) {
  const LoadedSchema* schema = FindSchema(schemas, schema_name);
  std::string table = schema == nullptr ? "" : schema::GetTableName(schema->options);
  return table.empty() ? naming::ToTableName(schema_name) : table;
}

std::string ModelTableName(const LoadedSchema& schema, const SchemaCollection& schemas) {
  std::string table = schema::GetTableName(schema.options);
  if (!table.empty()) return table;
  if (IsTwoSidedPivot(schema)) {
    const std::string& a = schema.pivot_for[0];
    const std::string& b = schema.pivot_for[1];
    std::string join_table = FindJoinTableForPair(a, b, schemas);
    if (!join_table.empty()) return join_table;
    // TableNameFor keeps a written `tableName` of either side: Club with societies and Bus with
    // buses give bus_society_pivot.
    return GeneratePivotTableName(TableNameFor(a, schemas), TableNameFor(b, schemas), "");
  }
  return naming::ToTableName(schema.name);
}

std::string GeneratePivotTableName(std::string_view table_a, std::string_view table_b, std::string_view join_table) {
  if (!join_table.empty()) return std::string(join_table);
  if (table_a > table_b) std::swap(table_a, table_b);
  return naming::Singularize(table_a) + "_" + naming::Singularize(table_b) + "_pivot";
}

std::string PropToColumnName(std::string_view property_name, const schema::SchemaDefinition& schema) {
  auto it = schema.properties.find(std::string(property_name));
  // The exact name has to be tried first: with both leadWriter and lead_writer declared,
  // lead_writer must reach its own column and not leadWriter's key.
  if (it != schema.properties.end()) {
    if (schema::IsOwningToOne(it->second)) return schema::ForeignKeyColumn(property_name, it->second);
    return naming::ToColumnName(property_name);
  }
  // An index may name an association by its column form (main_item for
  // mainItem), as it names every other property; that is its key.
  for (const auto& [name, property] : schema.properties) {
    if (schema::IsOwningToOne(property) && naming::ToColumnName(name) == property_name) {
      return schema::ForeignKeyColumn(name, property);
    }
  }
  // A name that matches no property is not rejected but converted like a plain column.
  return naming::ToColumnName(property_name);
}

std::string PivotKeyColumn(std::string_view schema_name) { return naming::ToSnakeCase(schema_name) + "_id"; }

}  // namespace plivex::generator::tables
