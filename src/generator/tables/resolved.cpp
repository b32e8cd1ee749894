/*
 * Turns one schema into its table: the columns, indexes, foreign keys and primary key.
 * ResolveTable makes a Resolver for a single call; the constructor notes the column names of the
 * value properties, and Take then adds to one ResolvedTable step by step and moves it out. The
 * order of steps matters: pivot keys go before the properties, so that an association can leave
 * out a column the pivot already has, and filter indexes go after them, since they search the
 * columns added so far. Repeated indexes are dropped once all of them are in.
 */
#include "generator/tables/resolved.h"

#include <algorithm>
#include <utility>

#include "compound/expand.h"
#include "compound/registry.h"
#include "generator/tables/model.h"
#include "naming/naming.h"
#include "schema/options.h"
#include "schema/rules.h"
#include "schema/vocabulary.h"

namespace plivex::generator::tables {
namespace {

using schema::IdType;
using schema::LoadedSchema;
using schema::PropertyDefinition;
using schema::SchemaCollection;

using ColumnSet = std::set<std::string, std::less<>>;

// Works on one schema and keeps only references to what it is given, so it must not outlive the
// constructor's arguments.
class Resolver {
 public:
  Resolver(const LoadedSchema& schema, const SchemaCollection& schemas, const ResolveOptions& options)
      : schema_(schema), schemas_(schemas), options_(options) {
    table_.name = ModelTableName(schema, schemas);
    table_.comment = schema::Resolve(schema.display_name, "en", "en");
    // Gathered in full before any column is added, so that a key can tell that a value property
    // holds its column even when that property comes later in the order.
    for (const auto& [name, property] : schema.properties) {
      if (!schema::IsAssociation(property)) values_.insert(naming::ToColumnName(name));
    }
  }

  // Callable only on an expiring Resolver, as it moves the table out. The columns end up in the
  // order of these steps: id, pivot keys, properties, then those the options bring.
  ResolvedTable Take() && {
    if (schema::HasAutoID(schema_.options)) {
      table_.columns.push_back(
          ResolvedColumn{.name = "id", .kind = ColumnKind::kId, .id_type = schema::IdKind(schema_.options)});
    }
    if (IsTwoSidedPivot(schema_)) AddPivotKeys();
    for (auto [name, property] : PropertiesInOrder(schema_)) AddProperty(*name, *property);
    AddOptionColumns();
    AddDeclaredIndexes();
    AddFilterIndexes();
    DropRepeatedIndexes();
    table_.primary_key = DeterminePrimaryKey(schema_);
    return std::move(table_);
  }

 private:
  // With `add_column` false the column comes from a value property, and only the index and the
  // foreign key are added here. The index copies the name first, because `column` may be moved
  // from at the end.
  void AddKey(ResolvedColumn column, ResolvedForeignKey key, bool add_column, bool unique = false) {
    table_.indexes.push_back(ResolvedIndex{.columns = {column.name}, .unique = unique, .source = IndexSource::kKey});
    table_.foreign_keys.push_back(std::move(key));
    if (add_column) table_.columns.push_back(std::move(column));
  }

  void AddPivotKeys() {
    for (const std::string& side : schema_.pivot_for) {
      const LoadedSchema* target = FindSchema(schemas_, side);
      if (target == nullptr) continue;
      std::string column = PivotKeyColumn(side);
      // A side is left out when a value property holds its column, or when an earlier side gave
      // the same one. In the first case the name does not enter `pivot_keys_`, as the insert is
      // not reached, so an association on that column can still add its key.
      if (values_.contains(column) || !pivot_keys_.insert(column).second) continue;
      // The key takes a copy of the column name, which the call below then moves from.
      ResolvedForeignKey key{.column = column,
                             .ref_table = TableNameFor(side, schemas_),
                             .on_delete = {.action = kPivotKeyOnDelete},
                             .kind = ColumnKind::kPivotKey};
      AddKey(ResolvedColumn{.name = std::move(column),
                            .kind = ColumnKind::kPivotKey,
                            .id_type = schema::IdKind(target->options)},
             std::move(key), true);
    }
  }

  // A compound type is tried first, since it replaces the property by several columns. Otherwise a
  // simple type is mapped to the one it stands for, and the property ends as one value column or,
  // for an association, as the key columns it owns, if it has such.
  void AddProperty(const std::string& name, const PropertyDefinition& declared) {
    ResolvedColumn column{.kind = ColumnKind::kValue,
                          .nullable = ColumnHoldsNull(declared),
                          .declared = &declared,
                          .source_name = name,
                          .translatable = declared.IsTranslatable()};
    if (const compound::Registry* registry = options_.registry) {
      if (AddCompound(*registry, name, declared, column)) return;
      if (const compound::SimpleTypeDef* alias = registry->GetSimpleType(declared.type)) {
        // The type is changed on a copy; `declared` still points at the schema's own property,
        // which AddFilterIndexes relies on.
        column.resolved.emplace(declared).type = alias->maps_to;
        if (alias->sql) column.alias_length = alias->sql->length;
      }
    }
    // The column can hold null where the property itself is not nullable; the property is then
    // replaced by its reading as a column, so that the two agree.
    if (column.nullable && !column.Property().IsNullable()) column.resolved = AsColumn(column.Property());
    // Bound only after the steps that may set `resolved`; a reference taken earlier could miss the
    // mapped type or the null reading.
    const PropertyDefinition& property = column.Property();
    if (!schema::IsAssociation(property)) {
      column.name = naming::ToColumnName(name);
      if (property.IsUnique()) {
        table_.indexes.push_back(
            ResolvedIndex{.columns = {column.name}, .unique = true, .source = IndexSource::kUniqueColumn});
      }
      table_.columns.push_back(std::move(column));
      return;
    }
    // Both are tried, and each returns without adding anything when the association is not of its
    // kind.
    AddBelongsTo(name, property, column);
    AddMorphTo(name, property, column);
  }

  // The fields of a compound-typed property; false when its type is none.
  bool AddCompound(const compound::Registry& registry, const std::string& name, const PropertyDefinition& declared,
                   const ResolvedColumn& base) {
    // The fields as the registry expands the property as its column reads
    // it: a translatable compound's fields are nullable as a nullable
    // compound's are.
    std::vector<compound::ExpandedProperty> parts = compound::Expand(registry, name, AsColumn(declared));
    if (parts.empty()) return false;
    for (std::size_t i = 0; i < parts.size(); ++i) {
      // Starting from the base column, each field keeps the `declared` pointer of the whole
      // property. That is how a filterable compound later gets an index for every field.
      ResolvedColumn column = base;
      column.name = naming::ToColumnName(parts[i].name);
      column.source_name = parts[i].name;
      column.nullable = parts[i].property.IsNullable();
      column.compound_part = true;
      column.resolved = std::move(parts[i].property);
      table_.columns.push_back(std::move(column));
    }
    return true;
  }

  void AddBelongsTo(const std::string& name, const PropertyDefinition& property, const ResolvedColumn& base) {
    std::optional<BelongsToKey> key = OwningBelongsToKey(name, property, schemas_);
    // A pivot key on this column has already brought its index and foreign key, so the association
    // adds nothing more.
    if (!key || pivot_keys_.contains(key->column)) return;
    ResolvedColumn column = base;
    column.name = key->column;
    column.kind = ColumnKind::kBelongsToKey;
    column.id_type = schema::IdTypeOf(key->target_id_type);
    // Looked up before the column is moved from. When a value property has the same column name,
    // that property supplies the column and the association only its index and foreign key; adding
    // it here as well would give the table the column twice.
    const bool declared = values_.contains(column.name);
    AddKey(std::move(column),
           ResolvedForeignKey{.column = key->column,
                              .ref_table = std::move(key->target_table),
                              .on_delete = key->on_delete,
                              .on_update = key->on_update,
                              .closes_cycle = options_.circular != nullptr &&
                                              options_.circular->contains(CycleKey{.schema = schema_.name, .property = name})},
           !declared, property.IsUnique());
  }

  // Gives two columns, one for the target's type and one for its id, with a single index over
  // both, type first. Either can also hold null when the property is translatable, whatever the
  // association says.
  void AddMorphTo(const std::string& name, const PropertyDefinition& property, const ResolvedColumn& base) {
    std::optional<MorphToColumns> morph = MorphToColumnsOf(name, property, schemas_);
    if (!morph) return;
    ResolvedColumn type_column = base;
    type_column.name = morph->type_column;
    type_column.kind = ColumnKind::kMorphType;
    type_column.nullable = morph->nullable || base.translatable;
    type_column.morph_targets.assign(property.targets.begin(), property.targets.end());
    type_column.type_length = morph->type_length;

    ResolvedColumn id_column = base;
    id_column.name = morph->id_column;
    id_column.kind = ColumnKind::kMorphId;
    id_column.nullable = morph->nullable || base.translatable;
    // An empty id type means the targets share none, so the id column is resolved as a string and
    // marked as mixed.
    id_column.mixed_id_types = morph->id_type.empty();
    id_column.id_type = id_column.mixed_id_types ? IdType::kString : schema::IdTypeOf(morph->id_type);
    // A target that is not among the schemas is passed over, so this list can be shorter than
    // `morph_targets` and must not be matched with it by position.
    for (const std::string& target : property.targets) {
      if (const LoadedSchema* schema = FindSchema(schemas_, target)) {
        id_column.target_id_types.push_back(schema::IdKind(schema->options));
      }
    }
    // The index copies both names here, before the two columns are moved into the table.
    table_.indexes.push_back(
        ResolvedIndex{.columns = {type_column.name, id_column.name}, .source = IndexSource::kMorph});
    table_.columns.push_back(std::move(type_column));
    table_.columns.push_back(std::move(id_column));
  }

  void AddOptionColumns() {
    const schema::MaybeOptions& options = schema_.options;
    auto add = [&](std::string name, ColumnKind kind, bool nullable, IdType id_type = IdType::kBigInt) {
      table_.columns.push_back(
          ResolvedColumn{.name = std::move(name), .kind = kind, .id_type = id_type, .nullable = nullable});
    };
    if (schema::HasTimestamps(options)) {
      add("created_at", ColumnKind::kCreatedAt, true);
      add("updated_at", ColumnKind::kUpdatedAt, true);
    }
    if (schema::HasSoftDelete(options)) add("deleted_at", ColumnKind::kDeletedAt, true);
    if (options && options->audit) {
      const IdType user = schema::IdKind(options);
      // Each column has its own switch, and those switched on are added in this order, all
      // nullable.
      for (auto [on, column] : {std::pair{schema::HasAuditCreatedBy(options), "created_by_id"},
                                std::pair{schema::HasAuditUpdatedBy(options), "updated_by_id"},
                                std::pair{schema::HasAuditDeletedBy(options), "deleted_by_id"}}) {
        if (on) add(column, ColumnKind::kAuditUser, true, user);
      }
    }
    if (schema::HasNestedSet(options)) {
      add("_lft", ColumnKind::kNestedLeft, false);
      add("_rgt", ColumnKind::kNestedRight, false);
      add("parent_id", ColumnKind::kNestedParent, true);
    }
  }

  // Keeps the order of the names: it is the column order of the index, and DropRepeatedIndexes
  // tells "a,b" from "b,a".
  std::vector<std::string> ColumnsOf(const std::vector<std::string>& names) const {
    std::vector<std::string> columns;
    columns.reserve(names.size());
    for (const std::string& name : names) columns.push_back(PropToColumnName(name, schema_));
    return columns;
  }

  // Runs before AddFilterIndexes, so that where a declared index and a filter index cover the same
  // column and neither is unique, the declared one comes first and is the one kept.
  void AddDeclaredIndexes() {
    if (schema_.options) {
      for (const schema::IndexDefinition& index : schema_.options->indexes) {
        table_.indexes.push_back(ResolvedIndex{.columns = ColumnsOf(index.columns),
                                               .unique = index.IsUniqueIndex(),
                                               .name = index.name,
                                               .fulltext = schema::IndexTypeOf(index.type) == schema::IndexType::kFulltext,
                                               .source = IndexSource::kDeclared});
      }
    }
    for (const std::vector<std::string>& names : schema::GetUniqueConstraints(schema_.options)) {
      table_.indexes.push_back(
          ResolvedIndex{.columns = ColumnsOf(names), .unique = true, .source = IndexSource::kUniqueConstraint});
    }
  }

  // One index per column a filterable or sortable property resolved to:
  // each field of a compound, else its one column.
  void AddFilterIndexes() {
    for (auto [name, p] : PropertiesInOrder(schema_)) {
      const PropertyDefinition& property = *p;
      if (schema::IsAssociation(property) || property.Type() == schema::PropertyType::kFile) continue;
      if (!property.filterable.value_or(false) && !property.sortable.value_or(false)) continue;
      for (const ResolvedColumn& column : table_.columns) {
        // Compares addresses, not names: both pointers lead to the same property of the schema. A
        // plain property matches one column, and a compound with two fields matches two, which
        // gives two indexes.
        if (column.declared != p) continue;
        table_.indexes.push_back(ResolvedIndex{.columns = {column.name}, .source = IndexSource::kFilter});
      }
    }
  }

  // Keeps the first index of each key, where a key is the columns in order and whether the index
  // is unique. A unique index on a and b has the key "a,b:unique" and a plain one "a,b", so both
  // stay; a second plain one on a and b goes.
  void DropRepeatedIndexes() {
    std::set<std::string, std::less<>> seen;
    std::erase_if(table_.indexes, [&](const ResolvedIndex& index) {
      // Kept without being noted in `seen`, so a unique constraint over the same single column is
      // not dropped on its account.
      if (index.source == IndexSource::kUniqueColumn) return false;
      std::string key;
      for (std::size_t i = 0; i < index.columns.size(); ++i) key += (i > 0 ? "," : "") + index.columns[i];
      if (index.unique) key += ":unique";
      return !seen.insert(std::move(key)).second;
    });
  }

  const LoadedSchema& schema_;
  const SchemaCollection& schemas_;
  const ResolveOptions& options_;
  ResolvedTable table_;
  ColumnSet values_;      // the columns of the value properties, compound ones under their own names
  ColumnSet pivot_keys_;  // the pivot's own key columns
};

}  // namespace

// Null when the table has no such column. The pointer leads into `columns` and is good only until
// that vector changes.
const ResolvedColumn* ResolvedTable::FindColumn(std::string_view column) const {
  auto it = std::ranges::find(columns, column, &ResolvedColumn::name);
  return it == columns.end() ? nullptr : &*it;
}

// A new Resolver for each call, so nothing carries over from one schema to the next. The columns
// point at the properties of `schema` through `declared`, so `schema` must outlive the result.
ResolvedTable ResolveTable(const LoadedSchema& schema, const SchemaCollection& schemas, const ResolveOptions& options) {
  return Resolver(schema, schemas, options).Take();
}

}  // namespace plivex::generator::tables
