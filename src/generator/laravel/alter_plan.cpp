#include "generator/laravel/alter_plan.h"

#include <algorithm>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>

#include "compound/expand.h"
#include "compound/registry.h"
#include "generator/laravel/alter.h"
#include "generator/laravel/render.h"
#include "generator/laravel/table_model.h"
#include "generator/tables/index_names.h"
#include "generator/tables/model.h"
#include "lock/change_detail.h"
#include "naming/naming.h"
#include "schema/options.h"
#include "schema/rules.h"

namespace plivex::generator::laravel {
namespace {

using lock::IndexSnapshot;
using lock::PropertySnapshot;
using lock::SchemaChange;
using tables::AlterOp;

bool HasMappedBy(const PropertySnapshot& property) { return schema::IsAssociation(property.Type()) && !property.mapped_by.empty(); }
bool IsBelongsTo(const PropertySnapshot& property) {
  return schema::IsAssociation(property.Type()) &&
         (property.RelationKind() == schema::Relation::kManyToOne ||
          property.RelationKind() == schema::Relation::kOneToOne) &&
         property.mapped_by.empty();
}
// A MorphTo association has columns only when it has targets.
bool IsMorphTo(schema::PropertyType type, schema::Relation relation, const std::vector<std::string>& targets) {
  return type == schema::PropertyType::kAssociation && relation == schema::Relation::kMorphTo && !targets.empty();
}

// The two columns of a MorphTo association.
std::vector<std::string> MorphColumns(std::string_view property) {
  const std::string base = naming::ToColumnName(property);
  return {base + "_type", base + "_id"};
}

std::string KeyColumnOf(std::string_view property) { return naming::ToSnakeCase(property) + "_id"; }

// The key column a belongs-to association had: the one its snapshot records,
// else (a lock written before key columns were recorded) the derived one.
std::string OldKeyColumn(std::string_view property, const PropertySnapshot& snapshot) {
  return snapshot.column.empty() ? KeyColumnOf(property) : snapshot.column.str();
}

bool Filtered(const PropertySnapshot& property) {
  return property.filterable.value_or(false) || property.sortable.value_or(false);
}
bool Filtered(const schema::PropertyDefinition& property) {
  return property.filterable.value_or(false) || property.sortable.value_or(false);
}

// A unique constraint's change as the index it is.
std::optional<IndexSnapshot> ConstraintIndex(const lock::ChangeValue& value) {
  std::vector<std::string> columns = lock::NamesOf(value);
  if (columns.empty()) return std::nullopt;
  return IndexSnapshot{.columns = std::move(columns), .unique = true};
}

// A down operation, and the columns it needs: one that would restore an
// index or key on a column the plan drops is left out.
struct DownOp {
  AlterOp op;
  std::vector<std::string> needs = {};
};

class AlterPlanner {
 public:
  AlterPlanner(const schema::LoadedSchema* schema, const TableBlueprint& blueprint,
               const compound::Registry* registry, const std::vector<SchemaChange>& changes,
               const lock::SchemaSnapshot* previous, const schema::SchemaCollection* schemas,
               const TableBlueprint* former)
      : schema_(schema), registry_(registry), blueprint_(blueprint), previous_(previous), schemas_(schemas),
        former_(former) {
    for (const ColumnMethod& column : blueprint_.columns) columns_[column.name] = &column;
    for (const ForeignKeyDefinition& key : blueprint_.foreign_keys) {
      if (key.columns.size() == 1) keys_[key.columns.front()] = &key;
    }
    for (const IndexDefinition& index : blueprint_.indexes) {
      if (index.columns.size() != 1) continue;
      (index.unique ? unique_indexes_ : indexes_)[index.columns.front()] = &index;
    }
    // Removed indexes name the properties of the previous schema, which the
    // current one may lack.
    for (const SchemaChange& change : changes) {
      if (change.action == lock::kPropertyRemoved) old_properties_[change.property] = PropertyFrom(change);
      if (change.action == lock::kPropertyRenamed) {
        old_properties_[lock::RenamedFrom(change)] = PropertyFrom(change);
        renamed_from_[change.property] = lock::RenamedFrom(change);
      }
    }
    // A rename whose old name another property takes in the same run (a new
    // one, or the next rename of a chain): down() gives the names back
    // last, the last rename first, once what took them is gone.
    for (const SchemaChange& change : changes) {
      if (change.action != lock::kPropertyAdded && change.action != lock::kPropertyRenamed) continue;
      for (const auto& [renamed, from] : renamed_from_) passes_names_ = passes_names_ || from == change.property;
    }
    for (const SchemaChange& change : changes) {
      std::optional<IndexSnapshot> snapshot;
      if (change.action == lock::kIndexRemoved) snapshot = lock::IndexOf(change.from);
      if (change.action == lock::kUniqueRemoved) snapshot = ConstraintIndex(change.from);
      if (snapshot) dropped_indexes_.push_back(IndexFrom(*snapshot));
    }
  }

  void Add(const SchemaChange& change) {
    const std::string_view action = change.action;
    if (action == lock::kIndexAdded) return IndexAdded(change);
    if (action == lock::kIndexRemoved) return IndexRemoved(change);
    if (action == lock::kUniqueAdded) return UniqueAdded(change);
    if (action == lock::kUniqueRemoved) return UniqueRemoved(change);
    if (action == lock::kPropertyAdded) return PropertyAdded(change);
    if (action == lock::kPropertyRemoved) return PropertyRemoved(change);
    if (action == lock::kPropertyRenamed) return PropertyRenamed(change);
    if (action == lock::kPropertyModified) return PropertyModified(change);
    if (action == lock::kPrimaryKeyChanged) return PrimaryKeyChanged(change);
    if (action == lock::kOptionChanged) return OptionChanged();
  }

  tables::AlterPlan Plan() const {
    tables::AlterPlan plan;
    plan.up = key_drops_;
    // An index that goes with a column the plan drops goes only while the
    // column is there, as the column does: migrating again after a
    // rollback finds neither.
    for (AlterOp op : index_drops_) {
      if (op.while_column.empty() && !op.guarded) {
        auto dropped = std::ranges::find_if(op.index.columns, [&](const std::string& column) {
          return dropped_.contains(column);
        });
        if (dropped != op.index.columns.end()) op = tables::WhileColumnExists(std::move(op), *dropped);
      }
      plan.up.push_back(std::move(op));
    }
    plan.up.insert(plan.up.end(), up_.begin(), up_.end());
    if (plan.up.empty()) return plan;
    plan.down = leading_down_;
    for (const DownOp& op : down_) {
      if (std::ranges::none_of(op.needs, [&](const std::string& column) {
            return dropped_.contains(column) && !restored_.contains(column);
          })) {
        plan.down.push_back(op.op);
      }
    }
    plan.down.insert(plan.down.end(), names_back_.begin(), names_back_.end());
    return plan;
  }

 private:
  static PropertySnapshot PropertyFrom(const SchemaChange& change) {
    return lock::PropertyOf(change.from).value_or(PropertySnapshot{});
  }

  const std::string& table() const { return blueprint_.table_name; }

  // The column of a property name: "_id" added for a belongs-to association
  // of the current schema.
  std::string Column(std::string_view property) const {
    return schema_ != nullptr ? tables::PropToColumnName(property, *schema_) : naming::ToColumnName(property);
  }

  // The column of a name in a recorded index: a property of the current
  // schema by the column rule, one the schema lost by what it was.
  std::string IndexColumn(const std::string& name) const {
    if (schema_ != nullptr && schema_->properties.contains(name)) return Column(name);
    auto old = old_properties_.find(name);
    if (old != old_properties_.end() && IsBelongsTo(old->second)) return OldKeyColumn(name, old->second);
    return Column(name);
  }

  // The index as the create step would name it: columns by their column
  // names, an over-long default name shortened.
  IndexDefinition Named(IndexDefinition index) const {
    std::vector<IndexDefinition> one = {std::move(index)};
    ShortenIndexNames(table(), one);
    return std::move(one.front());
  }

  IndexDefinition IndexFrom(const IndexSnapshot& snapshot) const {
    IndexDefinition index{.unique = snapshot.unique.value_or(false),
                          .name = snapshot.name,
                          .fulltext = blueprint_.engine == schema::Engine::kMySQL &&
                                      schema::IndexTypeOf(snapshot.type) == schema::IndexType::kFulltext};
    for (const std::string& name : snapshot.columns) index.columns.push_back(IndexColumn(name));
    return Named(std::move(index));
  }

  ForeignKeyDefinition KeyOn(ForeignKeyDefinition key, std::string column) const {
    key.columns = {std::move(column)};
    key.name.clear();
    std::vector<ForeignKeyDefinition> one = {std::move(key)};
    ShortenForeignKeyNames(table(), one);
    return std::move(one.front());
  }

  static const IndexDefinition* FindIndex(const std::map<std::string, const IndexDefinition*, std::less<>>& indexes,
                                          const std::string& column) {
    auto it = indexes.find(column);
    return it == indexes.end() ? nullptr : it->second;
  }

  const ColumnMethod* FindColumn(const std::string& name) const {
    auto it = columns_.find(name);
    return it == columns_.end() ? nullptr : it->second;
  }

  void IndexAdded(const SchemaChange& change) {
    if (std::optional<IndexSnapshot> snapshot = lock::IndexOf(change.to)) AddIndex(IndexFrom(*snapshot));
  }

  void AddIndex(IndexDefinition index) {
    up_.push_back(tables::AddIndex(index, !FoundBeforeItsDrop(index)));
    leading_down_.push_back(tables::DropIndex(std::move(index)));
  }

  // A unique constraint is the unique index of its columns, under the
  // name the create step gives it.
  void UniqueAdded(const SchemaChange& change) {
    if (std::optional<IndexSnapshot> snapshot = ConstraintIndex(change.to)) AddIndex(IndexFrom(*snapshot));
  }

  // The index stays while the table still has it for another reason (a
  // declared unique index of the same columns).
  void UniqueRemoved(const SchemaChange& change) {
    std::optional<IndexSnapshot> snapshot = ConstraintIndex(change.from);
    if (!snapshot) return;
    IndexDefinition index = IndexFrom(*snapshot);
    const bool kept = std::ranges::any_of(blueprint_.indexes, [&](const IndexDefinition& other) {
      return other.unique && other.columns == index.columns;
    });
    if (kept) return;
    index_drops_.push_back(tables::DropIndex(index));
    std::vector<std::string> needs = index.columns;
    down_.push_back({tables::AddIndex(std::move(index), false), std::move(needs)});
  }

  // Whether the guard of the index would match an index that this plan
  // drops: by name, or by columns (any index for a plain guard, a unique one
  // for a unique guard).
  bool FoundBeforeItsDrop(const IndexDefinition& index) const {
    return std::any_of(dropped_indexes_.begin(), dropped_indexes_.end(), [&](const IndexDefinition& dropped) {
      if (!index.name.empty()) return dropped.name == index.name;
      return dropped.columns == index.columns && (dropped.unique || !index.unique);
    });
  }

  void IndexRemoved(const SchemaChange& change) {
    std::optional<IndexSnapshot> snapshot = lock::IndexOf(change.from);
    if (!snapshot) return;
    IndexDefinition index = IndexFrom(*snapshot);
    index_drops_.push_back(tables::DropIndex(index));
    std::vector<std::string> needs = index.columns;
    down_.push_back({tables::AddIndex(std::move(index), false), std::move(needs)});
  }

  // The down operations of one added property: keys, then indexes, then
  // columns.
  struct AddedDown {
    std::vector<AlterOp> keys, indexes, columns;
  };

  void PropertyAdded(const SchemaChange& change) {
    const schema::PropertyDefinition* property = nullptr;
    if (schema_ != nullptr) {
      auto it = schema_->properties.find(change.property);
      if (it != schema_->properties.end()) property = &it->second;
    }
    AddedDown down;
    if (property != nullptr && registry_ != nullptr && registry_->Has(property->type)) {
      for (const compound::ExpandedProperty& column :
           compound::Expand(*registry_, change.property, schema::PropertyDefinition{.type = property->type})) {
        AddColumn(column.name, down);
      }
    } else if (property != nullptr && IsMorphTo(property->Type(), property->RelationKind(), property->targets)) {
      const std::vector<std::string> columns = MorphColumns(change.property);
      for (const std::string& column : columns) AddColumn(column, down);
      for (const IndexDefinition& index : blueprint_.indexes) {
        if (index.unique || index.columns != columns) continue;
        up_.push_back(tables::AddIndex(index, true));
        down.indexes.push_back(tables::DropIndex(index));
        break;
      }
    } else {
      AddColumn(Column(change.property), down);
    }
    for (const auto* group : {&down.keys, &down.indexes, &down.columns}) {
      for (const AlterOp& op : *group) down_.push_back({WhileItsColumnExists(op)});
    }
  }

  // A later run may have removed the added column, and its down() restores
  // nothing of a removal: rolling back past it must not fail on the column
  // that is gone.
  static AlterOp WhileItsColumnExists(const AlterOp& op) {
    switch (op.kind) {
      case tables::AlterOpKind::kDropColumn:
        return tables::WhileColumnExists(op, op.column);
      case tables::AlterOpKind::kDropForeignKey:
        return op.key.columns.empty() ? op : tables::WhileColumnExists(op, op.key.columns.front());
      case tables::AlterOpKind::kDropIndex:
        return op.index.columns.empty() ? op : tables::WhileColumnExists(op, op.index.columns.front());
      default:
        return op;
    }
  }

  void AddColumn(const std::string& name, AddedDown& down) {
    const ColumnMethod* column = FindColumn(name);
    if (column == nullptr) return;
    const StrippedColumn stripped = WithoutInlineIndexModifiers(*column);
    up_.push_back(tables::AddColumn(name));
    // SQLite drops no column that an index names: its unique index goes
    // before it in down().
    if (stripped.had_unique) {
      const IndexDefinition unique = Named({.columns = {name}, .unique = true});
      up_.push_back(tables::AddIndex(unique, true));
      down.indexes.push_back(tables::DropIndex(unique));
    }
    // A pivot table without an id column was keyed by its two key columns;
    // no table takes a second primary key, so that one goes first, and
    // comes back in down().
    const std::vector<std::string> pivot_key = stripped.had_primary ? PivotKeyBefore() : std::vector<std::string>{};
    if (stripped.had_primary) {
      up_.push_back(pivot_key.empty() ? tables::AddPrimaryKey({name}, true) : tables::ReplacePrimaryKey(pivot_key, name));
    }
    auto key = keys_.find(name);
    if (key != keys_.end()) {
      up_.push_back(tables::AddForeignKey(*key->second));
      down.keys.push_back(tables::DropForeignKey(*key->second));
    }
    const IndexDefinition* index = FindIndex(indexes_, name);
    // A key marked unique has its unique index in place of the plain one.
    if (index == nullptr && key != keys_.end()) index = FindIndex(unique_indexes_, name);
    if (!stripped.had_unique && index != nullptr) {
      up_.push_back(tables::AddIndex(*index, true));
      down.indexes.push_back(tables::DropIndex(*index));
    }
    // SQLite drops no column of a primary key.
    if (stripped.had_primary) down.columns.push_back(tables::DropPrimaryKey());
    down.columns.push_back(tables::DropColumn(name));
    if (!pivot_key.empty()) down.columns.push_back(tables::AddPrimaryKey(pivot_key, false));
  }

  // The key a two-sided pivot table without an id column had before a
  // property became its primary key; empty for any other table.
  std::vector<std::string> PivotKeyBefore() const {
    if (schema_ == nullptr || !tables::IsTwoSidedPivot(*schema_)) return {};
    if (schema::HasAutoID(schema_->options) || !schema::GetPrimaryKeyColumns(schema_->options).empty()) return {};
    return {tables::PivotKeyColumn(schema_->pivot_for[0]), tables::PivotKeyColumn(schema_->pivot_for[1])};
  }

  // A removal's drops run only while its column is there, so that migrating
  // again after a rollback of a migration that restored nothing of it does
  // not fail on what is gone.
  void DropColumn(const std::string& column) {
    up_.push_back(tables::WhileColumnExists(tables::DropColumn(column), column));
    dropped_.insert(column);
  }

  // The one-column index the create step gave the column goes first: SQLite
  // refuses to drop a column that an index still names. It is found by its
  // name, which a rename of the column leaves as it was.
  void DropColumnIndex(const std::string& column, bool unique) {
    index_drops_.push_back(tables::DropIndex(WithDefaultName(Named({.columns = {column}, .unique = unique})), true));
  }

  // An index under the name the database holds it by when none is set
  // (tables::LaravelIndexName), which a guarded drop looks for.
  IndexDefinition WithDefaultName(IndexDefinition index) const {
    if (index.name.empty()) index.name = tables::LaravelIndexName(table(), index);
    return index;
  }

  void PropertyRemoved(const SchemaChange& change) {
    const PropertySnapshot old = PropertyFrom(change);
    if (HasMappedBy(old)) return;
    std::vector<std::string> columns;
    if (registry_ != nullptr && registry_->Has(old.type)) {
      for (const compound::ExpandedProperty& column :
           compound::Expand(*registry_, change.property, schema::PropertyDefinition{.type = old.type})) {
        columns.push_back(column.name);
      }
    } else if (IsBelongsTo(old)) {
      const std::string column = OldKeyColumn(change.property, old);
      // Only while the table has it: a rollback that made the column again
      // may not have made the key (an older down()).
      AlterOp drop = tables::DropForeignKey(KeyOn({}, column));
      drop.guarded = true;
      key_drops_.push_back(std::move(drop));
      DropColumnIndex(column, old.unique.value_or(false));
      columns.push_back(column);
    } else if (IsMorphTo(old.Type(), old.RelationKind(), old.targets)) {
      // Their shared index goes before them, as in the down() of an added one.
      columns = MorphColumns(change.property);
      index_drops_.push_back(tables::WhileColumnExists(tables::DropIndex(Named({.columns = columns})), columns.front()));
    } else if (!schema::IsAssociation(old.Type()) && old.Type() != schema::PropertyType::kFile) {
      // Other associations and files keep their rows in tables of their own.
      const std::string column = Column(change.property);
      if (old.unique.value_or(false)) {
        DropColumnIndex(column, true);
      } else if (HadFilterIndex(old)) {
        DropColumnIndex(column, false);
      }
      columns.push_back(column);
    }
    for (const std::string& column : columns) DropColumn(column);
    RestoreColumns(columns);
  }

  // Removed columns come back in down() as the previous run made them (the
  // former table model), then the indexes and the key they had there; the
  // indexes declared over them come back with their own removals. Their
  // values are gone: a required column without a default comes back
  // nullable, which every engine takes on a table that holds rows.
  void RestoreColumns(const std::vector<std::string>& names) {
    if (former_ == nullptr) return;
    std::set<std::string, std::less<>> back;
    std::set<std::string, std::less<>> unique;  // columns whose unique modifier gave their index
    for (const std::string& name : names) {
      const ColumnMethod* column = former_->FindColumn(name);
      if (column == nullptr || FindColumn(name) != nullptr) continue;
      const StrippedColumn stripped = WithoutInlineIndexModifiers(*column);
      down_.push_back({NeedsValue(stripped.column) ? tables::AddNullableColumn(name) : tables::AddColumn(name)});
      if (stripped.had_unique) {
        down_.push_back({tables::AddIndex(Named({.columns = {name}, .unique = true}), true)});
        unique.insert(name);
      }
      back.insert(name);
      restored_.insert(name);
    }
    for (const IndexDefinition& index : former_->indexes) {
      if (index.unique && index.columns.size() == 1 && unique.contains(index.columns.front())) continue;
      if (std::ranges::all_of(index.columns, [&](const std::string& column) { return back.contains(column); })) {
        down_.push_back({tables::AddIndex(index, true)});
      }
    }
    // A key to a table the run drops comes back too: that drop's down(),
    // which runs first, makes the table again.
    for (const ForeignKeyDefinition& key : former_->foreign_keys) {
      if (key.columns.size() != 1 || !back.contains(key.columns.front())) continue;
      down_.push_back({tables::AddForeignKey(key)});
    }
  }

  // A column the rows of a table get no value for when it is added.
  static bool NeedsValue(const ColumnMethod& column) {
    return std::ranges::none_of(column.modifiers, [](const ColumnModifier& modifier) {
      return modifier.method == "nullable" || modifier.method == "default" || modifier.method == "useCurrent" ||
             modifier.method == "storedAs" || modifier.method == "virtualAs";
    });
  }

  // The name a column had before this migration renamed it; its own
  // otherwise.
  std::string NameBefore(const std::string& column) const {
    auto renamed = renamed_columns_.find(column);
    return renamed == renamed_columns_.end() ? column : renamed->second;
  }

  // `then`: what down() does once the name is back.
  void Rename(const std::string& from, const std::string& to, std::vector<AlterOp> then = {}) {
    renamed_columns_[to] = from;
    up_.push_back(tables::RenameColumn(from, to));
    then.insert(then.begin(), tables::RenameColumn(to, from));
    if (passes_names_) {
      names_back_.insert(names_back_.begin(), then.begin(), then.end());
    } else {
      for (AlterOp& op : then) down_.push_back({std::move(op)});
    }
  }

  void PropertyRenamed(const SchemaChange& change) {
    const std::string old_name = lock::RenamedFrom(change);
    if (old_name.empty()) return;
    const PropertySnapshot old = PropertyFrom(change);
    if (HasMappedBy(old)) return;
    if (registry_ != nullptr && registry_->Has(old.type)) {
      const schema::PropertyDefinition type_only{.type = old.type};
      std::vector<compound::ExpandedProperty> from = compound::Expand(*registry_, old_name, type_only);
      std::vector<compound::ExpandedProperty> to = compound::Expand(*registry_, change.property, type_only);
      for (std::size_t i = 0; i < from.size() && i < to.size(); ++i) Rename(from[i].name, to[i].name);
    } else if (IsBelongsTo(old)) {
      // Its column as recorded, to the one the association now names.
      const std::string from = OldKeyColumn(old_name, old);
      const std::string to = FindColumn(Column(change.property)) != nullptr ? Column(change.property)
                                                                           : KeyColumnOf(change.property);
      if (from != to) MoveKeyColumn(from, to, change);
    } else if (IsMorphTo(old.Type(), old.RelationKind(), old.targets)) {
      RenameMorphColumns(MorphColumns(old_name), MorphColumns(change.property));
    } else if (!schema::IsAssociation(old.Type()) && old.Type() != schema::PropertyType::kFile) {
      RenameWithUniqueIndex(Column(old_name), Column(change.property), old.unique.value_or(false));
    }
  }

  // A unique column's index is named after the column: it is made again
  // under the new name, as a create names it.
  void RenameWithUniqueIndex(const std::string& from, const std::string& to, bool was_unique) {
    std::optional<IndexDefinition> index;
    if (auto declared = unique_indexes_.find(to); declared != unique_indexes_.end()) {
      index = *declared->second;
    } else if (auto column = columns_.find(to);
               column != columns_.end() && WithoutInlineIndexModifiers(*column->second).had_unique) {
      index = Named({.columns = {to}, .unique = true});
    }
    const IndexDefinition old_index = Named({.columns = {from}, .unique = true});
    if (!was_unique || !index || (!index->name.empty() && index->name == old_index.name)) return Rename(from, to);
    index_drops_.push_back(tables::DropIndex(old_index));
    down_.push_back({tables::DropIndex(*index)});
    Rename(from, to, {tables::AddIndex(old_index, true)});
    up_.push_back(tables::AddIndex(*index, true));
  }

  // A renamed key column keeps a constraint named after its old name, which
  // later drops by the new column would not find: the constraint is made
  // again under the new name (and back in down()).
  void RenameKeyColumn(const std::string& from, const std::string& to, const SchemaChange* change = nullptr) {
    auto key = keys_.find(to);
    if (key == keys_.end()) return Rename(from, to);
    const ForeignKeyDefinition old_key = AsItWas(KeyOn(*key->second, from), change);
    key_drops_.push_back(tables::DropForeignKey(old_key));
    down_.push_back({tables::DropForeignKey(*key->second)});
    Rename(from, to);
    up_.push_back(tables::AddForeignKey(*key->second));
    down_.push_back({tables::AddForeignKey(old_key)});
  }

  // A key column whose name alone changed (`column` written, changed or
  // no longer written) is renamed with its rows, and its key and index are
  // made again under the names the create step gives them. The index comes
  // before the key, and goes after it: MySQL makes an index of its own for
  // a key without one, and refuses to drop the one a key uses.
  // The actions and target the key changed with the move (`change`) come
  // back with the old key in down().
  void MoveKeyColumn(const std::string& from, const std::string& to, const SchemaChange& change) {
    auto index = indexes_.find(to);
    if (index == indexes_.end()) return RenameKeyColumn(from, to, &change);
    auto key = keys_.find(to);
    const IndexDefinition old_index = Named({.columns = {from}});
    std::optional<ForeignKeyDefinition> old_key;
    if (key != keys_.end()) {
      old_key = AsItWas(KeyOn(*key->second, from), &change);
      key_drops_.push_back(tables::DropForeignKey(*old_key));
      down_.push_back({tables::DropForeignKey(*key->second)});
    }
    index_drops_.push_back(tables::DropIndex(old_index));
    down_.push_back({tables::DropIndex(*index->second)});
    Rename(from, to);
    up_.push_back(tables::AddIndex(*index->second, true));
    down_.push_back({tables::AddIndex(old_index, true)});
    if (old_key) {
      up_.push_back(tables::AddForeignKey(*key->second));
      down_.push_back({tables::AddForeignKey(*old_key)});
    }
  }

  // Likewise the shared index of a MorphTo association's two columns.
  void RenameMorphColumns(const std::vector<std::string>& from, const std::vector<std::string>& to) {
    auto index = std::find_if(blueprint_.indexes.begin(), blueprint_.indexes.end(),
                              [&](const IndexDefinition& candidate) { return !candidate.unique && candidate.columns == to; });
    if (index == blueprint_.indexes.end()) {
      for (std::size_t i = 0; i < from.size(); ++i) Rename(from[i], to[i]);
      return;
    }
    const IndexDefinition old_index = Named({.columns = from});
    index_drops_.push_back(tables::DropIndex(old_index));
    down_.push_back({tables::DropIndex(*index)});
    for (std::size_t i = 0; i < from.size(); ++i) Rename(from[i], to[i]);
    up_.push_back(tables::AddIndex(*index, true));
    down_.push_back({tables::AddIndex(old_index, true)});
  }

  // A modification adds nothing to down() of its own; only its index
  // change is undone. A changed unique flag is an index operation of its
  // own: the column keeps no index modifier when changed in place.
  void PropertyModified(const SchemaChange& change) {
    if (schema_ != nullptr && registry_ != nullptr) {
      auto property = schema_->properties.find(change.property);
      if (property != schema_->properties.end() && registry_->Has(property->second.type)) {
        std::vector<std::string> columns;
        for (const compound::ExpandedProperty& expanded : compound::Expand(
                 *registry_, change.property, schema::PropertyDefinition{.type = property->second.type})) {
          if (FindColumn(expanded.name) == nullptr) continue;
          up_.push_back(tables::ChangeColumn(expanded.name));
          columns.push_back(expanded.name);
        }
        FilterIndexSwitched(change.property, columns);
        return;
      }
    }
    const std::string name = Column(change.property);
    if (FindColumn(name) == nullptr) return;
    // A renamed association has its column moved by the rename already.
    // A key that moves is made again under its new name with the actions
    // of the model already, whatever else changed.
    const std::optional<tables::KeyColumnMove> moved = tables::MovedKeyColumn(change);
    const bool moves = moved && moved->to == name && !renamed_from_.contains(change.property);
    // A column made required is nullable again in down(), before a key
    // that may set it NULL comes back (and before the column moves back).
    const bool made_required = MadeRequired(change, name);
    const bool key_remade = !moves && keys_.contains(name) && KeyChanges(change);
    // A property renamed in this run has it before the rename goes back
    // (the closure tests the column before any command runs).
    if (made_required && !key_remade) {
      AlterOp nullable = tables::WhileColumnExists(tables::ChangeColumnToNullable(name), name);
      if (renamed_from_.contains(change.property)) {
        leading_down_.push_back(std::move(nullable));
      } else {
        down_.push_back({std::move(nullable)});
      }
    }
    if (moves) MoveKeyColumn(moved->from, moved->to, change);
    if (!tables::ChangesOnlyTheKey(change)) {
      if (made_required && HasModifier(name, "default")) {
        const std::string before = NameBefore(name);
        up_.push_back(tables::FillNulls(name, before == name ? std::string() : before));
      }
      up_.push_back(tables::ChangeColumn(name));
    }
    if (!moves) RemakeKey(change, name, made_required);
    FilterIndexSwitched(change.property, {name});
    const bool was_unique = lock::DetailIsTrue(change, "unique", "from");
    const bool is_unique = lock::DetailIsTrue(change, "unique", "to");
    const IndexDefinition unique = Named({.columns = {name}, .unique = true});
    if (was_unique != is_unique && keys_.contains(name)) return KeyUniqueSwitched(name, is_unique);
    if (is_unique && !was_unique) {
      up_.push_back(tables::AddIndex(unique, true));
      leading_down_.push_back(tables::DropIndex(unique));
    } else if (was_unique && !is_unique) {
      index_drops_.push_back(tables::DropIndex(unique));
      down_.push_back({tables::AddIndex(unique, false), {name}});
    }
  }

  // A nullable column made required; one with a default gives it to the
  // rows that hold NULL first, which the change would refuse.
  bool MadeRequired(const SchemaChange& change, const std::string& name) const {
    return lock::DetailIsTrue(change, "nullable", "from") && FindColumn(name) != nullptr &&
           !HasModifier(name, "nullable");
  }

  bool HasModifier(const std::string& name, std::string_view method) const {
    const ColumnMethod* column = FindColumn(name);
    return column != nullptr &&
           std::ranges::find(column->modifiers, method, &ColumnModifier::method) != column->modifiers.end();
  }

  // A key's unique index takes the place of its plain one, and the other
  // way round. The new index comes first: MySQL refuses to drop the only
  // index a key can use.
  void KeyUniqueSwitched(const std::string& column, bool is_unique) {
    const IndexDefinition unique = WithDefaultName(Named({.columns = {column}, .unique = true}));
    const IndexDefinition plain = WithDefaultName(Named({.columns = {column}}));
    const IndexDefinition& added = is_unique ? unique : plain;
    const IndexDefinition& dropped = is_unique ? plain : unique;
    up_.push_back(tables::AddIndex(added, true));
    up_.push_back(tables::DropIndex(dropped, true));
    leading_down_.push_back(tables::AddIndex(dropped, true));
    leading_down_.push_back(tables::DropIndex(added, true));
  }

  // MySQL takes no filter index over a text column (table_model.h).
  bool LeftOutOnThisEngine(schema::PropertyType type) const {
    return blueprint_.engine == schema::Engine::kMySQL && IsTextWithoutKeyLength(type);
  }
  bool HadFilterIndex(const PropertySnapshot& property) const {
    return Filtered(property) && !LeftOutOnThisEngine(property.Type());
  }

  // `filterable` or `sortable` switched: the plain index of each of the
  // property's columns comes or goes. One that stays for another reason (a
  // declared index of the column) is left alone.
  void FilterIndexSwitched(const std::string& property_name, const std::vector<std::string>& columns) {
    if (previous_ == nullptr || schema_ == nullptr) return;
    auto now = schema_->properties.find(property_name);
    auto renamed = renamed_from_.find(property_name);
    const std::string& old_name = renamed == renamed_from_.end() ? property_name : renamed->second;
    auto before = previous_->properties.find(old_name);
    if (now == schema_->properties.end() || before == previous_->properties.end()) return;
    const schema::PropertyType type = now->second.Type();
    if (schema::IsAssociation(type) || type == schema::PropertyType::kFile) return;
    const bool was = HadFilterIndex(before->second);
    const bool is = Filtered(now->second) && !LeftOutOnThisEngine(type);
    if (was == is) return;
    for (const std::string& column : columns) {
      auto index = indexes_.find(column);
      if (is && index != indexes_.end()) {
        up_.push_back(tables::AddIndex(*index->second, true));
        leading_down_.push_back(tables::DropIndex(*index->second));
      } else if (was && index == indexes_.end()) {
        const IndexDefinition gone = Named({.columns = {column}});
        index_drops_.push_back(tables::DropIndex(gone));
        down_.push_back({tables::AddIndex(gone, false), {column}});
      }
    }
  }

  // No database changes a key's actions or target in place: the key goes
  // before the column changes and comes back as the model has it; down()
  // makes it again as it was. Neither is guarded: the guards
  // run before the drop, and would find the key still there.
  void RemakeKey(const SchemaChange& change, const std::string& column, bool made_required) {
    auto key = keys_.find(column);
    if (key == keys_.end()) return;
    if (!KeyChanges(change)) return;
    ForeignKeyDefinition old_key = AsItWas(*key->second, &change);
    AlterOp add = tables::AddForeignKey(*key->second);
    add.guarded = false;
    AlterOp restore = tables::AddForeignKey(std::move(old_key));
    restore.guarded = false;
    key_drops_.push_back(tables::DropForeignKey(*key->second));
    up_.push_back(std::move(add));
    down_.push_back({tables::DropForeignKey(*key->second)});
    if (made_required) down_.push_back({tables::ChangeColumnToNullable(column)});
    down_.push_back({std::move(restore)});
  }

  // The actions a modified key had; none when they stayed.
  std::optional<tables::FormerKeyActions> FormerKeyActionsOf(const SchemaChange& change) const {
    if (schema_ == nullptr) return std::nullopt;
    auto property = schema_->properties.find(change.property);
    if (property == schema_->properties.end()) return std::nullopt;
    return tables::FormerActions(change, change.property, property->second);
  }

  // The table a modified key pointed at; none when its target stayed.
  std::optional<std::string> FormerKeyTableOf(const SchemaChange& change) const {
    if (schema_ == nullptr || schemas_ == nullptr) return std::nullopt;
    auto property = schema_->properties.find(change.property);
    if (property == schema_->properties.end()) return std::nullopt;
    return tables::FormerKeyTable(change, change.property, property->second, *schemas_);
  }

  // Whether the key is made again: its actions or its target changed.
  bool KeyChanges(const SchemaChange& change) const {
    return FormerKeyActionsOf(change).has_value() || FormerKeyTableOf(change).has_value();
  }

  // The key with the actions and the target it had before `change` (none:
  // as it is).
  ForeignKeyDefinition AsItWas(ForeignKeyDefinition key, const SchemaChange* change) const {
    if (change == nullptr) return key;
    if (std::optional<tables::FormerKeyActions> actions = FormerKeyActionsOf(*change)) {
      key.on_delete = MigrationAction(actions->on_delete);
      key.on_update = MigrationAction(actions->on_update);
    }
    if (std::optional<std::string> table = FormerKeyTableOf(*change)) key.on = {std::move(*table)};
    return key;
  }

  // Timestamps and soft delete switched since the previous run: the diff
  // records only that some option changed.
  void OptionChanged() {
    if (previous_ == nullptr || schema_ == nullptr || options_seen_) return;
    options_seen_ = true;
    const tables::OptionColumns switched = tables::SwitchedOptionColumns(*previous_, *schema_);
    AddedDown down;
    for (const std::string& column : switched.added) AddColumn(column, down);
    for (const AlterOp& op : down.columns) down_.push_back({op});
    for (const std::string& column : switched.dropped) {
      DropColumn(column);
      down_.push_back({tables::AddColumn(column)});
    }
  }

  void PrimaryKeyChanged(const SchemaChange& change) {
    std::vector<std::string> from;
    for (const std::string& name : lock::NamesOf(change.from)) from.push_back(Column(name));
    std::vector<std::string> to;
    for (const std::string& name : lock::NamesOf(change.to)) to.push_back(Column(name));
    if (!from.empty()) up_.push_back(tables::DropPrimaryKey());
    if (!to.empty()) up_.push_back(tables::AddPrimaryKey(to, false));
    if (!to.empty()) down_.push_back({tables::DropPrimaryKey()});
    if (!from.empty()) down_.push_back({tables::AddPrimaryKey(from, false), from});
  }

  const schema::LoadedSchema* schema_;
  const compound::Registry* registry_;
  const TableBlueprint& blueprint_;
  const lock::SchemaSnapshot* previous_;
  const schema::SchemaCollection* schemas_;
  const TableBlueprint* former_;
  bool options_seen_ = false;
  std::map<std::string, const ColumnMethod*, std::less<>> columns_;
  std::map<std::string, const ForeignKeyDefinition*, std::less<>> keys_;
  std::map<std::string, const IndexDefinition*, std::less<>> indexes_;  // plain single-column ones
  std::map<std::string, const IndexDefinition*, std::less<>> unique_indexes_;  // unique single-column ones
  std::map<std::string, PropertySnapshot, std::less<>> old_properties_;
  std::map<std::string, std::string, std::less<>> renamed_from_;  // new property name → old
  std::map<std::string, std::string, std::less<>> renamed_columns_;  // new column name → old
  std::vector<IndexDefinition> dropped_indexes_;  // by index_removed

  std::vector<AlterOp> key_drops_;    // up: dropped keys, first of all
  std::vector<AlterOp> index_drops_;  // up: dropped indexes, before any column goes
  std::vector<AlterOp> up_;
  std::vector<AlterOp> leading_down_;  // drops of added indexes, before any column goes
  bool passes_names_ = false;
  std::vector<AlterOp> names_back_;  // renames back, after everything else in down()
  std::vector<DownOp> down_;
  std::set<std::string, std::less<>> dropped_;  // columns up() drops
  std::set<std::string, std::less<>> restored_;  // of those, the ones down() makes again
};

}  // namespace

tables::AlterPlan PlanAlterMigration(const schema::LoadedSchema* schema, const TableBlueprint& blueprint,
                                     const compound::Registry* registry,
                                     const std::vector<lock::SchemaChange>& changes,
                                     const lock::SchemaSnapshot* previous,
                                     const schema::SchemaCollection* schemas, const TableBlueprint* former) {
  AlterPlanner planner(schema, blueprint, registry, changes, previous, schemas, former);
  for (const lock::SchemaChange& change : changes) planner.Add(change);
  return planner.Plan();
}

}  // namespace plivex::generator::laravel
