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

// One table a schema's migrations make: its own, or the translation table
// of its translatable properties.
struct MadeTable {
  std::string_view schema;
  bool translation = false;

  friend bool operator==(const MadeTable&, const MadeTable&) = default;
};

// The tables a schema's migrations make, its own first: the translation
// table of a schema with a table and a translatable property is made
// beside it, and every output names it after the schema alone.
template <typename Visit>
void ForEachMadeTable(std::string_view schema_name, const LoadedSchema& schema, Visit visit) {
  if (std::string table = OwnTable(schema); !table.empty()) visit(std::move(table), MadeTable{schema_name, false});
  if (!schema::HasTable(schema)) return;
  for (const auto& [name, property] : schema.properties) {
    if (property.IsTranslatable()) {
      visit(schema::TranslationTable(schema_name), MadeTable{schema_name, true});
      return;
    }
  }
}

// "the table of schema "A"", "the translation table of schemas "A", "B"".
std::string TablesOf(const std::vector<std::string>& schemas, bool translation) {
  return fmt::format("the {}table of schema{} {}", translation ? "translation " : "", schemas.size() > 1 ? "s" : "",
                     fmt::join(schemas, ", "));
}

// The finding of a schema whose table `sharing` (the table's makers, in
// name order, the schema among them) shares with others.
void AddSharedTable(const MadeTable& self, const std::string& table, const std::vector<MadeTable>& sharing,
                    std::vector<ValidationError>& out) {
  if (sharing.size() < 2) return;
  std::vector<std::string> tables;
  std::vector<std::string> translations;
  for (const MadeTable& other : sharing) {
    if (other == self) continue;
    (other.translation ? translations : tables).push_back(Quote(other.schema));
  }
  std::vector<std::string> also;
  if (!tables.empty()) also.push_back(TablesOf(tables, false));
  if (!translations.empty()) also.push_back(TablesOf(translations, true));
  Add(out, self.schema,
      fmt::format("{} {} is also {}; each table must belong to one schema",
                  self.translation ? "translation table" : "table name", Quote(table), fmt::join(also, " and ")));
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
  std::map<std::string, std::vector<MadeTable>> users;  // table → its makers, in name order
  ctx.schemas.ForEach([&](const std::string& name, const LoadedSchema& schema) {
    ForEachMadeTable(name, schema, [&](std::string table, MadeTable made) { users[std::move(table)].push_back(made); });
  });
  // Each schema involved gets the finding, so that whichever one a reader
  // looks at names the others.
  ctx.schemas.ForEach([&](const std::string& name, const LoadedSchema& schema) {
    ForEachMadeTable(name, schema,
                     [&](const std::string& table, MadeTable made) { AddSharedTable(made, table, users[table], out); });
  });
}

void CheckDuplicateTable(const Context& ctx, std::string_view schema_name, std::vector<ValidationError>& out) {
  const LoadedSchema* own = ctx.FindSchema(schema_name);
  if (own == nullptr) return;
  ForEachMadeTable(schema_name, *own, [&](const std::string& table, MadeTable self) {
    std::vector<MadeTable> sharing;
    ctx.schemas.ForEach([&](const std::string& name, const LoadedSchema& schema) {
      ForEachMadeTable(name, schema, [&](const std::string& other, MadeTable made) {
        if (other == table) sharing.push_back(made);
      });
    });
    AddSharedTable(self, table, sharing, out);
  });
}

}  // namespace plivex::validation
