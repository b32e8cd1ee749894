#pragma once

// The schema-design prompts (create_schema, add_property, review_schema) and
// the text blocks they share. Each prompt's message is one Markdown text
// built from the project loaded at start and, for the schema files shown,
// the files as they are on disk at the request; without a project it is the
// unavailable text alone. None fails.

#include <string>
#include <string_view>

#include "mcp/context.h"
#include "mcp/registry.h"

namespace plivex::mcp {

// Registers create_schema, add_property and review_schema, in that order.
void RegisterPrompts(PromptRegistry& prompts, const ServerContext* ctx);

// One prompt and one tool per skill pack, in pack order, named by the pack's
// prompt name and answering with its served text; neither needs the project.
void RegisterSkillPrompts(PromptRegistry& prompts);
void RegisterSkillTools(ToolRegistry& tools);

// The messages of the three prompts.
std::string CreateSchemaText(const ServerContext* ctx, std::string_view description);
std::string AddPropertyText(const ServerContext* ctx, std::string_view schema_name, std::string_view description);
std::string ReviewSchemaText(const ServerContext* ctx, std::string_view schema_name);

// The current text of the schema's file, trimmed; "" for an unknown schema,
// a file that cannot be read, or a path that would leave the schemas
// directory.
std::string ReadSchemaFile(const ServerContext* ctx, std::string_view name);

// One line per schema, "- `Name` (kind, group: g)", ordered by group then
// name; "(no schemas yet)\n" for none.
std::string BuildSchemaList(const ServerContext* ctx);

// The files of up to three schemas as fenced YAML: the largest object, an
// enum, and a pivot or else the second largest object.
std::string BuildExampleSchemas(const ServerContext* ctx);

}  // namespace plivex::mcp
