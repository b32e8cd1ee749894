#pragma once

// The fixed tools of the MCP server: what each answers, as plain functions
// over the shared context, and their registrations. None changes the
// context; every answer is Markdown text.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "compound/registry.h"
#include "mcp/context.h"
#include "mcp/registry.h"
#include "schema/definition.h"

namespace plivex::mcp {

// Registers the seven fixed tools in their listing order: guide, list
// schemas, get schema, list types, validate, domains list, domain.
void RegisterTools(ToolRegistry& tools, const ServerContext* ctx);

// plivex_guide: every page for an empty topic, else the topic's page, else
// the unknown-topic text. The topic is taken exactly as passed.
std::string GetGuideContent(std::string_view topic);

// plivex_list_schemas: the filtered table; never fails.
std::string ListSchemas(const ServerContext* ctx, std::string_view kind, std::string_view group,
                        std::string_view connection, std::string_view package);

// plivex_get_schema: one schema's text; fails with the unavailable text,
// "name is required" or the not-found text.
Result<std::string> GetSchema(const ServerContext* ctx, std::string_view name);

struct ExpandedColumn {
  std::string column{};
  std::string sql_type{};
  bool nullable = false;
};

struct ExpandedProperty {
  std::string property_name{};
  std::string type_name{};
  std::vector<ExpandedColumn> columns{};
};

// A compound field's SQL as the schema view and the type catalogue show it:
// "ENUM (ref: <enum>)" for an enum field, "VARCHAR(<length>)" for one with a
// length, else its SQL type; nothing for a field without an SQL description.
std::optional<std::string> CompoundFieldSql(const compound::ExpandedField& field);

// The columns of the schema's compound-typed properties, in property order.
std::vector<ExpandedProperty> GetCompoundExpansions(const schema::SchemaDefinition& schema,
                                                    const compound::Registry* registry);

// plivex_list_types: the sections the category selects; never fails.
std::string ListTypes(const ServerContext* ctx, std::string_view category);

// plivex_validate: the findings on the submitted schema, checked by the
// project service among the loaded schemas; never fails.
std::string ValidateSchema(const ServerContext* ctx, std::string_view yaml, std::string_view schema_name);

// plivex_domains_list and plivex_domain.
std::string ListDomains();
std::string FetchDomain(std::string_view name, std::string_view feature);
// The pack's baseline line and the first five bullets of its "## What falls
// under" section, one a line.
std::string ExtractDomainSummary(std::string_view readme);

}  // namespace plivex::mcp
