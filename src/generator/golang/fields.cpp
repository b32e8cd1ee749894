#include "generator/golang/fields.h"

#include <algorithm>
#include <array>
#include <utility>
#include <vector>

#include "base/format.h"
#include "generator/golang/names.h"

namespace plivex::generator::golang {
namespace {

bool NeedsOmitEmpty(const StructField& field, const GoGenerateOptions& options) {
  if (!options.omitempty_for_nullable) return false;
  return field.nullable || field.go_type.starts_with('*') || field.omit_empty;
}

bool HasColumn(const StructField& field) { return !field.db_col.empty() && field.db_col != "-"; }

}  // namespace

// Compound columns' own types (Phone, Slug, Url) are texts too.
std::string_view GoTypeOf(std::string_view type) {
  switch (schema::PropertyTypeOf(type)) {
    case schema::PropertyType::kTinyInt:
    case schema::PropertyType::kInt:
      return "int";
    case schema::PropertyType::kBigInt:
      return "int64";
    case schema::PropertyType::kFloat:
    case schema::PropertyType::kDecimal:
      return "float64";
    case schema::PropertyType::kBoolean:
      return "bool";
    case schema::PropertyType::kDateTime:
    case schema::PropertyType::kTimestamp:
      return "time.Time";
    case schema::PropertyType::kBinary:
      return "[]byte";
    case schema::PropertyType::kString:
    case schema::PropertyType::kText:
    case schema::PropertyType::kMediumText:
    case schema::PropertyType::kLongText:
    case schema::PropertyType::kDate:
    case schema::PropertyType::kTime:
    case schema::PropertyType::kJson:
    case schema::PropertyType::kEmail:
    case schema::PropertyType::kPassword:
    case schema::PropertyType::kFile:
    case schema::PropertyType::kPoint:
    case schema::PropertyType::kCoordinates:
    case schema::PropertyType::kEnum:
    case schema::PropertyType::kEnumRef:
    case schema::PropertyType::kAssociation:
    case schema::PropertyType::kUuid:
    case schema::PropertyType::kOther:
      break;
  }
  return "string";
}

ScalarType ScalarGoType(std::string_view type, std::string_view items, bool nullable) {
  std::string go_type(GoTypeOf(type));
  bool needs_time = go_type == "time.Time";
  if (schema::PropertyTypeOf(type) == schema::PropertyType::kJson && !items.empty()) {
    std::string_view element = GoTypeOf(items);
    needs_time = element == "time.Time";
    go_type = "[]" + std::string(element);
  }
  if (nullable && !go_type.starts_with("[]")) go_type = "*" + go_type;
  return {std::move(go_type), needs_time};
}

std::string BunTag(const StructField& field, const GoGenerateOptions& options) {
  if (field.bun_rel_has_many) {
    return field.bun_rel_join.empty() ? "rel:has-many" : "rel:has-many,join:" + field.bun_rel_join;
  }
  std::vector<std::string> parts;
  if (HasColumn(field)) parts.push_back(field.db_col);
  if (field.bun_pk) parts.emplace_back("pk");
  if (field.bun_auto_increment) parts.emplace_back("autoincrement");
  if (field.bun_unique) parts.emplace_back("unique");
  if (field.bun_not_null && !field.bun_pk) parts.emplace_back("notnull");
  if (field.bun_soft_delete) {
    std::string tag = options.bun.ResolvedSoftDeleteTag();
    if (tag.starts_with(',')) tag.erase(0, 1);
    parts.push_back(std::move(tag));
  }
  if (field.bun_nullzero) parts.emplace_back("nullzero");
  if (!field.bun_default.empty()) parts.push_back("default:" + field.bun_default);
  std::string out;
  for (const std::string& part : parts) {
    if (!out.empty()) out += ',';
    out += part;
  }
  return out;
}

namespace {

// A field's cells: its name, its type, and its tags as a literal ("" when
// it has none).
struct FieldCells {
  std::string name;
  std::string type;
  std::string tag;
};

FieldCells Cells(const StructField& field, const GoGenerateOptions& options) {
  std::vector<std::string> tags;
  if (options.bun.enabled) {
    if (std::string bun = BunTag(field, options); !bun.empty()) tags.push_back("bun:" + Quote(bun));
  }
  if (options.json_tags && !field.omit_json) {
    std::string name = HasColumn(field) ? field.db_col : ToLowerFirst(field.go_name);
    if (NeedsOmitEmpty(field, options)) name += ",omitempty";
    tags.push_back("json:" + Quote(name));
  }
  if (!field.skip_db_tag && HasColumn(field)) tags.push_back("db:" + Quote(field.db_col));
  if (tags.empty()) return {field.go_name, field.go_type, ""};
  std::string tag_text;
  for (const std::string& tag : tags) {
    if (!tag_text.empty()) tag_text += ' ';
    tag_text += tag;
  }
  return {field.go_name, field.go_type, TagLiteral(tag_text)};
}

void PadTo(std::string& line, std::size_t from, std::size_t width) {
  line.append(width + 1 - std::min(width, CellWidth(std::string_view(line).substr(from))), ' ');
}

}  // namespace

std::size_t CellWidth(std::string_view cell) {
  std::size_t width = 0;
  for (char c : cell) width += (static_cast<unsigned char>(c) & 0xC0) != 0x80 ? 1 : 0;
  return width;
}

std::string PaddedCell(std::string_view cell, std::size_t width) {
  std::string out(cell);
  PadTo(out, 0, width);
  return out;
}

std::string Render(const StructField& field, const GoGenerateOptions& options) {
  FieldCells cells = Cells(field, options);
  std::string line = cells.name + " " + cells.type;
  if (cells.tag.empty()) return line;
  return line + " " + cells.tag;
}

std::vector<std::string> RenderAligned(const std::vector<StructField>& fields, const GoGenerateOptions& options) {
  std::vector<FieldCells> cells;
  cells.reserve(fields.size());
  std::size_t name_width = 0;
  for (const StructField& field : fields) {
    cells.push_back(Cells(field, options));
    name_width = std::max(name_width, CellWidth(cells.back().name));
  }
  std::vector<std::string> lines(cells.size());
  // The types line up over each run of fields that carry tags; a field
  // without one ends the run.
  for (std::size_t begin = 0; begin < cells.size();) {
    std::size_t end = begin;
    std::size_t type_width = 0;
    while (end < cells.size() && !cells[end].tag.empty()) type_width = std::max(type_width, CellWidth(cells[end++].type));
    if (end == begin) ++end;
    for (std::size_t i = begin; i < end; ++i) {
      std::string& line = lines[i];
      line = cells[i].name;
      PadTo(line, 0, name_width);
      if (cells[i].tag.empty()) {
        line += cells[i].type;
        continue;
      }
      const std::size_t type_at = line.size();
      line += cells[i].type;
      PadTo(line, type_at, type_width);
      line += cells[i].tag;
    }
    begin = end;
  }
  return lines;
}

std::string TagLiteral(std::string_view tag_text) {
  if (tag_text.find('`') != std::string_view::npos) return Quote(tag_text);
  return "`" + std::string(tag_text) + "`";
}

std::string BunDefaultLiteral(const yaml::Value& value) {
  if (value.is_bool()) return value.as_bool() ? "1" : "0";
  if (value.is_string()) {
    std::string out = "'";
    for (char c : value.as_string()) {
      out += c;
      if (c == '\'') out += '\'';
    }
    return out + "'";
  }
  return yaml::Format(value);
}

std::string ImportSet::Render() const {
  tables::Emitter out;
  Print(out);
  return out.Take();
}

void ImportSet::Print(tables::Emitter& out) const {
  if (paths_.empty()) return;
  if (paths_.size() == 1) {
    out.Print("import @{path}\n", {{"path", Quote(*paths_.begin())}});
    return;
  }
  PrintGoBlock(out, "import (\n", {}, [&] {
    for (const std::string& path : paths_) out.Print("@{path}\n", {{"path", Quote(path)}});
  }, ")\n");
}

void PrintFileHead(tables::Emitter& out, std::string_view package, const ImportSet& imports) {
  out.Print("// Code generated by plivex. DO NOT EDIT.\n\npackage @{package}\n\n", {{"package", package}});
  imports.Print(out);
  out.PrintIf(!imports.Empty(), "\n");
}

std::string CommentText(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) c = ' ';
  }
  return out;
}

std::string BunOptions::ResolvedBaseModelImport() const {
  return base_model_import.empty() ? std::string(kBunModule) : base_model_import;
}

std::string BunOptions::ResolvedSoftDeleteTag() const {
  return soft_delete_tag.empty() ? ",soft_delete,nullzero" : soft_delete_tag;
}

}  // namespace plivex::generator::golang
