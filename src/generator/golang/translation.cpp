/*
 * Turns a schema's translatable properties into a Go struct that holds one row per parent and
 * locale. ExtractTranslatableFields works out the table, key and field names once, and
 * GenerateTranslationStruct lays them out as rows, collects the imports and prints the file. A
 * schema without translations gives nullopt in the first and an empty GeneratedFile in the second,
 * so callers have to test for that.
 */
#include "generator/golang/translation.h"

#include <algorithm>

#include "generator/golang/fields.h"
#include "generator/golang/names.h"
#include "base/format.h"
#include "generator/tables/model.h"
#include "naming/naming.h"
#include "schema/options.h"
#include "schema/rules.h"

namespace plivex::generator::golang {
namespace {

bool IsStringKey(std::string_view id_type) { return schema::IsTextId(schema::IdTypeOf(id_type)); }

}  // namespace

// The result keeps a pointer to `schema`, so the schema must outlive it. Fields follow the order
// of OrderedProperties.
std::optional<TranslationInfo> ExtractTranslatableFields(const schema::LoadedSchema& schema,
                                                         const GoGenerateOptions& options) {
  if (!options.emit_translations) return std::nullopt;
  // Asked of every schema by each part of each target: most have no
  // translatable property, which is told without ordering the properties.
  if (std::ranges::none_of(schema.properties, [](const auto& entry) { return entry.second.IsTranslatable(); })) {
    return std::nullopt;
  }
  std::vector<TranslationField> fields;
  for (const std::string& name : schema.OrderedProperties()) {
    if (!schema.properties.at(name).IsTranslatable()) continue;
    // The translated copy is nullable, as every output's copy is.
    schema::PropertyDefinition property = tables::AsColumn(schema.properties.at(name));
    // Nullability is read from the column copy, not from the original property, and the type is
    // worked out before that copy is moved into the field below.
    std::string go_type = ScalarGoType(property.type, "", property.IsNullable()).go_type;
    fields.push_back(TranslationField{
        .prop_name = name,
        .col_name = naming::ToColumnName(name),
        .go_name = ToGoFieldName(name),
        .go_type = std::move(go_type),
        .property = std::move(property),
    });
  }
  // Keeps the rule that a returned TranslationInfo has at least one field.
  if (fields.empty()) return std::nullopt;
  // The foreign key is named after the schema, not its table: Post gives post_id, even though the
  // table name is plural.
  const std::string snake = naming::ToSnakeCase(schema.name);
  const std::string id_type = schema::GetIdType(schema.options);
  return TranslationInfo{
      .parent_schema = &schema,
      .parent_table = schema.TableName(),
      .child_table = schema::TranslationTable(schema.name),
      .child_struct = GoTypeName(schema.name) + "Translation",
      .fk_column = snake + "_id",
      .fk_go_name = ToGoFieldName(schema.name + "Id"),
      .fk_go_type = IsStringKey(id_type) ? "string" : "int64",
      .parent_id_type = id_type,
      .fields = std::move(fields),
  };
}

std::string TranslationStructPath(const schema::LoadedSchema& schema, const GoGenerateOptions& options) {
  return options.domain_dir + "/" + naming::ToSnakeCase(schema.name) + "_translation.go";
}

GeneratedFile GenerateTranslationStruct(const schema::LoadedSchema& schema, const GoGenerateOptions& options) {
  std::optional<TranslationInfo> info = ExtractTranslatableFields(schema, options);
  if (!info) return {};

  IdentifierScope scope;
  // Go names an embedded field after its type, so bun.BaseModel occupies "BaseModel" in the
  // struct. Claiming it first keeps a translated property from taking the same name.
  if (options.bun.enabled) scope.Claim("BaseModel");
  std::vector<StructField> rows;
  // The row has its own int64 key whatever the parent's key type is; only the foreign key follows
  // the parent.
  rows.push_back({.go_name = "ID", .go_type = "int64", .db_col = "id", .bun_pk = true, .bun_auto_increment = true});
  rows.push_back({.go_name = info->fk_go_name, .go_type = info->fk_go_type, .db_col = info->fk_column,
                  .bun_not_null = true});
  rows.push_back({.go_name = "Locale", .go_type = "string", .db_col = "locale", .bun_not_null = true});
  for (const TranslationField& field : info->fields) {
    rows.push_back({.go_name = field.go_name, .go_type = field.go_type, .db_col = field.col_name,
                    .nullable = field.property.IsNullable(), .bun_not_null = !field.property.IsNullable()});
  }

  // Go rejects an unused import as well as a missing one, so each is added only if the struct
  // needs it, and before the file head is printed.
  ImportSet imports;
  if (options.bun.enabled) imports.Add(options.bun.ResolvedBaseModelImport());
  for (const StructField& row : rows) {
    if (row.go_type == "time.Time" || row.go_type == "*time.Time") imports.Add("time");
  }

  tables::Emitter out;
  PrintFileHead(out, options.domain_package, imports);
  // A line break would end a Go // comment, so names from the schema pass through CommentText
  // first.
  const std::string parent_table = CommentText(info->parent_table);
  const std::string parent = CommentText(schema.name);
  const std::string key = CommentText(info->fk_column);
  PrintGoBlock(out,
               "// @{type} holds one locale row for the @{table} table.\n"
               "// One @{parent} has many @{type} \u2014 keyed by (@{key}, locale).\n"
               "type @{type} struct {\n",
               {{"type", info->child_struct}, {"table", parent_table}, {"parent", parent}, {"key", key}}, [&] {
                 if (options.bun.enabled) {
                   const std::string tag =
                       "table:" + info->child_table + ",alias:" + DeriveAlias(info->child_struct);
                   out.Print("bun.BaseModel @{tag}\n\n", {{"tag", TagLiteral("bun:" + Quote(tag))}});
                 }
                 // Claims run in row order, so ID, the foreign key and Locale come before the
                 // translated fields. They must precede RenderAligned, which reads the final
                 // names; the database columns stay as they are.
                 for (StructField& row : rows) row.go_name = scope.Claim(row.go_name);
                 for (const std::string& line : RenderAligned(rows, options)) out.Print("@{field}\n", {{"field", line}});
               });
  std::string text = out.Take();
  return GeneratedFile{
      .path = TranslationStructPath(schema, options),
      .content = std::move(text),
  };
}

}  // namespace plivex::generator::golang
