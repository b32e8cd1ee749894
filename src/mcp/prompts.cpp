/*
 * Builds the Markdown texts behind the create, add-property and review prompts and registers a
 * handler for each. A handler takes the decoded arguments, has its text assembled from the loaded
 * project, the guide pages and the schema files on disk, and wraps the result as one user message.
 * Names, kinds and properties come from the state loaded at server start, while YAML contents are
 * read again on each request, so the two can differ after an edit. The text builders check
 * ProjectAvailable before touching the configuration or the schemas, since those accessors
 * dereference pointers that may be null.
 */
#include "mcp/prompts.h"

#include <algorithm>
#include <string>
#include <tuple>
#include <vector>

#include <fmt/format.h>

#include "base/path.h"
#include "base/unicode.h"
#include "naming/naming.h"
#include "schema/loader.h"
#include "stubs/guide.h"

namespace plivex::mcp {
namespace {

// The guide pages in the given order, each followed by an empty line.
void AppendGuidePages(std::string& out, std::initializer_list<std::string_view> topics) {
  for (std::string_view topic : topics) out += stubs::Guide(topic) + "\n\n";
}

// Decides whether the create and add prompts carry the "compound" guide page, which is left out
// when the registry has neither compound nor simple types.
bool HasCustomTypes(const compound::Registry& registry) {
  return !registry.CompoundTypes().empty() || !registry.SimpleTypes().empty();
}

// The loaded schemas; none without a project.
const schema::SchemaCollection& SchemasOf(const ServerContext* ctx) {
  // Static so that the returned reference stays valid. It lets the list and example builders run
  // without a project and give their "no schemas" texts instead of failing.
  static const schema::SchemaCollection none;
  return ProjectAvailable(ctx) ? ctx->schemas() : none;
}

// " (ja, en)" after a rule that asks for every project locale, when the
// configuration has a locale block.
std::string LocalesSuffix(const config::PlivexConfig& config) {
  // The result brings its own leading space, so callers append it straight after a word and get an
  // unchanged sentence when there is no locale block.
  if (!config.locale) return {};
  return fmt::format(" ({})", fmt::join(config.locale->locales, ", "));
}

void AppendYamlBlock(std::string& out, std::string_view text) { out += fmt::format("```yaml\n{}\n```\n\n", text); }

// A property as the add and review prompts list it: its type and main flags,
// and the relation of an association.
std::string PropertySummary(const schema::PropertyDefinition& property, bool with_length) {
  // The parts are joined in a fixed order. For example, a nullable, unique String of length 100
  // gives "String, nullable, unique, length=100" with `with_length`, and "String, nullable,
  // unique" without it.
  std::string summary = property.type;
  if (property.IsNullable()) summary += ", nullable";
  if (property.IsUnique()) summary += ", unique";
  // An unset length and a length of 0 are both left out, so the reader never sees "length=0".
  if (with_length && property.length && *property.length > 0) summary += fmt::format(", length={}", *property.length);
  if (property.Type() == schema::PropertyType::kAssociation) {
    summary += fmt::format(", relation={}, target={}", property.relation.str(), property.target.str());
  }
  return summary;
}

// What BuildExampleSchemas needs to choose its examples. `size` is the number of properties, not
// the length of the file.
struct SchemaEntry {
  std::string name;
  std::string kind;
  std::size_t size = 0;
};

// Prints only what the schema sets itself: an unset timestamps or softDelete gives no line rather
// than its default. The "Options:" heading is written even when no line follows it.
std::string OptionsLines(const schema::SchemaOptions& options) {
  std::string out = "\nOptions:\n";
  if (options.timestamps) out += fmt::format("- timestamps: {}\n", *options.timestamps);
  if (options.soft_delete) out += fmt::format("- softDelete: {}\n", *options.soft_delete);
  // The id line appears only where it tells something: a disabled id prints "- id: false", and an
  // enabled one prints its type unless that is empty or resolves to kBigInt. An id that was not
  // set prints nothing.
  if (options.id.is_set) {
    if (!options.id.enabled) {
      out += "- id: false\n";
    } else if (!options.id.type.empty() && schema::IdTypeOf(options.id.type) != schema::IdType::kBigInt) {
      out += fmt::format("- id: {}\n", options.id.type);
    }
  }
  return out;
}

PromptResult UserMessage(std::string description, std::string text) {
  return PromptResult{.description = std::move(description), .messages = {{.role = "user", .text = std::move(text)}}};
}

}  // namespace

// Without a project the explanation itself becomes the prompt text, so the client shows the user
// why nothing could be built instead of an error. The order of the sections matters, as later ones
// refer back: the task's rule 9 speaks of the "examples above", and the text for an empty project
// points to the guidelines above it.
std::string CreateSchemaText(const ServerContext* ctx, std::string_view description) {
  if (!ProjectAvailable(ctx)) return UnavailableOrFallback(ctx);
  const config::PlivexConfig& config = ctx->config();
  std::string out = fmt::format("Create an Plivex YAML schema for: {}\n\n## Project Context\n\n", description);
  out += fmt::format("- Schemas directory: `{}`\n- Default driver: {}\n", config.schemas_dir, config.DefaultDriver());
  if (config.locale) {
    out += fmt::format("- Locales: {} (default: {})\n", fmt::join(config.locale->locales, ", "),
                       config.locale->default_locale);
  }
  out += "\n## Existing Schemas (available as association targets)\n\n" + BuildSchemaList(ctx) + "\n---\n\n";
  out += "# Design Guidelines\n\nYou MUST follow these guidelines exactly. Read them carefully before generating any "
         "YAML.\n\n";
  AppendGuidePages(out, {"schema-format", "types", "associations", "options"});
  // Placed between two calls so that the optional page follows the other format pages and comes
  // before policies and best practices.
  if (HasCustomTypes(ctx->registry())) AppendGuidePages(out, {"compound"});
  AppendGuidePages(out, {"policies", "best-practices"});
  out += "---\n\n# Real Examples from This Project\n\nStudy these examples carefully and follow the SAME style, "
         "structure, and conventions.\n\n";
  out += BuildExampleSchemas(ctx) + "\n---\n\n";
  out += fmt::format("# Your Task\n\nCreate a YAML schema for: **{}**\n\n## CRITICAL Rules\n\n", description);
  out += fmt::format("1. **File path**: `{}/<group>/<PascalCaseName>.yaml`\n", config.schemas_dir);
  out += "2. **Property names**: camelCase (auto-converted to snake_case for DB columns)\n";
  // Appended as a plain string, not through fmt::format: the braces in the locale map example
  // would be taken for a replacement field there.
  out += "3. **displayName**: REQUIRED for schema and every property — use LocalizedString (plain string or locale "
         "map like `{ja: タイトル, en: Title}`). Localize for ALL project locales" +
         LocalesSuffix(config) + "\n";
  out += "4. **Associations**: Use `type: Association` with `relation` and `target`. ALWAYS set `onDelete` on "
         "ManyToOne\n";
  out += "5. **Enums**: Use `kind: enum` for shared enums (separate file), `type: Enum` for inline, `type: EnumRef` to "
         "reference\n";
  out += "6. **Enum labels**: When using `kind: enum`, provide localized `label` (LocalizedString) for each value\n";
  out += "7. **Options**: Set `timestamps: true` (default), `softDelete: true` if needed, add `indexes` for "
         "frequently queried columns\n";
  out += "8. **Policies**: If authorization rules are needed, add `policies` block with Cedar-style permit/forbid "
         "rules\n";
  out += "9. **Follow existing patterns**: Match the style of schemas shown in examples above\n";
  out += "10. After creating, run `plivex validate` then `plivex generate`\n";
  return out;
}

// An unknown schema name does not end this prompt: a warning and the list of schemas take the
// place of the current definition, and the guidelines and the task still follow. The schema list
// therefore appears twice in that case, once under the warning and once as association targets.
std::string AddPropertyText(const ServerContext* ctx, std::string_view schema_name, std::string_view description) {
  if (!ProjectAvailable(ctx)) return UnavailableOrFallback(ctx);
  std::string out = fmt::format("Add a property to schema `{}`: {}\n\n", schema_name, description);
  const schema::SchemaCollection& schemas = ctx->schemas();
  if (auto it = schemas.find(std::string(schema_name)); it != schemas.end()) {
    const schema::LoadedSchema& schema = it->second;
    out += fmt::format("## Current Schema\n\n- File: `{}`\n- Table: `{}`\n- Properties: {}\n\nExisting properties:\n",
                       schema.relative_path, naming::ToTableName(schema_name), schema.properties.size());
    for (const std::string& name : schema.OrderedProperties()) {
      auto property = schema.properties.find(name);
      // A name in the property order without a definition is still listed, with nothing after the
      // colon, because dereferencing the end iterator would be undefined. Lengths are turned off
      // here; the review prompt shows them.
      out += fmt::format("- `{}`: {}\n", name,
                         property == schema.properties.end() ? "" : PropertySummary(property->second, false));
    }
    out += "\n### Current YAML File Content\n\n";
    // An empty text means that the file could not be read or holds only white space. The heading
    // then stands without a code block, and the parsed properties above it still describe the
    // schema.
    if (std::string text = ReadSchemaFile(ctx, schema_name); !text.empty()) AppendYamlBlock(out, text);
  } else {
    out += fmt::format("**Warning**: Schema `{}` not found in project. Available schemas:\n", schema_name);
    out += BuildSchemaList(ctx) + "\n";
  }
  out += "---\n\n# Design Guidelines\n\n";
  AppendGuidePages(out, {"types", "associations"});
  if (HasCustomTypes(ctx->registry())) AppendGuidePages(out, {"compound"});
  out += "## Available Association Targets\n\n" + BuildSchemaList(ctx) + "\n---\n\n";
  out += fmt::format("# Your Task\n\nAdd property to `{}`: **{}**\n\n## CRITICAL Rules\n\n", schema_name, description);
  out += "1. Use camelCase for property names\n";
  out += "2. Include `displayName` (LocalizedString: plain string or locale map) with ALL project locales" +
         LocalesSuffix(ctx->config()) + "\n";
  out += "3. For ManyToOne relations, ALWAYS set `onDelete` (CASCADE or SET NULL)\n";
  out += "4. Match the style of existing properties in this schema\n";
  out += "5. Edit the YAML file directly — add the new property in the `properties:` section\n";
  out += "6. Run `plivex validate` then `plivex generate` after editing\n";
  return out;
}

// Unlike AddPropertyText, this stops at an unknown name, since without a schema there is nothing
// to compare with the checklist. The answer is then the error line and the names that could be
// asked for instead.
std::string ReviewSchemaText(const ServerContext* ctx, std::string_view schema_name) {
  if (!ProjectAvailable(ctx)) return UnavailableOrFallback(ctx);
  std::string out = fmt::format("Review the Plivex schema `{}` and suggest improvements.\n\n", schema_name);
  const schema::SchemaCollection& schemas = ctx->schemas();
  auto it = schemas.find(std::string(schema_name));
  if (it == schemas.end()) {
    return out + fmt::format("**Error**: Schema `{}` not found. Available schemas:\n", schema_name) +
           BuildSchemaList(ctx);
  }
  const schema::LoadedSchema& schema = it->second;
  out += "## Current YAML File\n\n";
  if (std::string text = ReadSchemaFile(ctx, schema_name); !text.empty()) AppendYamlBlock(out, text);
  out += fmt::format("## Parsed Schema Details\n\n- File: `{}`\n- Kind: {}\n- Table: `{}`\n", schema.relative_path,
                     schema.GetKind(), naming::ToTableName(schema_name));
  if (schema.display_name) out += fmt::format("- DisplayName: {}\n", schema::Resolve(schema.display_name, "en", "en"));
  out += fmt::format("- Properties: {}\n", schema.properties.size());
  if (schema.options) out += OptionsLines(*schema.options);
  out += "\n### Properties\n\n";
  for (const std::string& name : schema.OrderedProperties()) {
    auto found = schema.properties.find(name);
    // Taken by value: the conditional yields a copy, so the default definition used for a name
    // without an entry lives through the loop body. Such a name is then listed like a property
    // without a displayName and gets the warning mark.
    const schema::PropertyDefinition property =
        found == schema.properties.end() ? schema::PropertyDefinition{} : found->second;
    out += fmt::format("- `{}`: {}{}\n", name, PropertySummary(property, true),
                       property.display_name ? "" : " \u26a0\ufe0f missing displayName");
  }
  out += "\n---\n\n# Design Guidelines for Review\n\n";
  // The review uses a fixed set of pages and, unlike the other two prompts, does not look at the
  // registry for custom types.
  AppendGuidePages(out, {"best-practices", "options", "types", "associations", "policies"});
  out += "---\n\n# Review Checklist\n\nCompare the schema above against the design guidelines and check:\n\n";
  out += "1. **displayName** — Every schema and property MUST have localized displayName (LocalizedString) for ALL "
         "project locales" +
         LocalesSuffix(ctx->config()) + "\n";
  out += "2. **softDelete** — Should this model support soft deletion?\n";
  out += "3. **indexes** — Are there columns that should be indexed for query performance?\n";
  out += "4. **unique constraints** — Should any field be unique (email, slug, code)?\n";
  out += "5. **associations** — Should this model relate to other schemas? Available targets:\n" +
         BuildSchemaList(ctx);
  out += "6. **type accuracy** — Are the property types optimal? (e.g., Email vs String for emails, Text vs String "
         "for long content)\n";
  out += "7. **nullable** — Are nullable settings correct? Fields that can be empty should be nullable\n";
  out += "8. **string lengths** — Are VARCHAR lengths appropriate for the data?\n";
  out += "9. **onDelete** — Do all ManyToOne associations have `onDelete` set?\n";
  out += "10. **naming** — Are property names camelCase? Is schema file PascalCase?\n";
  out += "11. **policies** — If authorization is needed, are Cedar-style policies defined? Do they cover all needed "
         "actions? Are forbid rules ordered before permits? Does every rule have a `desc`?\n";
  return out;
}

// Returns the current text of a loaded schema's file, trimmed. No project, an unknown name and a
// failed read all give "", so callers need one emptiness test and cannot tell the causes apart.
std::string ReadSchemaFile(const ServerContext* ctx, std::string_view name) {
  if (!ProjectAvailable(ctx)) return {};
  const schema::SchemaCollection& schemas = ctx->schemas();
  auto it = schemas.find(std::string(name));
  if (it == schemas.end()) return {};
  // Only a regular file whose real path lies where the loader reads it
  // from (the schemas directory, or a folder inside the project that a link
  // there leads to) is read, whatever path the record carries and wherever
  // a link put in the file's place since the start points.
  const std::string& dir = ctx->config().schemas_dir;
  // The requested name serves only as a lookup key; the path is built from the loaded record.
  // `dir` is passed a second time as the place that the real path is checked against, so both
  // arguments must come from the same setting.
  Result<std::string> text = schema::ReadSchemaText(Join({dir, it->second.relative_path}), dir);
  if (!text) return {};
  // Trimming leaves the closing fence to AppendYamlBlock, which adds its own line break, and makes
  // a file of white space count as empty.
  return std::string(TrimSpace(*text));
}

std::string BuildSchemaList(const ServerContext* ctx) {
  std::vector<std::tuple<std::string, std::string, std::string>> entries;  // group, name, kind
  for (const auto& [name, schema] : SchemasOf(ctx)) entries.emplace_back(schema.group, name, schema.GetKind());
  // Tuples compare by group, then name, so schemas without a group come first. With User in no
  // group and Post in blog, both objects, the lines are "- `User` (object)" and "- `Post` (object,
  // group: blog)".
  std::ranges::sort(entries);
  if (entries.empty()) return "(no schemas yet)\n";
  std::string out;
  for (const auto& [group, name, kind] : entries) {
    out += fmt::format("- `{}` ({}", name, kind);
    if (!group.empty()) out += fmt::format(", group: {}", group);
    out += ")\n";
  }
  return out;
}

// Picks at most three schemas as style examples, aiming at one of each kind, and quotes their
// files. Objects are ranked by property count, while for enums and pivots the first in the
// collection's order is taken.
std::string BuildExampleSchemas(const ServerContext* ctx) {
  const schema::SchemaCollection& schemas = SchemasOf(ctx);
  std::vector<SchemaEntry> objects, enums, pivots;
  for (const auto& [name, schema] : schemas) {
    SchemaEntry entry{.name = name, .kind = schema.GetKind(), .size = schema.properties.size()};
    // Only enum and pivot are singled out; whatever else the kind resolves to is treated as an
    // object.
    if (schema::SchemaKindOf(entry.kind) == schema::SchemaKind::kEnum) {
      enums.push_back(std::move(entry));
    } else if (schema::SchemaKindOf(entry.kind) == schema::SchemaKind::kPivot) {
      pivots.push_back(std::move(entry));
    } else {
      objects.push_back(std::move(entry));
    }
  }
  // Largest first, so the example shows as many property forms as possible. The sort is stable:
  // with sizes 3, 8 and 8 the first of the two eights leads, and the choice stays the same for the
  // same collection order.
  std::ranges::stable_sort(objects, [](const SchemaEntry& a, const SchemaEntry& b) { return a.size > b.size; });
  // Holds pointers into the three vectors, which must not grow or be reordered from here on.
  std::vector<const SchemaEntry*> picked;
  if (!objects.empty()) picked.push_back(&objects[0]);
  if (!enums.empty()) picked.push_back(&enums[0]);
  if (!pivots.empty()) {
    picked.push_back(&pivots[0]);
  } else if (objects.size() >= 2) {
    // The second largest object fills the place of a missing pivot: two objects and one enum give
    // the largest object, the enum, then the other object.
    picked.push_back(&objects[1]);
  }
  // Every schema lands in one of the three vectors, so nothing is picked only when the collection
  // is empty, which includes an unavailable project.
  if (picked.empty()) return "(no schemas in project yet — follow the format shown in Design Guidelines above)\n";
  std::string out;
  for (const SchemaEntry* entry : picked) {
    const std::string text = ReadSchemaFile(ctx, entry->name);
    // A file that cannot be read drops its example, heading included; no other schema is chosen in
    // its place.
    if (text.empty()) continue;
    // at() finds the entry because the name was copied from this same collection.
    out += fmt::format("### {} (`{}`, kind: {})\n\n", entry->name, schemas.at(entry->name).relative_path,
                       entry->kind);
    AppendYamlBlock(out, text);
  }
  return out;
}

// The handlers capture the bare `ctx` pointer and read it on each request, so the context must
// outlive the registry. They return a Result but always succeed: an unavailable project or an
// unknown schema is told in the message text.
void RegisterPrompts(PromptRegistry& prompts, const ServerContext* ctx) {
  prompts.Add(MakePrompt<CreateSchemaPromptArguments>(
      "create_schema",
      "Create a new Plivex YAML schema from a description. Includes full design guidelines, type reference, and "
      "real examples from the project.",
      [ctx](const CreateSchemaPromptArguments& args) -> Result<PromptResult> {
        return UserMessage("Create a new Plivex schema: " + args.description,
                           CreateSchemaText(ctx, args.description));
      }));
  prompts.Add(MakePrompt<AddPropertyPromptArguments>(
      "add_property",
      "Add a new property to an existing Plivex schema. Includes type reference, association patterns, and project "
      "examples.",
      [ctx](const AddPropertyPromptArguments& args) -> Result<PromptResult> {
        return UserMessage(fmt::format("Add property to {}: {}", args.schema, args.description),
                           AddPropertyText(ctx, args.schema, args.description));
      }));
  prompts.Add(MakePrompt<ReviewSchemaPromptArguments>(
      "review_schema",
      "Review an existing Plivex schema for best practices, missing fields, and potential improvements.",
      [ctx](const ReviewSchemaPromptArguments& args) -> Result<PromptResult> {
        return UserMessage("Review schema: " + args.schema, ReviewSchemaText(ctx, args.schema));
      }));
}

}  // namespace plivex::mcp
