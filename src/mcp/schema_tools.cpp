/*
 * Answers the two schema queries as Markdown: a table of the schemas that pass the filters, and
 * one schema in full. Both check that the project is available before they read the collection and
 * configuration through the context, then build the text in a local string. The table query
 * reports an unavailable project as ordinary text, the single view as a failure. The single view
 * also shows the columns that compound-typed properties expand to, worked out from the type
 * registry by the two functions at the end.
 */
#include <algorithm>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "base/format.h"
#include "base/unicode.h"
#include "mcp/tools.h"
#include "naming/naming.h"
#include "project/list.h"
#include "schema/options.h"
#include "schema/rules.h"
#include "yaml/emit.h"

namespace plivex::mcp {
namespace {

// The exact lookup comes first, so that of two keys differing only in case the one spelled as
// asked wins. Only then does a scan ignoring case take the first match in the collection's order:
// "user" finds "User" when there is no key "user". The pointer leads into the collection and is
// good only as long as that entry is.
const schema::LoadedSchema* FindSchema(const schema::SchemaCollection& schemas, std::string_view name) {
  if (auto it = schemas.find(std::string(name)); it != schemas.end()) return &it->second;
  for (const auto& [key, schema] : schemas) {
    if (EqualFold(key, name)) return &schema;
  }
  return nullptr;
}

}  // namespace

std::string ListSchemas(const ServerContext* ctx, std::string_view kind, std::string_view group,
                        std::string_view connection, std::string_view package) {
  if (!ProjectAvailable(ctx)) return UnavailableOrFallback(ctx);
  // The package word "project" is passed on as "-", the mark the Package column shows for a row
  // without a package; other values go through unchanged.
  const project::ListOptions filter{.kind = std::string(kind),
                                    .group = std::string(group),
                                    .connection = std::string(connection),
                                    .package = package == "project" ? "-" : std::string(package),
                                    .with_properties = false};
  const schema::SchemaCollection& schemas = ctx->schemas();
  const config::PlivexConfig& config = ctx->config();
  const std::vector<project::ListItem> rows = project::ListItems(schemas, filter, config.default_connection);
  if (rows.empty()) return "No schemas found matching the filters.";

  // Decided from the filtered rows, so a filter that leaves only rows without a package drops the
  // column. The Connection column depends on the configuration instead: it appears from two
  // connections up, even if the rows all share one.
  const bool with_package =
      std::ranges::any_of(rows, [](const project::ListItem& row) { return !row.package.empty(); });
  const bool with_connection = config.connections.size() >= 2;
  std::string out;
  out.reserve(rows.size() * 96 + 256);
  auto to = std::back_inserter(out);
  fmt::format_to(to, "# Schemas ({})\n\n| Name | Kind | Table | DisplayName | Group |", rows.size());
  if (with_package) out += " Package |";
  if (with_connection) out += " Connection |";
  // Heading, separator and rows must add the optional cells in the same order, Package then
  // Connection, ahead of Properties; otherwise values land under the wrong heading.
  out += " Properties |\n|------|------|-------|-------------|-------|";
  if (with_package) out += "---------|";
  if (with_connection) out += "------------|";
  out += "------------|\n";
  std::vector<std::string> with_policies;
  for (const project::ListItem& row : rows) {
    // Relies on each row's name being a key of the collection the rows were made from; at() throws
    // for a name that is not.
    const schema::LoadedSchema& schema = schemas.at(row.name);
    fmt::format_to(to, "| {} | {} | {} | {} | {} |", row.name, row.kind, schema::HasTable(schema) ? row.table : "",
                   schema::Resolve(schema.display_name, "en", "en"), row.group);
    if (with_package) fmt::format_to(to, " {} |", row.package.empty() ? "-" : row.package);
    if (with_connection) fmt::format_to(to, " {} |", row.connection);
    fmt::format_to(to, " {} |\n", schema.properties.size());
    // Collected here and printed after the loop, because a line between the rows would end the
    // Markdown table. A schema User with two policies gives "User (2 rules)".
    if (!schema.policies.empty()) with_policies.push_back(fmt::format("{} ({} rules)", row.name, schema.policies.size()));
  }
  if (!with_policies.empty()) fmt::format_to(to, "\n**Schemas with policies**: {}\n", fmt::join(with_policies, ", "));
  return out;
}

Result<std::string> GetSchema(const ServerContext* ctx, std::string_view name) {
  // Must precede the first use of the context's schemas. It also comes before the name check, so
  // an empty name in an unavailable project reports the project's error.
  if (Status available = EnsureProjectAvailable(ctx); !available) return Fail(available.error());
  if (name.empty()) return Fail("name is required");
  const schema::SchemaCollection& schemas = ctx->schemas();
  const schema::LoadedSchema* found = FindSchema(schemas, name);
  if (found == nullptr) {
    std::vector<std::string> names;
    for (const auto& [key, schema] : schemas) names.push_back(key);
    return Fail(fmt::format("schema {} not found. Available schemas: {}", Quote(name), fmt::join(names, ", ")));
  }
  const schema::LoadedSchema& schema = *found;
  const std::string kind = schema.GetKind();

  std::string out = fmt::format("# Schema: {}\n\n- **Kind**: {}\n", schema.name, kind);
  if (!schema.package.empty()) out += fmt::format("- **Package**: {}\n", schema.package);
  // Printed for every schema, with the configured default as fallback, whereas package, group and
  // display name are left out when unset.
  out += fmt::format("- **Connection**: {}\n", schema::EffectiveConnection(schema, ctx->config().default_connection));
  if (!schema.group.empty()) out += fmt::format("- **Group**: {}\n", schema.group);
  if (schema.display_name) {
    out += fmt::format("- **DisplayName**: {}\n", schema::Resolve(schema.display_name, "en", "en"));
  }
  if (schema::HasTable(schema)) {
    out += fmt::format("- **Table**: {}\n", project::ListedTable(schema, schemas));
  }
  out += fmt::format("- **File**: {}\n\n", schema.relative_path);

  // The whole definition, properties and policies with it: the block is
  // where an assistant reads what the table holds.
  if (Result<yaml::Node> definition = schema::EncodeWholeYaml(schema)) {
    if (Result<std::string> text = yaml::Emit(*definition)) {
      out += fmt::format("## YAML Definition\n\n```yaml\n{}```\n\n", *text);
    }
  }
  if (schema::HasTable(schema)) {
    const std::vector<ExpandedProperty> expansions = GetCompoundExpansions(schema, &ctx->registry());
    if (!expansions.empty()) {
      out += "## Expanded Compound Columns\n\n";
      for (const ExpandedProperty& property : expansions) {
        out += fmt::format("### {} (type: {})\n", property.property_name, property.type_name);
        for (const ExpandedColumn& column : property.columns) {
          out += fmt::format("- `{}` {}{}\n", column.column, column.sql_type, column.nullable ? " (nullable)" : "");
        }
        out += "\n";
      }
    }
  }
  // Policies are shown for the object kind only, even if a schema of another kind carries some.
  if (schema::SchemaKindOf(kind) == schema::SchemaKind::kObject && !schema.policies.empty()) {
    out += fmt::format("## Policies\n\n{} policy rule(s) defined:\n\n", schema.policies.size());
    for (const schema::PolicyDefinition& policy : schema.policies) {
      out += fmt::format("- **{}** [{}]: {}\n", policy.effect, fmt::join(policy.actions, ", "),
                         policy.desc.empty() ? "(no description)" : policy.desc);
    }
    out += "\n";
  }
  // An enum without values still gets the heading, with nothing under it.
  if (schema::SchemaKindOf(kind) == schema::SchemaKind::kEnum) {
    out += "## Values\n\n";
    for (const schema::EnumValue& value : schema.values) out += fmt::format("- `{}`\n", value.GetValue());
    out += "\n";
  }
  return out;
}

// The order of the cases decides: an enum reference wins over any SQL description, and a length
// above zero wins over the SQL type, so length 20 gives "VARCHAR(20)" whatever the type says. The
// empty result leaves the choice of a default to the caller.
std::optional<std::string> CompoundFieldSql(const compound::ExpandedField& field) {
  if (!field.enum_ref.empty()) return fmt::format("ENUM (ref: {})", field.enum_ref);
  if (!field.sql) return std::nullopt;
  if (field.sql->length > 0) return fmt::format("VARCHAR({})", field.sql->length);
  return field.sql->sql_type;
}

// Follows the schema's property order and keeps only properties whose type the registry knows as
// compound. Ordered names without a property are skipped, and a null registry gives an empty list.
std::vector<ExpandedProperty> GetCompoundExpansions(const schema::SchemaDefinition& schema,
                                                    const compound::Registry* registry) {
  std::vector<ExpandedProperty> expansions;
  if (registry == nullptr) return expansions;
  for (const std::string& name : schema.OrderedProperties()) {
    auto property = schema.properties.find(name);
    if (property == schema.properties.end()) continue;
    const compound::CompoundTypeDef* type = registry->Get(property->second.type);
    if (type == nullptr) continue;
    ExpandedProperty expanded{.property_name = name, .type_name = property->second.type};
    // Property name and suffix are converted separately and joined by one underscore. A field with
    // neither enum reference nor SQL description is shown as "VARCHAR(255)" and not nullable; an
    // enum field still takes its nullability from the SQL description if it has one.
    for (const compound::ExpandedField& field : type->expand) {
      expanded.columns.push_back({.column = naming::ToColumnName(name) + "_" + naming::ToSnakeCase(field.suffix),
                                  .sql_type = CompoundFieldSql(field).value_or("VARCHAR(255)"),
                                  .nullable = field.sql && field.sql->nullable});
    }
    expansions.push_back(std::move(expanded));
  }
  return expansions;
}

}  // namespace plivex::mcp
