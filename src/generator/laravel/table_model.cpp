#include "generator/laravel/table_model.h"

#include <algorithm>
#include <set>
#include <utility>

#include "compound/expand.h"
#include "compound/registry.h"
#include "naming/naming.h"
#include "schema/rules.h"

namespace plivex::generator::laravel {
namespace {

using schema::IdType;
using schema::LoadedSchema;
using schema::PropertyDefinition;
using schema::PropertyType;
using schema::SchemaCollection;

constexpr std::string_view kSqlite = "sqlite";

using tables::DeterminePrimaryKey;
using tables::FindSchema;
using tables::IsTwoSidedPivot;
using tables::PropertiesInOrder;
using tables::PropToColumnName;
using tables::TableNameFor;

ColumnModifier Modifier(std::string method, std::vector<Arg> args = {}) {
  return ColumnModifier{std::move(method), std::move(args)};
}

// A column of one method on its own name, with the modifiers given.
ColumnMethod Column(std::string name, std::string method, std::vector<ColumnModifier> modifiers = {}) {
  ColumnMethod column{.name = name, .method = std::move(method), .args = {Arg(name)}};
  column.modifiers = std::move(modifiers);
  return column;
}

std::string DisplayComment(const PropertyDefinition& property) {
  return schema::Resolve(property.display_name, "en", "en");
}

Arg TextList(const std::vector<std::string>& texts) {
  Arg::List items(texts.begin(), texts.end());
  return Arg(std::move(items));
}

std::vector<ColumnModifier> ColumnModifiers(const PropertyDefinition& property, std::string_view method) {
  std::vector<ColumnModifier> modifiers;
  if (property.IsPrimary()) modifiers.push_back(Modifier("primary"));
  if (property.IsNullable()) modifiers.push_back(Modifier("nullable"));
  if (property.IsUnique()) modifiers.push_back(Modifier("unique"));
  if (!property.default_value.is_null()) modifiers.push_back(Modifier("default", {property.default_value}));
  if (property.stored_as) modifiers.push_back(Modifier("storedAs", {Arg(*property.stored_as)}));
  const bool integer = method == "tinyInteger" || method == "integer" || method == "bigInteger";
  if (property.IsUnsigned() && integer) modifiers.push_back(Modifier("unsigned"));
  if (method == "timestamp" && property.use_current.value_or(false)) modifiers.push_back(Modifier("useCurrent"));
  if (method == "timestamp" && property.use_current_on_update.value_or(false)) {
    modifiers.push_back(Modifier("useCurrentOnUpdate"));
  }
  std::string comment = DisplayComment(property);
  if (!comment.empty()) modifiers.push_back(Modifier("comment", {Arg(std::move(comment))}));
  return modifiers;
}

// SQLite cannot store a generated column: its form there is virtual.
std::vector<ColumnModifier> VirtualInsteadOfStored(std::vector<ColumnModifier> modifiers) {
  for (ColumnModifier& modifier : modifiers) {
    if (modifier.method == "storedAs") modifier.method = "virtualAs";
  }
  return modifiers;
}

void AddGeneratedColumnFallback(ColumnMethod& column) {
  if (!column.fallback.empty()) {
    column.fallback.front().modifiers = VirtualInsteadOfStored(column.fallback.front().modifiers);
    return;
  }
  ColumnMethod fallback{.name = column.name, .method = column.method, .args = column.args};
  fallback.modifiers = VirtualInsteadOfStored(column.modifiers);
  column.fallback = {std::move(fallback)};
  column.fallback_drivers = {std::string(kSqlite)};
}

void AddPivotKeyColumns(const LoadedSchema& schema, const SchemaCollection& schemas, std::set<std::string>& present,
                        TableBlueprint& blueprint) {
  for (const std::string& name : schema.pivot_for) {
    const LoadedSchema* side = FindSchema(schemas, name);
    if (side == nullptr) continue;
    std::string column = tables::PivotKeyColumn(name);
    if (!present.insert(column).second) continue;
    blueprint.columns.push_back(Column(column, FkMethodOrDefault(schema::GetIdType(side->options))));
    blueprint.foreign_keys.push_back(ForeignKeyDefinition{
        .columns = {column}, .references = "id", .on = {TableNameFor(name, schemas)}, .on_delete = "CASCADE"});
    blueprint.indexes.push_back(IndexDefinition{.columns = {column}});
  }
}

void AddPropertyColumns(const LoadedSchema& schema, const SchemaCollection& schemas, const BlueprintContext& context,
                        const std::set<std::string>& present, TableBlueprint& blueprint) {
  const std::string& key_name = context.schema_name.empty() ? schema.name : context.schema_name;
  for (auto [p_name, p] : PropertiesInOrder(schema)) {
    const std::string& name = *p_name;
    // Copied only when the column differs from the property as written.
    std::optional<PropertyDefinition> adjusted;
    if (p->IsTranslatable()) adjusted.emplace(*p).nullable = true;
    if (context.registry != nullptr) {
      std::vector<compound::ExpandedProperty> expanded =
          compound::Expand(*context.registry, name, adjusted ? *adjusted : *p);
      if (!expanded.empty()) {
        for (const compound::ExpandedProperty& part : expanded) {
          if (auto column = PropertyToColumnMethod(part.name, part.property, context.enum_strategy)) {
            blueprint.columns.push_back(std::move(*column));
          }
        }
        continue;
      }
      if (const compound::SimpleTypeDef* alias = context.registry->GetSimpleType(p->type)) {
        if (!adjusted) adjusted.emplace(*p);
        adjusted->type = alias->maps_to;
      }
    }
    const PropertyDefinition& property = adjusted ? *adjusted : *p;
    if (auto column = PropertyToColumnMethod(name, property, context.enum_strategy)) {
      blueprint.columns.push_back(std::move(*column));
    }
    if (auto fk = GenerateForeignKey(name, property, schemas)) {
      if (!present.contains(fk->column.name)) blueprint.columns.push_back(std::move(fk->column));
      if (!context.circular_fks.contains(key_name + "." + name)) blueprint.foreign_keys.push_back(std::move(fk->fk));
      blueprint.indexes.push_back(std::move(fk->index));
    }
    if (auto morph = GeneratePolymorphicColumns(name, property, schemas, context.enum_strategy)) {
      blueprint.columns.push_back(std::move(morph->type_column));
      blueprint.columns.push_back(std::move(morph->id_column));
      for (IndexDefinition& index : morph->indexes) blueprint.indexes.push_back(std::move(index));
    }
  }
}

void AddOptionColumns(const LoadedSchema& schema, const BlueprintContext& context, TableBlueprint& blueprint) {
  const schema::MaybeOptions& options = schema.options;
  if (schema::HasTimestamps(options)) {
    blueprint.columns.push_back(Column("created_at", "timestamp", {Modifier("nullable")}));
    blueprint.columns.push_back(Column("updated_at", "timestamp", {Modifier("nullable")}));
  }
  if (schema::HasSoftDelete(options)) {
    blueprint.columns.push_back(Column("deleted_at", "timestamp", {Modifier("nullable")}));
  }
  if (options && options->audit) {
    const std::string method =
        FkMethodOrDefault(context.user_pk_type.empty() ? schema::GetIdType(options) : context.user_pk_type);
    for (auto [on, column] : {std::pair{schema::HasAuditCreatedBy(options), "created_by_id"},
                              std::pair{schema::HasAuditUpdatedBy(options), "updated_by_id"},
                              std::pair{schema::HasAuditDeletedBy(options), "deleted_by_id"}}) {
      if (on) blueprint.columns.push_back(Column(column, method, {Modifier("nullable")}));
    }
  }
  if (schema::HasNestedSet(options)) {
    blueprint.columns.push_back(Column("_lft", "unsignedInteger", {Modifier("default", {Arg(0)})}));
    blueprint.columns.push_back(Column("_rgt", "unsignedInteger", {Modifier("default", {Arg(0)})}));
    blueprint.columns.push_back(Column("parent_id", "unsignedBigInteger", {Modifier("nullable")}));
  }
}

std::vector<std::string> ColumnsOf(const std::vector<std::string>& names, const LoadedSchema& schema) {
  std::vector<std::string> columns;
  columns.reserve(names.size());
  for (const std::string& name : names) columns.push_back(PropToColumnName(name, schema));
  return columns;
}

void AddDeclaredIndexes(const LoadedSchema& schema, const compound::Registry* registry, TableBlueprint& blueprint) {
  if (schema.options) {
    for (const schema::IndexDefinition& index : schema.options->indexes) {
      blueprint.indexes.push_back(IndexDefinition{
          .columns = ColumnsOf(index.columns, schema), .unique = index.IsUniqueIndex(), .name = index.name});
    }
  }
  for (const std::vector<std::string>& names : schema::GetUniqueConstraints(schema.options)) {
    blueprint.indexes.push_back(IndexDefinition{.columns = ColumnsOf(names, schema), .unique = true});
  }
  for (auto [name, p] : PropertiesInOrder(schema)) {
    const PropertyDefinition& property = *p;
    if (schema::IsAssociation(property) || property.Type() == schema::PropertyType::kFile) continue;
    if (!property.filterable.value_or(false) && !property.sortable.value_or(false)) continue;
    const std::string column = naming::ToSnakeCase(*name);
    const compound::CompoundTypeDef* type = registry == nullptr ? nullptr : registry->Get(property.type);
    if (type == nullptr) {
      blueprint.indexes.push_back(IndexDefinition{.columns = {column}});
      continue;
    }
    for (const compound::ExpandedField& field : type->expand) {
      blueprint.indexes.push_back(IndexDefinition{.columns = {column + "_" + naming::ToSnakeCase(field.suffix)}});
    }
  }
}

void RemovePrimaryModifiers(ColumnMethod& column) {
  std::erase_if(column.modifiers, [](const ColumnModifier& m) { return m.method == "primary"; });
}

}  // namespace

TableBlueprint SchemaToBlueprint(const LoadedSchema& schema, const SchemaCollection& schemas,
                                 const BlueprintContext& context) {
  TableBlueprint blueprint{.table_name = tables::ModelTableName(schema, schemas), .connection = schema.connection};

  std::set<std::string> present;
  for (const auto& [name, property] : schema.properties) {
    if (!schema::IsAssociation(property)) present.insert(naming::ToColumnName(name));
  }
  if (schema::HasAutoID(schema.options)) {
    blueprint.columns.push_back(GeneratePrimaryKeyColumn(schema::GetIdType(schema.options)));
  }
  if (IsTwoSidedPivot(schema)) AddPivotKeyColumns(schema, schemas, present, blueprint);
  AddPropertyColumns(schema, schemas, context, present, blueprint);
  AddOptionColumns(schema, context, blueprint);
  AddDeclaredIndexes(schema, context.registry, blueprint);
  blueprint.indexes = DeduplicateIndexes(std::move(blueprint.indexes));

  blueprint.primary_key = DeterminePrimaryKey(schema);
  if (blueprint.primary_key.size() > 1) {
    for (ColumnMethod& column : blueprint.columns) {
      if (std::find(blueprint.primary_key.begin(), blueprint.primary_key.end(), column.name) ==
          blueprint.primary_key.end()) {
        continue;
      }
      RemovePrimaryModifiers(column);
      for (ColumnMethod& fallback : column.fallback) RemovePrimaryModifiers(fallback);
    }
  }
  return blueprint;
}

std::optional<ColumnMethod> PropertyToColumnMethod(std::string_view property_name, const PropertyDefinition& property,
                                                   schema::EnumStrategy enum_strategy) {
  const std::string& type = property.type;
  if (property.Type() == PropertyType::kAssociation || property.Type() == PropertyType::kFile) return std::nullopt;
  const bool enum_as_enum = enum_strategy != schema::EnumStrategy::kString;
  const bool is_enum = property.Type() == PropertyType::kEnum;

  ColumnMethod column{.name = naming::ToColumnName(property_name)};
  std::string_view method = TypeMethod(type);
  column.method = method.empty() || (is_enum && !enum_as_enum) ? "string" : std::string(method);
  column.args.push_back(Arg(column.name));
  if (column.method == "string" && is_enum) {
    column.args.push_back(Arg(EnumStringLength(property)));
  } else if (column.method == "string" && property.length.value_or(0) > 0) {
    column.args.push_back(Arg(*property.length));
  } else if (property.Type() == PropertyType::kEnumRef) {
    column.args.push_back(Arg(50));
  }
  if (property.Type() == PropertyType::kDecimal) {
    column.args.push_back(Arg(property.precision.value_or(8)));
    column.args.push_back(Arg(property.scale.value_or(2)));
  }
  if (is_enum && enum_as_enum && !schema::IsEmpty(property.enum_field)) {
    column.args.push_back(TextList(property.GetEnumStringValues()));
  }
  column.modifiers = ColumnModifiers(property, column.method);

  if (enum_strategy == schema::EnumStrategy::kConditional && is_enum) {
    ColumnMethod fallback{.name = column.name, .method = "string"};
    fallback.args = {Arg(column.name), Arg(EnumStringLength(property))};
    fallback.modifiers = column.modifiers;
    column.fallback = {std::move(fallback)};
    column.fallback_drivers = {std::string(kSqlite)};
  }
  if (property.stored_as) AddGeneratedColumnFallback(column);
  return column;
}

ColumnMethod GeneratePrimaryKeyColumn(std::string_view id_type) {
  switch (schema::IdTypeOf(id_type)) {
    case IdType::kString: {
      ColumnMethod column = Column("id", "string", {Modifier("primary")});
      column.args.push_back(Arg(255));
      return column;
    }
    case IdType::kUlid:
    case IdType::kUuid:
      return Column("id", std::string(PkMethod(id_type)), {Modifier("primary")});
    case IdType::kInt:
      return Column("id", std::string(PkMethod(id_type)));
    case IdType::kBigInt:
    case IdType::kOther:
      break;
  }
  return ColumnMethod{.name = "id", .method = "id"};
}

std::optional<FKResult> GenerateForeignKey(std::string_view property_name, const PropertyDefinition& property,
                                           const SchemaCollection& schemas) {
  std::optional<tables::BelongsToKey> key = tables::OwningBelongsToKey(property_name, property, schemas);
  if (!key) return std::nullopt;
  std::vector<ColumnModifier> modifiers;
  if (property.IsNullable()) modifiers.push_back(Modifier("nullable"));
  if (!property.default_value.is_null()) modifiers.push_back(Modifier("default", {property.default_value}));
  std::string comment = DisplayComment(property);
  if (!comment.empty()) modifiers.push_back(Modifier("comment", {Arg(std::move(comment))}));

  return FKResult{
      .column = Column(key->column, FkMethodOrDefault(key->target_id_type), std::move(modifiers)),
      .fk = ForeignKeyDefinition{.columns = {key->column},
                                 .references = "id",
                                 .on = {std::move(key->target_table)},
                                 .on_delete = std::move(key->on_delete),
                                 .on_update = std::move(key->on_update)},
      .index = IndexDefinition{.columns = {key->column}},
  };
}

std::optional<PolymorphicResult> GeneratePolymorphicColumns(std::string_view property_name,
                                                            const PropertyDefinition& property,
                                                            const SchemaCollection& schemas,
                                                            schema::EnumStrategy enum_strategy) {
  std::optional<tables::MorphToColumns> morph = tables::MorphToColumnsOf(property_name, property, schemas);
  if (!morph) return std::nullopt;
  std::vector<ColumnModifier> modifiers;
  if (morph->nullable) modifiers.push_back(Modifier("nullable"));

  ColumnMethod id_column = Column(morph->id_column, "unsignedBigInteger", modifiers);
  const std::string& id_type = morph->id_type;
  // Text keys of any kind need a text column; a ULID has 26 characters.
  auto text_key = [&](int length) {
    id_column.method = "string";
    id_column.args.push_back(Arg(length));
  };
  // Targets of different id types (an empty id type): a text key holds any
  // of them.
  if (id_type.empty()) {
    text_key(36);
  } else {
    switch (schema::IdTypeOf(id_type)) {
      case IdType::kInt:
        id_column.method = "unsignedInteger";
        break;
      case IdType::kUuid:
        text_key(36);
        break;
      case IdType::kUlid:
        text_key(26);
        break;
      case IdType::kString:
        text_key(255);
        break;
      case IdType::kBigInt:
      case IdType::kOther:
        break;
    }
  }

  ColumnMethod string_type = Column(morph->type_column, "string", modifiers);
  string_type.args.push_back(Arg(morph->type_length));
  ColumnMethod type_column = string_type;
  if (enum_strategy != schema::EnumStrategy::kString) {
    type_column = Column(morph->type_column, "enum", modifiers);
    type_column.args.push_back(TextList(property.targets));
    if (enum_strategy == schema::EnumStrategy::kConditional) {
      type_column.fallback = {std::move(string_type)};
      type_column.fallback_drivers = {std::string(kSqlite)};
    }
  }
  return PolymorphicResult{
      .type_column = std::move(type_column),
      .id_column = std::move(id_column),
      .indexes = {IndexDefinition{.columns = {morph->type_column, morph->id_column}}},
  };
}

std::int64_t EnumStringLength(const PropertyDefinition& property) {
  std::size_t longest = 0;
  for (const std::string& value : property.GetEnumStringValues()) longest = std::max(longest, value.size());
  return std::max<std::int64_t>(static_cast<std::int64_t>(longest), 50);
}

std::vector<IndexDefinition> DeduplicateIndexes(std::vector<IndexDefinition> indexes) {
  std::set<std::string> seen;
  std::vector<IndexDefinition> kept;
  for (IndexDefinition& index : indexes) {
    std::string key;
    for (std::size_t i = 0; i < index.columns.size(); ++i) {
      if (i > 0) key += ',';
      key += index.columns[i];
    }
    if (index.unique) key += ":unique";
    if (seen.insert(std::move(key)).second) kept.push_back(std::move(index));
  }
  return kept;
}

}  // namespace plivex::generator::laravel
