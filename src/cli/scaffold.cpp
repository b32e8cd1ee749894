#include "cli/scaffold.h"

#include <algorithm>

#include <fmt/format.h>

#include "base/format.h"
#include "base/fs.h"
#include "base/path.h"
#include "base/unicode.h"
#include "editor/files.h"
#include "naming/naming.h"
#include "schema/definition.h"
#include "yaml/emit.h"
#include "yaml/node.h"
#include "yaml/parse.h"

namespace plivex::cli {
namespace {

constexpr std::string_view kEmitKey = "k: ";

// The scalar part of "k: <scalar>" as the emitter writes it.
std::optional<std::string> EmitScalar(const yaml::Node& scalar) {
  yaml::Node map = yaml::Node::Mapping();
  map.Add("k", scalar);
  Result<std::string> text = yaml::Emit(map);
  if (!text || !text->starts_with(kEmitKey) || !text->ends_with('\n')) return std::nullopt;
  std::string_view body(*text);
  body.remove_prefix(kEmitKey.size());
  body.remove_suffix(1);
  if (body.find('\n') != std::string_view::npos) return std::nullopt;
  return std::string(body);
}

// A double-quoted scalar with every byte that could disturb it escaped; used
// where the emitter refuses a text (invalid UTF-8).
std::string DoubleQuoted(std::string_view value) {
  std::string out = "\"";
  for (unsigned char c : value) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c < 0x20 || c >= 0x7f) {
      out += fmt::format("\\x{:02X}", c);
    } else {
      out += static_cast<char>(c);
    }
  }
  return out + "\"";
}

std::size_t IndentOf(std::string_view line) {
  const std::size_t first = line.find_first_not_of(' ');
  return first == std::string_view::npos ? line.size() : first;
}

bool IsBlank(std::string_view line) { return line.find_first_not_of(" \t\r") == std::string_view::npos; }

std::vector<std::string> SplitLines(std::string_view text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (true) {
    const std::size_t end = text.find('\n', start);
    if (end == std::string_view::npos) {
      lines.emplace_back(text.substr(start));
      break;
    }
    lines.emplace_back(text.substr(start, end - start));
    start = end + 1;
  }
  return lines;
}

const yaml::Node* FirstBlockMapping(const yaml::Node& mapping) {
  const std::vector<yaml::Node>& children = mapping.children();
  for (std::size_t i = 1; i < children.size(); i += 2) {
    const yaml::Node& value = children[i];
    if (value.kind == yaml::Kind::kMapping && !value.flow && !value.children().empty()) return &value;
  }
  return nullptr;
}

// The file's indentation step: how far the first nested block mapping sits
// inside its parent; 2 when the file has none.
int IndentUnit(const yaml::Node& root) {
  const yaml::Node* nested = FirstBlockMapping(root);
  if (nested == nullptr) return 2;
  const int unit = nested->children().front().column - root.children().front().column;
  return unit > 0 ? unit : 2;
}

// Where the new property goes and how it is indented.
struct Placement {
  std::size_t insert_at = 0;  // index into the lines
  int indent = 2;
  int unit = 2;
};

Status VerifyEdited(std::string_view text, std::string_view field_name, std::string_view type) {
  Result<schema::SchemaDefinition> edited = schema::DecodeSchema(text);
  if (!edited) return Fail(Error::Wrap("the edited schema would not load", edited.error()));
  auto it = edited->properties.find(std::string(field_name));
  if (it == edited->properties.end() || it->second.type != type) {
    return Fail(fmt::format("the edited schema would not load: property {} does not read back as written",
                            Quote(field_name)));
  }
  return {};
}

}  // namespace

std::string YamlText(std::string_view value) {
  yaml::Node node = yaml::Node::String(value);
  if (value.find_first_of("\r\n") != std::string_view::npos) node.style = yaml::ScalarStyle::kDoubleQuoted;
  std::optional<std::string> text = EmitScalar(node);
  return text ? *text : DoubleQuoted(value);
}

std::string YamlDefault(std::string_view value) {
  if (value.find_first_of("\r\n") == std::string_view::npos) {
    Result<yaml::Node> doc = yaml::Parse(fmt::format("{}{}\n", kEmitKey, value));
    if (doc && doc->kind == yaml::Kind::kMapping && doc->children().size() == 2) {
      const yaml::Node& scalar = doc->children()[1];
      if (scalar.kind == yaml::Kind::kScalar && scalar.style == yaml::ScalarStyle::kPlain && !scalar.tagged &&
          scalar.anchor.empty() && scalar.value == value) {
        return std::string(value);
      }
    }
  }
  return YamlText(value);
}

Result<std::string> SchemaNameArg(std::string_view name) {
  std::string pascal = naming::ToPascalCase(name);
  if (pascal.empty() || pascal == "." || pascal == ".." || pascal.find_first_of("/\\") != std::string::npos ||
      pascal.find('\0') != std::string::npos) {
    return Fail(fmt::format("invalid schema name {}", Quote(name)), ErrorKind::kInvalid);
  }
  return pascal;
}

Result<std::string> SchemaFilePath(std::string_view schemas_dir, std::string_view group, std::string_view name) {
  const std::string file = fmt::format("{}.yaml", name);
  if (group.empty()) return Join({schemas_dir, file});
  const std::string cleaned = Clean(group);
  if (IsAbs(group) || cleaned == ".." || cleaned.starts_with("../") || cleaned == ".") {
    return Fail(fmt::format("invalid --group {} (must be a directory inside the schemas directory)", Quote(group)),
                ErrorKind::kInvalid);
  }
  return Join({schemas_dir, group, file});
}

std::string PascalToDisplay(std::string_view name) { return naming::PascalToDisplay(name); }

std::string BuildSchemaYAML(std::string_view name, const SchemaFileOptions& options) {
  std::string text = fmt::format("# yaml-language-server: $schema={}\n", editor::kSchemaFileSchemaURL);
  if (!options.connection.empty()) text += fmt::format("connection: {}\n", YamlText(options.connection));
  text += fmt::format("displayName: {}\n", YamlText(name));
  if (!options.group.empty()) text += fmt::format("group: {}\n", YamlText(options.group));
  std::string option_lines;
  if (options.no_timestamps) option_lines += "  timestamps: false\n";
  if (options.soft_delete) option_lines += "  softDelete: true\n";
  if (!options.id_type.empty() && options.id_type != "BigInt") {
    option_lines += fmt::format("  id: {}\n", YamlText(options.id_type));
  }
  if (!options.table_name.empty()) option_lines += fmt::format("  tableName: {}\n", YamlText(options.table_name));
  if (!option_lines.empty()) text += "\noptions:\n" + option_lines;
  text += "\nproperties: {}\n";
  return text;
}

std::string BuildEnumYAML(std::string_view name, std::string_view group, const std::vector<std::string>& values) {
  std::string text = fmt::format("# yaml-language-server: $schema={}\n", editor::kSchemaFileSchemaURL);
  text += "kind: enum\n";
  text += fmt::format("displayName: {}\n", YamlText(PascalToDisplay(name)));
  if (!group.empty()) text += fmt::format("group: {}\n", YamlText(group));
  text += "\nvalues:\n";
  // An empty piece is written as "" so that it reads back as an empty value;
  // a bare "- " would be null, which the reader drops.
  for (const std::string& value : values) text += fmt::format("  - {}\n", YamlText(value));
  return text;
}

std::vector<std::string> SplitValues(std::string_view text) {
  std::vector<std::string> values;
  std::size_t start = 0;
  while (true) {
    const std::size_t comma = text.find(',', start);
    const std::string_view piece =
        text.substr(start, comma == std::string_view::npos ? std::string_view::npos : comma - start);
    values.emplace_back(TrimSpace(piece));
    if (comma == std::string_view::npos) break;
    start = comma + 1;
  }
  return values;
}

std::string BuildFieldYAML(std::string_view name, std::string_view type, const FieldOptions& options, int indent,
                           int unit) {
  const std::string member(static_cast<std::size_t>(indent), ' ');
  const std::string key(static_cast<std::size_t>(indent + unit), ' ');
  const std::string item(static_cast<std::size_t>(indent + 2 * unit), ' ');
  std::string text = fmt::format("{}{}:\n{}type: {}\n", member, YamlText(name), key, YamlText(type));
  if (options.nullable) text += key + "nullable: true\n";
  if (options.unique) text += key + "unique: true\n";
  if (options.length > 0) text += fmt::format("{}length: {}\n", key, options.length);
  if (!options.def_val.empty()) text += fmt::format("{}default: {}\n", key, YamlDefault(options.def_val));
  if (options.unsigned_) text += key + "unsigned: true\n";
  if (options.precision > 0) text += fmt::format("{}precision: {}\n", key, options.precision);
  if (options.scale > 0) text += fmt::format("{}scale: {}\n", key, options.scale);
  if (!options.relation.empty()) text += fmt::format("{}relation: {}\n", key, YamlText(options.relation));
  if (!options.target.empty()) text += fmt::format("{}target: {}\n", key, YamlText(options.target));
  if (!options.on_delete.empty()) text += fmt::format("{}onDelete: {}\n", key, YamlText(options.on_delete));
  if (!options.enum_.empty()) {
    if (options.enum_.find(',') == std::string::npos) {
      text += fmt::format("{}enum: {}\n", key, YamlText(options.enum_));
    } else {
      text += key + "enum:\n";
      for (const std::string& value : SplitValues(options.enum_)) {
        text += fmt::format("{}- {}\n", item, YamlText(value));
      }
    }
  }
  return text;
}

Result<std::string> AppendFieldToYAML(std::string_view text, std::string_view field_name, std::string_view type,
                                      const FieldOptions& options) {
  Result<yaml::Node> root = yaml::Parse(text);
  if (!root) return Fail(Error::Wrap("parsing schema", root.error()));
  if (root->kind != yaml::Kind::kMapping || root->children().empty()) {
    return Fail("parsing schema: the file does not hold a mapping of schema keys", ErrorKind::kInvalid);
  }
  const int unit = IndentUnit(*root);
  std::vector<std::string> lines = SplitLines(text);

  const yaml::Node* key = nullptr;
  const yaml::Node* value = nullptr;
  const std::vector<yaml::Node>& children = root->children();
  for (std::size_t i = 0; i + 1 < children.size(); i += 2) {
    if (children[i].kind == yaml::Kind::kScalar && children[i].value == "properties") {
      key = &children[i];
      value = &children[i + 1];
      break;
    }
  }

  std::string result;
  if (key == nullptr) {
    result = std::string(text);
    if (!result.empty() && !result.ends_with('\n')) result += '\n';
    result += "\nproperties:\n" + BuildFieldYAML(field_name, type, options, unit, unit);
  } else {
    const int key_indent = key->column - 1;
    const std::size_t key_line = static_cast<std::size_t>(key->line - 1);
    Placement place{.insert_at = key_line + 1, .indent = key_indent + unit, .unit = unit};
    const bool block_members = value->kind == yaml::Kind::kMapping && !value->flow && !value->children().empty();
    if (value->kind == yaml::Kind::kMapping && value->flow && !value->children().empty()) {
      return Fail("properties of this schema are written in flow style; add the field by hand", ErrorKind::kInvalid);
    }
    if (!block_members) {
      // `properties: {}` or a null value on the key's own line: the key
      // alone stays, with any comment behind the value.
      if (value->line == key->line && value->column > 0) {
        std::string& line = lines[key_line];
        const std::size_t value_at = static_cast<std::size_t>(value->column - 1);
        std::size_t value_end = value_at;
        if (value->kind == yaml::Kind::kMapping) {
          value_end = line.find('}', value_at);
          value_end = value_end == std::string::npos ? line.size() : value_end + 1;
        } else {
          value_end = line.find_first_of(" \t#", value_at);
          if (value_end == std::string::npos) value_end = line.size();
        }
        std::string head = line.substr(0, value_at);
        while (!head.empty() && head.back() == ' ') head.pop_back();
        std::string tail = line.substr(value_end);
        const std::size_t comment = tail.find('#');
        line = comment == std::string::npos ? head : head + " " + tail.substr(comment);
      }
    } else {
      const yaml::Node& first_member = value->children().front();
      place.indent = first_member.column - 1;
      if (const yaml::Node* nested = FirstBlockMapping(*value)) {
        place.unit = nested->children().front().column - first_member.column;
      } else if (place.indent > key_indent) {
        place.unit = place.indent - key_indent;
      }
      if (place.unit <= 0) place.unit = unit;
    }
    // The block runs over every following line that is blank, a comment or
    // indented deeper than the key; the property goes after its last
    // indented line, so blank lines and comments that lead to the next key
    // stay with that key.
    for (std::size_t i = key_line + 1; i < lines.size(); ++i) {
      const std::string& line = lines[i];
      if (IsBlank(line)) continue;
      const std::size_t indent = IndentOf(line);
      if (static_cast<int>(indent) > key_indent) {
        place.insert_at = i + 1;
        continue;
      }
      if (line[indent] == '#') continue;
      break;
    }
    std::string field = BuildFieldYAML(field_name, type, options, place.indent, place.unit);
    field.pop_back();
    std::vector<std::string> field_lines = SplitLines(field);
    lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(place.insert_at), field_lines.begin(),
                 field_lines.end());
    for (std::size_t i = 0; i < lines.size(); ++i) {
      if (i > 0) result += '\n';
      result += lines[i];
    }
    if (!result.ends_with('\n')) result += '\n';
  }
  if (Status s = VerifyEdited(result, field_name, type); !s) return Fail(s.error());
  return result;
}

Result<std::string> FindSchemaFile(std::string_view schemas_dir, std::string_view name) {
  Result<std::string> root = Abs(schemas_dir);
  if (!root) return Fail(Error::Wrap("resolving schemas directory", root.error()));
  std::string found;
  Status walked = WalkDir(*root, [&](const WalkEntry& entry, const Error* error) -> Result<WalkAction> {
    if (error != nullptr) return Fail(Error::Wrap("searching for schema", *error));
    if (entry.is_dir) return WalkAction::kContinue;
    const std::string ext = ToLower(Ext(entry.name));
    if (ext != ".yaml" && ext != ".yml") return WalkAction::kContinue;
    if (naming::FileNameToSchemaName(entry.name) != name) return WalkAction::kContinue;
    found = entry.path;
    return Fail(Error("found", ErrorKind::kExists));
  });
  if (!found.empty()) return found;
  if (!walked) return Fail(walked.error());
  return Fail(fmt::format("schema {} not found in {}", Quote(name), schemas_dir), ErrorKind::kNotFound);
}

}  // namespace plivex::cli
