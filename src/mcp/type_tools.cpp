/*
 * Writes the answers of two tools: the catalogue of property types and the check of a submitted
 * schema. ListTypes strings together up to four Markdown sections, one from the built-in
 * vocabulary and three from the context's compound registry, so it works without a loaded project.
 * ValidateSchema does need one: it passes the text and the loaded state to the project service and
 * turns the result into a parse error, a list of findings or a short summary. Advisories stay out
 * of that answer and go to the context's diagnostics stream.
 */
#include <array>
#include <cstdio>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "mcp/tools.h"
#include "project/service/service.h"
#include "schema/rules.h"
#include "schema/vocabulary.h"
#include "validation/validate.h"

namespace plivex::mcp {
namespace {

// Every property type has its line here, so a new type is a compiler error
// until it is described.
std::string_view BuiltinDescription(schema::PropertyType type) {
  using schema::PropertyType;
  switch (type) {
    case PropertyType::kString:
      return "VARCHAR column (default length: 255)";
    case PropertyType::kTinyInt:
      return "TINYINT column";
    case PropertyType::kInt:
      return "INT column";
    case PropertyType::kBigInt:
      return "BIGINT column";
    case PropertyType::kFloat:
      return "FLOAT column";
    case PropertyType::kDecimal:
      return "DECIMAL(precision, scale) column";
    case PropertyType::kBoolean:
      return "BOOLEAN column";
    case PropertyType::kText:
      return "TEXT column";
    case PropertyType::kMediumText:
      return "MEDIUMTEXT (MySQL) / TEXT (others)";
    case PropertyType::kLongText:
      return "LONGTEXT (MySQL) / TEXT (others)";
    case PropertyType::kDate:
      return "DATE column";
    case PropertyType::kTime:
      return "TIME column";
    case PropertyType::kTimestamp:
      return "TIMESTAMP column";
    case PropertyType::kDateTime:
      return "DATETIME (MySQL) / TIMESTAMP (PostgreSQL)";
    case PropertyType::kJson:
      return "JSON column (set `items: T` for typed arrays → []T in Go)";
    case PropertyType::kBinary:
      return "VARBINARY(N) (MySQL/MariaDB) / BLOB (SQLite) / BYTEA (PostgreSQL) → []byte in Go. `length:` required";
    case PropertyType::kEmail:
      return "VARCHAR for email addresses";
    case PropertyType::kPassword:
      return "VARCHAR for hashed passwords (hidden by default)";
    case PropertyType::kFile:
      return "Polymorphic file attachment (generates shared files table, HasFiles trait). Fields: multiple, maxFiles, "
             "accept, maxSize, collection";
    case PropertyType::kPoint:
      return "Spatial POINT column";
    case PropertyType::kCoordinates:
      return "Lat/Lng pair stored as JSON";
    case PropertyType::kEnum:
      return "Inline enum with values defined in the property";
    case PropertyType::kEnumRef:
      return "Reference to a separate enum schema";
    case PropertyType::kAssociation:
      return "Relationship to another schema";
    case PropertyType::kUuid:
      return "UUID / CHAR(36) column";
    // Has no description of its own and leaves the switch for the dash below. Naming it here,
    // without a default case, lets the compiler report an enumerator that was forgotten.
    case PropertyType::kOther:
      break;
  }
  return "-";
}

// Takes the names in the order BuiltInTypes gives them and maps each back to its enumerator to
// find the description. A name that maps to kOther would show a dash.
std::string BuiltinSection() {
  std::string out = "# Built-in Types\n\n| Type | Description |\n|------|-------------|\n";
  for (const std::string& name : schema::BuiltInTypes()) {
    out += fmt::format("| {} | {} |\n", name, BuiltinDescription(schema::PropertyTypeOf(name)));
  }
  // The extra line break ends the table and leaves a blank line before the next section's heading.
  return out + "\n";
}

// The asked flag says that the caller named this category. An empty registry then gets an
// explanation; in the full listing it yields an empty string, so the section disappears. The two
// sections below follow the same rule.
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
      // A field without an SQL form keeps its line, with nothing after the name.
      std::string sql = CompoundFieldSql(field).value_or("");
      // Enum references are never marked nullable here. The optional sql is tested before it is
      // read; Address3 ends up as "VARCHAR(255), nullable".
      if (field.enum_ref.empty() && field.sql && field.sql->nullable) sql += ", nullable";
      out += fmt::format("- **{}** {}\n", field.suffix, sql);
    }
    out += "\n";
  }
  return out;
}

std::string SimpleSection(const compound::Registry& registry, bool asked) {
  if (registry.SimpleTypes().empty()) return asked ? "# Simple Custom Types\n\nNo simple custom types registered.\n\n" : "";
  std::string out = "# Simple Custom Types\n\n| Type | Maps To | SQL Length |\n|------|---------|------------|\n";
  for (const auto& [name, type] : registry.SimpleTypes()) {
    // A missing SQL part and a length of zero both show as a dash; JapanesePostalCode, with length
    // 8, shows "8".
    const std::string length = type.sql && type.sql->length > 0 ? std::to_string(type.sql->length) : "-";
    out += fmt::format("| {} | {} | {} |\n", name, type.maps_to, length);
  }
  return out + "\n";
}

std::string EnumSection(const compound::Registry& registry, bool asked) {
  if (registry.Enums().empty()) return asked ? "# Plugin Enums\n\nNo plugin enums registered.\n\n" : "";
  std::string out = "# Plugin Enums\n\n";
  for (const auto& [name, values] : registry.Enums()) {
    // The values share one line: 1, 2 and 4 become "Values: 1, 2, 4".
    out += fmt::format("## {}\nValues: {}\n\n", name, fmt::join(values, ", "));
  }
  return out;
}

}  // namespace

// Only a null context gets the fallback, since a failed load still leaves a registry to read, even
// if an empty one. An unknown category matches none of the tests below and returns empty text.
std::string ListTypes(const ServerContext* ctx, std::string_view category) {
  if (ctx == nullptr) return std::string(kUnavailableFallback);
  const compound::Registry& registry = ctx->registry();
  std::string out;
  if (category.empty() || category == "builtin") out += BuiltinSection();
  if (category.empty() || category == "compound") out += CompoundSection(registry, category == "compound");
  if (category.empty() || category == "simple") out += SimpleSection(registry, category == "simple");
  if (category.empty() || category == "enum") out += EnumSection(registry, category == "enum");
  return out;
}

std::string ValidateSchema(const ServerContext* ctx, std::string_view yaml, std::string_view schema_name) {
  // Has to come first, because the call to the service below dereferences both the project and the
  // state.
  if (!ProjectAvailable(ctx)) return UnavailableOrFallback(ctx);
  if (yaml.empty()) return "Error: 'yaml' parameter is required.";
  // Checks against the state held by the context rather than a fresh load, so the answer agrees
  // with what the other tools list.
  Result<project::TextValidation> validation = ctx->project->ValidateText(*ctx->state, yaml, schema_name);
  if (!validation) return fmt::format("YAML parse error: {}", validation.error().message());
  // Hints are no part of the answer: they go where the command line prints
  // them too. One write per line, so that concurrent calls do not mix
  // their lines.
  for (const validation::ValidationError& advisory : validation->advisories) {
    // Without a stream there is nowhere to write any of the hints, so the loop ends at the first
    // one.
    if (ctx->diagnostics == nullptr) break;
    const std::string line = validation::AdvisoryLine(advisory) + "\n";
    std::fwrite(line.data(), 1, line.size(), ctx->diagnostics);
  }
  // The name as the service settled it, which is "Untitled" when the caller gave none. The
  // reference stays valid because validation lives until the function returns.
  const std::string& name = validation->name;
  std::vector<std::string> lines;
  for (const validation::ValidationError& finding : validation->findings) {
    lines.push_back(fmt::format("- {}\n", finding.String()));
  }
  // One finding is enough to fail, and the summary below is then skipped. Hints do not count, and
  // they have been written by this point either way.
  if (!lines.empty()) {
    return fmt::format("Validation failed with {} error(s):\n\n{}", lines.size(), fmt::join(lines, ""));
  }
  const schema::LoadedSchema& checked = validation->checked;
  // The kind in effect, not the raw text: a submission without a kind line is reported as
  // "object".
  const std::string kind = checked.GetKind();
  std::string out = fmt::format("Schema '{}' is valid.\n\n- Kind: {}\n", name, kind);
  if (schema::SchemaKindOf(kind) == schema::SchemaKind::kEnum) {
    out += fmt::format("- Values: {}\n", checked.values.size());
  } else {
    out += fmt::format("- Properties: {}\n", checked.properties.size());
  }
  // Left out at zero, unlike the counts above, which are shown even when they are 0.
  if (!checked.policies.empty()) out += fmt::format("- Policies: {} rule(s)\n", checked.policies.size());
  return out;
}

}  // namespace plivex::mcp
