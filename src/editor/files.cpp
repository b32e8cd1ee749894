#include "editor/files.h"

#include <algorithm>
#include <cerrno>
#include <functional>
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

// Makes `dir` through the output unless it is a directory already: a run's
// transaction then takes back what it made, and a memory output leaves the
// disk alone.
Status EnsureDirectory(Output& output, const std::string& dir) {
  if (Result<FileInfo> info = Stat(dir); info && info->is_dir) return {};
  return output.MakeDirectory(dir);
}

Status WriteOwnedJSONSchema(std::string_view project_dir, std::string_view file_name, std::string_view text,
                            Output& output) {
  if (Status s = EnsureDirectory(output, Join({project_dir, ".plivex"})); !s) {
    return Fail(Error::Wrap("creating .plivex", s.error()));
  }
  const std::string path = Join({project_dir, ".plivex", file_name});
  if (Status s = ReplaceFile(output, path, text, project_dir); !s) {
    return Fail(Error::Wrap(fmt::format("writing {}", path), s.error()));
  }
  return {};
}

// The text of a user's file the program merges into: none for a missing
// file and for a link leading outside the project, which is not read.
Result<std::string> ReadUserFile(std::string_view path, std::string_view project_dir = ".") {
  if (ReplaceTargetOf(path, project_dir).outside_link) return Fail(PathError("open", path, ENOENT));
  return ReadRegularFile(path, kProjectTextLimit);
}

// The text's JSON object, or an empty one for a blank text. A text that
// cannot be read as an object is refused so that the file is never
// replaced.
Result<json::Value> ParseUserJSONObject(std::string_view path, std::string_view text) {
  if (TrimSpace(text).empty()) return json::Value(json::Object::Map());
  Result<std::string> plain = StripJSONC(text);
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

// ---- Editing a user's JSONC text in place -----------------------------------
//
// The merges change one member and leave every other byte of the user's file
// as it was (comments, key order, indentation, line ends). The text is
// scanned just far enough to find where the objects on the way to the
// member begin and end; the new value is encoded and indented to match.

// Where one member of an object stands in the text.
struct MemberSpan {
  std::string key;
  std::size_t key_begin = 0;
  std::size_t value_begin = 0;
  std::size_t value_end = 0;
};

// Where an object stands in the text: its braces and its members.
struct ObjectSpan {
  std::size_t open = 0;
  std::size_t close = 0;  // the closing brace
  std::vector<MemberSpan> members;
};

class JSONCScanner {
 public:
  explicit JSONCScanner(std::string_view text) : text_(text) {}

  // The position of the next character that is neither white space nor
  // part of a comment.
  std::size_t SkipTrivia(std::size_t at) const {
    while (at < text_.size()) {
      const char c = text_[at];
      if (c == ' ' || c == '\t' || c == '\r' || c == '\n') {
        ++at;
      } else if (text_.substr(at).starts_with("//")) {
        const std::size_t end = text_.find('\n', at);
        at = end == std::string_view::npos ? text_.size() : end;
      } else if (text_.substr(at).starts_with("/*")) {
        const std::size_t end = text_.find("*/", at + 2);
        at = end == std::string_view::npos ? text_.size() : end + 2;
      } else {
        break;
      }
    }
    return at;
  }

  // The end of the value that starts at `at`.
  Result<std::size_t> SkipValue(std::size_t at) const {
    if (at >= text_.size()) return Bad(at);
    const char c = text_[at];
    if (c == '"') return SkipString(at);
    if (c == '{') {
      Result<ObjectSpan> object = ReadObject(at);
      if (!object) return Fail(object.error());
      return object->close + 1;
    }
    if (c == '[') {
      std::size_t p = SkipTrivia(at + 1);
      while (p < text_.size() && text_[p] != ']') {
        Result<std::size_t> end = SkipValue(p);
        if (!end) return end;
        p = SkipTrivia(*end);
        if (p < text_.size() && text_[p] == ',') p = SkipTrivia(p + 1);
      }
      if (p >= text_.size()) return Bad(at);
      return p + 1;
    }
    std::size_t end = at;
    while (end < text_.size() && std::string_view("{}[],:\"/ \t\r\n").find(text_[end]) == std::string_view::npos) {
      ++end;
    }
    if (end == at) return Bad(at);
    return end;
  }

  // The object whose opening brace is at `at`, with its members.
  Result<ObjectSpan> ReadObject(std::size_t at) const {
    ObjectSpan object{.open = at, .close = at, .members = {}};
    std::size_t p = SkipTrivia(at + 1);
    while (p < text_.size() && text_[p] != '}') {
      if (text_[p] != '"') return Bad(p);
      Result<std::size_t> key_end = SkipString(p);
      if (!key_end) return Fail(key_end.error());
      Result<json::Value> key = json::Decode(text_.substr(p, *key_end - p));
      if (!key || !key->is_string()) return Bad(p);
      std::size_t colon = SkipTrivia(*key_end);
      if (colon >= text_.size() || text_[colon] != ':') return Bad(colon);
      const std::size_t value_begin = SkipTrivia(colon + 1);
      Result<std::size_t> value_end = SkipValue(value_begin);
      if (!value_end) return Fail(value_end.error());
      object.members.push_back(
          {.key = key->as_string(), .key_begin = p, .value_begin = value_begin, .value_end = *value_end});
      p = SkipTrivia(*value_end);
      if (p < text_.size() && text_[p] == ',') p = SkipTrivia(p + 1);
    }
    if (p >= text_.size()) return Bad(at);
    object.close = p;
    return object;
  }

 private:
  Result<std::size_t> SkipString(std::size_t at) const {
    for (std::size_t p = at + 1; p < text_.size(); ++p) {
      if (text_[p] == '\\') {
        ++p;
      } else if (text_[p] == '"') {
        return p + 1;
      }
    }
    return Bad(at);
  }

  static std::unexpected<Error> Bad(std::size_t at) {
    return Fail(fmt::format("unexpected text at offset {}", at), ErrorKind::kInvalid);
  }

  std::string_view text_;
};

// The blanks and tabs that start the line holding `at`.
std::string_view LineIndent(std::string_view text, std::size_t at) {
  const std::size_t newline = text.rfind('\n', at);
  const std::size_t begin = newline == std::string_view::npos ? 0 : newline + 1;
  const std::size_t end = text.find_first_not_of(" \t", begin);
  return text.substr(begin, (end == std::string_view::npos ? text.size() : end) - begin);
}

// How the text indents and ends its lines, taken from the text itself.
struct JSONCLayout {
  std::string unit = "  ";
  std::string newline = "\n";
};

JSONCLayout LayoutOf(std::string_view text, const ObjectSpan& root) {
  JSONCLayout layout;
  if (text.find("\r\n") != std::string_view::npos) layout.newline = "\r\n";
  if (!root.members.empty()) {
    // A member on a line of its own shows the indentation step.
    const std::size_t key = root.members.front().key_begin;
    const std::string_view outer = LineIndent(text, root.open);
    const std::string_view inner = LineIndent(text, key);
    if (text.substr(root.open, key - root.open).find('\n') != std::string_view::npos && inner.size() > outer.size() &&
        inner.starts_with(outer)) {
      layout.unit = std::string(inner.substr(outer.size()));
    }
  }
  return layout;
}

// The value encoded as the text around it is written: over several lines,
// each line after the first indented by `indent` and its own depth in the
// file's unit; or on one line, as a member of an object written on one line.
Result<std::string> EncodeIndented(const json::Value& value, std::string_view indent, const JSONCLayout& layout,
                                   bool one_line) {
  Result<std::string> encoded = json::Encode(value, json::Indent::kTwoSpaces);
  if (!encoded) return encoded;
  std::string out;
  std::size_t start = 0;
  while (true) {
    const std::size_t end = encoded->find('\n', start);
    const std::string_view line = std::string_view(*encoded).substr(start, end == std::string::npos ? end : end - start);
    const std::size_t depth = std::min(line.find_first_not_of(' '), line.size());
    const std::string_view body = line.substr(depth);
    if (start == 0) {
      out += body;
    } else if (one_line) {
      // Encoded lines break only between members and elements, never
      // inside a string.
      if (!out.ends_with('{') && !out.ends_with('[') && !body.starts_with('}') && !body.starts_with(']')) out += ' ';
      out += body;
    } else {
      out += layout.newline;
      out += indent;
      for (std::size_t i = 0; i + 1 < depth; i += 2) out += layout.unit;
      out += body;
    }
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return out;
}

// The value `value` nested under the keys of `path` (from the outermost).
json::Value Nest(std::span<const std::string> path, const json::Value& value) {
  if (path.empty()) return value;
  json::Object object = json::Object::Map();
  object.Set(path.front(), Nest(path.subspan(1), value));
  return json::Value(std::move(object));
}

// Where a new last member goes: behind the last member's value and its
// comma, at the end of that line when only a comment follows there.
std::size_t AfterLastMember(std::string_view text, const MemberSpan& last, bool& needs_comma) {
  std::size_t p = last.value_end;
  while (p < text.size() && (text[p] == ' ' || text[p] == '\t')) ++p;
  needs_comma = p >= text.size() || text[p] != ',';
  std::size_t at = needs_comma ? last.value_end : p + 1;
  std::size_t q = at;
  while (q < text.size() && (text[q] == ' ' || text[q] == '\t')) ++q;
  if (text.substr(q).starts_with("//")) {
    const std::size_t end = text.find('\n', q);
    at = end == std::string_view::npos ? text.size() : end;
    if (at > 0 && text[at - 1] == '\r') --at;
  }
  return at;
}

Status SetInObject(std::string& text, const ObjectSpan& object, std::span<const std::string> path,
                   const json::Value& value, std::string_view member_indent, const JSONCLayout& layout) {
  const std::string& key = path.front();
  const bool one_line =
      std::string_view(text).substr(object.open, object.close - object.open).find('\n') == std::string_view::npos &&
      !object.members.empty();
  const MemberSpan* found = nullptr;
  for (const MemberSpan& member : object.members) {
    if (member.key == key) found = &member;  // the last one counts, as for a reader
  }
  if (found != nullptr) {
    const std::string indent(LineIndent(text, found->key_begin));
    if (path.size() > 1 && text[found->value_begin] == '{') {
      Result<ObjectSpan> inner = JSONCScanner(text).ReadObject(found->value_begin);
      if (!inner) return Fail(inner.error());
      return SetInObject(text, *inner, path.subspan(1), value, indent + layout.unit, layout);
    }
    Result<std::string> encoded = EncodeIndented(Nest(path.subspan(1), value), indent, layout, one_line);
    if (!encoded) return Fail(encoded.error());
    text.replace(found->value_begin, found->value_end - found->value_begin, *encoded);
    return {};
  }

  const std::string indent(object.members.empty() ? std::string(member_indent)
                                                  : std::string(LineIndent(text, object.members.back().key_begin)));
  std::string member;
  json::AppendQuoted(member, key);
  Result<std::string> encoded = EncodeIndented(Nest(path.subspan(1), value), indent, layout, one_line);
  if (!encoded) return Fail(encoded.error());
  member += ": " + *encoded;
  if (one_line) {
    const MemberSpan& last = object.members.back();
    text.insert(last.value_end, ", " + member);
    return {};
  }
  if (!object.members.empty()) {
    bool needs_comma = false;
    const std::size_t at = AfterLastMember(text, object.members.back(), needs_comma);
    text.insert(at, layout.newline + indent + member);
    if (needs_comma) text.insert(object.members.back().value_end, ",");
    return {};
  }
  const std::string_view body = std::string_view(text).substr(object.open + 1, object.close - object.open - 1);
  if (body.find('\n') != std::string_view::npos) {
    text.insert(object.open + 1, layout.newline + indent + member);
  } else {
    const std::string outer(LineIndent(text, object.open));
    text.insert(object.open + 1, layout.newline + indent + member + layout.newline + outer);
  }
  return {};
}

// The JSONC text with the member at `path` set to `value`, everything else
// kept as it was. The text must hold an object.
Result<std::string> SetJSONCMember(std::string_view text, std::span<const std::string> path,
                                   const json::Value& value) {
  const JSONCScanner scanner(text);
  const std::size_t open = scanner.SkipTrivia(0);
  if (open >= text.size() || text[open] != '{') return Fail("the file does not start with an object", ErrorKind::kInvalid);
  Result<ObjectSpan> root = scanner.ReadObject(open);
  if (!root) return Fail(root.error());
  const JSONCLayout layout = LayoutOf(text, *root);
  std::string out(text);
  if (Status s = SetInObject(out, *root, path, value, std::string(LineIndent(text, open)) + layout.unit, layout); !s) {
    return Fail(s.error());
  }
  return out;
}

// Whether two values hold the same data, whatever the order of object
// members and the kind of the objects.
bool SameJSON(const json::Value& a, const json::Value& b) {
  if (a.is_object() && b.is_object()) {
    const json::Object& x = a.as_object();
    const json::Object& y = b.as_object();
    if (x.size() != y.size()) return false;
    return std::ranges::all_of(x, [&](const json::Member& member) {
      const json::Value* other = y.Find(member.key);
      return other != nullptr && SameJSON(member.value, *other);
    });
  }
  if (a.is_array() && b.is_array()) {
    return std::ranges::equal(a.as_array(), b.as_array(), [](const json::Value& x, const json::Value& y) {
      return SameJSON(x, y);
    });
  }
  return a == b;
}

// Puts a merged file's new bytes in place (or, for a check, only says it could).
using WriteText = std::function<Status(std::string_view path, std::string_view bytes)>;

// One member the program sets: its keys from the top-level object down.
struct MemberSetting {
  std::vector<std::string> path;
  json::Value value;
};

// Sets the members in the user's JSON file. A missing or blank file gets
// the whole object encoded; an existing one keeps every byte outside the
// members that change, and nothing is written when none does. The edited
// text must read back as the merged object, or the file is left as it was.
Status MergeUserJSONFile(std::string_view path, std::span<const MemberSetting> settings,
                         std::string_view marshal_context, const WriteText& write,
                         std::string_view project_dir = ".") {
  Result<std::string> read = ReadUserFile(path, project_dir);
  std::string old_text;
  if (read) {
    old_text = std::move(*read);
  } else if (!read.error().Is(ErrorKind::kNotFound)) {
    return Fail(read.error());
  }
  Result<json::Value> before = ParseUserJSONObject(path, old_text);
  if (!before) return Fail(before.error());
  json::Value after = *before;
  for (const MemberSetting& setting : settings) {
    json::Value* parent = &after;
    for (std::size_t i = 0; i + 1 < setting.path.size(); ++i) {
      json::Value* member = parent->Find(setting.path[i]);
      if (member == nullptr || !member->is_object()) {
        member = &parent->as_object().Set(setting.path[i], json::Object::Map());
      }
      parent = member;
    }
    parent->as_object().Set(setting.path.back(), setting.value);
  }
  if (SameJSON(*before, after) && read) return {};

  std::string new_text;
  if (TrimSpace(old_text).empty()) {
    Result<std::string> encoded = json::Encode(after, json::Indent::kTwoSpaces);
    if (!encoded) return Fail(Error::Wrap(marshal_context, encoded.error()));
    new_text = *encoded + "\n";
  } else {
    new_text = old_text;
    for (const MemberSetting& setting : settings) {
      Result<std::string> edited = SetJSONCMember(new_text, setting.path, setting.value);
      if (!edited) return Fail(Error::Wrap(marshal_context, edited.error()));
      new_text = std::move(*edited);
    }
    Result<json::Value> check = ParseUserJSONObject(path, new_text);
    if (!check || !SameJSON(*check, after)) {
      return Fail(fmt::format("{}: {} could not be edited in place and was left unchanged", marshal_context, path),
                  ErrorKind::kInvalid);
    }
  }
  return write(path, new_text);
}

// The two associations of "yaml.schemas".
std::vector<MemberSetting> VSCodeSettings(std::string_view schemas_dir) {
  return {
      {{"yaml.schemas", std::string(kSchemaFileSchemaURL)}, Join({schemas_dir, "**/*.yaml"})},
      {{"yaml.schemas", std::string(kConfigSchemaURL)}, "plivex.yaml"},
  };
}

// mcpServers.<server>: {command, args}.
std::vector<MemberSetting> MCPSettings(std::string_view server, std::string_view command,
                                       std::span<const std::string> args) {
  json::Object entry = json::Object::Record();
  entry.Set("command", command);
  entry.Set("args", json::Array(args.begin(), args.end()));
  return {{{"mcpServers", std::string(server)}, json::Value(std::move(entry))}};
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

Status WriteSchemaJSON(std::string_view project_dir) {
  DiskOutput disk;
  return WriteSchemaJSON(project_dir, disk);
}

Status WriteSchemaJSON(std::string_view project_dir, Output& output) {
  return WriteOwnedJSONSchema(project_dir, "plivex-schema.json", SchemaFileJSONSchema(), output);
}

Status WriteConfigSchemaJSON(std::string_view project_dir) {
  DiskOutput disk;
  return WriteOwnedJSONSchema(project_dir, "plivex-config-schema.json", ConfigJSONSchema(), disk);
}

Status WriteVSCodeSettings(std::string_view project_dir, std::string_view schemas_dir) {
  DiskOutput disk;
  return WriteVSCodeSettings(project_dir, schemas_dir, disk);
}

Status WriteVSCodeSettings(std::string_view project_dir, std::string_view schemas_dir, Output& output) {
  if (Status s = EnsureDirectory(output, Join({project_dir, ".vscode"})); !s) {
    return Fail(Error::Wrap("creating .vscode/", s.error()));
  }
  const std::string path = Join({project_dir, ".vscode", "settings.json"});
  const WriteText write = [&](std::string_view target, std::string_view text) {
    return ReplaceFile(output, target, text, project_dir);
  };
  if (Status s = MergeUserJSONFile(path, VSCodeSettings(schemas_dir), "marshaling settings", write, project_dir);
      !s) {
    return Fail(Error::Wrap(fmt::format("writing {}", path), s.error()));
  }
  return {};
}

Status MergeMCPFile(std::string_view path, std::string_view server, std::string_view command,
                    std::span<const std::string> args) {
  const WriteText write = [](std::string_view target, std::string_view text) { return ReplaceFile(target, text); };
  return MergeUserJSONFile(path, MCPSettings(server, command, args), "marshaling MCP config", write);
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

namespace {

// The Codex file's text with the server's table in place, and whether the
// file needs writing; the file is read, not written.
Result<std::pair<std::string, bool>> MergedCodexText(std::string_view path, std::string_view server,
                                                      std::string_view command, std::span<const std::string> args) {
  const std::string header = fmt::format("[mcp_servers.{}]", server);
  const std::string block = RenderCodexMCPBlock(server, command, args);
  std::string old_text;
  if (Result<std::string> read = ReadUserFile(path); read) {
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
  const bool changed = new_text != old_text;
  return std::pair{std::move(new_text), changed};
}

}  // namespace

Status MergeCodexMCPFile(std::string_view path, std::string_view server, std::string_view command,
                         std::span<const std::string> args) {
  Result<std::pair<std::string, bool>> merged = MergedCodexText(path, server, command, args);
  if (!merged) return Fail(merged.error());
  if (!merged->second) return {};
  return ReplaceFile(path, merged->first);
}

namespace {

Status DryRun(std::string_view, std::string_view) { return {}; }

}  // namespace

Status CheckEditorPaths(std::string_view project_dir) {
  static constexpr std::string_view kFiles[] = {
      ".plivex/plivex-schema.json", ".plivex/plivex-config-schema.json", ".plivex/rules.md",
      ".vscode/settings.json",      ".mcp.json",                         ".cursor/mcp.json",
      ".cursor/rules/plivex.mdc",   ".codex/config.toml",
  };
  for (std::string_view file : kFiles) {
    const std::string path = Join({project_dir, file});
    if (Status inside = CheckStaysInside(project_dir, path, "the editor file", PathRole::kFile); !inside) return inside;
  }
  return {};
}

Status CheckVSCodeSettings(std::string_view project_dir, std::string_view schemas_dir) {
  const std::string path = Join({project_dir, ".vscode", "settings.json"});
  if (Status s = MergeUserJSONFile(path, VSCodeSettings(schemas_dir), "marshaling settings", DryRun, project_dir);
      !s) {
    return Fail(Error::Wrap(fmt::format("writing {}", path), s.error()));
  }
  return {};
}

Status CheckMCPConfig(std::string_view project_dir) {
  const std::span<const std::string> args = ServerArgs();
  for (std::string_view file : {".mcp.json", ".cursor/mcp.json"}) {
    if (Status s = MergeUserJSONFile(Join({project_dir, file}), MCPSettings(kServerName, kServerCommand, args),
                                     "marshaling MCP config", DryRun, project_dir);
        !s) {
      return Fail(Error::Wrap(fmt::format("writing {}", file), s.error()));
    }
  }
  if (Result<std::pair<std::string, bool>> merged =
          MergedCodexText(Join({project_dir, ".codex", "config.toml"}), kServerName, kServerCommand, args);
      !merged) {
    return Fail(Error::Wrap("writing .codex/config.toml", merged.error()));
  }
  return {};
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
  DiskOutput disk;
  return WriteAIRules(project_dir, config, disk);
}

Status WriteAIRules(std::string_view project_dir, const config::PlivexConfig* config, Output& output) {
  const std::string rules = BuildAIRulesContent(config);
  if (Status s = EnsureDirectory(output, Join({project_dir, ".plivex"})); !s) {
    return Fail(Error::Wrap("creating .plivex/", s.error()));
  }
  if (Status s = ReplaceFile(output, Join({project_dir, ".plivex", "rules.md"}), rules, project_dir); !s) {
    return Fail(Error::Wrap("writing .plivex/rules.md", s.error()));
  }
  if (Status s = EnsureDirectory(output, Join({project_dir, ".cursor", "rules"})); !s) {
    return Fail(Error::Wrap("creating .cursor/rules/", s.error()));
  }
  const std::string mdc =
      fmt::format("---\nalwaysApply: true\n---\n<plivex-guidelines>\n{}\n</plivex-guidelines>\n", rules);
  if (Status s = ReplaceFile(output, Join({project_dir, ".cursor", "rules", "plivex.mdc"}), mdc, project_dir); !s) {
    return Fail(Error::Wrap("writing .cursor/rules/plivex.mdc", s.error()));
  }
  return {};
}

ReplaceTarget ReplaceTargetOf(std::string_view path, std::string_view project_dir) {
  ReplaceTarget target{.path = std::string(path)};
  if (Result<FileInfo> link = Lstat(path); link && link->is_symlink) {
    Result<std::string> resolved = EvalSymlinks(path);
    // Strictly inside: the project directory itself is no file to write.
    Result<std::string> project = RealPath(project_dir);
    Result<std::string> real = RealPath(path);
    if (!resolved || !project || !real || *real == *project || !IsWithin(*project, *real)) {
      target.outside_link = true;
      return target;
    }
    target.path = *resolved;
  }
  if (Result<FileInfo> info = Stat(target.path); info) target.mode = info->mode & 07777;
  return target;
}

Status ReplaceFile(Output& output, std::string_view path, std::string_view bytes, std::string_view project_dir) {
  const ReplaceTarget target = ReplaceTargetOf(path, project_dir);
  return output.Write(target.path, bytes, {.mode = target.mode, .counted = false});
}

Status ReplaceFile(std::string_view path, std::string_view bytes) {
  DiskOutput disk;
  return ReplaceFile(disk, path, bytes, ".");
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
