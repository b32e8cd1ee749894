/*
 * Validates options that add columns to a table or configure its API, plus the project-wide audit
 * settings, and turns each problem into a ValidationError. The Check functions look at one schema,
 * ignore the context and append to the caller's list, so they do not depend on each other's order.
 * Column clashes are found by mapping column names to whatever makes them and then looking other
 * columns up in that map. The Validate functions take the whole collection and return their own
 * list; the log check runs the model check as its last step.
 */
#include <algorithm>
#include <array>
#include <map>
#include <optional>
#include <ranges>
#include <set>
#include <string>
#include <utility>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "base/format.h"
#include "schema/rules.h"
#include "validation/context.h"
#include "validation/validate.h"

namespace plivex::validation {
namespace {

using schema::LoadedSchema;
using schema::PropertyDefinition;

// The column a property puts on its own table, if any: the foreign key of
// the owning side of a to-one association, none for other associations and
// files (their data lives elsewhere), else the column of its name.
std::optional<std::string> OwnColumn(std::string_view name, const PropertyDefinition& property) {
  if (property.Type() == schema::PropertyType::kAssociation) {
    // A ManyToOne property author gives author_id, so it is the key column, not the property name,
    // that takes part in a clash.
    if (schema::IsOwningToOne(property)) return schema::ForeignKeyColumn(name, property);
    return std::nullopt;
  }
  if (property.Type() == schema::PropertyType::kFile) return std::nullopt;
  // Converting the name lets commentableType and commentable_type clash alike, as both give
  // commentable_type.
  return ToSnakeCase(name);
}

// A std::set iterates in ascending order, so the message text is the same on each run.
std::string JoinSortedKeys(const std::set<std::string>& keys) { return fmt::format("{}", fmt::join(keys, ", ")); }

// One of the three switches is enough. The other audit settings do not count, so a block with
// createdBy false and log true gives false.
bool HasAuditColumnsOn(const LoadedSchema& schema) {
  if (!schema.options || !schema.options->audit) return false;
  const schema::AuditOptions& audit = *schema.options->audit;
  return On(audit.created_by) || On(audit.updated_by) || On(audit.deleted_by);
}

}  // namespace

void CheckMorphColumnConflicts(const Context&, std::string_view schema_name, const LoadedSchema& schema,
                               std::vector<ValidationError>& out) {
  // This map is filled in a pass of its own, so a clash is found whether the other property comes
  // before or after the MorphTo one.
  std::map<std::string, std::string> owner_of_column;
  for (const auto& [name, property] : schema.properties) {
    // When two properties share a column the later one replaces the earlier, and the message below
    // names the later.
    if (std::optional<std::string> column = OwnColumn(name, property)) owner_of_column[*column] = name;
  }
  std::map<std::string, std::string> owner_of_morph_name;
  for (const auto& [name, property] : schema.properties) {
    if (property.Type() != schema::PropertyType::kAssociation ||
        property.RelationKind() != schema::Relation::kMorphTo) {
      continue;
    }
    // An explicit morphName is used exactly as written; only the fallback from the property name
    // is converted.
    const std::string morph = property.morph_name.empty() ? ToSnakeCase(name) : property.morph_name.str();
    if (auto earlier = owner_of_morph_name.find(morph); earlier != owner_of_morph_name.end()) {
      Add(out, schema_name,
          fmt::format("morphName {} conflicts with property {} (same morph name)", Quote(morph),
                      Quote(earlier->second)),
          name);
    }
    // Recorded even after a duplicate, so a third MorphTo with the same name is reported against
    // the second, not the first. The column checks below run for duplicates too.
    owner_of_morph_name[morph] = name;
    // Each suffix is looked up separately: morph name owner gives owner_type and owner_id, and two
    // clashing properties give two findings.
    for (std::string_view suffix : {"_type", "_id"}) {
      const std::string column = morph + std::string(suffix);
      auto owner = owner_of_column.find(column);
      if (owner == owner_of_column.end()) continue;
      Add(out, schema_name,
          fmt::format("MorphTo morphName {} generates column {} which conflicts with property {}", Quote(morph),
                      Quote(column), Quote(owner->second)),
          name);
    }
  }
}

// The create would hold the column twice, and switching the option off
// would drop the property's column with its values.
void CheckOptionColumnConflicts(const Context&, std::string_view schema_name, const LoadedSchema& schema,
                                std::vector<ValidationError>& out) {
  if (schema.Kind() != schema::SchemaKind::kObject) return;
  // The views point at string literals, so they stay valid for as long as the map does.
  std::map<std::string, std::string_view> made;  // column → the option that makes it
  // The optional itself is passed because timestamps count as on even when the schema has no
  // options block.
  if (schema::HasTimestamps(schema.options)) made["created_at"] = made["updated_at"] = "timestamps";
  if (schema::HasSoftDelete(schema.options)) made["deleted_at"] = "softDelete";
  if (schema::HasNestedSet(schema.options)) made["_lft"] = made["_rgt"] = made["parent_id"] = "nestedSet";
  if (made.empty()) return;
  for (const auto& [name, property] : schema.properties) {
    // Going through OwnColumn is what makes a ManyToOne property parent clash with the nested
    // set's parent_id, while a OneToMany property is skipped.
    std::optional<std::string> column = OwnColumn(name, property);
    if (!column) continue;
    auto option = made.find(*column);
    if (option == made.end()) continue;
    Add(out, schema_name,
        fmt::format("property {} makes column {}, which {} makes too — remove the property, or switch {} off",
                    Quote(name), Quote(*column), option->second, option->second),
        name);
  }
}

void CheckAuditOptions(const Context&, std::string_view schema_name, const LoadedSchema& schema,
                       std::vector<ValidationError>& out) {
  if (!schema.options || !schema.options->audit) return;
  if (schema.Kind() != schema::SchemaKind::kObject) {
    Add(out, schema_name,
        fmt::format("'audit' is only allowed on object schemas (kind is {})", Quote(schema.GetKind())));
    // The remaining rules would only add noise about a block that is not allowed on this kind at
    // all.
    return;
  }
  const schema::AuditOptions& audit = *schema.options->audit;
  // This does not stop the check: deletedBy still enters the map below, so a missing softDelete
  // and a column clash are reported together.
  if (On(audit.deleted_by) && !schema.options->HasSoftDelete()) {
    Add(out, schema_name, "'audit.deletedBy' requires 'softDelete: true'");
  }

  std::map<std::string, std::string_view> active;  // column → the option that adds it
  if (On(audit.created_by)) active["created_by_id"] = "audit.createdBy";
  if (On(audit.updated_by)) active["updated_by_id"] = "audit.updatedBy";
  if (On(audit.deleted_by)) active["deleted_by_id"] = "audit.deletedBy";
  for (const auto& name : schema.properties | std::views::keys) {
    // The converted name is compared in full: createdById becomes created_by_id and is reported,
    // while createdBy becomes created_by and passes.
    const std::string column = ToSnakeCase(name);
    auto option = active.find(column);
    if (option == active.end()) continue;
    Add(out, schema_name,
        fmt::format("property {} conflicts with {} column — remove the property, audit handles it", Quote(column),
                    option->second),
        name);
  }

  if (audit.log_exclude.empty()) return;
  // System columns count as known whichever options are on, so deleted_by_id is accepted without
  // the deletedBy switch.
  std::set<std::string> known(kSystemColumns.begin(), kSystemColumns.end());
  for (const auto& name : schema.properties | std::views::keys) known.insert(ToSnakeCase(name));
  for (const std::string& entry : audit.log_exclude) {
    // Entries are not converted before the lookup: createdAt is reported although created_at is
    // known.
    if (known.contains(entry)) continue;
    Add(out, schema_name,
        fmt::format("audit.logExclude entry {} does not match any property or system column on this schema — "
                    "typo? known columns include: {}",
                    Quote(entry), JoinSortedKeys(known)));
  }
}

void CheckApiOptions(const Context&, std::string_view schema_name, const LoadedSchema& schema,
                     std::vector<ValidationError>& out) {
  if (!schema.options || !schema.options->api) return;
  if (schema.Kind() != schema::SchemaKind::kObject) {
    Add(out, schema_name, fmt::format("'api' is only allowed on object schemas (kind is {})", Quote(schema.GetKind())));
    return;
  }
  const schema::ApiOptions& api = *schema.options->api;
  for (const std::string& action : api.actions) {
    // The match is on the exact spelling, so Show is rejected while show passes.
    if (Contains(kValidApiActions, action)) continue;
    Add(out, schema_name,
        fmt::format("invalid api action {} (valid: index, store, show, update, destroy)", Quote(action)));
  }
  if (On(api.restore) && !schema.options->HasSoftDelete()) {
    Add(out, schema_name, "'api.restore' requires 'softDelete: true'");
  }
  // An unset perPage is skipped. The smallest accepted value is 1; 0 and -5 are reported.
  if (api.per_page && *api.per_page <= 0) {
    Add(out, schema_name, fmt::format("'api.perPage' must be positive (got {})", *api.per_page));
  }
}

std::vector<ValidationError> ValidateAuditConfig(std::string_view model, const schema::SchemaCollection& schemas) {
  std::vector<ValidationError> out;
  // A missing model is a finding only when some schema has an audit column switched on.
  if (model.empty()) {
    // One finding is enough to say what is missing; which schema it names
    // does not matter.
    auto user = std::ranges::find_if(schemas, [](const auto& entry) { return HasAuditColumnsOn(entry.second); });
    if (user != schemas.end()) Add(out, user->first, "audit fields require 'audit.model' in plivex.yaml");
    return out;
  }
  auto found = schemas.find(std::string(model));
  if (found == schemas.end()) {
    Add(out, "", fmt::format("audit.model {} does not match any schema", Quote(model)));
    return out;
  }
  const LoadedSchema& user = found->second;
  // No return here, so a pivot schema without authenticatable gets both this finding and the next.
  if (user.Kind() != schema::SchemaKind::kObject) {
    Add(out, "", fmt::format("audit.model {} must be a kind: object schema", Quote(model)));
  }
  if (!user.options || !On(user.options->authenticatable)) {
    Add(out, "", fmt::format("audit.model {} must have options.authenticatable: true", Quote(model)));
  }
  return out;
}

std::vector<ValidationError> ValidateAuditLogConfig(std::string_view model, bool log, std::string_view retention,
                                                    const schema::SchemaCollection& schemas) {
  std::vector<ValidationError> out;
  if (log && model.empty()) {
    Add(out, "",
        "audit.log: true requires audit.model — set `audit.model: <SchemaName>` in plivex.yaml so the user_id "
        "column has a typed FK to the audit user");
  }
  // Checked with the log on or off, since the setting can be malformed either way. The empty
  // string is skipped as a valid choice.
  if (!retention.empty() && !IsValidRetention(retention)) {
    Add(out, "",
        fmt::format("audit.logRetention {} is not a valid duration — must match <number><d|w|m|y> (e.g. \"90d\", "
                    "\"6m\", \"1y\"). Empty string keeps audits forever",
                    Quote(retention)));
  }
  // With the log on and no model, a schema with audit columns adds a second finding after the one
  // above.
  if (log) {
    std::vector<ValidationError> model_findings = ValidateAuditConfig(model, schemas);
    out.insert(out.end(), std::make_move_iterator(model_findings.begin()),
               std::make_move_iterator(model_findings.end()));
  }
  return out;
}

}  // namespace plivex::validation
