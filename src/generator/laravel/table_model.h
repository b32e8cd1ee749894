#pragma once

// From a schema to its Laravel table model: every column with its Laravel
// method, arguments and modifiers, the foreign keys of its belongs-to
// associations, its indexes and its primary key. Which columns, keys and
// indexes the table has comes from the resolved table model
// (generator/tables/resolved.h); this gives them Laravel's methods. Pure
// functions of their arguments; nothing here fails: a reference the collection cannot
// resolve falls back to a default (validation rejects such schemas where it
// runs).

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "generator/laravel/blueprint.h"
#include "generator/tables/created_indexes.h"
#include "generator/tables/model.h"
#include "schema/definition.h"

namespace plivex::generator::laravel {

// The table model of a schema of kind "object" or "pivot". The context's
// registry, when given, must outlive the call.
TableBlueprint SchemaToBlueprint(const schema::LoadedSchema& schema, const schema::SchemaCollection& schemas,
                                 const BlueprintContext& context);

// The column of one property; none for types "Association" and "File".
std::optional<ColumnMethod> PropertyToColumnMethod(std::string_view property_name,
                                                   const schema::PropertyDefinition& property,
                                                   schema::EnumStrategy enum_strategy);

// The automatic "id" column of an id type.
ColumnMethod GeneratePrimaryKeyColumn(std::string_view id_type);

// A column type MySQL indexes only with a key length: a filterable or
// sortable one gets no filter index there.
using tables::IsTextWithoutKeyLength;

// The filterable or sortable properties ("Schema.property", schemas by
// name, properties in file order) whose filter index a connection of the
// engine leaves out; none but for MySQL.
std::vector<std::string> FilterIndexesLeftOut(const schema::SchemaCollection& schemas, schema::Engine engine);

// The longest enum value in bytes, at least 50.
std::int64_t EnumStringLength(const schema::PropertyDefinition& property);

}  // namespace plivex::generator::laravel
