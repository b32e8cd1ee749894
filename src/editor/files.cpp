#include "editor/files.h"

#include <algorithm>
#include <set>
#include <sstream>
#include <vector>

#include <fmt/format.h>
#include <toml++/toml.h>

#include "base/format.h"
#include "base/fs.h"
#include "base/path.h"
#include "base/unicode.h"
#include "embedded/config_json_schema.h"
#include "embedded/config_template.h"
#include "embedded/schema_file_json_schema.h"
#include "json/decode.h"
#include "json/encode.h"
#include "json/value.h"
#include "stubs/rules.h"

namespace plivex::editor {
namespace {

constexpr std::string_view kServerName = "plivex";
constexpr std::string_view kServerCommand = "plivex";

const std::vector<std::string>& ServerArgs() {
  static const std::vector<std::string> args = {"mcp"};
  return args;
}

Status WriteOwnedJSONSchema(std::string_view project_dir, std::string_view file_name, std::string_view text,
                            const FileWriter& write) {
  if (Status s = MkdirAll(Join({project_dir, ".plivex"})); !s) return Fail(Error::Wrap("creating .plivex", s.error()));
  const std::string path = Join({project_dir, ".plivex", file_name});
  if (Status s = write(path, text); !s) return Fail(Error::Wrap(fmt::format("writing {}", path), s.error()));
  return {};
}

// The file's JSON object, or an empty one for a missing or blank file. A file
// that cannot be read as an object is refused so that it is never replaced.
Result<json::Value> ReadUserJSONObject(std::string_view path) {
  Result<std::string> text = ReadFile(path);
  if (!text) {
    if (text.error().Is(ErrorKind::kNotFound)) return json::Value(json::Object::Map());
    return Fail(text.error());
  }
  if (TrimSpace(*text).empty()) return json::Value(json::Object::Map());
  Result<std::string> plain = StripJSONC(*text);
  Result<json::Value> value = plain ? json::Decode(*plain) : Result<json::Value>(Fail(plain.error()));
  if (!value) {
    return Fail(Error::Wrap(fmt::format("{} is not valid JSON and was left unchanged", path), value.error(),
                            ErrorKind::kInvalid));
  }
  if (!value->is_object()) {
    return Fail(fmt::format("{} does not hold a JSON object and was left unchanged", path), ErrorKind::kInvalid);
  }
  return value;
}

// The member as an object to change, a fresh one when it is absent or of
// another kind.
json::Object MemberObject(const json::Value& root, std::string_view key) {
  const json::Value* member = root.Find(key);
  if (member != nullptr && member->is_object()) return member->as_object();
  return json::Object::Map();
}

Status WriteJSONIfChanged(std::string_view path, const json::Value& before, const json::Value& after,
                          std::string_view marshal_context) {
  if (before == after && Exists(path)) return {};
  Result<std::string> text = json::Encode(after, json::Indent::kTwoSpaces);
  if (!text) return Fail(Error::Wrap(marshal_context, text.error()));
  *text += '\n';
  return ReplaceFile(path, *text);
}

// The line feeds before each offset, counted once: 1-based line numbers.
class LineIndex {
 public:
  explicit LineIndex(std::string_view text) {
    starts_.push_back(0);
    for (std::size_t i = 0; i < text.size(); ++i) {
      if (text[i] == '\n') starts_.push_back(i + 1);
    }
  }
  std::size_t LineOf(std::size_t offset) const {
    return static_cast<std::size_t>(std::upper_bound(starts_.begin(), starts_.end(), offset) - starts_.begin());
  }
  std::size_t StartOf(std::size_t line) const { return starts_[line - 1]; }
  std::size_t lines() const { return starts_.size(); }

 private:
  std::vector<std::size_t> starts_;
};

Result<toml::table> ParseTOML(std::string_view text, std::string_view path) {
  try {
    return toml::parse(text, std::string(path));
  } catch (const toml::parse_error& e) {
    return Fail(fmt::format("{} (line {}, column {})", e.description(), e.source().begin.line,
                            e.source().begin.column),
                ErrorKind::kInvalid);
  }
}

// The lines on which a table header of the document stands: every table
// that is not inline and every element of an array of tables.
void CollectHeaderLines(const toml::table& table, std::set<std::size_t>& lines) {
  for (auto&& [key, node] : table) {
    if (const toml::table* sub = node.as_table()) {
      if (!sub->is_inline()) lines.insert(sub->source().begin.line);
      CollectHeaderLines(*sub, lines);
    } else if (const toml::array* array = node.as_array(); array != nullptr && array->is_array_of_tables()) {
      for (const toml::node& element : *array) {
        const toml::table* item = element.as_table();
        if (item == nullptr) continue;
        if (!item->is_inline()) lines.insert(item->source().begin.line);
        CollectHeaderLines(*item, lines);
      }
    }
  }
}

bool StartsWithBracket(std::string_view line) {
  const std::size_t first = line.find_first_not_of(" \t");
  return first != std::string_view::npos && line[first] == '[';
}

// Where the server's table stands in `text`: its header line and the start
// of the next table header's line (or the end). None when the table has no
// header line of its own.
struct TableSpan {
  std::size_t begin = 0;
  std::size_t end = 0;
};

std::optional<TableSpan> FindServerTable(std::string_view text, const toml::table& doc, std::string_view header,
                                         std::string_view server) {
  const toml::table* servers = doc["mcp_servers"].as_table();
  const toml::table* table = servers != nullptr ? servers->get_as<toml::table>(server) : nullptr;
  if (table == nullptr || table->is_inline()) return std::nullopt;
  std::set<std::size_t> header_lines;
  CollectHeaderLines(doc, header_lines);
  const LineIndex lines(text);
  // The header text can also stand inside a multi-line string; only the
  // line the parser saw the table begin on counts.
  for (std::size_t from = 0; from < text.size();) {
    const std::ptrdiff_t found = IndexOfTOMLSection(text.substr(from), header);
    if (found < 0) break;
    const std::size_t begin = from + static_cast<std::size_t>(found);
    const std::size_t line = lines.LineOf(begin);
    if (line == table->source().begin.line) {
      std::size_t end = text.size();
      for (std::size_t next = line + 1; next <= lines.lines(); ++next) {
        const std::size_t start = lines.StartOf(next);
        if (header_lines.contains(next) && StartsWithBracket(text.substr(start))) {
          end = start;
          break;
        }
      }
      return TableSpan{begin, end};
    }
    const std::size_t line_end = text.find('\n', begin);
    from = line_end == std::string_view::npos ? text.size() : line_end + 1;
  }
  return std::nullopt;
}

std::string TOMLBasicString(std::string_view text) {
  std::string out = "\"";
  for (unsigned char c : text) {
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\b': out += "\\b"; break;
      case '\t': out += "\\t"; break;
      case '\n': out += "\\n"; break;
      case '\f': out += "\\f"; break;
      case '\r': out += "\\r"; break;
      default:
        if (c < 0x20 || c == 0x7f) {
          out += fmt::format("\\u{:04X}", c);
        } else {
          out += static_cast<char>(c);
        }
    }
  }
  return out + "\"";
}

}  // namespace

std::string_view SchemaFileJSONSchema() { return embedded::schema_file_json_schema(); }
std::string_view ConfigJSONSchema() { return embedded::config_json_schema(); }
std::string_view ConfigTemplate() { return embedded::config_template(); }

Status WriteSchemaJSON(std::string_view project_dir) { return WriteSchemaJSON(project_dir, ReplaceFile); }

Status WriteSchemaJSON(std::string_view project_dir, const FileWriter& write) {
  return WriteOwnedJSONSchema(project_dir, "plivex-schema.json", SchemaFileJSONSchema(), write);
}

Status WriteConfigSchemaJSON(std::string_view project_dir) {
  return WriteOwnedJSONSchema(project_dir, "plivex-config-schema.json", ConfigJSONSchema(), ReplaceFile);
}

Status WriteVSCodeSettings(std::string_view project_dir, std::string_view schemas_dir) {
  return WriteVSCodeSettings(project_dir, schemas_dir, ReplaceFile);
}

Status WriteVSCodeSettings(std::string_view project_dir, std::string_view schemas_dir, const FileWriter& write) {
  if (Status s = MkdirAll(Join({project_dir, ".vscode"})); !s) return Fail(Error::Wrap("creating .vscode/", s.error()));
  const std::string path = Join({project_dir, ".vscode", "settings.json"});
  auto write_error = [&](const Error& cause) { return Fail(Error::Wrap(fmt::format("writing {}", path), cause)); };
  Result<json::Value> before = ReadUserJSONObject(path);
  if (!before) return write_error(before.error());
  json::Value after = *before;
  json::Object associations = MemberObject(after, "yaml.schemas");
  associations.Set(std::string(kSchemaFileSchemaURL), Join({schemas_dir, "**/*.yaml"}));
  associations.Set(std::string(kConfigSchemaURL), "plivex.yaml");
  after.as_object().Set("yaml.schemas", std::move(associations));
  if (before->as_object() == after.as_object() && Exists(path)) return {};
  Result<std::string> text = json::Encode(after, json::Indent::kTwoSpaces);
  if (!text) return Fail(Error::Wrap("marshaling settings", text.error()));
  *text += '\n';
  if (Status s = write(path, *text); !s) return write_error(s.error());
  return {};
}

Status MergeMCPFile(std::string_view path, std::string_view server, std::string_view command,
                    std::span<const std::string> args) {
  Result<json::Value> before = ReadUserJSONObject(path);
  if (!before) return Fail(before.error());
  json::Value after = *before;
  json::Object servers = MemberObject(after, "mcpServers");
  json::Array arg_values(args.begin(), args.end());
  json::Object entry = json::Object::Record();
  entry.Set("command", command);
  entry.Set("args", std::move(arg_values));
  servers.Set(std::string(server), std::move(entry));
  after.as_object().Set("mcpServers", std::move(servers));
  return WriteJSONIfChanged(path, *before, after, "marshaling MCP config");
}

std::string RenderCodexMCPBlock(std::string_view server, std::string_view command,
                                std::span<const std::string> args) {
  json::Array arg_values(args.begin(), args.end());
  Result<std::string> array = json::Encode(json::Value(std::move(arg_values)));
  return fmt::format("[mcp_servers.{}]\ncommand = {}\nargs = {}\n", server, TOMLBasicString(command),
                     array ? *array : "[]");
}

std::ptrdiff_t IndexOfTOMLSection(std::string_view text, std::string_view header) {
  std::size_t start = 0;
  while (start <= text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(start, end - start);
    if (line.ends_with('\r')) line.remove_suffix(1);
    const std::size_t first = line.find_first_not_of(" \t");
    if (first != std::string_view::npos) {
      const std::string_view rest = line.substr(first);
      if (rest == header ||
          (rest.starts_with(header) && (rest[header.size()] == ' ' || rest[header.size()] == '\t' ||
                                        rest[header.size()] == '#'))) {
        return static_cast<std::ptrdiff_t>(start);
      }
    }
    if (end == text.size()) break;
    start = end + 1;
  }
  return -1;
}

Status MergeCodexMCPFile(std::string_view path, std::string_view server, std::string_view command,
                         std::span<const std::string> args) {
  const std::string header = fmt::format("[mcp_servers.{}]", server);
  const std::string block = RenderCodexMCPBlock(server, command, args);
  std::string old_text;
  if (Result<std::string> read = ReadFile(path); read) {
    old_text = std::move(*read);
  } else if (!read.error().Is(ErrorKind::kNotFound)) {
    return Fail(Error::Wrap(fmt::format("reading {}", path), read.error()));
  }

  std::string new_text;
  if (old_text.empty()) {
    new_text = block;
  } else {
    Result<toml::table> doc = ParseTOML(old_text, path);
    if (!doc) {
      return Fail(Error::Wrap(fmt::format("{} is not valid TOML and was left unchanged", path), doc.error(),
                              ErrorKind::kInvalid));
    }
    if (std::optional<TableSpan> span = FindServerTable(old_text, *doc, header, server)) {
      new_text = old_text.substr(0, span->begin) + block + old_text.substr(span->end);
    } else {
      new_text = old_text + (old_text.ends_with('\n') ? "\n" : "\n\n") + block;
    }
  }
  if (!new_text.ends_with('\n')) new_text += '\n';

  // A server defined some other way (an inline table, dotted keys) cannot
  // take a table of its own; the file is left for the user to mend.
  Result<toml::table> check = ParseTOML(new_text, path);
  if (!check) {
    return Fail(Error::Wrap(fmt::format("{} would not be valid TOML after adding [mcp_servers.{}] and was left "
                                        "unchanged; move the server's settings into that table by hand",
                                        path, server),
                            check.error(), ErrorKind::kInvalid));
  }
  if (new_text == old_text) return {};
  return ReplaceFile(path, new_text);
}

Status WriteMCPConfig(std::string_view project_dir) {
  const std::span<const std::string> args = ServerArgs();
  if (Status s = MergeMCPFile(Join({project_dir, ".mcp.json"}), kServerName, kServerCommand, args); !s) {
    return Fail(Error::Wrap("writing .mcp.json", s.error()));
  }
  if (Status s = MkdirAll(Join({project_dir, ".cursor"})); !s) return Fail(Error::Wrap("creating .cursor/", s.error()));
  if (Status s = MergeMCPFile(Join({project_dir, ".cursor", "mcp.json"}), kServerName, kServerCommand, args); !s) {
    return Fail(Error::Wrap("writing .cursor/mcp.json", s.error()));
  }
  if (Status s = MkdirAll(Join({project_dir, ".codex"})); !s) return Fail(Error::Wrap("creating .codex/", s.error()));
  if (Status s = MergeCodexMCPFile(Join({project_dir, ".codex", "config.toml"}), kServerName, kServerCommand, args);
      !s) {
    return Fail(Error::Wrap("writing .codex/config.toml", s.error()));
  }
  return {};
}

std::string BuildAIRulesContent(const config::PlivexConfig* config) {
  if (config == nullptr) return stubs::AIRules("schemas", ".plivex/lock.json");
  return stubs::AIRules(config->schemas_dir, config->lock_file_path);
}

Status WriteAIRules(std::string_view project_dir, const config::PlivexConfig* config) {
  return WriteAIRules(project_dir, config, ReplaceFile);
}

Status WriteAIRules(std::string_view project_dir, const config::PlivexConfig* config, const FileWriter& write) {
  const std::string rules = BuildAIRulesContent(config);
  if (Status s = MkdirAll(Join({project_dir, ".plivex"})); !s) return Fail(Error::Wrap("creating .plivex/", s.error()));
  if (Status s = write(Join({project_dir, ".plivex", "rules.md"}), rules); !s) {
    return Fail(Error::Wrap("writing .plivex/rules.md", s.error()));
  }
  if (Status s = MkdirAll(Join({project_dir, ".cursor", "rules"})); !s) {
    return Fail(Error::Wrap("creating .cursor/rules/", s.error()));
  }
  const std::string mdc =
      fmt::format("---\nalwaysApply: true\n---\n<plivex-guidelines>\n{}\n</plivex-guidelines>\n", rules);
  if (Status s = write(Join({project_dir, ".cursor", "rules", "plivex.mdc"}), mdc); !s) {
    return Fail(Error::Wrap("writing .cursor/rules/plivex.mdc", s.error()));
  }
  return {};
}

ReplaceTarget ReplaceTargetOf(std::string_view path) {
  ReplaceTarget target{.path = std::string(path)};
  if (Result<FileInfo> link = Lstat(path); link && link->is_symlink) {
    Result<std::string> resolved = EvalSymlinks(path);
    if (resolved) target.path = *resolved;
  }
  if (Result<FileInfo> info = Stat(target.path); info) target.mode = info->mode & 07777;
  return target;
}

Status ReplaceFile(std::string_view path, std::string_view bytes) {
  const ReplaceTarget target = ReplaceTargetOf(path);
  return AtomicWriteFile(target.path, bytes, {.mode = target.mode});
}

namespace {

// Keeps track of JSON string text: true when out[i] is part of a string
// (its quotes and escapes included, an escape's next character skipped), so
// the caller looks no further at it.
bool StepThroughString(std::string_view out, std::size_t& i, bool& in_string) {
  const char c = out[i];
  if (in_string) {
    if (c == '\\') {
      ++i;
    } else if (c == '"') {
      in_string = false;
    }
    return true;
  }
  if (c == '"') {
    in_string = true;
    return true;
  }
  return false;
}

}  // namespace

Result<std::string> StripJSONC(std::string_view text) {
  std::string out(text);
  // Comments first, so that a comma before a comment still counts as
  // trailing.
  bool in_string = false;
  for (std::size_t i = 0; i < out.size(); ++i) {
    if (StepThroughString(out, i, in_string)) continue;
    const char c = out[i];
    if (c == '/' && i + 1 < out.size() && out[i + 1] == '/') {
      for (; i < out.size() && out[i] != '\n'; ++i) out[i] = ' ';
    } else if (c == '/' && i + 1 < out.size() && out[i + 1] == '*') {
      const std::size_t close = out.find("*/", i + 2);
      if (close == std::string::npos) return Fail("unterminated /* comment", ErrorKind::kInvalid);
      for (std::size_t j = i; j < close + 2; ++j) {
        if (out[j] != '\n') out[j] = ' ';
      }
      i = close + 1;
    }
  }
  in_string = false;
  for (std::size_t i = 0; i < out.size(); ++i) {
    if (StepThroughString(out, i, in_string)) continue;
    const char c = out[i];
    if (c == ',') {
      const std::size_t next = out.find_first_not_of(" \t\r\n", i + 1);
      if (next != std::string::npos && (out[next] == '}' || out[next] == ']')) out[i] = ' ';
    }
  }
  return out;
}

}  // namespace plivex::editor
