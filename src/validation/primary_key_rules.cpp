/*
 * Checks how a schema defines its primary key: through the automatic id column, a primaryKey
 * option, or properties marked primary. CheckPrimaryKey first works out which of these are in use,
 * then reports missing, conflicting or unsuitable definitions. For a primaryKey option it hands
 * over to CheckKeyColumns, which matches the listed columns to properties through FindKeyProperty.
 * No check ends the run, so one schema can collect several findings in out.
 */
#include <string>
#include <unordered_set>

#include <fmt/format.h>

#include "base/format.h"
#include "validation/context.h"

namespace plivex::validation {
namespace {

// The property a primaryKey column names: the first, in property-map order,
// whose column form or name equals the column.
const std::pair<const std::string, schema::PropertyDefinition>* FindKeyProperty(const schema::LoadedSchema& schema,
                                                                                std::string_view column) {
  for (const auto& entry : schema.properties) {
    // Both spellings are accepted: a property tenantId is found by tenantId and by tenant_id.
    if (entry.first == column || ToSnakeCase(entry.first) == column) return &entry;
  }
  return nullptr;
}

// Dereferences schema.options without a test, so the caller must know that options are present.
void CheckKeyColumns(const Context& ctx, std::string_view schema_name, const schema::LoadedSchema& schema,
                     std::vector<ValidationError>& out) {
  const std::vector<std::string> columns = schema.options->GetPrimaryKeyColumns();
  std::unordered_set<std::string_view> seen;
  for (const std::string& column : columns) {
    // The insert fails from the second occurrence on, so [a, a, a] gives two findings.
    if (!seen.insert(column).second) Add(out, schema_name, fmt::format("duplicate column {} in primaryKey", Quote(column)));
  }
  for (const std::string& column : columns) {
    const auto* found = FindKeyProperty(schema, column);
    if (found == nullptr) {
      Add(out, schema_name, fmt::format("primaryKey references unknown property {}", Quote(column)));
    } else if (ctx.IsCompoundType(found->second.type)) {
      Add(out, schema_name,
          fmt::format("primaryKey references compound type property {} ({} expands to multiple columns)",
                      Quote(found->first), found->second.type));
    }
  }
}

}  // namespace

void CheckPrimaryKey(const Context& ctx, std::string_view schema_name, const schema::LoadedSchema& schema,
                     std::vector<ValidationError>& out) {
  const bool auto_id = schema::HasAutoID(schema.options);
  // Being non-null is enough to count as set, even for a value that is neither text nor list.
  const bool primary_key_set = schema.options && !schema.options->primary_key.is_null();
  const bool id_enabled = schema.options && schema.options->id.is_set && schema.options->id.enabled;
  // Points at the map's own keys, so schema.properties must not change while this list is in use.
  std::vector<const std::string*> primaries;
  for (const auto& [name, property] : schema.properties) {
    if (property.IsPrimary()) primaries.push_back(&name);
  }

  // A pivot schema is exempt and may go without any of the three.
  if (!auto_id && !primary_key_set && primaries.empty() && schema.Kind() != schema::SchemaKind::kPivot) {
    Add(out, schema_name,
        "schema has no primary key: set 'id: true', 'primaryKey', or mark a property with 'primary: true'");
  }
  if (id_enabled) {
    const std::string& type = schema.options->id.type;
    if (schema.options->IdKind() == schema::IdType::kOther) {
      Add(out, schema_name,
          fmt::format("unknown id type {} (must be true, false, BigInt, Int, Uuid, Ulid, or String)", Quote(type)));
    }
  }
  if (id_enabled && primary_key_set) {
    Add(out, schema_name, "'id' conflicts with 'primaryKey'; remove one (primaryKey takes precedence)");
  }
  // Names just the first primary property, so several of them still give one finding.
  if (auto_id && !primaries.empty()) {
    Add(out, schema_name,
        fmt::format("property {} has 'primary: true' but the default 'id' column is active; set 'id: false' or "
                    "remove 'primary: true'",
                    Quote(*primaries.front())));
  }
  if (primary_key_set && !primaries.empty()) {
    Add(out, schema_name,
        fmt::format("'primaryKey' and property {} with 'primary: true' both define a primary key; use only one",
                    Quote(*primaries.front())));
  }
  // Unlike the conflicts above, this is judged per property, and the finding carries the
  // property's name.
  for (const std::string* name : primaries) {
    const std::string& type = schema.properties.at(*name).type;
    if (ctx.IsCompoundType(type)) {
      Add(out, schema_name,
          fmt::format("'primary: true' cannot be used on compound type {} (expands to multiple columns)", Quote(type)),
          *name);
    }
  }
  // primary_key_set implies that options exist, which CheckKeyColumns relies on.
  if (primary_key_set) CheckKeyColumns(ctx, schema_name, schema, out);
  if (auto_id && schema.properties.contains("id")) {
    Add(out, schema_name,
        "property 'id' conflicts with the default 'id' column; rename the property or set 'id: false'");
  }
}

}  // namespace plivex::validation
