#include "generator/tables/model.h"

#include <algorithm>
#include <set>
#include <utility>

#include "naming/naming.h"
#include "schema/rules.h"

namespace plivex::generator::tables {
namespace {

using schema::LoadedSchema;
using schema::PropertyDefinition;
using schema::SchemaCollection;

// `joinTable` of a ManyToMany declared on one of the two schemas towards the
// other. Only the two schemas can declare one, so only they are searched.
std::string FindJoinTableForPair(std::string_view a, std::string_view b, const SchemaCollection& schemas) {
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

std::vector<std::string> ColumnsOf(const std::vector<std::string>& names, const LoadedSchema& schema) {
  std::vector<std::string> columns;
  columns.reserve(names.size());
  for (const std::string& name : names) columns.push_back(PropToColumnName(name, schema));
  return columns;
}

}  // namespace

std::vector<NamedProperty> PropertiesInOrder(const schema::SchemaDefinition& schema) {
  std::vector<NamedProperty> result;
  result.reserve(schema.properties.size());
  if (schema.property_order.empty()) {
    for (const auto& [name, property] : schema.properties) result.push_back({&name, &property});
    return result;
  }
  for (const std::string& name : schema.property_order) {
    auto it = schema.properties.find(name);
    if (it != schema.properties.end()) result.push_back({&it->first, &it->second});
  }
  return result;
}

const LoadedSchema* FindSchema(const SchemaCollection& schemas, std::string_view name) {
  auto it = schemas.find(std::string(name));
  return it == schemas.end() ? nullptr : &it->second;
}

bool IsOwningBelongsTo(const PropertyDefinition& property) {
  return schema::IsAssociation(property) &&
         (property.RelationKind() == schema::Relation::kManyToOne ||
          property.RelationKind() == schema::Relation::kOneToOne) &&
         property.mapped_by.empty();
}

bool IsTwoSidedPivot(const LoadedSchema& schema) {
  return schema.Kind() == schema::SchemaKind::kPivot && schema.pivot_for.size() == 2;
}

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
  std::string column = naming::ToColumnName(property_name);
  auto it = schema.properties.find(std::string(property_name));
  if (it != schema.properties.end() && IsOwningBelongsTo(it->second)) column += "_id";
  return column;
}

std::string PivotKeyColumn(std::string_view schema_name) { return naming::ToSnakeCase(schema_name) + "_id"; }

std::vector<std::string> DeterminePrimaryKey(const LoadedSchema& schema) {
  if (schema::HasAutoID(schema.options)) return {"id"};
  std::vector<std::string> declared = schema::GetPrimaryKeyColumns(schema.options);
  if (!declared.empty()) return ColumnsOf(declared, schema);
  std::vector<std::string> marked;
  for (auto [name, property] : PropertiesInOrder(schema)) {
    if (property->IsPrimary()) marked.push_back(naming::ToColumnName(*name));
  }
  if (!marked.empty()) return marked;
  if (IsTwoSidedPivot(schema)) return {PivotKeyColumn(schema.pivot_for[0]), PivotKeyColumn(schema.pivot_for[1])};
  return {};
}

std::optional<BelongsToKey> OwningBelongsToKey(std::string_view property_name, const PropertyDefinition& property,
                                               const SchemaCollection& schemas) {
  if (!IsOwningBelongsTo(property)) return std::nullopt;
  const LoadedSchema* target = property.target.empty() ? nullptr : FindSchema(schemas, property.target);
  return BelongsToKey{
      .column = naming::ToColumnName(property_name) + "_id",
      .target_table = property.target.empty() ? "unknown" : TableNameFor(property.target, schemas),
      .target_id_type = !property.id_type_override.empty() ? property.id_type_override.str()
                        : target != nullptr                ? schema::GetIdType(target->options)
                                                           : "BigInt",
      .on_delete = property.on_delete.empty() ? "restrict" : property.on_delete,
      .on_update = property.on_update.empty() ? "cascade" : property.on_update,
  };
}

std::optional<MorphToColumns> MorphToColumnsOf(std::string_view property_name, const PropertyDefinition& property,
                                               const SchemaCollection& schemas) {
  if (!schema::IsAssociation(property) || property.RelationKind() != schema::Relation::kMorphTo || property.targets.empty()) {
    return std::nullopt;
  }
  const std::string base = naming::ToColumnName(property_name);
  std::set<std::string> id_types;
  std::size_t longest = 0;
  for (const std::string& target : property.targets) {
    longest = std::max(longest, target.size());
    if (const LoadedSchema* schema = FindSchema(schemas, target)) id_types.insert(schema::GetIdType(schema->options));
  }
  std::string id_type = id_types.empty() ? "BigInt" : id_types.size() == 1 ? *id_types.begin() : "";
  return MorphToColumns{
      .type_column = base + "_type",
      .id_column = base + "_id",
      .type_length = std::max<std::int64_t>(static_cast<std::int64_t>(longest) + 50, 100),
      .id_type = std::move(id_type),
      .nullable = property.nullable.value_or(true),
  };
}

}  // namespace plivex::generator::tables
