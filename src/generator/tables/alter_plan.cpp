/*
 * Works out how the tables a previous run left differ from those the schemas now call for. One
 * part builds AlterOp values and describes them as text. Another turns lock snapshots back into
 * schema definitions, so that code written for current schemas can read former ones. The rest
 * walks a diff and lists changes that existing rows may refuse or lose. Those functions change
 * none of their arguments and return plain lists. Where a former state is needed, a schema without
 * a snapshot is passed over.
 */
#include "generator/tables/alter_plan.h"

#include <algorithm>
#include <map>
#include <set>
#include <utility>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "compound/expand.h"
#include "compound/registry.h"
#include "generator/tables/join_tables.h"
#include "generator/tables/model.h"
#include "generator/tables/names.h"
#include "generator/tables/resolved.h"
#include "lock/change_detail.h"
#include "naming/naming.h"
#include "schema/options.h"
#include "schema/rules.h"

namespace plivex::generator::tables {
namespace {

// The mark follows the operation's words directly: AddColumn("title") is described as "add column?
// title".
std::string Guard(bool guarded) { return guarded ? "?" : ""; }

// Columns are parted by spaces, for example "[title slug] unique name=posts_slug". An index
// without a name simply has no name part.
std::string IndexText(const IndexDefinition& index) {
  std::string text = fmt::format("[{}]", fmt::join(index.columns, " "));
  if (index.unique) text += " unique";
  if (!index.name.empty()) text += " name=" + index.name;
  return text;
}

// Reads like "[author_id] -> authors.id". The "on" field is a list, of which the first entry is
// shown; when it is empty the target is left out.
std::string KeyText(const ForeignKeyDefinition& key) {
  std::string text = fmt::format("[{}]", fmt::join(key.columns, " "));
  if (!key.on.empty()) text += fmt::format(" -> {}.{}", key.on.front(), key.references);
  if (!key.name.empty()) text += " name=" + key.name;
  return text;
}

// The switch has no default, so a compiler can warn when a new kind lacks its case. Without that
// case the description comes out empty.
std::string DescribeKind(const AlterOp& op) {
  switch (op.kind) {
    case AlterOpKind::kAddColumn:
      return fmt::format("add column{} {}{}", Guard(op.guarded), op.column, op.nullable ? " nullable" : "");
    case AlterOpKind::kChangeColumn:
      return "change column " + op.column + (op.nullable ? " nullable" : "");
    case AlterOpKind::kFillNulls:
      return "fill nulls of " + op.column + (op.to.empty() ? "" : " as " + op.to);
    case AlterOpKind::kRenameColumn:
      return fmt::format("rename column {} to {}", op.column, op.to);
    case AlterOpKind::kDropColumn:
      return "drop column " + op.column;
    case AlterOpKind::kAddIndex:
      return fmt::format("add index{} {}", Guard(op.guarded), IndexText(op.index));
    case AlterOpKind::kDropIndex:
      return fmt::format("drop index{} {}", Guard(op.guarded), IndexText(op.index));
    case AlterOpKind::kAddForeignKey:
      return fmt::format("add key{} {}{}", Guard(op.guarded), KeyText(op.key),
                         op.key.on_delete.empty() ? "" : " on delete " + op.key.on_delete);
    case AlterOpKind::kDropForeignKey:
      return fmt::format("drop key{} {}", Guard(op.guarded), KeyText(op.key));
    case AlterOpKind::kAddPrimaryKey:
      return fmt::format("add primary{} [{}]", Guard(op.guarded), fmt::join(op.columns, " "));
    case AlterOpKind::kDropPrimaryKey:
      return "drop primary";
    case AlterOpKind::kReplacePrimaryKey:
      // The old key comes first: "replace primary [post_id tag_id] by? [id]".
      return fmt::format("replace primary [{}] by{} [{}]", fmt::join(op.replaced, " "), Guard(op.guarded),
                         fmt::join(op.columns, " "));
  }
  return "";
}

}  // namespace

// An added column is guarded from the start, and AddNullableColumn inherits that by building on
// this function.
AlterOp AddColumn(std::string column) {
  return AlterOp{.kind = AlterOpKind::kAddColumn, .column = std::move(column), .guarded = true};
}
AlterOp AddNullableColumn(std::string column) {
  AlterOp op = AddColumn(std::move(column));
  op.nullable = true;
  return op;
}
// Unlike an added column, a changed one is not guarded.
AlterOp ChangeColumn(std::string column) {
  return AlterOp{.kind = AlterOpKind::kChangeColumn, .column = std::move(column)};
}
AlterOp ChangeColumnToNullable(std::string column) {
  return AlterOp{.kind = AlterOpKind::kChangeColumn, .column = std::move(column), .nullable = true};
}
// The "to" field has two uses: here it says what to fill with and may be empty, in RenameColumn it
// is the new name.
AlterOp FillNulls(std::string column, std::string as) {
  return AlterOp{.kind = AlterOpKind::kFillNulls, .column = std::move(column), .to = std::move(as)};
}
AlterOp RenameColumn(std::string from, std::string to) {
  return AlterOp{.kind = AlterOpKind::kRenameColumn, .column = std::move(from), .to = std::move(to)};
}
AlterOp DropColumn(std::string column) { return AlterOp{.kind = AlterOpKind::kDropColumn, .column = std::move(column)}; }
AlterOp AddIndex(IndexDefinition index, bool guarded) {
  return AlterOp{.kind = AlterOpKind::kAddIndex, .index = std::move(index), .guarded = guarded};
}
AlterOp DropIndex(IndexDefinition index, bool guarded) {
  return AlterOp{.kind = AlterOpKind::kDropIndex, .index = std::move(index), .guarded = guarded};
}
// Adding a key is guarded while DropForeignKey is not; for indexes the caller decides in both
// directions.
AlterOp AddForeignKey(ForeignKeyDefinition key) {
  return AlterOp{.kind = AlterOpKind::kAddForeignKey, .key = std::move(key), .guarded = true};
}
AlterOp DropForeignKey(ForeignKeyDefinition key) {
  return AlterOp{.kind = AlterOpKind::kDropForeignKey, .key = std::move(key)};
}
AlterOp AddPrimaryKey(std::vector<std::string> columns, bool guarded) {
  return AlterOp{.kind = AlterOpKind::kAddPrimaryKey, .columns = std::move(columns), .guarded = guarded};
}
AlterOp DropPrimaryKey() { return AlterOp{.kind = AlterOpKind::kDropPrimaryKey}; }
// The columns of the old key may be several, but the new key is a single column.
AlterOp ReplacePrimaryKey(std::vector<std::string> replaced, std::string column) {
  return AlterOp{.kind = AlterOpKind::kReplacePrimaryKey,
                 .columns = {std::move(column)},
                 .replaced = std::move(replaced),
                 .guarded = true};
}
// Takes a finished operation and ties it to a column, so it can wrap any of the builders above:
// WhileColumnExists(DropColumn("a"), "b") is described as "drop column a while b".
AlterOp WhileColumnExists(AlterOp op, std::string column) {
  op.while_column = std::move(column);
  return op;
}

std::string Describe(const AlterOp& op) {
  std::string text = DescribeKind(op);
  if (!op.while_column.empty()) text += " while " + op.while_column;
  return text;
}

namespace {

// The names under which a change's details are looked up. They must equal the names the diff
// writes, or the lookups below find nothing and the change passes unnoticed.
constexpr std::string_view kOnDelete = "onDelete";
constexpr std::string_view kOnUpdate = "onUpdate";
constexpr std::string_view kColumn = "column";

// As the schema's options would read them; an absent block has the defaults.
bool HadTimestamps(const lock::SchemaSnapshot& snapshot) {
  return !snapshot.options || snapshot.options->timestamps.value_or(true);
}
bool HadSoftDelete(const lock::SchemaSnapshot& snapshot) {
  // Off unless recorded as on, the reverse of the timestamps.
  return snapshot.options && snapshot.options->soft_delete.value_or(false);
}
// A lock written before the nested set was recorded had it as it is now.
bool HadNestedSet(const lock::SchemaSnapshot& snapshot, const schema::SchemaDefinition& current) {
  if (!snapshot.options) return false;
  // Taking the current setting makes "had" and "has" equal for such a lock, so
  // SwitchedOptionColumns reports no nested set columns as added or dropped.
  return snapshot.options->nested_set.value_or(schema::HasNestedSet(current.options));
}

bool HasTranslatable(const schema::SchemaDefinition& schema) {
  return std::ranges::any_of(schema.properties, [](const auto& entry) { return entry.second.IsTranslatable(); });
}
bool HadTranslatable(const lock::SchemaSnapshot& snapshot) {
  return std::ranges::any_of(snapshot.properties,
                             [](const auto& entry) { return entry.second.translatable.value_or(false); });
}

// What a property puts into its own table.
enum class ColumnShape { kNone, kValue, kKey, kMorph };

// A to-one association counts as a key when it has no mapped_by; with one, the other side holds
// the column. A MorphTo without targets gives no columns either. The two overloads below feed a
// snapshot and a current definition through this one rule, so that comparing their results is
// meaningful.
ColumnShape ShapeOf(schema::PropertyType type, schema::Relation relation, bool mapped, bool has_targets) {
  if (type == schema::PropertyType::kFile) return ColumnShape::kNone;
  if (type != schema::PropertyType::kAssociation) return ColumnShape::kValue;
  if ((relation == schema::Relation::kManyToOne || relation == schema::Relation::kOneToOne) && !mapped) {
    return ColumnShape::kKey;
  }
  if (relation == schema::Relation::kMorphTo && has_targets) return ColumnShape::kMorph;
  return ColumnShape::kNone;
}

ColumnShape ShapeOf(const lock::PropertySnapshot& property) {
  return ShapeOf(property.Type(), property.RelationKind(), !property.mapped_by.empty(), !property.targets.empty());
}
ColumnShape ShapeOf(const schema::PropertyDefinition& property) {
  return ShapeOf(property.Type(), property.RelationKind(), !property.mapped_by.empty(), !property.targets.empty());
}

// Whether the rows of a table get no value for a column made from this
// property.
bool Unfilled(const schema::PropertyDefinition& property) {
  // A column that takes NULL or has a default is covered for existing rows.
  if (ColumnHoldsNull(property) || !property.default_value.is_null()) return false;
  // A stored_as column is computed by the database, so nobody has to supply its value.
  if (property.stored_as) return false;
  return !(property.Type() == schema::PropertyType::kTimestamp && property.use_current.value_or(false));
}

// The unfilled columns one added property brings into its table.
std::vector<std::string> UnfilledColumnsOf(const std::string& name, const schema::PropertyDefinition& property,
                                           const schema::SchemaCollection& schemas,
                                           const compound::Registry* registry) {
  std::vector<std::string> columns;
  // Compound types are tested first, because one property becomes several columns and each part is
  // judged alone. Without a registry the property is treated as a plain one.
  if (registry != nullptr && registry->Has(property.type)) {
    for (const compound::ExpandedProperty& part : compound::Expand(*registry, name, property)) {
      if (Unfilled(part.property)) columns.push_back(part.name);
    }
    return columns;
  }
  if (schema::IsAssociation(property)) {
    // The owning side of a to-one association brings its key column, a MorphTo its pair. An
    // association that is neither leaves the list empty.
    if (std::optional<BelongsToKey> key = OwningBelongsToKey(name, property, schemas)) {
      if (!property.IsNullable() && property.default_value.is_null()) columns.push_back(key->column);
    } else if (std::optional<MorphToColumns> morph = MorphToColumnsOf(name, property, schemas)) {
      // Both columns of a MorphTo share one nullability, so they are listed together or not at
      // all.
      if (!morph->nullable) columns = {morph->type_column, morph->id_column};
    }
    return columns;
  }
  if (property.Type() == schema::PropertyType::kFile) return columns;
  if (Unfilled(property)) columns.push_back(naming::ToColumnName(name));
  return columns;
}

}  // namespace

// Returns null both for a first run without a lock and for a schema the lock does not know. The
// pointer leads into the map, so it holds as long as the map is neither destroyed nor loses the
// entry.
const lock::SchemaSnapshot* PreviousSnapshotOf(const lock::SnapshotMap* previous, std::string_view schema_name) {
  if (previous == nullptr) return nullptr;
  auto it = previous->find(std::string(schema_name));
  return it == previous->end() ? nullptr : &it->second;
}

// Rebuilds a definition from what the lock recorded; fields set neither here nor below keep their
// defaults. That lets helpers for current properties, such as OwningBelongsToKey, answer for a
// former one.
schema::PropertyDefinition FormerProperty(const lock::PropertySnapshot& snapshot) {
  schema::PropertyDefinition property{
      .type = snapshot.type,
      .default_value = snapshot.default_value,
      .length = snapshot.length,
      .precision = snapshot.precision,
      .scale = snapshot.scale,
      .stored_as = snapshot.stored_as,
      .relation = snapshot.relation,
      .target = snapshot.target,
      .mapped_by = snapshot.mapped_by,
      .on_delete = snapshot.on_delete,
      .on_update = snapshot.on_update,
      .nullable = snapshot.nullable,
      .unique = snapshot.unique,
      .translatable = snapshot.translatable,
      .is_unsigned = snapshot.is_unsigned,
      .filterable = snapshot.filterable,
      .sortable = snapshot.sortable,
  };
  property.foreign_column = snapshot.column;
  property.targets = snapshot.targets;
  property.morph_name = snapshot.morph_name;
  property.inversed_by = snapshot.inversed_by;
  property.join_table = snapshot.join_table;
  property.owning = snapshot.owning;
  property.primary = snapshot.primary;
  if (!snapshot.display_name.empty()) property.display_name = schema::LocalizedString{.value = snapshot.display_name.str()};
  // For an enum reference a single recorded value is taken as the name of the enum referred to,
  // not as one of its members. Anything else becomes a list of literal values.
  if (snapshot.Type() == schema::PropertyType::kEnumRef && snapshot.enum_values.size() == 1) {
    property.enum_field = schema::EnumField{.string_ref = snapshot.enum_values.begin()->c_str(), .is_ref = true};
  } else if (!snapshot.enum_values.empty()) {
    schema::EnumField values;
    for (const std::string& value : snapshot.enum_values) values.values.push_back(schema::EnumValue{.string_val = value});
    property.enum_field = std::move(values);
  }
  return property;
}

// The property order follows the snapshot's own iteration, not the order in which the schema was
// written.
schema::LoadedSchema FormerSchema(std::string_view name, const lock::SchemaSnapshot& snapshot) {
  schema::LoadedSchema schema;
  schema.name = std::string(name);
  schema.kind = snapshot.kind;
  schema.connection = snapshot.connection;
  for (const std::string& value : snapshot.values) schema.values.push_back(schema::EnumValue{.string_val = value});
  schema.pivot_for = snapshot.pivot_for;
  for (const auto& [property_name, property] : snapshot.properties) {
    schema.properties.emplace(property_name, FormerProperty(property));
    schema.property_order.push_back(property_name);
  }
  // Without recorded options the result has none as well, so it reads with the defaults.
  if (!snapshot.options) return schema;
  const lock::SchemaOptionsSnapshot& recorded = *snapshot.options;
  schema::SchemaOptions& options = schema.options.emplace();
  // The recorded id is a switch or a type name: true becomes an enabled BigInt, false a disabled
  // id without a type, a string an enabled id of that type. Any other value leaves the id unset.
  if (recorded.id.is_bool()) {
    options.id = schema::IdSetting{.enabled = recorded.id.as_bool(), .type = recorded.id.as_bool() ? "BigInt" : "", .is_set = true};
  } else if (recorded.id.is_string()) {
    options.id = schema::IdSetting{.enabled = true, .type = recorded.id.as_string(), .is_set = true};
  }
  options.timestamps = recorded.timestamps;
  options.soft_delete = recorded.soft_delete;
  options.table_name = recorded.table_name;
  options.authenticatable = recorded.authenticatable;
  options.nested_set = recorded.nested_set;
  for (const lock::IndexSnapshot& index : recorded.indexes) {
    options.indexes.push_back({.columns = index.columns, .unique = index.unique, .name = index.name, .type = index.type});
  }
  // The options keep keys and constraints as YAML values, so the recorded lists of names are
  // turned back into that form here and below.
  if (!recorded.primary_key.empty()) {
    yaml::Value::List columns(recorded.primary_key.begin(), recorded.primary_key.end());
    options.primary_key = yaml::Value(std::move(columns));
  }
  if (recorded.unique && !recorded.unique->empty()) {
    yaml::Value::List constraints;
    for (const std::vector<std::string>& columns : *recorded.unique) {
      // Each constraint is a list of its own, so one constraint over a and b becomes [[a, b]].
      constraints.emplace_back(yaml::Value::List(columns.begin(), columns.end()));
    }
    options.unique = yaml::Value(std::move(constraints));
  }
  if (recorded.audit) {
    options.audit = schema::AuditOptions{.created_by = recorded.audit->created_by,
                                         .updated_by = recorded.audit->updated_by,
                                         .deleted_by = recorded.audit->deleted_by};
  }
  return schema;
}

// Converts the whole lock, for code that has to look up other schemas as they were, such as the
// target of a key.
schema::SchemaCollection FormerSchemas(const lock::SnapshotMap& previous) {
  schema::SchemaCollection schemas;
  for (const auto& [name, snapshot] : previous) schemas.emplace(name, FormerSchema(name, snapshot));
  return schemas;
}

// Compares each option as it was with what it is now and lists its columns on the side they moved
// to. Turning soft deletes off puts deleted_at under dropped; an option that stayed the same adds
// nothing.
OptionColumns SwitchedOptionColumns(const lock::SchemaSnapshot& previous, const schema::SchemaDefinition& current) {
  OptionColumns columns;
  const auto note = [&](bool had, bool has, std::initializer_list<std::string_view> names) {
    if (had == has) return;
    // When had and has differ, has alone tells the direction.
    for (std::string_view name : names) (has ? columns.added : columns.dropped).emplace_back(name);
  };
  note(HadTimestamps(previous), schema::HasTimestamps(current.options), {"created_at", "updated_at"});
  note(HadSoftDelete(previous), schema::HasSoftDelete(current.options), {"deleted_at"});
  note(HadNestedSet(previous, current), schema::HasNestedSet(current.options), {"_lft", "_rgt", "parent_id"});
  return columns;
}

// Gives the current schema with the columns this run takes away put back, or nothing when there is
// none to restore, so the caller can go on with the current schema.
std::optional<schema::LoadedSchema> WithDroppedColumnsBack(const schema::LoadedSchema& current,
                                                           const lock::SchemaSnapshot* previous) {
  if (previous == nullptr) return std::nullopt;
  // A renamed property is missing under its old name, too, but its column lives on. Without this
  // set it would come back as a second column next to the renamed one.
  std::set<std::string, std::less<>> renamed;
  for (const auto& [name, property] : current.properties) {
    if (!property.renamed_from.empty()) renamed.insert(property.renamed_from.str());
  }
  // The entries are held as pointers into the snapshot, which stays unchanged throughout the
  // function.
  std::vector<const std::pair<const std::string, lock::PropertySnapshot>*> removed;
  for (const auto& entry : previous->properties) {
    if (!current.properties.contains(entry.first) && !renamed.contains(entry.first)) removed.push_back(&entry);
  }
  // A property whose columns changed in kind had them as recorded.
  std::vector<const std::pair<const std::string, lock::PropertySnapshot>*> reshaped;
  for (const auto& entry : previous->properties) {
    auto now = current.properties.find(entry.first);
    // A changed shape means other columns, for example a String that became a ManyToOne. A change
    // within one shape, such as String to Text, keeps the current definition.
    if (now != current.properties.end() && ShapeOf(entry.second) != ShapeOf(now->second)) reshaped.push_back(&entry);
  }
  const bool switched = !SwitchedOptionColumns(*previous, current).dropped.empty();
  if (!switched && removed.empty() && reshaped.empty()) return std::nullopt;
  schema::LoadedSchema before = current;
  // The three options go back as a group to what was recorded, so one that this run switches on
  // reads as off in the copy.
  if (switched) {
    schema::SchemaOptions& options = before.options ? *before.options : before.options.emplace();
    options.nested_set = HadNestedSet(*previous, current);
    options.timestamps = HadTimestamps(*previous);
    options.soft_delete = HadSoftDelete(*previous);
  }
  for (const auto* entry : removed) {
    before.properties.emplace(entry->first, FormerProperty(entry->second));
    // An empty order stays empty: adding to it would give a list that names the restored property
    // and none of the others.
    if (!before.property_order.empty()) before.property_order.push_back(entry->first);
  }
  // These names exist in the current schema as well, so the recorded definition replaces the
  // current one and the order needs no change.
  for (const auto* entry : reshaped) before.properties[entry->first] = FormerProperty(entry->second);
  return before;
}

// The schema as the previous run left its table, under its new table name:
// the properties, indexes and unique constraints as recorded. A table's
// rename runs before its alter, so it renames only the indexes and keys the
// table holds then, by the columns they have then; the alter renames,
// makes or drops the rest under the new name.
schema::LoadedSchema AsPreviouslyMade(const schema::LoadedSchema& current, const lock::SchemaSnapshot* previous) {
  if (previous == nullptr) return current;
  schema::LoadedSchema before = current;
  before.properties.clear();
  before.property_order.clear();
  for (const auto& [name, property] : previous->properties) before.properties.emplace(name, FormerProperty(property));
  if (!before.options) return before;
  schema::SchemaOptions& options = *before.options;
  options.indexes.clear();
  options.unique = {};
  // Nothing recorded means the table had no written indexes or constraints, so both stay cleared.
  if (!previous->options) return before;
  for (const lock::IndexSnapshot& index : previous->options->indexes) {
    options.indexes.push_back(
        schema::IndexDefinition{.columns = index.columns, .unique = index.unique, .name = index.name, .type = index.type});
  }
  // A lock that recorded no constraints leaves them as they are now.
  if (!previous->options->unique) {
    // The current options are present at this point: the copy was made from them and passed the
    // check for options above.
    options.unique = current.options->unique;
    return before;
  }
  yaml::Value::List constraints;
  for (const std::vector<std::string>& names : *previous->options->unique) {
    yaml::Value::List columns(names.begin(), names.end());
    constraints.emplace_back(std::move(columns));
  }
  options.unique = yaml::Value(std::move(constraints));
  return before;
}

// Gives the key's actions from before a modification that touched at least one of them. It puts
// the former texts into a copy of the property and lets OwningBelongsToKey work out the key, so
// both sides of a comparison come from the same rule.
std::optional<FormerKeyActions> FormerActions(const lock::SchemaChange& change, std::string_view property_name,
                                              const schema::PropertyDefinition& current) {
  if (change.action != lock::kPropertyModified) return std::nullopt;
  auto delete_detail = change.details.find(std::string(kOnDelete));
  auto update_detail = change.details.find(std::string(kOnUpdate));
  if (delete_detail == change.details.end() && update_detail == change.details.end()) return std::nullopt;
  // The side "from" of a detail, or the action as it is now when the
  // modification left it alone.
  const auto former = [](const lock::ChangeDetails& details, lock::ChangeDetails::const_iterator detail,
                         const SlimString& now) {
    // The two empty cases differ: no detail means the action did not change, so the current one
    // applies, while a detail without a text under "from" means none was written before.
    if (detail == details.end()) return now.str();
    const json::Value* from = detail->second.Find("from");
    return from != nullptr && from->is_string() ? from->as_string() : std::string();
  };
  schema::PropertyDefinition before = current;
  before.on_delete = former(change.details, delete_detail, current.on_delete);
  before.on_update = former(change.details, update_detail, current.on_update);
  // Only the actions are read from the resolved key, not its table, so no schemas are needed to
  // look up the target.
  static const schema::SchemaCollection kNoSchemas;
  std::optional<BelongsToKey> key = OwningBelongsToKey(property_name, before, kNoSchemas);
  // A property that owns no key column has no actions to report.
  if (!key) return std::nullopt;
  return FormerKeyActions{.on_delete = key->on_delete, .on_update = key->on_update};
}

// Names the table a key referred to before its target changed. The old target is looked up in the
// schemas passed in, so the caller's choice of collection decides under which name that table
// appears.
std::optional<std::string> FormerKeyTable(const lock::SchemaChange& change, std::string_view property_name,
                                          const schema::PropertyDefinition& current,
                                          const schema::SchemaCollection& schemas) {
  if (change.action != lock::kPropertyModified) return std::nullopt;
  auto detail = change.details.find("target");
  if (detail == change.details.end()) return std::nullopt;
  const json::Value* from = detail->second.Find("from");
  // An unchanged or unreadable former target gives nothing, so a result always stems from a real
  // change of target.
  if (from == nullptr || !from->is_string() || from->as_string() == current.target.str()) return std::nullopt;
  schema::PropertyDefinition before = current;
  before.target = from->as_string();
  std::optional<BelongsToKey> key = OwningBelongsToKey(property_name, before, schemas);
  if (!key) return std::nullopt;
  return key->target_table;
}

// The test for empty details is needed because all_of holds for an empty list. Details of onDelete
// and column together pass; onDelete with nullable does not, as the column itself changes then.
bool ChangesOnlyTheKey(const lock::SchemaChange& change) {
  if (change.action != lock::kPropertyModified || change.details.empty()) return false;
  return std::ranges::all_of(change.details, [](const auto& detail) {
    return detail.first == kOnDelete || detail.first == kOnUpdate || detail.first == kColumn;
  });
}

// Reports a move when both column names are known and differ. A side that is missing or empty
// means there was or is no named column, which is no rename.
std::optional<KeyColumnMove> MovedKeyColumn(const lock::SchemaChange& change) {
  if (change.action != lock::kPropertyModified) return std::nullopt;
  auto detail = change.details.find(std::string(kColumn));
  if (detail == change.details.end()) return std::nullopt;
  const json::Value* from = detail->second.Find("from");
  const json::Value* to = detail->second.Find("to");
  if (from == nullptr || to == nullptr || !from->is_string() || !to->is_string()) return std::nullopt;
  if (from->as_string().empty() || to->as_string().empty() || from->as_string() == to->as_string()) {
    return std::nullopt;
  }
  return KeyColumnMove{.from = from->as_string(), .to = to->as_string()};
}

// Where the lock holds no column name, the name follows the convention: a property author gives
// author_id.
std::string FormerKeyColumn(std::string_view property_name, const lock::PropertySnapshot& snapshot) {
  if (!snapshot.column.empty()) return snapshot.column.str();
  return naming::ToColumnName(property_name) + "_id";
}

// Replaces each modification that changes the kind of columns by a removal and an addition. A
// String turned into a ManyToOne has no column that could be altered into the new one. Nothing is
// returned when no change needs this, so the caller keeps using its own diff.
std::optional<lock::DiffResult> WithReshapedPropertiesSplit(const lock::DiffResult& diff,
                                                            const lock::SnapshotMap* previous,
                                                            const schema::SchemaCollection& schemas) {
  if (previous == nullptr) return std::nullopt;
  // Returns the recorded property when the change has to be split and null otherwise. The property
  // must exist under the same name in the snapshot and in the current schema.
  const auto reshaped = [&](const lock::SchemaChange& change) -> const lock::PropertySnapshot* {
    if (change.action != lock::kPropertyModified) return nullptr;
    const lock::SchemaSnapshot* before = PreviousSnapshotOf(previous, change.schema);
    const schema::LoadedSchema* schema = FindSchema(schemas, change.schema);
    if (before == nullptr || schema == nullptr) return nullptr;
    auto was = before->properties.find(change.property);
    auto now = schema->properties.find(change.property);
    if (was == before->properties.end() || now == schema->properties.end()) return nullptr;
    const lock::PropertySnapshot& old = was->second;
    const schema::PropertyDefinition& current = now->second;
    return ShapeOf(old) == ShapeOf(current) ? nullptr : &old;
  };
  // This first pass avoids copying the diff in the common case that nothing is split.
  if (std::ranges::none_of(diff.changes, [&](const lock::SchemaChange& change) { return reshaped(change) != nullptr; })) {
    return std::nullopt;
  }
  // The copy keeps the diff's other fields, such as the modified schemas; the list of changes
  // alone is rebuilt, in the old order.
  lock::DiffResult split = diff;
  split.changes.clear();
  for (const lock::SchemaChange& change : diff.changes) {
    const lock::PropertySnapshot* old = reshaped(change);
    if (old == nullptr) {
      split.changes.push_back(change);
      continue;
    }
    // The removal comes first, so the old column is gone before one of the same name may be added.
    // It carries the recorded property, from which RemovedColumns reads the old column names.
    split.changes.push_back(
        lock::SchemaChange{.action = std::string(lock::kPropertyRemoved), .schema = change.schema, .property = change.property, .from = *old});
    split.changes.push_back(
        lock::SchemaChange{.action = std::string(lock::kPropertyAdded), .schema = change.schema, .property = change.property});
  }
  return split;
}

namespace {

// The unfilled columns of the properties of existing tables that `diff`
// changes as `counts` says, in diff order.
template <typename Counts>
std::vector<UnfilledColumn> UnfilledColumnsOfChanges(const lock::DiffResult& diff,
                                                     const schema::SchemaCollection& schemas,
                                                     const compound::Registry* registry, Counts counts) {
  std::vector<UnfilledColumn> unfilled;
  for (const lock::SchemaChange& change : diff.changes) {
    if (!counts(change)) continue;
    // The table must be one that the diff modifies; a table made in this run has no rows that
    // could lack a value.
    if (std::ranges::find(diff.modified_schemas, change.schema) == diff.modified_schemas.end()) continue;
    const schema::LoadedSchema* schema = FindSchema(schemas, change.schema);
    // Tables that migrations do not touch are passed over, since no column will be added or
    // changed there.
    if (schema == nullptr || !schema::HasTable(*schema) || schema::SkipMigrations(schema->options) ||
        schema::IsExternallyManaged(schema->options)) {
      continue;
    }
    auto property = schema->properties.find(change.property);
    if (property == schema->properties.end()) continue;
    // A translatable property's columns are nullable (AsColumn).
    const bool key = OwningBelongsToKey(change.property, property->second, schemas).has_value();
    for (std::string& column : UnfilledColumnsOf(change.property, AsColumn(property->second), schemas, registry)) {
      // The key mark tells the column of an owned association from a plain value.
      unfilled.push_back(UnfilledColumn{.table = ModelTableName(*schema, schemas),
                                        .column = std::move(column),
                                        .schema = change.schema,
                                        .property = change.property,
                                        .key = key});
    }
  }
  return unfilled;
}

}  // namespace

// Rows already in the table have no value for such a column, so a NOT NULL column added to them
// needs one from elsewhere.
std::vector<UnfilledColumn> UnfilledAddedColumns(const lock::DiffResult& diff, const schema::SchemaCollection& schemas,
                                                 const compound::Registry* registry) {
  return UnfilledColumnsOfChanges(diff, schemas, registry, [](const lock::SchemaChange& change) {
    return change.action == lock::kPropertyAdded;
  });
}

std::vector<UnfilledColumn> UnfilledRequiredColumns(const lock::DiffResult& diff,
                                                    const schema::SchemaCollection& schemas,
                                                    const compound::Registry* registry) {
  // The change must record that the property was nullable. Whether its column still needs a value
  // is decided by UnfilledColumnsOf, so a property that gains a default in the same change is not
  // listed.
  return UnfilledColumnsOfChanges(diff, schemas, registry, [](const lock::SchemaChange& change) {
    return change.action == lock::kPropertyModified && lock::DetailIsTrue(change, "nullable", "from");
  });
}

namespace {

// The automatic id a snapshot recorded: none when a primary key was written
// or the id switched off.
std::optional<schema::IdType> RecordedAutoId(const lock::SchemaSnapshot& snapshot) {
  // No recorded options mean the default, an automatic BigInt id.
  if (!snapshot.options) return schema::IdType::kBigInt;
  // A written key outranks whatever the id setting says.
  if (!snapshot.options->primary_key.empty()) return std::nullopt;
  const yaml::Value& id = snapshot.options->id;
  if (id.is_bool()) return id.as_bool() ? std::optional(schema::IdType::kBigInt) : std::nullopt;
  if (id.is_string()) return schema::IdTypeOf(id.as_string());
  return schema::IdType::kBigInt;
}

// The schemas whose table exists and whose options changed, with what the
// previous run recorded of them.
template <typename Visit>
void ForEachOptionChange(const lock::DiffResult& diff, const lock::SnapshotMap* previous,
                         const schema::SchemaCollection& schemas, Visit visit) {
  // The visitor runs once for each entry of this action and gets a schema that has a table under
  // migration together with its recorded state, so visitors need no checks for null.
  for (const lock::SchemaChange& change : diff.changes) {
    if (change.action != lock::kOptionChanged) continue;
    const schema::LoadedSchema* schema = FindSchema(schemas, change.schema);
    const lock::SchemaSnapshot* before = PreviousSnapshotOf(previous, change.schema);
    if (schema == nullptr || before == nullptr || !schema::HasTable(*schema) ||
        schema::SkipMigrations(schema->options) || schema::IsExternallyManaged(schema->options)) {
      continue;
    }
    visit(*schema, *before);
  }
}

// A missing value or one that is no array gives an empty list, and items that are not strings are
// skipped.
std::vector<std::string> TextsOf(const json::Value* value) {
  std::vector<std::string> texts;
  if (value == nullptr || !value->is_array()) return texts;
  for (const json::Value& item : value->as_array()) {
    if (item.is_string()) texts.push_back(item.as_string());
  }
  return texts;
}

}  // namespace

// Lists the tables whose automatic id changed its type, with the key columns elsewhere that hold
// such ids, each as "table.column". The id and these columns have to agree in type, so a change of
// one concerns them all.
std::vector<KeptIdType> KeptIdTypes(const lock::DiffResult& diff, const lock::SnapshotMap* previous,
                                    const schema::SchemaCollection& schemas, bool translation_tables) {
  std::vector<KeptIdType> kept;
  ForEachOptionChange(diff, previous, schemas, [&](const schema::LoadedSchema& schema,
                                                   const lock::SchemaSnapshot& before) {
    const std::optional<schema::IdType> from = RecordedAutoId(before);
    // Both runs must have an automatic id. One that appears or goes is the concern of
    // ReplacedAutoIds.
    if (!from || !schema::HasAutoID(schema.options) || *from == schema::IdKind(schema.options)) return;
    const std::string table = ModelTableName(schema, schemas);
    KeptIdType entry{.schema = schema.name, .table = table, .from = *from, .to = schema::IdKind(schema.options)};
    // The scan includes the schema itself, so a key that refers to its own table is found too.
    for (const auto& [name, other] : schemas) {
      if (!schema::HasTable(other) || schema::IsExternallyManaged(other.options)) continue;
      const ResolvedTable resolved = ResolveTable(other, schemas, {});
      for (const ResolvedForeignKey& key : resolved.foreign_keys) {
        if (key.ref_table == table) entry.keys.push_back(resolved.name + "." + key.column);
      }
      // The key of a MorphToMany's join table, which is no schema's.
      for (const MorphPivotTableInfo& pivot : ExtractMorphToManyRelations(other, schemas)) {
        if (pivot.target_table == table) entry.keys.push_back(pivot.table_name + "." + pivot.target_column);
      }
      // A MorphTo whose targets shared the id type holds it; one that
      // holds ids of several types as text holds this one as well.
      for (const auto& [property_name, property] : other.properties) {
        // A MorphTo has no foreign key to find above, so its targets are searched for this schema
        // by name.
        if (std::ranges::find(property.targets, schema.name) == property.targets.end()) continue;
        const std::optional<MorphToColumns> morph = MorphToColumnsOf(property_name, property, schemas);
        if (!morph) continue;
        std::set<std::string> had_types;
        for (const std::string& target : property.targets) {
          const schema::LoadedSchema* owner = FindSchema(schemas, target);
          // The changed schema counts with its old type, because the column was made while that
          // applied; the other targets count with their current one. With BigInt for both of two
          // targets the type is shared and the column is listed.
          if (target == schema.name) {
            had_types.insert(std::string(schema::IdTypeName(*from)));
          } else if (owner != nullptr) {
            had_types.insert(schema::GetIdType(owner->options));
          }
        }
        if (!SharedIdType(had_types, "BigInt").empty()) entry.keys.push_back(resolved.name + "." + morph->id_column);
      }
    }
    // The translation table belongs to no schema of its own, so its reference to the owner is
    // added by hand.
    if (translation_tables && HasTranslatable(schema)) {
      entry.keys.push_back(TranslationTableOf(schema.name) + "." + naming::ToSnakeCase(schema.name) + "_id");
    }
    // The scans above can meet the same column twice. The sort has to come first, as std::unique
    // removes neighbours alone; it also makes the order independent of the scan.
    std::ranges::sort(entry.keys);
    entry.keys.erase(std::unique(entry.keys.begin(), entry.keys.end()), entry.keys.end());
    kept.push_back(std::move(entry));
  });
  return kept;
}

// Lists tables that went from an automatic id to a written key or back. The columns are those of
// the written key: the current one when the id went, the recorded one when the id came.
std::vector<ReplacedAutoId> ReplacedAutoIds(const lock::DiffResult& diff, const lock::SnapshotMap* previous,
                                            const schema::SchemaCollection& schemas) {
  std::vector<ReplacedAutoId> replaced;
  ForEachOptionChange(diff, previous, schemas, [&](const schema::LoadedSchema& schema,
                                                   const lock::SchemaSnapshot& before) {
    const bool had = RecordedAutoId(before).has_value();
    if (had == schema::HasAutoID(schema.options)) return;
    // The recorded options are present whenever "had" is false, since RecordedAutoId answers
    // BigInt without them. If the id had merely been switched off, the recorded key is empty and
    // so is this list.
    std::vector<std::string> columns = had ? schema::GetPrimaryKeyColumns(schema.options) : before.options->primary_key;
    replaced.push_back(
        ReplacedAutoId{.schema = schema.name,
                       .table = ModelTableName(schema, schemas),
                       .added = !had,
                       .columns = std::move(columns)});
  });
  return replaced;
}

// Lists enum columns that lost values, which existing rows may still hold. Going from draft, open
// to open, done reports draft; done is new and does no harm.
std::vector<NarrowedEnum> NarrowedEnumColumns(const lock::DiffResult& diff, const schema::SchemaCollection& schemas) {
  std::vector<NarrowedEnum> narrowed;
  for (const lock::SchemaChange& change : diff.changes) {
    if (change.action != lock::kPropertyModified) continue;
    auto detail = change.details.find("enum");
    if (detail == change.details.end()) continue;
    const schema::LoadedSchema* schema = FindSchema(schemas, change.schema);
    if (schema == nullptr || !schema::HasTable(*schema) || schema::SkipMigrations(schema->options) ||
        schema::IsExternallyManaged(schema->options)) {
      continue;
    }
    // A column that is no enum any more (a String, a Text) checks no values
    // and takes those it held.
    auto property = schema->properties.find(change.property);
    if (property == schema->properties.end() || property->second.Type() != schema::PropertyType::kEnum) continue;
    const std::vector<std::string> kept = TextsOf(detail->second.Find("to"));
    std::vector<std::string> removed;
    // The loop runs over a list of its own made by TextsOf, so a value can be moved out of it. The
    // removed values keep their former order.
    for (std::string& value : TextsOf(detail->second.Find("from"))) {
      if (std::ranges::find(kept, value) == kept.end()) removed.push_back(std::move(value));
    }
    // Values that were merely added or put in another order end here.
    if (removed.empty()) continue;
    narrowed.push_back(NarrowedEnum{.table = ModelTableName(*schema, schemas),
                                    .column = naming::ToColumnName(change.property),
                                    .schema = change.schema,
                                    .property = change.property,
                                    .removed = std::move(removed)});
  }
  return narrowed;
}

namespace {

// The columns a removed property had on its table: none for the to-many
// associations and files, whose rows live elsewhere.
std::vector<std::string> RemovedColumns(const lock::SchemaChange& change) {
  // Reads the recorded property from the change itself, because the schema no longer has it.
  const std::optional<lock::PropertySnapshot> snapshot = lock::PropertyOf(change.from);
  // An audit column is removed under its column's name.
  if (!snapshot) return {naming::ToColumnName(change.property)};
  switch (snapshot->Type()) {
    case schema::PropertyType::kFile:
      return {};
    case schema::PropertyType::kAssociation:
      // A MorphTo had a pair of columns under its morph name, or under the property's name where
      // none was recorded: commentable gives commentable_type and commentable_id.
      if (snapshot->RelationKind() == schema::Relation::kMorphTo) {
        const std::string morph =
            snapshot->morph_name.empty() ? naming::ToColumnName(change.property) : snapshot->morph_name.str();
        return {morph + "_type", morph + "_id"};
      }
      // The other associations had a column on this table only if the lock names one.
      if (!snapshot->column.empty()) return {snapshot->column.str()};
      return {};
    default:
      return {naming::ToColumnName(change.property)};
  }
}

// Accepts null, so the result of FindSchema can be passed on unchecked. True means a table that
// migrations maintain and that may hold rows.
bool HoldsRows(const schema::LoadedSchema* schema) {
  return schema != nullptr && schema::HasTable(*schema) && !schema::SkipMigrations(schema->options) &&
         !schema::IsExternallyManaged(schema->options);
}

}  // namespace

// Lists what a run deletes along with its data: columns, translated fields, translation tables and
// whole tables. Without a previous lock there is nothing to lose and the list is empty.
std::vector<DroppedValues> DroppedValuesOf(const lock::DiffResult& diff, const lock::SnapshotMap* previous,
                                           const schema::SchemaCollection& schemas, bool translation_tables) {
  std::vector<DroppedValues> dropped;
  if (previous == nullptr) return dropped;
  // Whole tables are gathered apart and appended at the end, after the entries for tables that
  // stay.
  std::vector<DroppedValues> tables;
  // With the split diff, a property that changed its kind of column counts as removed, and its old
  // column is reported like any other.
  const std::optional<lock::DiffResult> split = WithReshapedPropertiesSplit(diff, previous, schemas);
  for (const lock::SchemaChange& change : (split ? *split : diff).changes) {
    const lock::SchemaSnapshot* before = PreviousSnapshotOf(previous, change.schema);
    if (before == nullptr) continue;
    if (change.action == lock::kSchemaRemoved) {
      // Enums and other kinds had no table of their own. The table name comes from the snapshot,
      // as the current schemas no longer hold this one.
      if (schema::SchemaKindOf(before->kind) != schema::SchemaKind::kObject) continue;
      tables.push_back({.schema = change.schema, .table = SnapshotTableName(*before, change.schema)});
      if (translation_tables && HadTranslatable(*before)) {
        tables.push_back({.schema = change.schema, .table = TranslationTableOf(change.schema)});
      }
      continue;
    }
    // Removed schemas are dealt with above, because the lookups from here on need a current
    // schema.
    if (std::ranges::find(diff.modified_schemas, change.schema) == diff.modified_schemas.end()) continue;
    const schema::LoadedSchema* schema = FindSchema(schemas, change.schema);
    if (!HoldsRows(schema)) continue;
    if (change.action == lock::kPropertyRemoved) {
      for (std::string& column : RemovedColumns(change)) {
        dropped.push_back(
            {.schema = change.schema, .table = ModelTableName(*schema, schemas), .column = std::move(column)});
      }
    } else if (change.action == lock::kOptionChanged) {
      for (const std::string& column : SwitchedOptionColumns(*before, *schema).dropped) {
        // With deleted_at goes the knowledge of which rows were soft-deleted, and they would read
        // as live ones. The mark lets the caller say so.
        dropped.push_back({.schema = change.schema,
                           .table = ModelTableName(*schema, schemas),
                           .column = column,
                           .soft_deleted = column == "deleted_at" && HadSoftDelete(*before)});
      }
    }
  }
  // A schema that keeps its table but no longer any translatable field
  // loses its translation table, once whatever its changes.
  if (translation_tables) {
    for (const std::string& name : diff.modified_schemas) {
      const lock::SchemaSnapshot* before = PreviousSnapshotOf(previous, name);
      const schema::LoadedSchema* schema = FindSchema(schemas, name);
      // This loop requires that no translatable field is left and the next one that some are, so a
      // schema is reported by one of them at most.
      if (before == nullptr || !HoldsRows(schema) || !HadTranslatable(*before) || HasTranslatable(*schema)) continue;
      dropped.push_back({.schema = name, .table = TranslationTableOf(name), .last_translatable = true});
    }
    // A field that is no longer translated while others stay: its column of
    // the translation table goes, with every translation of it. A rename
    // moves the column instead.
    for (const std::string& name : diff.modified_schemas) {
      const lock::SchemaSnapshot* before = PreviousSnapshotOf(previous, name);
      const schema::LoadedSchema* schema = FindSchema(schemas, name);
      if (before == nullptr || !HoldsRows(schema) || !HadTranslatable(*before) || !HasTranslatable(*schema)) continue;
      for (const auto& [property_name, property] : before->properties) {
        // Files are skipped here for the same reason as in RemovedColumns: they have no column.
        if (!property.translatable.value_or(false) || property.Type() == schema::PropertyType::kFile) continue;
        // Follows a rename to the current name. If title became heading and heading is
        // translatable, the column moves and nothing is lost; if heading is not, title is
        // reported.
        std::string now_name = property_name;
        for (const lock::SchemaChange& change : diff.changes) {
          if (change.schema == name && change.action == lock::kPropertyRenamed &&
              lock::RenamedFrom(change) == property_name) {
            now_name = change.property;
          }
        }
        auto now = schema->properties.find(now_name);
        if (now != schema->properties.end() && now->second.IsTranslatable()) continue;
        // The column is reported under its old name, the one the translation table still has.
        dropped.push_back({.schema = name,
                           .table = TranslationTableOf(name),
                           .column = naming::ToColumnName(property_name),
                           .translated = true});
      }
    }
  }
  dropped.insert(dropped.end(), tables.begin(), tables.end());
  return dropped;
}

std::string TranslationTableOf(std::string_view schema_name) { return schema::TranslationTable(schema_name); }

namespace {

// The most characters a column of this property holds; none for a column
// that holds no text. Text types hold what MySQL's do.
std::optional<std::int64_t> TextCapacity(schema::PropertyType type, std::optional<std::int64_t> length) {
  switch (type) {
    case schema::PropertyType::kString:
    case schema::PropertyType::kEmail:
    case schema::PropertyType::kPassword:
      // An unset length and one of zero or less both count as 255.
      return length.value_or(255) > 0 ? length.value_or(255) : 255;
    case schema::PropertyType::kText:
      // The three text sizes are 2^16, 2^24 and 2^32, each less one: the limits of MySQL's TEXT,
      // MEDIUMTEXT and LONGTEXT.
      return std::int64_t{65'535};
    case schema::PropertyType::kMediumText:
      return std::int64_t{16'777'215};
    case schema::PropertyType::kLongText:
      return std::int64_t{4'294'967'295};
    default:
      return std::nullopt;
  }
}

// Gives the standard optional, which TextCapacity takes and value_or works on.
std::optional<std::int64_t> Opt(const OptionalInt64& value) {
  return value ? std::optional<std::int64_t>(*value) : std::nullopt;
}

// A default as the schema writes it, for a message.
std::string DefaultText(const yaml::Value& value) {
  // For reading only, not for SQL: a quote inside the text is not doubled, and ValueLiteral is the
  // function for a real literal. Lists, maps and null get the general words at the end.
  if (value.is_string()) return "'" + value.as_string() + "'";
  if (value.is_bool()) return value.as_bool() ? "true" : "false";
  if (value.is_int()) return std::to_string(value.as_int());
  if (value.is_uint()) return std::to_string(value.as_uint());
  if (value.is_double()) return fmt::format("{}", value.as_double());
  return "its default";
}

// The values an integer column holds, as MySQL's types hold them.
struct IntegerRange {
  // An unsigned 64-bit maximum and a signed 64-bit minimum fit no common 64-bit type, so both
  // limits use 128 bits.
  __int128 min = 0;
  __int128 max = 0;
};

std::optional<IntegerRange> IntegerRangeOf(schema::PropertyType type, bool is_unsigned) {
  int bits = 0;
  switch (type) {
    case schema::PropertyType::kTinyInt:
      bits = 8;
      break;
    case schema::PropertyType::kInt:
      bits = 32;
      break;
    case schema::PropertyType::kBigInt:
      bits = 64;
      break;
    default:
      return std::nullopt;
  }
  // For 8 bits the span is 256: unsigned gives 0 to 255, signed -128 to 127. For 64 bits the shift
  // itself needs the wider type.
  const __int128 span = static_cast<__int128>(1) << bits;
  if (is_unsigned) return IntegerRange{.min = 0, .max = span - 1};
  return IntegerRange{.min = -(span / 2), .max = span / 2 - 1};
}

// Written by hand because std::to_string takes no __int128.
std::string IntegerText(__int128 value) {
  if (value == 0) return "0";
  const bool negative = value < 0;
  std::string digits;
  for (; value != 0; value /= 10) {
    const int digit = static_cast<int>(value % 10);
    // In C++ the remainder of a negative number is negative, so each digit is turned positive by
    // itself instead of the whole value. For -128 the remainders -8, -2 and -1 give "128", and the
    // sign is put in front at the end.
    digits.insert(digits.begin(), static_cast<char>('0' + (negative ? -digit : digit)));
  }
  return negative ? "-" + digits : digits;
}

std::string IntegerTypeName(std::string_view type, bool is_unsigned) {
  return is_unsigned ? fmt::format("unsigned {}", type) : std::string(type);
}

// A Decimal column's type as the SQL files write it.
std::string DecimalType(std::int64_t precision, std::int64_t scale) {
  return fmt::format("DECIMAL({}, {})", precision, scale);
}

// The largest value a DECIMAL(precision, scale) holds: 9999.99 for (6, 2).
std::string LargestDecimal(std::int64_t precision, std::int64_t scale) {
  // The clamp keeps a scale above the precision from asking for a negative count of nines.
  // DECIMAL(2, 2) has no digits before the point and gives 0.99.
  const std::int64_t whole = std::max<std::int64_t>(precision - scale, 0);
  std::string text = whole == 0 ? "0" : std::string(static_cast<std::size_t>(whole), '9');
  if (scale > 0) text += "." + std::string(static_cast<std::size_t>(scale), '9');
  return text;
}

// The property names of a schema's renames in `diff`: old name → new name.
std::map<std::string, std::string> RenamedProperties(const lock::DiffResult& diff, std::string_view schema_name) {
  std::map<std::string, std::string> renamed;
  for (const lock::SchemaChange& change : diff.changes) {
    if (change.schema == schema_name && change.action == lock::kPropertyRenamed) {
      renamed[lock::RenamedFrom(change)] = change.property;
    }
  }
  return renamed;
}

// The keys the previous run made unique, each as the names it was written
// with then: the automatic id, the unique or primary properties, the
// primary key, the unique constraints and the unique indexes.
std::vector<std::vector<std::string>> UniqueKeysBefore(const lock::SchemaSnapshot& before) {
  std::vector<std::vector<std::string>> keys;
  // The automatic id is not among the recorded properties, so it is added by its name.
  if (RecordedAutoId(before)) keys.push_back({"id"});
  for (const auto& [name, property] : before.properties) {
    // Each such property is a key by itself, not a part of one combined key.
    if (property.unique.value_or(false) || property.primary.value_or(false)) keys.push_back({name});
  }
  if (!before.options) return keys;
  if (!before.options->primary_key.empty()) keys.push_back(before.options->primary_key);
  if (before.options->unique) keys.insert(keys.end(), before.options->unique->begin(), before.options->unique->end());
  for (const lock::IndexSnapshot& index : before.options->indexes) {
    if (index.unique.value_or(false)) keys.push_back(index.columns);
  }
  return keys;
}

// A unique constraint or unique index `change` adds to a table that holds
// rows, when the rows may refuse it: none when a key the table had covers
// some of its columns already (a combination holding a unique value is
// unique), or when a column of it is new and NULL in every row (no engine
// takes two NULLs for the same value).
std::optional<RiskyColumn> MadeUniqueTogether(const lock::SchemaChange& change, const lock::DiffResult& diff,
                                              const lock::SnapshotMap* previous,
                                              const schema::SchemaCollection& schemas) {
  // Works in column names throughout, since constraints may be written with property names and a
  // property can differ from its column.
  const schema::LoadedSchema* schema = FindSchema(schemas, change.schema);
  const lock::SchemaSnapshot* before = PreviousSnapshotOf(previous, change.schema);
  if (!HoldsRows(schema) || before == nullptr) return std::nullopt;
  const bool index = change.action == lock::kIndexAdded;
  std::vector<std::string> names;
  if (index) {
    const std::optional<lock::IndexSnapshot> added = lock::IndexOf(change.to);
    // A plain index accepts any rows, so it carries no risk.
    if (!added || !added->unique.value_or(false)) return std::nullopt;
    names = added->columns;
  } else {
    names = lock::NamesOf(change.to);
  }
  if (names.empty()) return std::nullopt;
  // Translates names through the current schema. Names from the snapshot must therefore be brought
  // up to date by the renames before they come here.
  const auto columns_of = [&](const std::vector<std::string>& written) {
    std::vector<std::string> columns;
    for (const std::string& name : written) columns.push_back(PropToColumnName(name, *schema));
    return columns;
  };
  const std::vector<std::string> columns = columns_of(names);
  const std::set<std::string> together(columns.begin(), columns.end());
  const std::map<std::string, std::string> renamed = RenamedProperties(diff, change.schema);
  // The key is taken as a copy because its names are rewritten below.
  for (std::vector<std::string> key : UniqueKeysBefore(*before)) {
    // all_of holds for an empty list, so an empty key would hide every risk.
    if (key.empty()) continue;
    for (std::string& name : key) {
      if (auto now = renamed.find(name); now != renamed.end()) name = now->second;
    }
    const std::vector<std::string> key_columns = columns_of(key);
    // If email was unique before, email with tenant_id is unique as well and nothing is reported.
    // The other way round, a former key of both says nothing about email alone, and the risk
    // stands.
    if (std::ranges::all_of(key_columns, [&](const std::string& column) { return together.contains(column); })) {
      return std::nullopt;
    }
  }
  for (const auto& [name, property] : schema->properties) {
    // A property that is the new name of a renamed one is not new: its column keeps the values it
    // had.
    const bool is_new = !before->properties.contains(name) &&
                        std::ranges::none_of(renamed, [&](const auto& entry) { return entry.second == name; });
    // A nullable column without a default starts as NULL in each existing row, so no two rows can
    // clash yet.
    if (is_new && together.contains(PropToColumnName(name, *schema)) && property.IsNullable() &&
        property.default_value.is_null()) {
      return std::nullopt;
    }
  }
  // An index of these columns that goes in the same run, plain: the index
  // is made unique.
  const bool was_plain = index && std::ranges::any_of(diff.changes, [&](const lock::SchemaChange& other) {
    if (other.schema != change.schema || other.action != lock::kIndexRemoved) return false;
    const std::optional<lock::IndexSnapshot> removed = lock::IndexOf(other.from);
    // The columns must be the same in the same order, as an index over (a, b) is another index
    // than one over (b, a).
    return removed && !removed->unique.value_or(false) && columns_of(removed->columns) == columns;
  });
  return RiskyColumn{.kind = was_plain ? RiskKind::kIndexMadeUnique : RiskKind::kUniqueAdded,
                     .table = ModelTableName(*schema, schemas),
                     .schema = change.schema,
                     .from = index ? "options.indexes" : "options.unique",
                     .columns = columns};
}

}  // namespace

// Lists changes that existing rows may refuse or that may cut their values: new uniqueness,
// shorter text, smaller numbers, fewer digits and a move to translations. One property can give
// several entries, as the tests below are independent of each other.
std::vector<RiskyColumn> RiskyColumnChanges(const lock::DiffResult& diff, const lock::SnapshotMap* previous,
                                            const schema::SchemaCollection& schemas, bool translation_tables) {
  std::vector<RiskyColumn> risky;
  for (const lock::SchemaChange& change : diff.changes) {
    if (std::ranges::find(diff.modified_schemas, change.schema) == diff.modified_schemas.end()) continue;
    if (change.action == lock::kUniqueAdded || change.action == lock::kIndexAdded) {
      if (std::optional<RiskyColumn> made = MadeUniqueTogether(change, diff, previous, schemas)) {
        risky.push_back(std::move(*made));
      }
      // These changes name columns rather than a property, so the tests for properties do not
      // apply to them.
      continue;
    }
    const bool added = change.action == lock::kPropertyAdded;
    if (!added && change.action != lock::kPropertyModified) continue;
    const schema::LoadedSchema* schema = FindSchema(schemas, change.schema);
    if (!HoldsRows(schema)) continue;
    auto found = schema->properties.find(change.property);
    if (found == schema->properties.end()) continue;
    const schema::PropertyDefinition& property = found->second;
    if (property.Type() == schema::PropertyType::kFile) continue;
    const RiskyColumn base{.table = ModelTableName(*schema, schemas),
                           .column = PropToColumnName(change.property, *schema),
                           .schema = change.schema,
                           .property = change.property};
    // Appends a copy of the shared fields with its own kind and sides. The entry just noted is
    // then the last one, which the callers below use to set its largest value.
    const auto note = [&](RiskKind kind, std::string from = {}, std::string to = {}) {
      RiskyColumn entry = base;
      entry.kind = kind;
      entry.from = std::move(from);
      entry.to = std::move(to);
      if (kind == RiskKind::kMadeTranslatable) entry.translation_table = TranslationTableOf(change.schema);
      risky.push_back(std::move(entry));
    };
    if (added) {
      // Each existing row takes the same default, so a table with two rows already breaks the
      // unique rule.
      if (property.IsUnique() && !property.default_value.is_null() && !schema::IsAssociation(property)) {
        note(RiskKind::kAddedUniqueShared, DefaultText(property.default_value));
      }
      continue;
    }
    // The property as the previous run recorded it (under its old name when
    // this run renames it).
    std::string old_name = change.property;
    for (const lock::SchemaChange& other : diff.changes) {
      if (other.schema == change.schema && other.action == lock::kPropertyRenamed &&
          other.property == change.property) {
        old_name = lock::RenamedFrom(other);
      }
    }
    const lock::SchemaSnapshot* before = PreviousSnapshotOf(previous, change.schema);
    // Without a former state there is nothing to compare. Additions were handled before this point
    // because they have none.
    if (before == nullptr) continue;
    auto was = before->properties.find(old_name);
    if (was == before->properties.end()) continue;
    const lock::PropertySnapshot& old = was->second;
    if (property.IsUnique() && !old.unique.value_or(false)) note(RiskKind::kMadeUnique);
    const std::optional<std::int64_t> had = TextCapacity(old.Type(), Opt(old.length));
    const std::optional<std::int64_t> has = TextCapacity(property.Type(), Opt(property.length));
    // Both sides must hold text; from or to any other type this test says nothing.
    if (had && has && *has < *had) {
      // The condition groups as "same type, or a length was recorded". Then the former side is a
      // number, as in 255 to 100. Otherwise the former type's name says more, so a Text cut to a
      // String gives that name and 255.
      note(RiskKind::kShortened, old.Type() == property.Type() || old.length ? std::to_string(*had) : old.type,
           std::to_string(*has));
    }
    if (old.Type() == schema::PropertyType::kDecimal && property.Type() == schema::PropertyType::kDecimal) {
      // An unset scale counts as 2 and an unset precision, further down, as 8 on both sides, so
      // writing a default out is not taken for a change.
      const std::int64_t had_scale = old.scale ? *old.scale : 2;
      const std::int64_t has_scale = Opt(property.scale).value_or(2);
      if (has_scale < had_scale) note(RiskKind::kFewerDecimals, std::to_string(had_scale), std::to_string(has_scale));
      // The digits before the point: a lower precision, or a higher scale
      // within it, leaves fewer of them.
      const std::int64_t had_precision = old.precision ? *old.precision : 8;
      const std::int64_t has_precision = Opt(property.precision).value_or(8);
      // From DECIMAL(8, 2) to DECIMAL(8, 4) the digits before the point fall from 6 to 4, and the
      // largest value becomes 9999.9999. DECIMAL(10, 4) keeps all 6 and is not reported, though
      // its scale grew too.
      if (has_precision - has_scale < had_precision - had_scale) {
        note(RiskKind::kFewerDigits, DecimalType(had_precision, had_scale), DecimalType(has_precision, has_scale));
        risky.back().largest = LargestDecimal(has_precision, has_scale);
      }
    }
    const bool was_unsigned = old.is_unsigned.value_or(false);
    const std::optional<IntegerRange> held = IntegerRangeOf(old.Type(), was_unsigned);
    const std::optional<IntegerRange> holds = IntegerRangeOf(property.Type(), property.IsUnsigned());
    // Either end can shrink. A signed Int made unsigned gains at the top but loses its negative
    // values, so it is reported; an unsigned TinyInt made a signed Int loses nothing.
    if (held && holds && (holds->min > held->min || holds->max < held->max)) {
      note(RiskKind::kNarrowedInteger, IntegerTypeName(old.type, was_unsigned),
           IntegerTypeName(property.type, property.IsUnsigned()));
      // Here the field holds the whole new range, such as "0 to 4294967295" for an unsigned Int,
      // since the lower end can be the one that rows break.
      risky.back().largest = fmt::format("{} to {}", IntegerText(holds->min), IntegerText(holds->max));
    }
    // Matters only on the change to translatable, and only where translation tables are in use; a
    // field that was translatable before has nowhere new to move.
    if (translation_tables && property.IsTranslatable() && !old.translatable.value_or(false)) {
      note(RiskKind::kMadeTranslatable);
    }
  }
  return risky;
}

}  // namespace plivex::generator::tables
