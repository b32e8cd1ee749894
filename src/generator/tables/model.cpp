/*
 * Works out, from loaded schemas, the columns and keys of the tables to generate. The functions
 * keep no state: they read their arguments and return new values or pointers into those arguments.
 * Target names are resolved with FindSchema, and a failed lookup leads to a default instead of an
 * error. For polymorphic keys the id types of the possible rows are gathered in a set, which
 * SharedIdType reduces to one answer.
 */
#include "generator/tables/model.h"

#include <algorithm>
#include <set>
#include <utility>

#include "base/parallel.h"
#include "base/unicode.h"
#include "naming/naming.h"
#include "schema/options.h"
#include "schema/rules.h"

namespace plivex::generator::tables {
namespace {

using schema::LoadedSchema;
using schema::PropertyDefinition;
using schema::SchemaCollection;

// Keeps the order of the names, which becomes the order of the key. An owning association named
// here turns into its key column, so [code, owner] gives code and owner_id.
std::vector<std::string> ColumnsOf(const std::vector<std::string>& names, const LoadedSchema& schema) {
  std::vector<std::string> columns;
  columns.reserve(names.size());
  for (const std::string& name : names) columns.push_back(PropToColumnName(name, schema));
  return columns;
}

}  // namespace

// A recorded order decides alone which properties come back: one that the map holds but the order
// omits is left out, and a name listed twice is returned twice.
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

bool IsOwningBelongsTo(const PropertyDefinition& property) { return schema::IsOwningToOne(property); }

bool ColumnHoldsNull(const PropertyDefinition& property) { return property.IsNullable() || property.IsTranslatable(); }

// Works on its own copy, so the schema's property stays as written; the flag is only raised here,
// never cleared.
PropertyDefinition AsColumn(PropertyDefinition property) {
  if (ColumnHoldsNull(property)) property.nullable = true;
  return property;
}

bool NeedsFilesTable(const schema::SchemaCollection& schemas, bool files_enabled) {
  if (files_enabled) return true;
  // A large project's every property is looked at, and mostly none is a
  // File: the walk is spread over a few threads.
  return ParallelAnyOf(schemas, [](const auto& entry) {
    // This runs on several threads at once, so it must only read the schemas.
    const LoadedSchema& schema = entry.second;
    const schema::SchemaKind kind = schema.Kind();
    if (kind == schema::SchemaKind::kPartial || kind == schema::SchemaKind::kEnum ||
        schema::IsExternallyManaged(schema.options)) {
      return false;
    }
    return std::ranges::any_of(schema.properties, [](const auto& property) {
      return property.second.Type() == schema::PropertyType::kFile;
    });
  });
}

bool IsTwoSidedPivot(const LoadedSchema& schema) {
  return schema.Kind() == schema::SchemaKind::kPivot && schema.pivot_for.size() == 2;
}

// The first source that yields a column wins, and later ones are not mixed in.
std::vector<std::string> DeterminePrimaryKey(const LoadedSchema& schema) {
  if (schema::HasAutoID(schema.options)) return {"id"};
  std::vector<std::string> declared = schema::GetPrimaryKeyColumns(schema.options);
  if (!declared.empty()) return ColumnsOf(declared, schema);
  std::vector<std::string> marked;
  for (auto [name, property] : PropertiesInOrder(schema)) {
    if (property->IsPrimary()) marked.push_back(naming::ToColumnName(*name));
  }
  if (!marked.empty()) return marked;
  // The size check in IsTwoSidedPivot is what makes both indexes valid; [BlogPost, Tag] gives
  // blog_post_id and tag_id.
  if (IsTwoSidedPivot(schema)) return {PivotKeyColumn(schema.pivot_for[0]), PivotKeyColumn(schema.pivot_for[1])};
  return {};
}

// Because written takes part in the comparison of keys, a RESTRICT that was spelt out and a
// RESTRICT by default are not equal.
KeyAction ActionOf(std::string_view text, std::optional<schema::ReferentialAction> otherwise) {
  if (text.empty()) return {.action = otherwise};
  return {.action = schema::ReferentialActionOf(text), .written = true};
}

std::string ActionWord(const KeyAction& action) {
  if (!action.action) return "";
  const std::string_view name = schema::ReferentialActionName(*action.action);
  return action.written ? std::string(name) : ToLower(name);
}

std::optional<BelongsToKey> OwningBelongsToKey(std::string_view property_name, const PropertyDefinition& property,
                                               const SchemaCollection& schemas) {
  if (!IsOwningBelongsTo(property)) return std::nullopt;
  const LoadedSchema* target = property.target.empty() ? nullptr : FindSchema(schemas, property.target);
  // The table and the id type fall back separately: an unresolved target Team still gets the
  // derived table teams, but with BigInt as its id type unless idType is written.
  return BelongsToKey{
      .column = schema::ForeignKeyColumn(property_name, property),
      .target_table = property.target.empty() ? "unknown" : TableNameFor(property.target, schemas),
      .target_id_type = !property.id_type_override.empty() ? property.id_type_override.str()
                        : target != nullptr                ? schema::GetIdType(target->options)
                                                           : "BigInt",
      .on_delete = ActionOf(property.on_delete, schema::ReferentialAction::kRestrict),
      .on_update = ActionOf(property.on_update, schema::ReferentialAction::kCascade),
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
    // Each name counts towards the length, known or not, while only a resolved target adds an id
    // type; [Post, Unknown] therefore takes Post's type.
    longest = std::max(longest, target.size());
    if (const LoadedSchema* schema = FindSchema(schemas, target)) id_types.insert(schema::GetIdType(schema->options));
  }
  std::string id_type = SharedIdType(id_types, "BigInt");
  // The minimum holds for names up to 50 bytes: a longest name of 5 gives 55, raised to 100, while
  // 60 gives 110.
  return MorphToColumns{
      .type_column = base + "_type",
      .id_column = base + "_id",
      .type_length = std::max<std::int64_t>(static_cast<std::int64_t>(longest) + 50, 100),
      .id_type = std::move(id_type),
      .nullable = property.nullable.value_or(true),
  };
}

// For example {BigInt} gives BigInt and {BigInt, Uuid} gives an empty string, which callers must
// read as mixed types and not as a missing value.
std::string SharedIdType(const std::set<std::string>& id_types, std::string_view none) {
  if (id_types.empty()) return std::string(none);
  return id_types.size() == 1 ? *id_types.begin() : "";
}

namespace {

// The id types of the schemas with a table of this project that `owns`.
template <typename Owns>
std::string OwnersIdType(const SchemaCollection& schemas, std::string_view none, Owns owns) {
  std::set<std::string> id_types;
  for (const auto& [name, schema] : schemas) {
    // Schemas without a table of this project are dropped before owns is asked, so their id types
    // cannot turn a shared type into a mixed one.
    if (!schema::HasTable(schema) || schema::IsExternallyManaged(schema.options)) continue;
    if (owns(schema)) id_types.insert(schema::GetIdType(schema.options));
  }
  return SharedIdType(id_types, none);
}

}  // namespace

std::string FileOwnersIdType(const SchemaCollection& schemas) {
  return OwnersIdType(schemas, "Uuid", [](const LoadedSchema& schema) {
    return std::ranges::any_of(schema.properties, [](const auto& entry) {
      return entry.second.Type() == schema::PropertyType::kFile;
    });
  });
}

std::string AuditedIdType(const SchemaCollection& schemas, bool audit_log) {
  return OwnersIdType(schemas, "BigInt", [&](const LoadedSchema& schema) {
    return schema.Kind() == schema::SchemaKind::kObject && schema::AuditLogOverride(schema.options).value_or(audit_log);
  });
}

}  // namespace plivex::generator::tables
