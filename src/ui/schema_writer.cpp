/*
 * Builds the text of a schema file as YAML lines appended to one string. The definition-based
 * builder writes the top-level keys, then the options, then either enum values or properties,
 * leaving localized texts, the options block and single properties to helpers that append at fixed
 * indentation. Flags are written in one state only, such as nullable when true and timestamps when
 * false, so a missing line stands for the other state or for no setting.
 */
#include "ui/schema_writer.h"

#include <fmt/format.h>

#include "naming/naming.h"
#include "yaml/value.h"

namespace plivex::ui {
namespace {

// An unset text writes nothing. A plain text takes one line; a text per locale puts the key on its
// own line and the locales two blanks deeper, so an indent of 4 gives locale lines at 6.
void WriteLocalizedString(std::string& out, std::string_view key, const Boxed<schema::LocalizedString>& text,
                          std::size_t indent) {
  if (!text) return;
  const std::string blanks(indent, ' ');
  if (!text->is_map) {
    out += fmt::format("{}{}: {}\n", blanks, key, text->value);
    return;
  }
  out += fmt::format("{}{}:\n", blanks, key);
  for (const auto& [locale, entry] : text->values) out += fmt::format("{}  {}: {}\n", blanks, locale, entry);
}

void WriteOptions(std::string& out, const schema::SchemaOptions& options) {
  // Gathered first, because the "options:" line is written only when something follows it; a bare
  // key would read as null in YAML.
  std::vector<std::string> lines;
  // A disabled id writes "id: false" and an enabled one its type; an enabled one with no type or
  // with kBigInt writes no line, as an unset id does.
  if (options.id.is_set) {
    if (!options.id.enabled) {
      lines.push_back("  id: false");
    } else if (!options.id.type.empty() && schema::IdTypeOf(options.id.type) != schema::IdType::kBigInt) {
      lines.push_back(fmt::format("  id: {}", options.id.type));
    }
  }
  if (options.timestamps.has_value() && !*options.timestamps) lines.push_back("  timestamps: false");
  if (options.soft_delete.value_or(false)) lines.push_back("  softDelete: true");
  if (!options.table_name.empty()) lines.push_back(fmt::format("  tableName: {}", options.table_name));
  if (options.authenticatable.value_or(false)) lines.push_back("  authenticatable: true");
  if (!options.indexes.empty()) {
    lines.push_back("  indexes:");
    for (const schema::IndexDefinition& index : options.indexes) {
      // One entry may span several lines. "columns" stands six characters in, after the dash, so
      // the keys that follow need exactly six blanks to belong to the same list item.
      std::string entry = fmt::format("    - columns: [{}]", fmt::join(index.columns, ", "));
      if (index.IsUniqueIndex()) entry += "\n      unique: true";
      if (!index.type.empty()) entry += fmt::format("\n      type: {}", index.type);
      lines.push_back(std::move(entry));
    }
  }
  if (lines.empty()) return;
  out += "\noptions:\n";
  for (const std::string& line : lines) out += line + "\n";
}

void WriteProperty(std::string& out, std::string_view name, const schema::PropertyDefinition& property) {
  out += fmt::format("  {}:\n", name);
  out += fmt::format("    type: {}\n", property.type);
  WriteLocalizedString(out, "displayName", property.display_name, 4);
  if (property.nullable.value_or(false)) out += "    nullable: true\n";
  if (property.unique.value_or(false)) out += "    unique: true\n";
  // A null value writes no line; any other goes through the YAML formatter, unlike the texts
  // around it.
  if (!property.default_value.is_null()) out += fmt::format("    default: {}\n", yaml::Format(property.default_value));
  if (property.length) out += fmt::format("    length: {}\n", *property.length);
  if (property.is_unsigned.value_or(false)) out += "    unsigned: true\n";
  if (property.precision) out += fmt::format("    precision: {}\n", *property.precision);
  if (property.scale) out += fmt::format("    scale: {}\n", *property.scale);
  if (property.enum_field) {
    // A reference wins over a list and is written on the key's own line; an inline enum without
    // values writes no key at all.
    if (property.enum_field->is_ref) {
      out += fmt::format("    enum: {}\n", property.enum_field->string_ref);
    } else if (!property.enum_field->values.empty()) {
      out += "    enum:\n";
      for (const schema::EnumValue& value : property.enum_field->values) {
        out += fmt::format("      - {}\n", value.GetValue());
      }
    }
  }
  const std::pair<std::string_view, const SlimString*> texts[] = {
      {"relation", &property.relation}, {"target", &property.target},
  };
  for (const auto& [key, text] : texts) {
    if (!text->empty()) out += fmt::format("    {}: {}\n", key, *text);
  }
  if (!property.targets.empty()) {
    out += "    targets:\n";
    for (const std::string& target : property.targets) out += fmt::format("      - {}\n", target);
  }
  const std::pair<std::string_view, const SlimString*> references[] = {
      {"morphName", &property.morph_name}, {"onDelete", &property.on_delete},   {"onUpdate", &property.on_update},
      {"joinTable", &property.join_table}, {"inversedBy", &property.inversed_by}, {"mappedBy", &property.mapped_by},
  };
  for (const auto& [key, text] : references) {
    if (!text->empty()) out += fmt::format("    {}: {}\n", key, *text);
  }
  if (property.hidden.value_or(false)) out += "    hidden: true\n";
  if (property.fillable.has_value() && !*property.fillable) out += "    fillable: false\n";
}

}  // namespace


std::string BuildDefaultSchemaYAML(std::string_view name, std::string_view group) {
  std::string out = fmt::format("displayName: {}\n", naming::PascalToDisplay(name));
  if (!group.empty()) out += fmt::format("group: {}\n", group);
  // The flow form "{}" keeps the key an empty mapping; nothing after the colon would read as null.
  out += "\nproperties: {}\n";
  return out;
}

std::string BuildSchemaYAMLFromDefinition(std::string_view name, std::string_view group,
                                          const schema::SchemaDefinition& definition) {
  std::string out;
  const std::string kind = definition.GetKind();
  if (schema::SchemaKindOf(kind) != schema::SchemaKind::kObject) out += fmt::format("kind: {}\n", kind);
  if (!definition.connection.empty()) out += fmt::format("connection: {}\n", definition.connection);
  if (definition.display_name) {
    WriteLocalizedString(out, "displayName", definition.display_name, 0);
  } else {
    out += fmt::format("displayName: {}\n", naming::PascalToDisplay(name));
  }
  const std::string_view written_group = group.empty() ? std::string_view(definition.group) : group;
  if (!written_group.empty()) out += fmt::format("group: {}\n", written_group);
  if (!definition.title_index.empty()) out += fmt::format("titleIndex: {}\n", definition.title_index);
  if (definition.options) WriteOptions(out, *definition.options);
  // An enum without values falls through to the properties; one with values returns below, so a
  // text never holds both blocks.
  if (schema::SchemaKindOf(kind) == schema::SchemaKind::kEnum && !definition.values.empty()) {
    out += "\nvalues:\n";
    for (const schema::EnumValue& value : definition.values) {
      if (!value.is_object) {
        out += fmt::format("  - {}\n", value.string_val);
        continue;
      }
      out += fmt::format("  - value: {}\n", value.GetValue());
      // Indent 4 lines "label" up with "value", which stands after the dash.
      if (value.object_val) WriteLocalizedString(out, "label", value.object_val->label, 4);
    }
    return out;
  }
  if (definition.properties.empty()) {
    out += "\nproperties: {}\n";
    return out;
  }
  out += "\nproperties:\n";
  // The order supplies names only; each is looked up in the map, and a name without an entry there
  // is passed over.
  for (const std::string& property_name : definition.OrderedProperties()) {
    auto it = definition.properties.find(property_name);
    if (it != definition.properties.end()) WriteProperty(out, property_name, it->second);
  }
  return out;
}

}  // namespace plivex::ui
