/*
 * Turns command-line names, groups and flag values into schema file paths and YAML text, and adds
 * a property to an existing schema text. A name goes through SchemaNameArg, then SchemaFilePath,
 * and the resulting path through CheckInsideSchemasDir. New files are assembled from fixed lines
 * with flag values passed through the YAML quoting helpers. For an existing file,
 * AppendFieldToYAML uses the parsed tree only to find positions, edits the text as lines, inserts
 * what BuildFieldYAML produced and returns the result only after VerifyEdited has read it back. No
 * state is kept between calls, and writing the text to disk is left to the caller.
 */
#include "cli/scaffold.h"

#include <algorithm>
#include <array>

#include <fmt/format.h>

#include "base/format.h"
#include "base/fs.h"
#include "base/path.h"
#include "base/unicode.h"
#include "editor/files.h"
#include "naming/naming.h"
#include "schema/definition.h"
#include "schema/loader.h"
#include "validation/context.h"
#include "yaml/emit.h"
#include "yaml/node.h"
#include "yaml/parse.h"

namespace plivex::cli {
namespace {

// Puts a value under test in the place of a mapping value, so that the parser judges it as it
// would in a schema file.
constexpr std::string_view kEmitKey = "k: ";

// Only the line feeds are removed, so a carriage return stays on its line and joining with "\n"
// restores the text. "a\nb\n" gives "a", "b" and "", and an empty text gives one empty element.
// AppendFieldToYAML relies on that last empty element to recognize a final line break.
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

// Children alternate between key and value, so the values sit at odd indexes. Flow and empty
// mappings are passed over because they show no block indentation. The pointer refers into
// `mapping` and is valid only as long as that node is.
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
  // Both columns are those of a first key: a root key at column 1 and a nested one at column 5
  // give a step of 4.
  const int unit = nested->children().front().column - root.children().front().column;
  return unit > 0 ? unit : 2;
}

// Where the new property goes and how it is indented.
struct Placement {
  // Blanks in front of the property's name.
  int indent = 2;
  // Further blanks in front of the property's keys; the items of an enum list stand two such steps
  // in.
  int unit = 2;
};

// The edited text must load, hold the new property as written and keep
// everything else of the original as it read before.
Status VerifyEdited(std::string_view original, std::string_view text, std::string_view field_name,
                    std::string_view type) {
  Result<schema::SchemaDefinition> edited = schema::DecodeSchema(text);
  if (!edited) return Fail(Error::Wrap("the edited schema would not load", edited.error()));
  // Looked up by the name as given, so a name or type that YAML reads back as different text is
  // caught here.
  auto it = edited->properties.find(std::string(field_name));
  if (it == edited->properties.end() || it->second.type != type) {
    return Fail(fmt::format("the edited schema would not load: property {} does not read back as written",
                            Quote(field_name)));
  }
  Result<schema::SchemaDefinition> before = schema::DecodeSchema(original);
  // An original that does not load by itself offers no values to compare, so it is enough that the
  // edited text loads.
  if (!before) return {};
  // The new property is taken out of both the map and the order list, after which the two
  // definitions must be equal. Should a repeated name ever load, removing it would leave one
  // property fewer than before, and the comparison would fail.
  edited->properties.erase(it);
  std::erase(edited->property_order, std::string(field_name));
  if (*edited != *before) return Fail("the edited schema would change the values already in the file");
  return {};
}

// Whether the file ends its lines with CR LF: its first line break decides.
bool UsesCRLF(std::string_view text) {
  const std::size_t newline = text.find('\n');
  // The check for a position above 0 keeps the index valid when the text starts with a line feed;
  // such a text counts as LF.
  return newline != std::string_view::npos && newline > 0 && text[newline - 1] == '\r';
}

// The line without the carriage return of a CR LF line end.
std::string_view Bare(std::string_view line) {
  if (line.ends_with('\r')) line.remove_suffix(1);
  return line;
}

// The text's lines put back together; a CR LF file's empty last element
// (the end after its final line break) becomes "\r" when lines follow it.
std::string JoinLines(std::vector<std::string> lines, bool crlf) {
  std::string result;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (i > 0) result += '\n';
    // Lines of a CR LF file still carry their "\r"; the former end of the text does not. With
    // "x:\r" added after "a\r" and "", the result is "a\r\n\r\nx:\r\n".
    if (crlf && i + 1 < lines.size() && lines[i].empty()) lines[i] = "\r";
    result += lines[i];
  }
  // A last line that already ends with "\r" needs only the line feed, otherwise the carriage
  // return would be doubled.
  if (!result.ends_with('\n')) result += crlf && !result.ends_with('\r') ? "\r\n" : "\n";
  return result;
}

// Null words and the empty text are listed too, since they would also read back as something other
// than text. Lower-casing first lets "No" and "NULL" match.
bool IsBoolText(std::string_view value) {
  static constexpr std::array<std::string_view, 11> kWords = {"true", "false", "yes", "no", "on", "off",
                                                              "y",    "n",     "null", "~",  ""};
  return std::ranges::find(kWords, ToLower(value)) != kWords.end();
}

// A number in plain decimal: "010" → "10", "+1.50" → "1.50", "1e3" →
// "1000", "-0" → "0"; nothing when the text is not a decimal number.
std::optional<std::string> PlainDecimal(std::string_view text) {
  // Works on the digits as text and not through a floating-point type, so long numbers keep each
  // digit and "1.50" keeps its zero.
  bool negative = false;
  if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
    negative = text.front() == '-';
    text.remove_prefix(1);
  }
  // Takes the run of digits off the front of `text`, which is captured by reference, so each call
  // goes on where the last one stopped. The run may be empty.
  auto digits = [&text]() {
    std::size_t n = 0;
    while (n < text.size() && text[n] >= '0' && text[n] <= '9') ++n;
    std::string run(text.substr(0, n));
    text.remove_prefix(n);
    return run;
  };
  const std::string whole = digits();
  std::string fraction;
  if (!text.empty() && text.front() == '.') {
    text.remove_prefix(1);
    fraction = digits();
  }
  // One side of the point is enough: ".5" becomes "0.5" and "5." becomes "5", but "." alone is
  // refused.
  if (whole.empty() && fraction.empty()) return std::nullopt;
  long exponent = 0;
  if (!text.empty() && (text.front() == 'e' || text.front() == 'E')) {
    text.remove_prefix(1);
    bool minus = false;
    if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
      minus = text.front() == '-';
      text.remove_prefix(1);
    }
    const std::string power = digits();
    // At most three exponent digits keep std::stol in range and limit the zeros added below to
    // fewer than a thousand.
    if (power.empty() || power.size() > 3) return std::nullopt;
    exponent = std::stol(power) * (minus ? -1 : 1);
  }
  // Leftover characters mean that the text was not a decimal number: "0x1F" stops at "x1F".
  if (!text.empty()) return std::nullopt;
  std::string all = whole + fraction;
  // The index in the joined digits where the decimal point falls. "12.5e1" has the digits "125"
  // and point 3, giving "125"; "12.5e-3" has point -1, so one zero is put in front and the result
  // is "0.0125".
  long point = static_cast<long>(whole.size()) + exponent;
  if (point < 0) {
    all.insert(0, static_cast<std::size_t>(-point), '0');
    point = 0;
  }
  // Fills up with zeros when the point lies behind the last digit: "1e3" has one digit and point
  // 4, so three zeros follow.
  if (static_cast<std::size_t>(point) > all.size()) all.append(static_cast<std::size_t>(point) - all.size(), '0');
  std::string int_part = all.substr(0, static_cast<std::size_t>(point));
  std::string frac_part = all.substr(static_cast<std::size_t>(point));
  // With nothing but zeros the search returns npos, which std::min turns into the whole length;
  // the part is then emptied and becomes "0".
  int_part.erase(0, std::min(int_part.find_first_not_of('0'), int_part.size()));
  if (int_part.empty()) int_part = "0";
  // Zeros that only the exponent moved are no part of what was typed.
  if (exponent != 0) {
    while (!frac_part.empty() && frac_part.back() == '0') frac_part.pop_back();
  }
  std::string out = frac_part.empty() ? int_part : int_part + "." + frac_part;
  // The sign is kept only when a digit other than zero is left, so "-0.00" becomes "0.00".
  if (negative && out.find_first_not_of("0.") != std::string::npos) out.insert(0, "-");
  return out;
}

}  // namespace

// Numeric types go through PlainDecimal, text that resembles a number or keyword is quoted at
// once, and what remains is tried as plain YAML with yaml::InlineText as the fallback.
// AppendFieldToYAML calls this first to refuse a bad value, and BuildFieldYAML calls it again to
// write it.
Result<std::string> DefaultScalar(std::string_view type, std::string_view value) {
  const validation::DefaultForm form = validation::RulesOfType(schema::PropertyTypeOf(type)).default_form;
  if (form == validation::DefaultForm::kInteger || form == validation::DefaultForm::kNumber) {
    std::optional<std::string> number = PlainDecimal(value);
    const bool whole = form == validation::DefaultForm::kInteger;
    // The test looks at the converted text: for a whole-number type "1.50e1" passes as "15", while
    // "1.0" keeps its point and is refused.
    if (!number || (whole && number->find('.') != std::string::npos)) {
      return Fail(fmt::format("invalid --default {}: type {} takes {} number", Quote(value), type,
                              whole ? "a whole" : "a decimal"),
                  ErrorKind::kInvalid);
    }
    return *number;
  }
  // Boolean skips the forced quotes, since a quoted true would read back as text and not as a
  // flag.
  if (schema::PropertyTypeOf(type) != schema::PropertyType::kBoolean) {
    // A text that a YAML reader could take for a number, a flag or null
    // reads back as text only in quotes.
    const char first = value.empty() ? '\0' : value.front();
    // Looking at the first character alone also quotes texts such as "1abc", which does no harm
    // because quotes give back the same text.
    if (IsBoolText(value) || (first >= '0' && first <= '9') || first == '+' || first == '-' || first == '.') {
      return yaml::DoubleQuotedText(value);
    }
  }
  // A line break would end the trial line and let the rest of the value be read as further YAML.
  if (value.find_first_of("\r\n") == std::string_view::npos) {
    Result<yaml::Node> doc = yaml::Parse(fmt::format("{}{}\n", kEmitKey, value));
    if (doc && doc->kind == yaml::Kind::kMapping && doc->children().size() == 2) {
      const yaml::Node& scalar = doc->children()[1];
      // Plain text is kept only if the parser returns exactly the same characters. "a #b" fails
      // because the reader takes " #b" as a comment, and a leading "!" or "&" fails as a tag or an
      // anchor.
      if (scalar.kind == yaml::Kind::kScalar && scalar.style == yaml::ScalarStyle::kPlain && !scalar.tagged &&
          scalar.anchor.empty() && scalar.value == value) {
        return std::string(value);
      }
    }
  }
  return yaml::InlineText(value);
}

Result<std::string> SchemaNameArg(std::string_view name) {
  std::string_view base = name;
  if (const std::string ext = ToLower(Ext(base)); ext == ".yaml" || ext == ".yml") {
    base.remove_suffix(ext.size());
  }
  std::string pascal = naming::ToPascalCase(base);
  // Tested after the conversion, since the converted name becomes the file name. A separator would
  // move the file to another directory, and a NUL would end the path early in a system call.
  if (pascal.empty() || pascal == "." || pascal == ".." || pascal.find_first_of("/\\") != std::string::npos ||
      pascal.find('\0') != std::string::npos) {
    return Fail(fmt::format("invalid schema name {}", Quote(name)), ErrorKind::kInvalid);
  }
  // The name the file will load under (no "." is left in it to cut) must be
  // one that validation takes, or the file would stop every later run.
  if (Status valid = validation::CheckSchemaName(pascal); !valid) return Fail(valid.error());
  return pascal;
}

Result<std::string> SchemaFilePath(std::string_view schemas_dir, std::string_view group, std::string_view name) {
  const std::string file = fmt::format("{}.yaml", name);
  if (group.empty()) return Join({schemas_dir, file});
  // This judges the written path only; links are left to CheckInsideSchemasDir. A group that
  // cleans to "." is refused because it names the schemas directory itself and no group inside it.
  if (LeavesBase(group) || Clean(group) == ".") {
    return Fail(fmt::format("invalid --group {} (must be a directory inside the schemas directory)", Quote(group)),
                ErrorKind::kInvalid);
  }
  return Join({schemas_dir, group, file});
}

Status CheckInsideSchemasDir(std::string_view schemas_dir, std::string_view group, std::string_view path) {
  // Without a group the file lies directly in the schemas directory, so there is no group
  // directory to check.
  if (group.empty()) return {};
  // Both sides are resolved because the schemas directory may itself be reached through a link;
  // comparing a resolved path with a written one would then refuse a proper group.
  Result<std::string> base = RealPath(schemas_dir);
  Result<std::string> dir = RealPath(Dir(path));
  if (!base || !dir) return Fail(Error::Wrap("resolving --group", !base ? base.error() : dir.error()));
  if (IsWithin(*base, *dir)) return {};
  return Fail(fmt::format("invalid --group {} (a link leads it out of the schemas directory, to {})", Quote(group),
                          *dir),
              ErrorKind::kInvalid);
}

std::string PascalToDisplay(std::string_view name) { return naming::PascalToDisplay(name); }

std::string BuildSchemaYAML(std::string_view name, const SchemaFileOptions& options) {
  std::string text = fmt::format("# yaml-language-server: $schema={}\n", editor::kSchemaFileSchemaURL);
  if (!options.connection.empty()) text += fmt::format("connection: {}\n", yaml::InlineText(options.connection));
  text += fmt::format("displayName: {}\n", yaml::InlineText(name));
  if (!options.group.empty()) text += fmt::format("group: {}\n", yaml::InlineText(options.group));
  // Collected first so that the `options:` heading is written only when at least one line belongs
  // under it.
  std::string option_lines;
  if (options.no_timestamps) option_lines += "  timestamps: false\n";
  if (options.soft_delete) option_lines += "  softDelete: true\n";
  // A BigInt id adds no line, so asking for it gives the same text as naming no id type.
  if (!options.id_type.empty() && schema::IdTypeOf(options.id_type) != schema::IdType::kBigInt) {
    option_lines += fmt::format("  id: {}\n", yaml::InlineText(options.id_type));
  }
  if (!options.table_name.empty()) option_lines += fmt::format("  tableName: {}\n", yaml::InlineText(options.table_name));
  if (!option_lines.empty()) text += "\noptions:\n" + option_lines;
  // The first AppendFieldToYAML on this file cuts the braces off and puts the property below the
  // key.
  text += "\nproperties: {}\n";
  return text;
}

std::string BuildEnumYAML(std::string_view name, std::string_view group, const std::vector<std::string>& values) {
  std::string text = fmt::format("# yaml-language-server: $schema={}\n", editor::kSchemaFileSchemaURL);
  text += "kind: enum\n";
  text += fmt::format("displayName: {}\n", yaml::InlineText(PascalToDisplay(name)));
  if (!group.empty()) text += fmt::format("group: {}\n", yaml::InlineText(group));
  text += "\nvalues:\n";
  // An empty piece is written as "" so that it reads back as an empty value;
  // a bare "- " would be null, which the reader drops.
  for (const std::string& value : values) text += fmt::format("  - {}\n", yaml::InlineText(value));
  return text;
}

// Yields one piece more than there are commas: "a, ,b" gives "a", "" and "b", and an empty text
// gives a single empty piece.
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

// A zero number, an empty text or a false flag counts as not given and writes no line. The
// indentation must be that of the neighbouring properties, which is why AppendFieldToYAML measures
// it first. With indent 2 and unit 2, keys get 4 blanks and enum items 6.
std::string BuildFieldYAML(std::string_view name, std::string_view type, const FieldOptions& options, int indent,
                           int unit) {
  const std::string member(static_cast<std::size_t>(indent), ' ');
  const std::string key(static_cast<std::size_t>(indent + unit), ' ');
  const std::string item(static_cast<std::size_t>(indent + 2 * unit), ' ');
  std::string text = fmt::format("{}{}:\n{}type: {}\n", member, yaml::InlineText(name), key, yaml::InlineText(type));
  if (options.nullable) text += key + "nullable: true\n";
  if (options.unique) text += key + "unique: true\n";
  if (options.length > 0) text += fmt::format("{}length: {}\n", key, options.length);
  if (!options.def_val.empty()) {
    Result<std::string> value = DefaultScalar(type, options.def_val);
    // This function cannot return an error, so a refused default is written in quotes.
    // AppendFieldToYAML has already turned such values away before it gets here.
    text += fmt::format("{}default: {}\n", key, value ? *value : yaml::DoubleQuotedText(options.def_val));
  }
  if (options.unsigned_) text += key + "unsigned: true\n";
  if (options.precision > 0) text += fmt::format("{}precision: {}\n", key, options.precision);
  if (options.scale > 0) text += fmt::format("{}scale: {}\n", key, options.scale);
  if (!options.relation.empty()) text += fmt::format("{}relation: {}\n", key, yaml::InlineText(options.relation));
  if (!options.target.empty()) text += fmt::format("{}target: {}\n", key, yaml::InlineText(options.target));
  if (!options.on_delete.empty()) text += fmt::format("{}onDelete: {}\n", key, yaml::InlineText(options.on_delete));
  // The comma decides the form: "Status" becomes a single value, while "Active," becomes a list of
  // "Active" and an empty item.
  if (!options.enum_.empty()) {
    if (options.enum_.find(',') == std::string::npos) {
      text += fmt::format("{}enum: {}\n", key, yaml::InlineText(options.enum_));
    } else {
      text += key + "enum:\n";
      for (const std::string& value : SplitValues(options.enum_)) {
        text += fmt::format("{}- {}\n", item, yaml::InlineText(value));
      }
    }
  }
  return text;
}

// Takes one of three routes: a file without `properties` gets a new block at its end, an empty
// value is cut back to the bare key before the insertion, and an existing block is extended in its
// own indentation. Each route passes VerifyEdited before text is returned.
Result<std::string> AppendFieldToYAML(std::string_view text, std::string_view field_name, std::string_view type,
                                      const FieldOptions& options) {
  // Checked before any editing because BuildFieldYAML would quote a refused value and not report
  // it.
  if (!options.def_val.empty()) {
    if (Result<std::string> value = DefaultScalar(type, options.def_val); !value) return Fail(value.error());
  }
  Result<yaml::Node> root = yaml::Parse(text);
  if (!root) return Fail(Error::Wrap("parsing schema", root.error()));
  if (root->kind != yaml::Kind::kMapping || root->children().empty()) {
    return Fail("parsing schema: the file does not hold a mapping of schema keys", ErrorKind::kInvalid);
  }
  const int unit = IndentUnit(*root);
  const bool crlf = UsesCRLF(text);
  const std::string_view eol = crlf ? "\r\n" : "\n";
  std::vector<std::string> lines = SplitLines(text);

  const yaml::Node* key = nullptr;
  const yaml::Node* value = nullptr;
  const std::vector<yaml::Node>& children = root->children();
  // Only keys of the root mapping are looked at, so a deeper key that is also called "properties"
  // is not taken for the block.
  for (std::size_t i = 0; i + 1 < children.size(); i += 2) {
    if (children[i].kind == yaml::Kind::kScalar && children[i].value == "properties") {
      key = &children[i];
      value = &children[i + 1];
      break;
    }
  }

  auto field_lines = [&](int indent, int step) {
    std::string field = BuildFieldYAML(field_name, type, options, indent, step);
    // Without its final line feed the text splits into just the property's lines; otherwise an
    // empty one would follow them.
    field.pop_back();
    std::vector<std::string> out = SplitLines(field);
    if (crlf) {
      // JoinLines puts only "\n" between lines, so in a CR LF file each new line has to bring its
      // own "\r".
      for (std::string& line : out) line += '\r';
    }
    return out;
  };

  if (key == nullptr) {
    std::string result(text);
    // A last line without a line break is ended first, or the new text would run on from it; the
    // next statement then adds one empty line before the key.
    if (!result.empty() && !result.ends_with('\n')) result += eol;
    result += std::string(eol) + "properties:";
    for (const std::string& line : field_lines(unit, unit)) {
      result += eol;
      // `eol` already holds the carriage return, so the one from field_lines is taken off to avoid
      // doubling it.
      result += Bare(line);
    }
    result += eol;
    // Appending to a root written in braces does not give valid YAML, and such a file is turned
    // away here.
    if (Status s = VerifyEdited(text, result, field_name, type); !s) return Fail(s.error());
    return result;
  }

  const int key_indent = key->column - 1;
  // The parser counts lines and columns from 1, while `lines` and the blanks of an indentation
  // count from 0.
  const std::size_t key_line = static_cast<std::size_t>(key->line - 1);
  Placement place{.indent = key_indent + unit, .unit = unit};
  const bool block_members = value->kind == yaml::Kind::kMapping && !value->flow && !value->children().empty();
  // Members inside braces may share one line, so there is no line position at which a block
  // property could be inserted.
  if (value->kind == yaml::Kind::kMapping && value->flow && !value->children().empty()) {
    return Fail("properties of this schema are written in flow style; add the field by hand", ErrorKind::kInvalid);
  }
  if (!block_members) {
    // `properties: {}` or a null value on the key's own line: the key
    // alone stays, with any comment behind the value.
    if (value->line == key->line && value->column > 0) {
      std::string& line = lines[key_line];
      // The carriage return is set aside during the cutting so that it does not end up inside the
      // value or the comment, and is put back afterwards.
      const bool cr = line.ends_with('\r');
      if (cr) line.pop_back();
      // For "properties: {}  # none" the value runs from index 12 to 14, the head shrinks to
      // "properties:" and the line becomes "properties: # none".
      const std::size_t value_at = static_cast<std::size_t>(value->column - 1);
      std::size_t value_end = value_at;
      if (value->kind == yaml::Kind::kMapping) {
        value_end = line.find('}', value_at);
        value_end = value_end == std::string::npos ? line.size() : value_end + 1;
      } else {
        // A null is written as a word such as `null` or `~`, which ends at the next blank, tab or
        // "#".
        value_end = line.find_first_of(" \t#", value_at);
        if (value_end == std::string::npos) value_end = line.size();
      }
      std::string head = line.substr(0, value_at);
      while (!head.empty() && head.back() == ' ') head.pop_back();
      std::string tail = line.substr(value_end);
      const std::size_t comment = tail.find('#');
      line = comment == std::string::npos ? head : head + " " + tail.substr(comment);
      if (cr) line += '\r';
    }
  } else {
    const yaml::Node& first_member = value->children().front();
    // A new member must start in exactly the column of its siblings, or YAML would not read it as
    // one of them.
    place.indent = first_member.column - 1;
    // The step is taken from the first member that has block keys. If there is none, as when the
    // members are written in braces, the distance between `properties` and its members serves: key
    // at 0 and members at 4 give 4.
    if (const yaml::Node* nested = FirstBlockMapping(*value)) {
      place.unit = nested->children().front().column - first_member.column;
    } else if (place.indent > key_indent) {
      place.unit = place.indent - key_indent;
    }
    if (place.unit <= 0) place.unit = unit;
  }
  // The block runs over every following line that is empty or begins with
  // a blank or "#"; the property goes in front of the first other line, or
  // at the end of the text.
  std::size_t at = key_line + 1;
  while (at < lines.size()) {
    const std::string_view line = Bare(lines[at]);
    // Bare is needed because an empty line of a CR LF file still holds "\r" and would otherwise
    // end the block.
    if (!line.empty() && line.front() != ' ' && line.front() != '#') break;
    ++at;
  }
  const std::vector<std::string> field = field_lines(place.indent, place.unit);
  auto edit_at = [&](std::size_t index) {
    // Works on a copy, so the second attempt below starts from the same lines as the first.
    std::vector<std::string> edited = lines;
    edited.insert(edited.begin() + static_cast<std::ptrdiff_t>(index), field.begin(), field.end());
    return JoinLines(std::move(edited), crlf);
  };
  // At the end of a text that ends with a line break, the property follows
  // one empty line. Where that line would join the block scalar before it
  // (a kept "|+" end), the property follows the text directly instead.
  std::string result = edit_at(at);
  Status verified = VerifyEdited(text, result, field_name, type);
  // The last element is the empty end after the final line break. Inserting one place earlier puts
  // the property directly behind the last line and leaves that element as the end of the text. The
  // comparison with key_line keeps the insertion below the key.
  if (!verified && at == lines.size() && at > key_line + 1 && lines.back().empty()) {
    std::string direct = edit_at(at - 1);
    if (VerifyEdited(text, direct, field_name, type)) return direct;
  }
  // When the second attempt fails as well, the error of the first one is reported.
  if (!verified) return Fail(verified.error());
  return result;
}

Result<std::string> FindSchemaFile(std::string_view schemas_dir, std::string_view name) {
  Result<std::string> root = Abs(schemas_dir);
  if (!root) return Fail(Error::Wrap("resolving schemas directory", root.error()));
  // Checked on its own so that a missing directory is reported as a failed search and not as a
  // schema that was not found.
  if (Result<FileInfo> there = Lstat(*root); !there) return Fail(Error::Wrap("searching for schema", there.error()));
  // The files the loader reads, so that a schema it loads through a
  // followed link is found here too.
  Result<schema::SchemaFileList> files = schema::ListSchemaFiles(*root);
  if (!files) return Fail(Error::Wrap("searching for schema", files.error()));
  for (const std::string& path : files->paths) {
    // Only the file name counts, not its group directory; when two groups hold the same name, the
    // first in the list is returned.
    if (naming::FileNameToSchemaName(Base(path)) == name) return path;
  }
  return Fail(fmt::format("schema {} not found in {}", Quote(name), schemas_dir), ErrorKind::kNotFound);
}

}  // namespace plivex::cli
