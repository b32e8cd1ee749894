#pragma once

// From a schema to its table model: the table name, every column with its
// Laravel method, arguments and modifiers, the foreign keys of its
// belongs-to associations, its indexes and its primary key. Pure functions
// of their arguments; nothing here fails: a reference the collection cannot
// resolve falls back to a default (validation rejects such schemas where it
// runs).

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "generator/laravel/blueprint.h"
#include "schema/definition.h"

namespace plivex::generator::laravel {

// One property of a schema, borrowed from it.
struct NamedProperty {
  const std::string* name;
  const schema::PropertyDefinition* property;
};

// The schema's properties in file order (byte order of the names when no
// order was recorded). A recorded name the map lacks is skipped. Valid while
// the schema is.
std::vector<NamedProperty> PropertiesInOrder(const schema::SchemaDefinition& schema);

// The table model of a schema of kind "object" or "pivot". The context's
// registry, when given, must outlive the call.
TableBlueprint SchemaToBlueprint(const schema::LoadedSchema& schema, const schema::SchemaCollection& schemas,
                                 const BlueprintContext& context);

// The table name the model of a schema gets: its `tableName`; for a pivot
// kind naming exactly two schemas, the `joinTable` of a ManyToMany between
// the two, else their pivot-table name; otherwise ToTableName of its name.
std::string ModelTableName(const schema::LoadedSchema& schema, const schema::SchemaCollection& schemas);

// The column of one property; none for types "Association" and "File".
std::optional<ColumnMethod> PropertyToColumnMethod(std::string_view property_name,
                                                   const schema::PropertyDefinition& property,
                                                   std::string_view enum_strategy);

// The automatic "id" column of an id type.
ColumnMethod GeneratePrimaryKeyColumn(std::string_view id_type);

// An owning belongs-to association: type "Association", relation
// "ManyToOne" or "OneToOne", no `mappedBy`. Its key column lives in the
// declaring table.
bool IsOwningBelongsTo(const schema::PropertyDefinition& property);

// The key column, constraint and index of an owning belongs-to association;
// none for any other property.
std::optional<FKResult> GenerateForeignKey(std::string_view property_name, const schema::PropertyDefinition& property,
                                           const schema::SchemaCollection& schemas);

// The type and id columns and their index of a MorphTo association with at
// least one target; none otherwise.
std::optional<PolymorphicResult> GeneratePolymorphicColumns(std::string_view property_name,
                                                            const schema::PropertyDefinition& property,
                                                            const schema::SchemaCollection& schemas,
                                                            std::string_view enum_strategy);

// The longest enum value in bytes, at least 50.
std::int64_t EnumStringLength(const schema::PropertyDefinition& property);

// The column of a property name: snake_case, plus "_id" for an owning
// belongs-to association of the schema.
std::string PropToColumnName(std::string_view property_name, const schema::SchemaDefinition& schema);

// The `tableName` of the named schema when the collection holds it and sets
// one, else ToTableName of the name.
std::string TableNameFor(std::string_view schema_name, const schema::SchemaCollection& schemas);

// The primary-key columns: ["id"] for an automatic id, else the `primaryKey`
// option, else the properties marked primary, else a pivot's two key
// columns; possibly empty.
std::vector<std::string> DeterminePrimaryKey(const schema::LoadedSchema& schema);

// The first index of each column list and unique flag, in the given order.
std::vector<IndexDefinition> DeduplicateIndexes(std::vector<IndexDefinition> indexes);

// A join table's name: `join_table` when set, else the two tables
// singularized in byte order, joined by "_", with "_pivot" (users and roles
// give "role_user_pivot").
std::string GeneratePivotTableName(std::string_view table_a, std::string_view table_b, std::string_view join_table);

}  // namespace plivex::generator::laravel
