/*
 * Registers the fixed tools and gives the answers of the guide and the domain packs. Each
 * registration joins a name, a description and an argument type to a small handler that passes the
 * arguments to a plain function. Handlers that need the project capture the context's pointer, the
 * others work without one. Topic and pack names are written into the descriptions at registration.
 * An unknown topic or pack is answered with ordinary text listing the available ones, not with a
 * failure.
 */
#include "mcp/tools.h"

#include <string>
#include <vector>

#include <fmt/format.h>

#include "base/format.h"
#include "base/unicode.h"
#include "stubs/domains.h"
#include "stubs/guide.h"

namespace plivex::mcp {
namespace {

std::string JoinedPackNames() { return fmt::format("{}", fmt::join(stubs::DomainNames(), ", ")); }

void RegisterGuideTool(ToolRegistry& tools) {
  tools.Add(MakeTool<GuideArguments>(
      "plivex_guide",
      fmt::format(
          "Comprehensive Plivex documentation: YAML schema format, property types, associations, compound "
          "types, options, config, and best practices. Use 'topic' to filter by section. Available topics: {}",
          fmt::join(stubs::GuideTopics(), ", ")),
      [](const GuideArguments& args) -> Result<std::string> { return GetGuideContent(args.topic); }));
}

void RegisterListSchemasTool(ToolRegistry& tools, const ServerContext* ctx) {
  tools.Add(MakeTool<ListSchemasArguments>(
      "plivex_list_schemas",
      "List all loaded schemas with metadata (name, kind, tableName, displayName, group, "
      "propertyCount). Filter by kind or group.",
      [ctx](const ListSchemasArguments& args) -> Result<std::string> {
        // The four filters are all strings, so swapping two would still compile; the order is
        // kind, group, connection, package.
        return ListSchemas(ctx, args.kind, args.group, args.connection, args.package);
      }));
}

// GetSchema already returns a Result, so its failures reach the registry as failures. The list,
// type and validation handlers state their return type to wrap a plain string, which always counts
// as success.
void RegisterGetSchemaTool(ToolRegistry& tools, const ServerContext* ctx) {
  tools.Add(MakeTool<GetSchemaArguments>(
      "plivex_get_schema",
      "Get detailed information about a specific schema: raw YAML content, computed metadata "
      "(tableName, expanded compound columns), and property details.",
      [ctx](const GetSchemaArguments& args) { return GetSchema(ctx, args.name); }));
}

void RegisterListTypesTool(ToolRegistry& tools, const ServerContext* ctx) {
  tools.Add(MakeTool<ListTypesArguments>(
      "plivex_list_types",
      "List all available property types: built-in types with descriptions, compound types "
      "with their expanded fields, simple custom types, and plugin-provided enums.",
      [ctx](const ListTypesArguments& args) -> Result<std::string> { return ListTypes(ctx, args.category); }));
}

void RegisterValidateTool(ToolRegistry& tools, const ServerContext* ctx) {
  tools.Add(MakeTool<ValidateArguments>(
      "plivex_validate",
      "Validate a YAML schema string against the Plivex schema system. Merges with existing "
      "project schemas to verify association targets and enum references.",
      [ctx](const ValidateArguments& args) -> Result<std::string> {
        return ValidateSchema(ctx, args.yaml, args.schema_name);
      }));
}

// Takes no context, so the domain packs can be listed even when the project did not load; the same
// holds for the guide and the pack fetch.
void RegisterDomainsListTool(ToolRegistry& tools) {
  tools.Add(MakeTool<NoArguments>(
      "plivex_domains_list",
      "List all available pre-built domain knowledge packs with a one-paragraph summary each. "
      "Call this FIRST in Phase 0.5 of planning to check if the feature fits an existing pack "
      "before running web research.",
      [](const NoArguments&) -> Result<std::string> { return ListDomains(); }));
}

void RegisterDomainTool(ToolRegistry& tools) {
  tools.Add(MakeTool<DomainArguments>(
      "plivex_domain",
      fmt::format(
          "Fetch a pre-built domain knowledge pack (baseline opinions, canonical entities, common patterns, "
          "production failure modes). Use BEFORE running web research when planning a feature in a common domain. "
          "Available packs: {}. Pass 'name' for an exact fetch, or 'feature' to fuzzy-match a free-text feature "
          "description against pack keywords.",
          JoinedPackNames()),
      [](const DomainArguments& args) -> Result<std::string> { return FetchDomain(args.name, args.feature); }));
}

}  // namespace

void RegisterTools(ToolRegistry& tools, const ServerContext* ctx) {
  RegisterGuideTool(tools);
  RegisterListSchemasTool(tools, ctx);
  RegisterGetSchemaTool(tools, ctx);
  RegisterListTypesTool(tools, ctx);
  RegisterValidateTool(tools, ctx);
  RegisterDomainsListTool(tools);
  RegisterDomainTool(tools);
}

std::string GetGuideContent(std::string_view topic) {
  if (topic.empty()) return stubs::GuideAll();
  // An empty page is the sign of an unknown topic.
  if (std::string page = stubs::Guide(topic); !page.empty()) return page;
  return fmt::format("Unknown topic: {}. Available topics: {}", topic, fmt::join(stubs::GuideTopics(), ", "));
}

std::string ListDomains() {
  const std::vector<std::string> names = stubs::DomainNames();
  if (names.empty()) return "No domain packs available.";
  std::string out = fmt::format(
      "# Available Domain Knowledge Packs\n\n{} packs. Use `plivex_domain` with `name` to fetch a full pack, or with "
      "`feature` to fuzzy-match a free-text description.\n\n",
      names.size());
  for (const std::string& name : names) {
    out += fmt::format("## {}\n\n", name);
    // A pack whose readme yields no summary keeps its heading, so the number of headings matches
    // the count given above.
    if (std::string summary = ExtractDomainSummary(stubs::DomainReadme(name)); !summary.empty()) {
      out += summary + "\n\n";
    }
  }
  return out;
}

// The name takes precedence: the feature is looked at only when the name is blank. A name of two
// spaces with feature "billing" is matched by feature, while name "x" with the same feature is an
// exact fetch of "x" and does not fall back to matching.
std::string FetchDomain(std::string_view name, std::string_view feature) {
  const std::string trimmed(TrimSpace(name));
  if (trimmed.empty() && !TrimSpace(feature).empty()) {
    const stubs::DomainMatch match = stubs::MatchDomain(feature);
    // A match without a name means that no pack fitted.
    if (match.name.empty()) {
      return fmt::format(
          "No domain pack matched feature description: {}\n\nAvailable packs: {}\n\nFall through to web research "
          "for this feature.",
          Quote(feature), JoinedPackNames());
    }
    // The chosen pack and its score go ahead of the text, so that a fuzzy pick can be told from an
    // exact fetch, which returns the pack alone.
    return fmt::format("# Matched domain pack: {} (score: {})\n\nMatched from feature description: {}\n\n---\n\n{}",
                       match.name, match.score, Quote(feature), stubs::Domain(match.name));
  }
  if (!trimmed.empty()) {
    if (std::string pack = stubs::Domain(trimmed); !pack.empty()) return pack;
    return fmt::format("Unknown domain pack: {}\n\nAvailable packs: {}", Quote(trimmed), JoinedPackNames());
  }
  // Reached only when both arguments are blank.
  return "Provide either 'name' (exact pack name) or 'feature' (free-text description to fuzzy-match).\n\n"
         "Available packs: " +
         JoinedPackNames();
}

// Goes over the lines twice, so the baseline comes first in the result even where the readme has
// it below the section. The lines are views into `readme`, but the result is a string of its own,
// so the caller may pass a temporary.
std::string ExtractDomainSummary(std::string_view readme) {
  if (readme.empty()) return {};
  std::vector<std::string_view> lines;
  // The last piece has no newline after it and ends the loop: "a\nb" gives "a" and "b", and "a\n"
  // gives "a" and an empty line, which the passes below ignore.
  for (std::size_t start = 0;;) {
    const std::size_t end = readme.find('\n', start);
    lines.push_back(readme.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  std::string out;
  // Only the first baseline line counts, and it is copied with its marker, bold or plain.
  for (std::string_view line : lines) {
    const std::string_view trimmed = TrimSpace(line);
    if (trimmed.starts_with("**Baseline:**") || trimmed.starts_with("Baseline:")) {
      out += std::string(trimmed) + "\n";
      break;
    }
  }
  bool open = false;
  int bullets = 0;
  for (std::string_view line : lines) {
    const std::string_view trimmed = TrimSpace(line);
    if (trimmed.starts_with("## What falls under")) {
      open = true;
      // Skips the closing test below, which the section's own heading would also meet, as it
      // starts with "##" too.
      continue;
    }
    if (!open) continue;
    // Deeper headings such as "###" end the section as well, so bullets under a subheading are not
    // taken.
    if (trimmed.starts_with("##")) break;
    if (trimmed.starts_with("- ")) {
      out += std::string(trimmed) + "\n";
      // The count rises before the test, so the fifth bullet is still written and a section with
      // seven gives the first five. Indented bullets count too, because the line was trimmed.
      if (++bullets == 5) break;
    }
  }
  // Drops the last newline. With neither a baseline nor bullets the result is empty, which
  // ListDomains takes as no summary.
  return std::string(TrimSpace(out));
}

}  // namespace plivex::mcp
