/*
 * Turns one table's schema into its definition sheet: a header block, the column list, then lists
 * of foreign keys, unique constraints and indexes. Column rows come first and carry display text;
 * the foreign key list is read back out of that text, so the formats of the `fk` and remark cells
 * are a contract between writer and reader. Names of unique constraints and indexes come from one
 * `IndexNames` lookup built per table from the indexes the migrations create. Column names, key
 * types and referenced tables go through the same `tables`, `schema` and `naming` helpers, which
 * keeps the lists and links matching each other.
 */
#include <array>
#include <optional>
#include <set>
#include <string>
#include <tuple>

#include <fmt/format.h>

#include "base/unicode.h"
#include "compound/expand.h"
#include "generator/excel/design.h"
#include "generator/tables/created_indexes.h"
#include "generator/tables/index_names.h"
#include "generator/tables/model.h"
#include "generator/tables/names.h"
#include "naming/naming.h"
#include "schema/rules.h"
#include "yaml/value.h"

namespace plivex::generator::excel {
namespace {

using schema::LoadedSchema;
using schema::PropertyDefinition;

// Stands for "yes" in the flag cells; "no" is an empty cell.
constexpr std::string_view kMark = "○";

// Each span gives a title, first grid column, width in grid columns and whether its cells are
// centred. The spans touch without gaps: column 3 with width 12 ends at 14 and the next starts at
// 15, and the last covers 60 to 75. Widening one means moving those after it. The order must match
// `ColumnRowValues`.
constexpr std::array<GridSpan, 12> kColumnSpans = {{
    {"No.", 1, 2, true},
    {"カラム物理名", 3, 12, false},
    {"カラム論理名", 15, 10, false},
    {"データ型", 25, 8, false},
    {"長さ", 33, 3, true},
    {"UNSIGNED", 36, 4, true},
    {"NULL", 40, 3, true},
    {"デフォルト", 43, 5, false},
    {"AI", 48, 2, true},
    {"PK", 50, 2, true},
    {"FK", 52, 8, false},
    {"備考", 60, 16, false},
}};
// Zero-based position of the "FK" span above. It picks both the link style and the link's cell, so
// it must follow if a span is inserted before it.
constexpr std::size_t kFkSpanIndex = 10;

// Covers the same 75 grid columns as the column list, so the tables line up on the sheet; the
// entries built in `WriteTableDetailSheet` must keep this order.
constexpr std::array<GridSpan, 6> kFkSpans = {{
    {"No.", 1, 2, true},
    {"カラム", 3, 14, false},
    {"参照テーブル", 17, 16, false},
    {"参照カラム", 33, 10, false},
    {"ON DELETE", 43, 16, true},
    {"ON UPDATE", 59, 17, true},
}};

constexpr std::array<GridSpan, 3> kUniqueSpans = {{
    {"No.", 1, 2, true},
    {"制約名", 3, 36, false},
    {"カラム", 39, 37, false},
}};

constexpr std::array<GridSpan, 5> kIndexSpans = {{
    {"No.", 1, 2, true},
    {"インデックス名", 3, 24, false},
    {"カラム", 27, 22, false},
    {"種別", 49, 13, true},
    {"ユニーク", 62, 14, true},
}};

std::string BoolMark(bool value) { return value ? std::string(kMark) : std::string(); }

// The SQL type, unsignedness, auto-increment and remark of the automatic id.
struct IdTypeRow {
  // The views point at string literals in `IdType`, so a row stays valid after the call. Text
  // built at run time would dangle here.
  std::string_view id_type;
  std::string_view sql_type;
  bool is_unsigned;
  bool auto_increment;
  std::string_view remark;
};

// An empty or unknown id type gets the last row.
IdTypeRow IdType(std::string_view id_type) {
  if (id_type.empty()) return {"", "BIGINT", false, false, "AUTO INCREMENT"};
  switch (schema::IdTypeOf(id_type)) {
    case schema::IdType::kInt:
      return {"Int", "INT", true, true, "AUTO INCREMENT"};
    case schema::IdType::kBigInt:
      return {"BigInt", "BIGINT", true, true, "AUTO INCREMENT"};
    case schema::IdType::kUuid:
      return {"Uuid", "CHAR(36)", false, false, "UUID v4"};
    case schema::IdType::kUlid:
      return {"Ulid", "CHAR(26)", false, false, "ULID"};
    case schema::IdType::kString:
      return {"String", "VARCHAR(255)", false, false, "String PK"};
    case schema::IdType::kOther:
      break;
  }
  return {"", "BIGINT", false, false, "AUTO INCREMENT"};
}

// The key column's type has to equal the type of the id it refers to: a `Uuid` target gives
// CHAR(36), a `BigInt` one BIGINT.
std::string FkColumnType(std::string_view id_type) {
  return id_type.empty() ? "BIGINT" : std::string(IdType(id_type).sql_type);
}

// With no id type the key is taken as an unsigned BIGINT. A `Uuid`, `Ulid` or `String` key is text
// and gets no mark.
bool IsFkUnsigned(std::string_view id_type) { return id_type.empty() || IdType(id_type).is_unsigned; }

// No parts give an empty string and one part gives no separator, so callers need not test for
// either.
std::string Join(const std::vector<std::string>& parts, std::string_view separator) {
  return fmt::format("{}", fmt::join(parts, separator));
}

// The columns an index or constraint names, as the migrations make them: a
// to-one association by its key column.
std::vector<std::string> SnakeCols(const std::vector<std::string>& names, const schema::SchemaDefinition& schema) {
  std::vector<std::string> columns;
  // Order and duplicates are kept, because `IndexKey` tells indexes apart by the exact sequence of
  // columns.
  for (const std::string& name : names) columns.push_back(tables::PropToColumnName(name, schema));
  return columns;
}

// A value with a label reads "value: label" and one without reads just "value", so a draft and a
// labelled paid state give "draft, paid: 支払済".
std::string FormatEnumValues(const std::vector<schema::EnumValue>& values) {
  std::vector<std::string> entries;
  for (const schema::EnumValue& value : values) {
    std::string label;
    // The label starts empty for each value, so a plain scalar, or an object whose label resolves
    // to nothing, falls back to the bare value below.
    if (value.is_object && value.object_val) label = schema::Resolve(value.object_val->label, "ja", "en");
    entries.push_back(label.empty() ? value.GetValue() : fmt::format("{}: {}", value.GetValue(), label));
  }
  return Join(entries, ", ");
}

// Inline values win. A reference is looked up first in the registry, then among the enum schemas;
// an empty registry result counts as not found. If neither knows it, the reference's own name is
// shown so that the remark still says something.
std::string FormatEnumDetail(const schema::EnumField& field, const compound::Registry& registry,
                             const schema::SchemaCollection& schemas) {
  if (!field.is_ref) return FormatEnumValues(field.values);
  if (const std::vector<std::string>& values = registry.GetEnumValues(field.string_ref); !values.empty()) {
    return Join(values, ", ");
  }
  if (auto it = schemas.find(field.string_ref); it != schemas.end() && it->second.Kind() == schema::SchemaKind::kEnum) {
    return FormatEnumValues(it->second.values);
  }
  return field.string_ref;
}

// `ExtractAction` parses this text again, so the keywords and the single space between the parts
// must stay as they are. An action that is not set leaves out its whole part.
std::string FormatFKActions(std::string_view on_delete, std::string_view on_update) {
  std::vector<std::string> parts;
  if (!on_delete.empty()) parts.push_back(fmt::format("ON DELETE {}", on_delete));
  if (!on_update.empty()) parts.push_back(fmt::format("ON UPDATE {}", on_update));
  return Join(parts, " ");
}

// The table a key column refers to: the target's table as the migrations
// create it, so that the reference names a table that exists and can link
// to its sheet.
std::string ReferencedTable(std::string_view target, const schema::SchemaCollection& schemas) {
  if (auto it = schemas.find(std::string(target)); it != schemas.end()) {
    return tables::ModelTableName(it->second, schemas);
  }
  // A target outside the collection gets a name derived by the naming rule alone. The cell is
  // still filled, but it becomes a link only if a sheet is known under that name.
  return naming::ToTableName(target);
}

// For columns whose text does not come from a property. Length, unsigned mark, key marks and `fk`
// stay at their defaults, and callers that need them set them on the returned row.
ColumnRow FixedRow(std::string phys_name, std::string logic_name, std::string data_type, std::string nullable,
                   std::string default_value, std::string remark) {
  return ColumnRow{.phys_name = std::move(phys_name),
                   .logic_name = std::move(logic_name),
                   .data_type = std::move(data_type),
                   .nullable = std::move(nullable),
                   .default_value = std::move(default_value),
                   .remark = std::move(remark)};
}

// Collects the rows of one table in the order they are appended, which is the order on the sheet.
// It holds references to the registry and the schemas, so both must outlive it, and a copy of the
// primary key columns to mark rows by column name.
class ColumnRowBuilder {
 public:
  ColumnRowBuilder(const compound::Registry& registry, const schema::SchemaCollection& schemas,
                   std::vector<std::string> primary_key)
      : registry_(registry), schemas_(schemas), primary_key_(primary_key.begin(), primary_key.end()) {}

  // The number is set here and overwrites what the caller put in, so numbering runs 1, 2, 3
  // without gaps even when properties are skipped or expand into several columns.
  void Append(ColumnRow row) {
    row.no = next_++;
    rows_.push_back(std::move(row));
  }

  // Takes the final column name, not the property name: it is compared with the primary key
  // columns as it stands.
  void AppendPlain(const std::string& column, const PropertyDefinition& property) {
    Append(ColumnRow{.phys_name = column,
                     .logic_name = schema::Resolve(property.display_name, "ja", "en"),
                     .data_type = PropertyTypeToSQL(property),
                     .length = FormatLength(property),
                     .is_unsigned = BoolMark(property.IsUnsigned()),
                     .nullable = BoolMark(tables::ColumnHoldsNull(property)),
                     .default_value = FormatDefault(property.default_value),
                     .pk = BoolMark(primary_key_.contains(column)),
                     .remark = BuildRemark(property, registry_, schemas_)});
  }

  // Adds two rows for a polymorphic association, one for a to-one association that holds its key
  // in this table, and none otherwise.
  void AppendAssociation(const std::string& name, const PropertyDefinition& property) {
    if (property.RelationKind() == schema::Relation::kMorphTo) {
      // An explicit morph name is used as given, while the property name is first converted to a
      // column name. A base of "commentable" gives `commentable_type` and `commentable_id`.
      // Neither row sets `fk`, since the pair does not point to one fixed table, so they stay out
      // of the foreign key list.
      const std::string base = property.morph_name.empty() ? naming::ToColumnName(name) : property.morph_name.str();
      ColumnRow type_row = FixedRow(base + "_type", "ポリモーフィック型", "VARCHAR", "", "", "polymorphic type");
      type_row.length = "255";
      Append(std::move(type_row));
      ColumnRow id_row = FixedRow(base + "_id", "ポリモーフィックID", "BIGINT", "", "", "polymorphic ID");
      id_row.is_unsigned = std::string(kMark);
      Append(std::move(id_row));
      return;
    }
    // The owning side of a OneToOne holds its key as a ManyToOne does.
    if (!schema::IsOwningToOne(property)) return;
    // The key holds the referenced table's id: the association's `idType`,
    // else the target's own id type, as the migrations make the column.
    const std::optional<tables::BelongsToKey> key = tables::OwningBelongsToKey(name, property, schemas_);
    // Without a resolved key only the override is left. If that is empty too, the column is shown
    // as an unsigned BIGINT.
    const std::string id_type = key ? key->target_id_type : property.id_type_override.str();
    const std::string column = schema::ForeignKeyColumn(name, property);
    // The " ID" suffix is added only when there is a display name, so an unnamed association does
    // not show a lone suffix. An empty target leaves `fk` empty, which also keeps the row out of
    // the foreign key list and unlinked. The remark holds nothing but the actions, because
    // `CollectFKEntries` reads them from there.
    Append(ColumnRow{
        .phys_name = column,
        .logic_name = property.display_name ? schema::Resolve(property.display_name, "ja", "en") + " ID" : "",
        .data_type = FkColumnType(id_type),
        .is_unsigned = BoolMark(IsFkUnsigned(id_type)),
        .nullable = BoolMark(tables::ColumnHoldsNull(property)),
        .pk = BoolMark(primary_key_.contains(column)),
        .fk = property.target.empty() ? "" : fmt::format("{}(id)", ReferencedTable(property.target, schemas_)),
        .remark = FormatFKActions(property.on_delete, property.on_update)});
  }

  // Moves the rows out, so it is the last call on a builder.
  std::vector<ColumnRow> Take() { return std::move(rows_); }

 private:
  const compound::Registry& registry_;
  const schema::SchemaCollection& schemas_;
  std::set<std::string, std::less<>> primary_key_;
  std::vector<ColumnRow> rows_;
  int next_ = 1;
};

// One value per entry of `kColumnSpans`, in the same order. A new column needs a change in both
// places.
std::vector<GridValue> ColumnRowValues(const ColumnRow& row) {
  return {row.no,      row.phys_name,      row.logic_name,     row.data_type, row.length, row.is_unsigned,
          row.nullable, row.default_value, row.auto_increment, row.pk,        row.fk,     row.remark};
}

// Gives one style per span, in span order, so that it can be computed once and reused for the rows
// of a list.
std::vector<int> SpanStyles(std::span<const GridSpan> spans, const SheetStyles& styles) {
  std::vector<int> out;
  for (const GridSpan& span : spans) out.push_back(span.center ? styles.cell_center : styles.cell);
  return out;
}

// A titled list below the column list: two empty rows, the title, the
// headers and one row per entry. Returns the row after the last entry.
int WriteList(Sheet& sheet, int row, std::string_view title, std::span<const GridSpan> spans,
              const std::vector<std::vector<GridValue>>& entries, const SheetStyles& styles) {
  // An empty list writes nothing and returns the row unchanged, so the next list moves up into its
  // place.
  if (entries.empty()) return row;
  WriteMergedCell(sheet, row + 2, 1, 75, std::string(title), styles.header_sub);
  WriteGridHeaders(sheet, row + 3, spans, styles.header);
  const std::vector<int> row_styles = SpanStyles(spans, styles);
  // Counting from 1 puts the first entry right below the headers. With `row` 10 and two entries,
  // the title is in row 12, the headers in 13, the entries in 14 and 15, and 16 is returned.
  for (std::size_t k = 1; k <= entries.size(); ++k) {
    WriteGridRowStyled(sheet, row + 3 + static_cast<int>(k), spans, entries[k - 1], row_styles);
  }
  return row + 4 + static_cast<int>(entries.size());
}

}  // namespace

// Size defaults are filled in here, so the type reads complete even when the schema leaves them
// out: a string without a length is VARCHAR(255) and a decimal without precision and scale is
// DECIMAL(8,2).
std::string PropertyTypeToSQL(const PropertyDefinition& property) {
  switch (property.Type()) {
    case schema::PropertyType::kString:
    case schema::PropertyType::kEmail:
    case schema::PropertyType::kPassword:
      return fmt::format("VARCHAR({})", property.length.value_or(255));
    case schema::PropertyType::kDecimal:
      return fmt::format("DECIMAL({},{})", property.precision.value_or(8), property.scale.value_or(2));
    case schema::PropertyType::kTinyInt:
      return "TINYINT";
    case schema::PropertyType::kInt:
      return "INT";
    case schema::PropertyType::kBigInt:
      return "BIGINT";
    case schema::PropertyType::kFloat:
      return "FLOAT";
    case schema::PropertyType::kBoolean:
      return "BOOLEAN";
    case schema::PropertyType::kText:
      return "TEXT";
    case schema::PropertyType::kMediumText:
      return "MEDIUMTEXT";
    case schema::PropertyType::kLongText:
      return "LONGTEXT";
    case schema::PropertyType::kDate:
      return "DATE";
    case schema::PropertyType::kTime:
      return "TIME";
    case schema::PropertyType::kTimestamp:
    case schema::PropertyType::kDateTime:
      return "TIMESTAMP";
    case schema::PropertyType::kJson:
      return "JSON";
    case schema::PropertyType::kUuid:
      return "CHAR(36)";
    case schema::PropertyType::kEnum:
    // The allowed values are not part of the type text; `BuildRemark` puts them in the remark.
    case schema::PropertyType::kEnumRef:
      return "ENUM";
    case schema::PropertyType::kPoint:
    case schema::PropertyType::kCoordinates:
      return "POINT";
    case schema::PropertyType::kBinary:
    case schema::PropertyType::kFile:
    case schema::PropertyType::kAssociation:
    case schema::PropertyType::kOther:
      break;
  }
  // A type without a mapping is shown under the name the schema gives it.
  return property.type;
}

// Shows only what the schema states, without the defaults of `PropertyTypeToSQL`. A decimal needs
// both numbers: precision 10 and scale 4 give "10,4", while precision 10 alone gives an empty cell
// unless a length is set, though its type reads DECIMAL(10,2).
std::string FormatLength(const PropertyDefinition& property) {
  if (property.precision && property.scale) return fmt::format("{},{}", *property.precision, *property.scale);
  if (property.length) return fmt::format("{}", *property.length);
  return "";
}

// Only a null value leaves the cell empty; a default of 0 or false is still formatted and shown.
std::string FormatDefault(const yaml::Value& value) { return value.is_null() ? "" : yaml::Format(value); }

// Joins up to three parts with " / ": the translatable note, the enum values and the description.
// Parts that do not apply leave no stray separator.
std::string BuildRemark(const PropertyDefinition& property, const compound::Registry& registry,
                        const schema::SchemaCollection& schemas) {
  std::vector<std::string> parts;
  if (property.IsTranslatable()) parts.emplace_back("多言語");
  if (property.enum_field) parts.push_back(FormatEnumDetail(*property.enum_field, registry, schemas));
  if (std::string description = schema::Resolve(property.description, "ja", "en"); !description.empty()) {
    parts.push_back(std::move(description));
  }
  return Join(parts, " / ");
}

// Undoes the "table(id)" format of `AppendAssociation`: "users(id)" gives "users". A text without
// a parenthesis, or with nothing before it, gives an empty string.
std::string ExtractFKTable(std::string_view reference) {
  const std::size_t open = reference.find('(');
  if (open == std::string_view::npos || open == 0) return "";
  return std::string(reference.substr(0, open));
}

// Reads one action out of the text made by `FormatFKActions`. For "ON DELETE SET NULL ON UPDATE
// CASCADE" and the keyword "ON DELETE", the rest is "SET NULL ON UPDATE CASCADE", which is cut at
// " ON " to "SET NULL". A missing keyword gives an empty string.
std::string ExtractAction(std::string_view remark, std::string_view keyword) {
  const std::size_t at = remark.find(keyword);
  if (at == std::string_view::npos) return "";
  std::string_view rest = TrimSpace(remark.substr(at + keyword.size()));
  // The spaces around "ON" matter: without them the "ON" inside "NO ACTION" would cut that action
  // short.
  if (std::size_t next = rest.find(" ON "); next != std::string_view::npos) rest = rest.substr(0, next);
  return std::string(TrimSpace(rest));
}

// The order of the blocks is the order on the sheet: automatic id, properties, timestamps, soft
// delete, audit columns, then nested set columns. `table.schema` is dereferenced at once and must
// not be null.
std::vector<ColumnRow> BuildColumnRows(const compound::Registry& registry, const schema::SchemaCollection& schemas,
                                       const TableInfo& table) {
  const LoadedSchema& schema = *table.schema;
  // A schema without options goes through the same checks with a default `SchemaOptions`, so the
  // code below needs no second path.
  const schema::SchemaOptions options = schema.options.value_or(schema::SchemaOptions{});
  ColumnRowBuilder rows(registry, schemas, options.GetPrimaryKeyColumns());

  if (options.HasAutoID()) {
    const IdTypeRow id = IdType(options.GetIdType());
    // The primary key mark is set directly, without asking the builder's primary key columns.
    rows.Append(ColumnRow{.phys_name = "id",
                          .logic_name = "ID",
                          .data_type = std::string(id.sql_type),
                          .is_unsigned = BoolMark(id.is_unsigned),
                          .auto_increment = BoolMark(id.auto_increment),
                          .pk = std::string(kMark),
                          .remark = std::string(id.remark)});
  }

  for (const std::string& name : schema.OrderedProperties()) {
    auto it = schema.properties.find(name);
    // A name in the order without a matching property adds no row.
    if (it == schema.properties.end()) continue;
    const PropertyDefinition& property = it->second;
    if (property.Type() == schema::PropertyType::kAssociation) {
      rows.AppendAssociation(name, property);
    } else if (property.Type() == schema::PropertyType::kFile) {
      continue;
    } else if (registry.Get(property.type) != nullptr) {
      // A compound type is one property in the schema but a set of columns in the table. Each
      // expanded column gets its own row and number, with its own name and property.
      for (const compound::ExpandedProperty& column : compound::Expand(registry, name, property)) {
        rows.AppendPlain(column.name, column.property);
      }
    } else {
      rows.AppendPlain(naming::ToColumnName(name), property);
    }
  }

  // The timestamp columns are marked as allowing NULL and have no default.
  if (options.HasTimestamps()) {
    rows.Append(FixedRow("created_at", "作成日時", "TIMESTAMP", std::string(kMark), "", ""));
    rows.Append(FixedRow("updated_at", "更新日時", "TIMESTAMP", std::string(kMark), "", ""));
  }
  if (options.HasSoftDelete()) {
    rows.Append(FixedRow("deleted_at", "削除日時", "TIMESTAMP", std::string(kMark), "", "論理削除"));
  }
  if (options.audit) {
    // The users' key, as the migrations make the audit columns: the audit
    // model's id type where the project names one, else the table's own.
    const std::string user = table.audit_user_id_type.empty() ? options.GetIdType() : table.audit_user_id_type;
    for (auto [on, column, logic] : {std::tuple{options.HasAuditCreatedBy(), "created_by_id", "作成者ID"},
                                     std::tuple{options.HasAuditUpdatedBy(), "updated_by_id", "更新者ID"},
                                     std::tuple{options.HasAuditDeletedBy(), "deleted_by_id", "削除者ID"}}) {
      if (!on) continue;
      // The audit keys take their type from the users' id: with `Uuid` they are CHAR(36) without
      // an unsigned mark. `fk` stays empty, so they appear neither as links nor in the foreign key
      // list.
      ColumnRow row = FixedRow(column, logic, FkColumnType(user), std::string(kMark), "", "");
      row.is_unsigned = BoolMark(IsFkUnsigned(user));
      rows.Append(std::move(row));
    }
  }
  if (options.HasNestedSet()) {
    // The type text itself says UNSIGNED here, and the separate unsigned cell is left empty.
    rows.Append(FixedRow("_lft", "左値", "INT UNSIGNED", "", "0", "Nested Set"));
    rows.Append(FixedRow("_rgt", "右値", "INT UNSIGNED", "", "0", "Nested Set"));
    rows.Append(FixedRow("parent_id", "親ID", "BIGINT UNSIGNED", std::string(kMark), "", "Nested Set"));
  }
  return rows.Take();
}

// Works from the finished rows rather than the schema, so the list cannot disagree with the column
// list above it. Rows without `fk` are passed over.
std::vector<FkEntry> CollectFKEntries(const std::vector<ColumnRow>& rows) {
  std::vector<FkEntry> entries;
  for (const ColumnRow& row : rows) {
    if (row.fk.empty()) continue;
    // The referenced column is fixed because `AppendAssociation` always writes "(id)" after the
    // table name.
    entries.push_back(FkEntry{.column = row.phys_name,
                              .ref_table = ExtractFKTable(row.fk),
                              .ref_column = "id",
                              .on_delete = ExtractAction(row.remark, "ON DELETE"),
                              .on_update = ExtractAction(row.remark, "ON UPDATE")});
  }
  return entries;
}

namespace {

// Column order and uniqueness are both part of the key: a unique index on a and b is "a,b:unique",
// the plain one is "a,b", and b before a is another index. Building and searching must both use
// this function.
std::string IndexKey(const std::vector<std::string>& columns, bool unique) {
  return fmt::format("{}{}", Join(columns, ","), unique ? ":unique" : "");
}

}  // namespace

IndexNames::IndexNames(const compound::Registry& registry, const schema::SchemaCollection& schemas,
                       const TableInfo& table) {
  // The first index of the same columns and uniqueness stays: the
  // migration does not create a later one again.
  const tables::ResolvedTable resolved = tables::ResolveTable(*table.schema, schemas, {.registry = &registry});
  // Laravel names are computed from the table name and the index, and which indexes exist depends
  // on the driver's engine. Otherwise the names already stand in the index definitions.
  if (table.index_naming == IndexNaming::kLaravel) {
    for (const tables::IndexDefinition& index :
         tables::LaravelCreatedIndexes(resolved, schema::EngineOfDriver(table.driver))) {
      // `emplace` leaves an existing key alone, which is what keeps the first index; an assignment
      // would keep the last.
      names_.emplace(IndexKey(index.columns, index.unique), tables::LaravelIndexName(resolved.name, index));
    }
    return;
  }
  for (const tables::IndexDefinition& index : tables::SqlCreatedIndexes(resolved)) {
    names_.emplace(IndexKey(index.columns, index.unique), index.name);
  }
}

// Expects column names as they are in the table, not property names. An empty result means that no
// created index has these columns and this uniqueness.
std::string IndexNames::Find(const std::vector<std::string>& columns, bool unique) const {
  auto it = names_.find(IndexKey(columns, unique));
  return it == names_.end() ? "" : it->second;
}

std::vector<UniqueEntry> CollectUniqueEntries(const TableInfo& table, const IndexNames& names) {
  const LoadedSchema& schema = *table.schema;
  std::vector<UniqueEntry> entries;
  // One entry per unique index the migration creates: a constraint the
  // column already has is the same index, one the `indexes` option declares
  // is listed there, and one the migration does not create has no name to
  // show.
  std::set<std::string, std::less<>> listed;
  if (schema.options) {
    for (const schema::IndexDefinition& index : schema.options->indexes) {
      // Seeding the set with the declared unique indexes makes `add` skip them below, as
      // `CollectIndexes` lists them. A name that is not found goes in as an empty string, which
      // does no harm because `add` rejects empty names first.
      if (index.IsUniqueIndex()) listed.insert(names.Find(SnakeCols(index.columns, schema), true));
    }
  }
  auto add = [&](const std::vector<std::string>& columns) {
    std::string name = names.Find(columns, true);
    // The insertion doubles as the duplicate test. It copies the name, which is why the name can
    // still be moved into the entry afterwards.
    if (name.empty() || !listed.insert(name).second) return;
    entries.push_back(UniqueEntry{.name = std::move(name), .columns = Join(columns, ", ")});
  };
  // A property's unique index exists whether or not the schema has an
  // options block, so it is listed either way.
  for (const std::string& name : schema.OrderedProperties()) {
    auto it = schema.properties.find(name);
    if (it == schema.properties.end() || !it->second.IsUnique()) continue;
    // A unique to-one association is indexed on its key column, so the key's name is needed to
    // find the index; other properties use their own column name.
    add({schema::IsOwningToOne(it->second) ? schema::ForeignKeyColumn(name, it->second) : naming::ToColumnName(name)});
  }
  // Runs after the properties, so when a constraint repeats a property's unique index the
  // property's entry is the one kept.
  for (const std::vector<std::string>& constraint : schema::GetUniqueConstraints(schema.options)) {
    add(SnakeCols(constraint, schema));
  }
  return entries;
}

// A unique constraint is listed once, among the constraints.
std::vector<IndexEntry> CollectIndexes(const TableInfo& table, const IndexNames& names) {
  const LoadedSchema& schema = *table.schema;
  std::vector<IndexEntry> entries;
  if (!schema.options) return entries;
  // Lists each declared index, even one for which no created index is found; it then keeps the
  // name from the schema. An index without a type is shown as BTREE.
  for (const schema::IndexDefinition& index : schema.options->indexes) {
    const std::vector<std::string> columns = SnakeCols(index.columns, schema);
    std::string name = names.Find(columns, index.IsUniqueIndex());
    entries.push_back(IndexEntry{.name = name.empty() ? index.name : std::move(name),
                                 .columns = Join(columns, ", "),
                                 .type = index.type.empty() ? "BTREE" : ToUpper(index.type),
                                 .unique = BoolMark(index.IsUniqueIndex())});
  }
  return entries;
}

// Fills the sheet from top to bottom: back link in row 1, table facts in rows 2 and 3, column
// headers in row 5, columns from row 6, then the three lists.
void WriteTableDetailSheet(Sheet& sheet, const compound::Registry& registry, const SheetStyles& styles,
                           const SheetNameMap& sheet_names, const schema::SchemaCollection& schemas,
                           const TableInfo& table) {
  const std::vector<ColumnRow> rows = BuildColumnRows(registry, schemas, table);
  const IndexNames index_names(registry, schemas, table);
  // Collected this early because the number of indexes goes into the grid size below; the same
  // entries are written at the end.
  const std::vector<IndexEntry> indexes = CollectIndexes(table, index_names);

  SetupGrid(sheet, static_cast<int>(rows.size() + indexes.size()) + 15);
  HideGridlines(sheet);
  sheet.SetColumnWidth(1, 75, 2.5);

  constexpr std::string_view kBack = "← テーブル一覧に戻る";
  WriteMergedCell(sheet, 1, 1, 8, std::string(kBack), styles.link_no_border);
  SetHyperLink(sheet, 1, 1, kListSheetName, kBack);

  // The returned column is where the next pair on the same row starts, so the pairs must be
  // written from left to right.
  int col = LabelValuePair(sheet, 2, 1, 5, 12, "テーブル物理名", table.table_name, styles.header_sub, styles.cell);
  LabelValuePair(sheet, 2, col, 5, 10, "テーブル論理名", table.display_ja, styles.header_sub, styles.cell);
  col = LabelValuePair(sheet, 3, 1, 5, 7, "スキーマ名", table.schema_name, styles.header_sub, styles.cell);
  col = LabelValuePair(sheet, 3, col, 3, 5, "種別", KindToJapanese(table.kind), styles.header_sub, styles.cell);
  col = LabelValuePair(sheet, 3, col, 4, 5, "グループ", table.group, styles.header_sub, styles.cell);
  LabelValuePair(sheet, 3, col, 3, 5, "接続", table.connection, styles.header_sub, styles.cell);

  WriteGridHeaders(sheet, 5, kColumnSpans, styles.header);
  const std::vector<int> plain_styles = SpanStyles(kColumnSpans, styles);
  // Differs from the plain styles only in the FK cell. Both sets are built once, and each row
  // picks one by whether it has a foreign key.
  std::vector<int> fk_styles = plain_styles;
  fk_styles[kFkSpanIndex] = styles.link;
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const ColumnRow& row = rows[i];
    const int sheet_row = 6 + static_cast<int>(i);
    WriteGridRowStyled(sheet, sheet_row, kColumnSpans, ColumnRowValues(row), row.fk.empty() ? plain_styles : fk_styles);
    if (row.fk.empty()) continue;
    // The link needs the referenced table's name to be a key of `sheet_names`. A table without a
    // sheet keeps the text and gets no link.
    if (auto target = sheet_names.find(ExtractFKTable(row.fk)); target != sheet_names.end()) {
      SetHyperLink(sheet, sheet_row, kColumnSpans[kFkSpanIndex].col, target->second, row.fk);
    }
  }

  std::vector<std::vector<GridValue>> fk_rows, unique_rows, index_rows;
  for (const FkEntry& entry : CollectFKEntries(rows)) {
    // The number is taken from the size before the push, so each list counts from 1 on its own.
    fk_rows.push_back({static_cast<int>(fk_rows.size() + 1), entry.column, entry.ref_table, entry.ref_column,
                       entry.on_delete, entry.on_update});
  }
  for (const UniqueEntry& entry : CollectUniqueEntries(table, index_names)) {
    unique_rows.push_back({static_cast<int>(unique_rows.size() + 1), entry.name, entry.columns});
  }
  for (const IndexEntry& entry : indexes) {
    index_rows.push_back(
        {static_cast<int>(index_rows.size() + 1), entry.name, entry.columns, entry.type, entry.unique});
  }
  // The first row below the columns: with 4 columns in rows 6 to 9 this is 10. Each list takes the
  // row the previous one returned, so their order here is their order on the sheet.
  int row = 6 + static_cast<int>(rows.size());
  row = WriteList(sheet, row, "外部キー一覧", kFkSpans, fk_rows, styles);
  row = WriteList(sheet, row, "ユニーク制約一覧", kUniqueSpans, unique_rows, styles);
  WriteList(sheet, row, "インデックス一覧", kIndexSpans, index_rows, styles);

  // Keeps the top five rows, down to the column headers, in view while the columns scroll.
  sheet.FreezePanes(5, 0);
}

}  // namespace plivex::generator::excel
