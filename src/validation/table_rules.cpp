#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "base/format.h"
#include "base/utf8.h"
#include "naming/naming.h"
#include "schema/rules.h"
#include "validation/context.h"

namespace plivex::validation {
namespace {

using schema::LoadedSchema;
using schema::PropertyDefinition;

// The table a schema's own create migration makes, or empty when it makes
// none here: enums and partials have no table, and a pivot without a
// written name is named after its two sides, which are checked themselves.
std::string OwnTable(const LoadedSchema& schema) {
  const schema::SchemaKind kind = schema.Kind();
  if (kind == schema::SchemaKind::kEnum || kind == schema::SchemaKind::kPartial) return "";
  const std::string& written = schema::GetTableName(schema.options);
  if (kind == schema::SchemaKind::kPivot && written.empty()) return "";
  return schema.TableName();
}

// The migration file names hold the table name, so it must stay one
// element of a path on every system the project is checked out on.
bool IsOnePathElement(std::string_view table) {
  return table != "." && table != ".." && table.find_first_of("/\\") == std::string_view::npos;
}

// Names are written into SQL, PHP and Go text, comments included, where a
// line break ends a comment and makes the rest live code.
void CheckControlCharacters(std::vector<ValidationError>& out, std::string_view schema_name, std::string_view what,
                            std::string_view name, std::string_view property = {}) {
  const std::optional<std::string> control = FirstControlCharacter(name);
  if (!control) return;
  Add(out, schema_name,
      fmt::format("{} {} holds a control character ({}); names reach generated code and may hold none", what,
                  Quote(name), *control),
      property);
}

// The column a property puts on its table, or nothing when it puts none of
// its own: to-one owning sides give their key column, other associations and
// files none; MorphTo columns are the morph check's; compound types expand
// into suffixed columns.
std::optional<std::string> ColumnOf(const Context& ctx, std::string_view name, const PropertyDefinition& property) {
  if (property.Type() == schema::PropertyType::kAssociation) {
    if (!schema::IsOwningToOne(property)) return std::nullopt;
    return schema::ForeignKeyColumn(name, property);
  }
  if (property.Type() == schema::PropertyType::kFile || ctx.IsCompoundType(property.type)) return std::nullopt;
  return naming::ToColumnName(name);
}

}  // namespace

void CheckNameCharacters(std::string_view schema_name, const LoadedSchema& schema,
                         std::vector<ValidationError>& out) {
  CheckControlCharacters(out, schema_name, "table name", schema::GetTableName(schema.options));
  for (const schema::EnumValue& value : schema.values) {
    CheckControlCharacters(out, schema_name, "enum value", value.GetValue());
  }
  if (schema.options) {
    for (const schema::IndexDefinition& index : schema.options->indexes) {
      CheckControlCharacters(out, schema_name, "index name", index.name);
      for (const std::string& column : index.columns) CheckControlCharacters(out, schema_name, "index column", column);
    }
  }
  for (const auto& [name, property] : schema.properties) {
    CheckControlCharacters(out, schema_name, "property name", name, name);
    if (property.Type() == schema::PropertyType::kEnum) {
      for (const std::string& value : property.GetEnumStringValues()) {
        CheckControlCharacters(out, schema_name, "enum value", value, name);
      }
    }
    CheckControlCharacters(out, schema_name, "join table", property.join_table, name);
    CheckControlCharacters(out, schema_name, "morph name", property.morph_name, name);
  }
}

void CheckDialectCharacters(const Context& ctx, std::vector<ValidationError>& out) {
  CheckControlCharacters(out, "", "driver", ctx.dialect);
}

void CheckTableAndColumnNames(const Context& ctx, std::string_view schema_name, const LoadedSchema& schema,
                              std::vector<ValidationError>& out) {
  if (const std::string table = OwnTable(schema); !table.empty() && !IsOnePathElement(table)) {
    out.push_back({std::string(schema_name), "",
                   fmt::format("table name {} cannot name a migration file: it must not contain \"/\" or \"\\\\\" "
                               "and must not be \".\" or \"..\"",
                               Quote(table))});
  }
  std::map<std::string, std::string_view> owner;  // column → first property
  for (const auto& [name, property] : schema.properties) {
    auto column = ColumnOf(ctx, name, property);
    if (!column) continue;
    auto [it, inserted] = owner.emplace(*column, name);
    if (inserted) continue;
    out.push_back({std::string(schema_name), name,
                   fmt::format("properties {} and {} both map to column {}; rename one of them", Quote(it->second),
                               Quote(name), Quote(*column))});
  }
}

void CheckDuplicateTables(const Context& ctx, std::vector<ValidationError>& out) {
  std::map<std::string, std::vector<std::string_view>> users;  // table → its schemas, in collection order
  for (const auto& [name, schema] : ctx.schemas) {
    if (std::string table = OwnTable(schema); !table.empty()) users[std::move(table)].push_back(name);
  }
  // Each schema involved gets the finding, so that whichever one a reader
  // looks at names the others.
  for (const auto& [name, schema] : ctx.schemas) {
    const std::string table = OwnTable(schema);
    if (table.empty()) continue;
    const std::vector<std::string_view>& sharing = users[table];
    if (sharing.size() < 2) continue;
    std::vector<std::string> others;
    for (std::string_view other : sharing) {
      if (other != name) others.push_back(Quote(other));
    }
    out.push_back({name, "",
                   fmt::format("table name {} is also the table of schema{} {}; each table must belong to one schema",
                               Quote(table), others.size() > 1 ? "s" : "", fmt::join(others, ", "))});
  }
}

}  // namespace plivex::validation
