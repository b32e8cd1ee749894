#include <array>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "mcp/tools.h"
#include "schema/rules.h"
#include "schema/vocabulary.h"
#include "validation/validate.h"

namespace plivex::mcp {
namespace {

constexpr std::array<std::pair<std::string_view, std::string_view>, 25> kBuiltinTypeDescriptions = {{
    {"String", "VARCHAR column (default length: 255)"},
    {"TinyInt", "TINYINT column"},
    {"Int", "INT column"},
    {"BigInt", "BIGINT column"},
    {"Float", "FLOAT column"},
    {"Decimal", "DECIMAL(precision, scale) column"},
    {"Boolean", "BOOLEAN column"},
    {"Text", "TEXT column"},
    {"MediumText", "MEDIUMTEXT (MySQL) / TEXT (others)"},
    {"LongText", "LONGTEXT (MySQL) / TEXT (others)"},
    {"Date", "DATE column"},
    {"Time", "TIME column"},
    {"Timestamp", "TIMESTAMP column"},
    {"DateTime", "DATETIME (MySQL) / TIMESTAMP (PostgreSQL)"},
    {"Json", "JSON column (set `items: T` for typed arrays → []T in Go)"},
    {"Binary", "VARBINARY(N) (MySQL/MariaDB) / BLOB (SQLite) / BYTEA (PostgreSQL) → []byte in Go. `length:` required"},
    {"Email", "VARCHAR for email addresses"},
    {"Password", "VARCHAR for hashed passwords (hidden by default)"},
    {"File",
     "Polymorphic file attachment (generates shared files table, HasFiles trait). Fields: multiple, maxFiles, accept, "
     "maxSize, collection"},
    {"Point", "Spatial POINT column"},
    {"Coordinates", "Lat/Lng pair stored as JSON"},
    {"Enum", "Inline enum with values defined in the property"},
    {"EnumRef", "Reference to a separate enum schema"},
    {"Association", "Relationship to another schema"},
    {"Uuid", "UUID / CHAR(36) column"},
}};

std::string_view BuiltinDescription(std::string_view type) {
  for (const auto& [name, description] : kBuiltinTypeDescriptions) {
    if (name == type) return description;
  }
  return "-";
}

// A compound field's SQL text as the type catalogue shows it.
std::string FieldSql(const compound::ExpandedField& field) {
  if (!field.enum_ref.empty()) return fmt::format("ENUM (ref: {})", field.enum_ref);
  if (!field.sql) return {};
  std::string text = field.sql->length > 0 ? fmt::format("VARCHAR({})", field.sql->length) : field.sql->sql_type;
  if (field.sql->nullable) text += ", nullable";
  return text;
}

std::string BuiltinSection() {
  std::string out = "# Built-in Types\n\n| Type | Description |\n|------|-------------|\n";
  for (const std::string& name : schema::BuiltInTypes()) {
    out += fmt::format("| {} | {} |\n", name, BuiltinDescription(name));
  }
  return out + "\n";
}

std::string CompoundSection(const compound::Registry& registry, bool asked) {
  if (registry.CompoundTypes().empty()) {
    return asked ? "# Compound Types\n\nNo compound types registered. Enable them in plivex.yaml with "
                   "`compoundTypes: [japan]`\n\n"
                 : "";
  }
  std::string out = "# Compound Types\n\n";
  for (const auto& [name, type] : registry.CompoundTypes()) {
    out += fmt::format("## {}\n", name);
    if (!type.description.empty()) out += type.description + "\n";
    out += "\nExpands to:\n";
    for (const compound::ExpandedField& field : type.expand) {
      out += fmt::format("- **{}** {}\n", field.suffix, FieldSql(field));
    }
    out += "\n";
  }
  return out;
}

std::string SimpleSection(const compound::Registry& registry, bool asked) {
  if (registry.SimpleTypes().empty()) return asked ? "# Simple Custom Types\n\nNo simple custom types registered.\n\n" : "";
  std::string out = "# Simple Custom Types\n\n| Type | Maps To | SQL Length |\n|------|---------|------------|\n";
  for (const auto& [name, type] : registry.SimpleTypes()) {
    const std::string length = type.sql && type.sql->length > 0 ? std::to_string(type.sql->length) : "-";
    out += fmt::format("| {} | {} | {} |\n", name, type.maps_to, length);
  }
  return out + "\n";
}

std::string EnumSection(const compound::Registry& registry, bool asked) {
  if (registry.Enums().empty()) return asked ? "# Plugin Enums\n\nNo plugin enums registered.\n\n" : "";
  std::string out = "# Plugin Enums\n\n";
  for (const auto& [name, values] : registry.Enums()) {
    out += fmt::format("## {}\nValues: {}\n\n", name, fmt::join(values, ", "));
  }
  return out;
}

// The driver the submitted schema is checked for: its connection's, else the
// default connection's, else the configuration's default driver.
std::string DialectOf(const schema::SchemaDefinition& submitted, const config::PlivexConfig& config) {
  const std::string_view name = schema::EffectiveConnection(submitted, config.default_connection);
  if (std::optional<config::ConnectionConfig> connection = config.GetConnection(name)) {
    return schema::NormalizeDriver(connection->driver);
  }
  return config.DefaultDriver();
}

}  // namespace

std::string ListTypes(const ServerContext* ctx, std::string_view category) {
  if (ctx == nullptr) return std::string(kUnavailableFallback);
  const compound::Registry empty;
  const compound::Registry& registry = ctx->reg != nullptr ? *ctx->reg : empty;
  std::string out;
  if (category.empty() || category == "builtin") out += BuiltinSection();
  if (category.empty() || category == "compound") out += CompoundSection(registry, category == "compound");
  if (category.empty() || category == "simple") out += SimpleSection(registry, category == "simple");
  if (category.empty() || category == "enum") out += EnumSection(registry, category == "enum");
  return out;
}

std::string ValidateSchema(const ServerContext* ctx, std::string_view yaml, std::string_view schema_name) {
  if (!ProjectAvailable(ctx)) return UnavailableOrFallback(ctx);
  if (yaml.empty()) return "Error: 'yaml' parameter is required.";
  Result<schema::SchemaDefinition> decoded = schema::DecodeSchema(yaml);
  if (!decoded) return fmt::format("YAML parse error: {}", decoded.error().message());
  const std::string name = schema_name.empty() ? std::string("Untitled") : std::string(schema_name);

  // The submission stands in the loaded model under its name, in place of
  // a project schema of that name; the model is neither copied nor changed.
  // Advisories are no part of the answer.
  schema::LoadedSchema submitted;
  static_cast<schema::SchemaDefinition&>(submitted) = std::move(*decoded);
  submitted.name = name;
  submitted.file_path = "<validation>";
  submitted.relative_path = "<validation>";
  const std::string dialect = DialectOf(submitted, *ctx->config);
  const validation::Validation validation = validation::ValidateSchema(
      ctx->schemas, name, submitted, ctx->reg->TypeNames(), dialect, ctx->reg->CompoundTypeNames());
  std::vector<std::string> lines;
  for (const validation::ValidationError& finding : validation.findings) {
    lines.push_back(fmt::format("- {}\n", finding.String()));
  }
  if (!lines.empty()) {
    return fmt::format("Validation failed with {} error(s):\n\n{}", lines.size(), fmt::join(lines, ""));
  }
  const schema::LoadedSchema& checked = submitted;
  const std::string kind = checked.GetKind();
  std::string out = fmt::format("Schema '{}' is valid.\n\n- Kind: {}\n", name, kind);
  if (schema::SchemaKindOf(kind) == schema::SchemaKind::kEnum) {
    out += fmt::format("- Values: {}\n", checked.values.size());
  } else {
    out += fmt::format("- Properties: {}\n", checked.properties.size());
  }
  if (!checked.policies.empty()) out += fmt::format("- Policies: {} rule(s)\n", checked.policies.size());
  return out;
}

}  // namespace plivex::mcp
