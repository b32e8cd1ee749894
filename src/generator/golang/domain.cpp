/*
 * Turns one schema into the text of a Go file that holds a single struct. GenerateDomainStruct
 * first lets Fields collect the struct's fields in output order: the ID, pivot keys, properties,
 * timestamps, the soft-delete time and the translations relation. PropertyField decides for each
 * property whether it has a column here and which Go type it takes. Both also set flags in a
 * shared Needs record, which the import list is built from, so the fields must be complete before
 * the file head is printed. Go names are made unique last, when the struct body is written.
 */
#include "generator/golang/domain.h"

#include <algorithm>
#include <optional>
#include <vector>

#include "base/format.h"
#include "generator/golang/fields.h"
#include "generator/golang/names.h"
#include "generator/golang/translation.h"
#include "generator/tables/model.h"
#include "naming/naming.h"
#include "schema/options.h"
#include "schema/rules.h"

namespace plivex::generator::golang {
namespace {

using schema::LoadedSchema;
using schema::PropertyDefinition;

bool IsStringKey(std::string_view id_type) { return schema::IsTextId(schema::IdTypeOf(id_type)); }

// The Go type of a key that references the named schema; int64 when the
// schema is not in the collection.
std::string KeyTypeOf(std::string_view target, const schema::SchemaCollection& schemas) {
  const LoadedSchema* referenced = tables::FindSchema(schemas, target);
  if (referenced == nullptr) return "int64";
  return IsStringKey(schema::GetIdType(referenced->options)) ? "string" : "int64";
}

// Either flag is enough, and an unset flag counts as false.
bool IsUseCurrent(const PropertyDefinition& property) {
  return property.use_current.value_or(false) || property.use_current_on_update.value_or(false);
}

// What the fields of one struct need besides themselves.
struct Needs {
  // Flags start false and are only ever raised, so one Needs can be passed through all fields of a
  // struct and read once at the end.
  bool time = false;
  bool enums = false;
};

// The field of one property, or none when the property has no column here.
std::optional<StructField> PropertyField(const std::string& name, const PropertyDefinition& property,
                                         const LoadedSchema& schema, const schema::SchemaCollection& schemas,
                                         const GoGenerateOptions& options, Needs& needs) {
  // A translatable property's column is nullable where it stays in the
  // table (no translation table).
  const bool nullable = tables::ColumnHoldsNull(property);
  // This comes before the type branches, so it holds for a translatable property of any type. With
  // translations switched off the property falls through and gets an ordinary field.
  if (property.IsTranslatable() && options.emit_translations) return std::nullopt;
  if (property.Type() == schema::PropertyType::kAssociation) {
    // Fields has already written a key for each pivotFor target. A second field for the same
    // association would map a key column twice, so it is dropped here; its column override still
    // reaches the key through PivotPropertyOverrides.
    if (schema.Kind() == schema::SchemaKind::kPivot && !property.target.empty() &&
        PivotForContains(schema, property.target)) {
      return std::nullopt;
    }
    // The key column's type, as the migrations create it (an association's
    // `idType` included).
    std::optional<tables::BelongsToKey> key = tables::OwningBelongsToKey(name, property, schemas);
    // An association without a key column in this table, such as a OneToOne with mappedBy, gets no
    // field. A nullable key gets no pointer type: it stays int64 or string and carries nullzero,
    // so bun stores the zero value as NULL.
    if (!key) return std::nullopt;
    // A key marked unique has the unique index the migrations make.
    StructField field{.go_type = IsStringKey(key->target_id_type) ? "string" : "int64", .nullable = nullable,
                      .bun_not_null = !nullable, .bun_unique = property.IsUnique(), .bun_nullzero = nullable};
    field.db_col = schema::ForeignKeyColumn(name, property);
    // Without a column override the Go name comes from the property, so author gives AuthorID for
    // author_id. With one it follows the column, so owner_key gives OwnerKey.
    field.go_name = ToGoFieldName(property.foreign_column.empty() ? name + "Id" : field.db_col);
    return field;
  }
  // The Go type stays empty here and is filled in by the branch that matches below.
  StructField field{.go_name = ToGoFieldName(name), .db_col = naming::ToSnakeCase(name), .nullable = nullable,
                    .bun_not_null = !nullable, .bun_unique = property.IsUnique()};
  // An EnumRef without an enum field still enters this branch and ends up as a plain string, while
  // an Enum without one goes on to the scalar mapping.
  if (property.Type() == schema::PropertyType::kEnumRef ||
      (property.Type() == schema::PropertyType::kEnum && property.enum_field)) {
    if (property.enum_field && property.enum_field->is_ref) {
      const std::string package = options.enums_package.empty() ? "enums" : options.enums_package;
      // The star belongs before the package name, as in *enums.OrderStatus.
      field.go_type = (nullable ? "*" : "") + package + "." + GoTypeName(property.enum_field->string_ref);
      needs.enums = true;
    } else {
      field.go_type = nullable ? "*string" : "string";
    }
    return field;
  }
  if (property.Type() == schema::PropertyType::kFile) return std::nullopt;
  ScalarType scalar = ScalarGoType(property.type, property.items, nullable);
  field.go_type = std::move(scalar.go_type);
  needs.time = needs.time || scalar.needs_time;
  // The current time wins over a written default: a seenAt with useCurrent and the default
  // 2020-01-01 gets default:current_timestamp. In bun, nullzero together with default makes an
  // insert send DEFAULT for a Go zero value, so the two are set as a pair. A nullable property's
  // own default is left out of the tag.
  if (IsUseCurrent(property)) {
    field.bun_nullzero = true;
    field.bun_default = "current_timestamp";
  } else if (!property.default_value.is_null() && !nullable) {
    field.bun_nullzero = true;
    field.bun_default = BunDefaultLiteral(schema::ColumnDefault(property));
  }
  return field;
}

std::vector<StructField> Fields(const LoadedSchema& schema, const schema::SchemaCollection& schemas,
                                const GoGenerateOptions& options, Needs& needs) {
  std::vector<StructField> fields;
  if (schema::HasAutoID(schema.options)) {
    // Text ids have no sequence to draw from, so autoincrement is set just for integer ids.
    const bool string_key = IsStringKey(schema::GetIdType(schema.options));
    fields.push_back({.go_name = "ID", .go_type = string_key ? "string" : "int64", .db_col = "id", .bun_pk = true,
                      .bun_auto_increment = !string_key});
  }
  if (schema.Kind() == schema::SchemaKind::kPivot) {
    const auto overrides = PivotPropertyOverrides(schema);
    for (const std::string& target : schema.pivot_for) {
      // Each target's key is part of the primary key, and its type follows the id type of the
      // schema it points to.
      StructField field{.go_type = KeyTypeOf(target, schemas), .bun_pk = true, .bun_not_null = true};
      // An override supplies both the column and the Go name. For the targets Ref and Other with
      // owner_key set for Ref, the fields are OwnerKey on owner_key and OtherID on other_id.
      if (auto it = overrides.find(target); it != overrides.end()) {
        field.db_col = it->second;
        field.go_name = ToGoFieldName(it->second);
      } else {
        field.db_col = tables::PivotKeyColumn(target);
        field.go_name = ToGoFieldName(target + "Id");
      }
      fields.push_back(std::move(field));
    }
  }
  for (const std::string& name : schema.OrderedProperties()) {
    std::optional<StructField> field =
        PropertyField(name, schema.properties.at(name), schema, schemas, options, needs);
    if (field) fields.push_back(std::move(*field));
  }
  if (schema::HasTimestamps(schema.options)) {
    // nullzero with the default lets the database fill in the time when the Go value is still
    // zero.
    for (auto [go_name, column] : {std::pair{"CreatedAt", "created_at"}, std::pair{"UpdatedAt", "updated_at"}}) {
      fields.push_back({.go_name = go_name, .go_type = "time.Time", .db_col = column, .bun_not_null = true,
                        .bun_nullzero = true, .bun_default = "current_timestamp"});
    }
    needs.time = true;
  }
  if (schema::HasSoftDelete(schema.options)) {
    // The pointer lets a row that is not deleted hold nil, which is what bun's soft delete looks
    // for.
    fields.push_back({.go_name = "DeletedAt", .go_type = "*time.Time", .db_col = "deleted_at", .nullable = true,
                      .bun_soft_delete = true});
    needs.time = true;
  }
  if (std::optional<TranslationInfo> info = ExtractTranslatableFields(schema, options)) {
    // This field is a relation and no column, hence the "-" and the missing db tag. bun fills it
    // by matching this table's id with the foreign key column of the child struct.
    fields.push_back({.go_name = "Translations", .go_type = "[]" + info->child_struct, .db_col = "-",
                      .omit_empty = true, .skip_db_tag = true, .bun_rel_has_many = true,
                      .bun_rel_join = "id=" + info->fk_column});
  }
  return fields;
}

}  // namespace

bool PivotForContains(const LoadedSchema& schema, std::string_view name) {
  return std::ranges::find(schema.pivot_for, name) != schema.pivot_for.end();
}

std::map<std::string, std::string, std::less<>> PivotPropertyOverrides(const LoadedSchema& schema) {
  std::map<std::string, std::string, std::less<>> overrides;
  if (schema.Kind() != schema::SchemaKind::kPivot) return overrides;
  for (const std::string& name : schema.OrderedProperties()) {
    const PropertyDefinition& property = schema.properties.at(name);
    // An association without an explicit column adds no entry, so callers fall back to the derived
    // key column.
    if (property.Type() != schema::PropertyType::kAssociation || property.foreign_column.empty()) continue;
    if (!PivotForContains(schema, property.target)) continue;
    overrides[property.target] = property.foreign_column;
  }
  return overrides;
}

std::vector<std::pair<std::string, std::string>> PivotKeyColumns(const LoadedSchema& schema) {
  std::vector<std::pair<std::string, std::string>> columns;
  if (schema.Kind() != schema::SchemaKind::kPivot) return columns;
  // The choice between override and derived column must match the one in Fields, or the struct and
  // the users of this list would name different key columns.
  const auto overrides = PivotPropertyOverrides(schema);
  for (const std::string& target : schema.pivot_for) {
    auto it = overrides.find(target);
    columns.emplace_back(target, it != overrides.end() ? it->second : tables::PivotKeyColumn(target));
  }
  return columns;
}

std::string DomainStructPath(const LoadedSchema& schema, const GoGenerateOptions& options) {
  return options.domain_dir + "/" + naming::ToSnakeCase(schema.name) + ".go";
}

GeneratedFile GenerateDomainStruct(const LoadedSchema& schema, const schema::SchemaCollection& schemas,
                                   const GoGenerateOptions& options) {
  Needs needs;
  // This call fills needs as a side effect, so it has to run before the imports are gathered.
  std::vector<StructField> fields = Fields(schema, schemas, options, needs);
  const std::string table = tables::ModelTableName(schema, schemas);
  const std::string type_name = GoTypeName(schema.name) + "Base";

  ImportSet imports;
  if (needs.time) imports.Add("time");
  if (needs.enums && !options.enums_import_path.empty()) imports.Add(options.enums_import_path);
  if (options.bun.enabled) imports.Add(options.bun.ResolvedBaseModelImport());

  tables::Emitter out;
  PrintFileHead(out, options.domain_package, imports);
  // A line break in a table name would end the Go comment early, so the comment gets this cleaned
  // copy. The bun tag keeps the real name, protected by quoting.
  const std::string table_comment = CommentText(table);
  PrintGoBlock(out,
               "// @{type} is the auto-generated domain struct for the @{table} table.\n"
               "type @{type} struct {\n",
               {{"type", type_name}, {"table", table_comment}}, [&] {
                 IdentifierScope scope;
                 if (options.bun.enabled) {
                   // Claimed before the fields because the embedded bun.BaseModel already takes
                   // that name; a property baseModel then becomes BaseModel2.
                   scope.Claim("BaseModel");
                   // A configured alias wins over the derived one, and "-" switches the alias off.
                   // UserProfile without a setting gives table:user_profiles,alias:up.
                   const std::string alias = options.bun.alias.empty() ? DeriveAlias(schema.name) : options.bun.alias;
                   const bool aliased = !alias.empty() && alias != "-";
                   const std::string tag = "table:" + table + (aliased ? ",alias:" + alias : "");
                   out.Print("bun.BaseModel @{tag}\n\n", {{"tag", TagLiteral("bun:" + Quote(tag))}});
                 }
                 // Earlier fields keep their names, so a property id after the generated ID
                 // becomes ID2. Just the Go name changes, not the column. Renaming must come
                 // before RenderAligned, which lays out the lines from the final names.
                 for (StructField& field : fields) field.go_name = scope.Claim(std::move(field.go_name));
                 for (const std::string& line : RenderAligned(fields, options)) out.Print("@{field}\n", {{"field", line}});
               });
  std::string text = out.Take();
  return GeneratedFile{
      .path = DomainStructPath(schema, options),
      .content = std::move(text),
  };
}

}  // namespace plivex::generator::golang
