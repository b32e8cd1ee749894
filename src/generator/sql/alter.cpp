#include "generator/sql/alter.h"

#include <algorithm>
#include <map>
#include <optional>
#include <set>
#include <vector>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "base/unicode.h"
#include "compound/expand.h"
#include "generator/sql/text.h"
#include "dialect/dialect.h"
#include "generator/tables/alter_plan.h"
#include "generator/tables/model.h"
#include "lock/change_detail.h"
#include "naming/naming.h"
#include "schema/rules.h"
#include "schema/vocabulary.h"

namespace plivex::generator::sql {
namespace {

using lock::SchemaChange;

const lock::PropertySnapshot* FromProperty(const SchemaChange& change) {
  return std::get_if<lock::PropertySnapshot>(&change.from);
}

// Associations that keep no column in this table (the inverse side, and
// the to-many kinds whose rows live elsewhere) change nothing here.
bool KeepsNoColumn(const lock::PropertySnapshot& property) {
  if (property.Type() != schema::PropertyType::kAssociation) return false;
  if (!property.mapped_by.empty()) return true;
  return property.RelationKind() != schema::Relation::kManyToOne &&
         property.RelationKind() != schema::Relation::kOneToOne &&
         property.RelationKind() != schema::Relation::kMorphTo;
}

std::vector<std::string> MorphColumns(std::string_view name) {
  const std::string base = naming::ToColumnName(name);
  return {base + "_type", base + "_id"};
}

std::vector<std::string> ExpandedNames(const compound::Registry& registry, std::string_view name,
                                       const schema::PropertyDefinition& property) {
  std::vector<std::string> names;
  for (const compound::ExpandedProperty& part : compound::Expand(registry, name, property)) {
    names.push_back(part.name);
  }
  return names;
}

// Everything one alter file needs to know besides the change at hand.
class AlterWriter {
 public:
  AlterWriter(const SqlTable& table, const dialect::Dialect& dialect, const schema::LoadedSchema* schema,
              const compound::Registry* registry, const lock::SchemaSnapshot* previous, const SqlTable* former,
              const schema::SchemaCollection* schemas)
      : table_(table), dialect_(dialect), rules_(dialect.rules()), schema_(schema), registry_(registry), former_(former),
        schemas_(schemas),
        quoted_table_(QuoteIdentifier(table.name, dialect)) {
    if (previous != nullptr && schema != nullptr) switched_ = tables::SwitchedOptionColumns(*previous, *schema);
  }

  bool Rebuilds() const { return rebuild_; }
  bool Wrote() const { return wrote_; }

  std::string Write(const std::vector<const SchemaChange*>& changes) {
    // An index that changes keeps its name: the old one goes before any
    // other statement, so that the new one can take the name.
    for (const SchemaChange* change : changes) {
      if (DropsAnIndex(*change)) Up(*change);
    }
    for (const SchemaChange* change : changes) {
      if (!DropsAnIndex(*change)) Up(*change);
    }
    // A rename whose old name another property takes in the same run (a
    // new one, or the next rename of a chain) gives it back last, the last
    // rename first, once what took it is gone.
    const bool passes_names = std::ranges::any_of(changes, [&](const SchemaChange* taker) {
      return (taker->action == lock::kPropertyAdded || taker->action == lock::kPropertyRenamed) &&
             std::ranges::any_of(changes, [&](const SchemaChange* rename) {
               return rename->action == lock::kPropertyRenamed && OldName(*rename) == taker->property;
             });
    });
    for (const SchemaChange* change : changes) {
      if (!passes_names || change->action != lock::kPropertyRenamed) Down(*change);
    }
    if (passes_names) {
      for (auto change = changes.rbegin(); change != changes.rend(); ++change) {
        if ((*change)->action == lock::kPropertyRenamed) Down(**change);
      }
    }
    std::vector<std::string> up;
    if (rebuild_) {
      AppendRebuild(up);
    } else {
      up = up_;
    }
    wrote_ = !up.empty();
    std::vector<std::string> down;
    if (!rebuilt_away_.empty()) AppendRebuildWithout(rebuilt_away_, down);
    down.insert(down.end(), leading_down_.begin(), leading_down_.end());
    down.insert(down.end(), down_.begin(), down_.end());
    return MigrationFileText(fmt::format("-- Migration: Alter {} table", table_.name), up, down);
  }

 private:
  const schema::PropertyDefinition* CurrentProperty(std::string_view name) const {
    if (schema_ == nullptr) return nullptr;
    auto it = schema_->properties.find(std::string(name));
    return it == schema_->properties.end() ? nullptr : &it->second;
  }

  // The columns the current property occupies, in table order.
  std::vector<std::string> CurrentColumns(std::string_view name) const {
    const schema::PropertyDefinition* property = CurrentProperty(name);
    if (property == nullptr) return {naming::ToColumnName(name)};
    if (registry_ != nullptr) {
      if (std::vector<std::string> names = ExpandedNames(*registry_, name, *property); !names.empty()) return names;
    }
    // A File property's files are rows of the files table.
    if (property->Type() == schema::PropertyType::kFile) return {};
    if (property->Type() != schema::PropertyType::kAssociation) return {naming::ToColumnName(name)};
    if (tables::IsOwningBelongsTo(*property)) return {schema::ForeignKeyColumn(name, *property)};
    if (property->RelationKind() == schema::Relation::kMorphTo && !property->targets.empty()) return MorphColumns(name);
    return {};
  }

  // The columns a property occupied before, from its snapshot.
  std::vector<std::string> FormerColumns(std::string_view name, const lock::PropertySnapshot* before) const {
    if (before == nullptr) return {naming::ToColumnName(name)};
    if (registry_ != nullptr && registry_->Has(before->type)) {
      return ExpandedNames(*registry_, name, schema::PropertyDefinition{.type = before->type});
    }
    if (KeepsNoColumn(*before) || before->Type() == schema::PropertyType::kFile) return {};
    if (before->Type() != schema::PropertyType::kAssociation) return {naming::ToColumnName(name)};
    if (before->RelationKind() == schema::Relation::kMorphTo) {
      return before->targets.empty() ? std::vector<std::string>{} : MorphColumns(name);
    }
    return {tables::FormerKeyColumn(name, *before)};
  }

  static std::string OldName(const SchemaChange& change) {
    auto it = change.details.find("from");
    if (it == change.details.end() || !it->second.is_string()) return "";
    return it->second.as_string();
  }

  std::string Column(std::string_view name) const { return QuoteIdentifier(name, dialect_); }

  static bool DropsAnIndex(const SchemaChange& change) {
    return change.action == lock::kIndexRemoved || change.action == lock::kUniqueRemoved;
  }

  const SqlForeignKey* KeyOf(std::string_view column) const {
    auto it = std::ranges::find(table_.foreign_keys, column, &SqlForeignKey::column);
    return it == table_.foreign_keys.end() ? nullptr : &*it;
  }

  // The index a key column's key gets: plain, or unique for a key marked
  // unique.
  const SqlIndex* KeyIndexOf(std::string_view column) const {
    const SqlIndex* unique = nullptr;
    for (const SqlIndex& index : table_.indexes) {
      if (index.columns.size() != 1 || index.columns.front() != column) continue;
      if (!index.unique) return &index;
      if (unique == nullptr) unique = &index;
    }
    return KeyOf(column) != nullptr ? unique : nullptr;
  }

  void Up(const SchemaChange& change) {
    const std::string_view action = change.action;
    if (action == lock::kIndexAdded) {
      if (const auto* index = std::get_if<lock::IndexSnapshot>(&change.to)) up_.push_back(CreateIndex(*index));
    } else if (action == lock::kIndexRemoved) {
      if (const auto* index = std::get_if<lock::IndexSnapshot>(&change.from)) DropIndex(*index);
    } else if (action == lock::kUniqueAdded) {
      if (std::optional<SqlIndex> index = ConstraintIndex(change.to, true)) {
        up_.push_back(FormatIndex(table_.name, *index, dialect_));
      }
    } else if (action == lock::kUniqueRemoved) {
      if (std::optional<SqlIndex> index = ConstraintIndex(change.from, false)) DropIndexNamed(*index);
    } else if (action == lock::kPropertyAdded) {
      const std::vector<std::string> columns = CurrentColumns(change.property);
      for (const std::string& column : columns) AddColumn(column);
      if (const SqlIndex* index = MorphIndexOf(change.property, columns)) {
        up_.push_back(FormatIndex(table_.name, *index, dialect_));
      }
    } else if (action == lock::kPropertyRemoved) {
      for (const std::string& column : FormerColumns(change.property, FromProperty(change))) DropColumn(column);
    } else if (action == lock::kPropertyRenamed) {
      const std::string old_name = OldName(change);
      if (old_name.empty()) return;
      std::vector<std::string> before = FormerColumns(old_name, FromProperty(change));
      std::vector<std::string> after = CurrentColumns(change.property);
      const bool unique = WasUnique(FromProperty(change));
      renamed_properties_.insert(change.property);
      for (std::size_t i = 0; i < std::min(before.size(), after.size()); ++i) {
        if (before[i] == after[i]) continue;
        up_.push_back(Rename(before[i], after[i]));
        RenameKeyNames(before[i], after[i], up_, "");
        if (unique) RenameUniqueNames(before[i], after[i], up_, "");
        renamed_[after[i]] = before[i];
      }
    } else if (action == lock::kPropertyModified) {
      const std::optional<bool> was_unique = FormerUnique(change);
      const bool key_changes = FormerActions(change) || FormerKeyTable(change);
      MoveKeyColumn(change);
      for (const std::string& column : CurrentColumns(change.property)) {
        const SqlForeignKey* key = key_changes ? KeyOf(column) : nullptr;
        if (key != nullptr) RemakeKey(*key, KeyStep::kDrop);
        if (!tables::ChangesOnlyTheKey(change)) {
          if (lock::DetailIsTrue(change, "nullable", "from")) FillNulls(column);
          ModifyColumn(column, was_unique, FormerType(change));
        } else if (!rules_.alters_foreign_keys) {
          rebuild_ = true;
        }
        if (key != nullptr) RemakeKey(*key, KeyStep::kAdd);
      }
    } else if (action == lock::kPrimaryKeyChanged) {
      ChangePrimaryKey(change.from, change.to, up_, "");
    } else if (action == lock::kOptionChanged && !options_seen_) {
      options_seen_ = true;
      for (const std::string& column : switched_.added) AddColumn(column);
      for (const std::string& column : switched_.dropped) DropColumn(column);
    }
  }

  // The key column whose name alone changed (`column` written, changed or
  // no longer written): renamed with its rows, the key and index under the
  // names a create gives them; SQLite rebuilds the table. A renamed
  // association has its column moved by the rename already.
  std::optional<tables::KeyColumnMove> MovedKeyColumn(const SchemaChange& change) const {
    if (renamed_properties_.contains(change.property)) return std::nullopt;
    std::optional<tables::KeyColumnMove> moved = tables::MovedKeyColumn(change);
    if (!moved || table_.FindColumn(moved->to) == nullptr) return std::nullopt;
    return moved;
  }

  void MoveKeyColumn(const SchemaChange& change) {
    const std::optional<tables::KeyColumnMove> moved = MovedKeyColumn(change);
    if (!moved) return;
    renamed_[moved->to] = moved->from;
    if (rules_.column_change == dialect::ColumnChange::kRebuild) {
      rebuild_ = true;
      return;
    }
    up_.push_back(Rename(moved->from, moved->to));
    RenameKeyNames(moved->from, moved->to, up_, "");
  }

  // A unique constraint's index as a create names it; none when the table
  // keeps the index of those columns under another name (a declared
  // unique index), or, for an addition, the index is not the table's.
  std::optional<SqlIndex> ConstraintIndex(const lock::ChangeValue& value, bool added) const {
    std::vector<std::string> names = lock::NamesOf(value);
    if (names.empty()) return std::nullopt;
    std::vector<std::string> columns = schema_ != nullptr ? IndexColumns(names, *schema_) : names;
    SqlIndex index{.name = IndexName(table_.name, columns, "", true), .columns = std::move(columns), .unique = true};
    auto same_columns = std::ranges::find_if(table_.indexes, [&](const SqlIndex& other) {
      return other.unique && other.columns == index.columns;
    });
    if (added) {
      if (same_columns == table_.indexes.end() || same_columns->name != index.name) return std::nullopt;
    } else if (same_columns != table_.indexes.end()) {
      return std::nullopt;
    }
    return index;
  }

  // The actions a modified belongs-to key had; none when they stayed.
  std::optional<tables::FormerKeyActions> FormerActions(const SchemaChange& change) const {
    const schema::PropertyDefinition* property = CurrentProperty(change.property);
    if (property == nullptr) return std::nullopt;
    return tables::FormerActions(change, change.property, *property);
  }

  // The table a modified key pointed at; none when its target stayed.
  std::optional<std::string> FormerKeyTable(const SchemaChange& change) const {
    const schema::PropertyDefinition* property = CurrentProperty(change.property);
    if (property == nullptr || schemas_ == nullptr) return std::nullopt;
    return tables::FormerKeyTable(change, change.property, *property, *schemas_);
  }

  // No database changes a key's action in place: the key is dropped and
  // made again around the column's change. Where keys cannot be altered
  // (SQLite) the rebuild makes it anew.
  enum class KeyStep { kDrop, kAdd };
  void RemakeKey(const SqlForeignKey& key, KeyStep step) {
    if (!rules_.alters_foreign_keys) return;
    up_.push_back(step == KeyStep::kDrop ? FormatDropForeignKey(table_.name, dialect_, key.name)
                                         : FormatAddForeignKey(table_.name, dialect_, key));
  }

  // The (type, id) index of a polymorphic association's columns, as a
  // create makes it; none for any other property.
  const SqlIndex* MorphIndexOf(std::string_view property_name, const std::vector<std::string>& columns) const {
    const schema::PropertyDefinition* property = CurrentProperty(property_name);
    if (property == nullptr || property->Type() != schema::PropertyType::kAssociation ||
        property->RelationKind() != schema::Relation::kMorphTo) {
      return nullptr;
    }
    auto it = std::ranges::find(table_.indexes, columns, &SqlIndex::columns);
    return it == table_.indexes.end() ? nullptr : &*it;
  }

  std::string DropIndexStatement(std::string_view index_name) const {
    return rules_.table_scoped_indexes ? fmt::format("DROP INDEX {} ON {};", Column(index_name), quoted_table_)
                                       : fmt::format("DROP INDEX IF EXISTS {};", Column(index_name));
  }

  void Down(const SchemaChange& change) {
    const std::string_view action = change.action;
    // An added index goes before any column does: SQLite drops no column an
    // index names.
    if (action == lock::kIndexAdded) {
      if (const auto* index = std::get_if<lock::IndexSnapshot>(&change.to)) {
        leading_down_.push_back("-- " + DropIndexStatement(IndexOf(*index).name));
      }
    } else if (action == lock::kPropertyAdded) {
      const std::vector<std::string> columns = CurrentColumns(change.property);
      const SqlIndex* morph_index = MorphIndexOf(change.property, columns);
      if (morph_index != nullptr && rules_.column_change != dialect::ColumnChange::kRebuild) {
        down_.push_back("-- " + DropIndexStatement(morph_index->name));
      }
      for (const std::string& column : columns) {
        if (rules_.column_change == dialect::ColumnChange::kRebuild && SqliteCannotDrop(column)) {
          if (std::optional<std::vector<std::string>> indexes = SqliteIndexesOfAdded(column)) {
            for (const std::string& index : *indexes) down_.push_back("-- " + DropIndexStatement(index));
            down_.push_back(fmt::format("-- ALTER TABLE {} DROP COLUMN {};", quoted_table_, Column(column)));
            continue;
          }
          // Gone with a rebuild of its own, first among the down lines.
          rebuilt_away_.push_back(column);
          continue;
        }
        if (const SqlForeignKey* key = KeyOf(column); key != nullptr) {
          down_.push_back("-- " + FormatDropForeignKey(table_.name, dialect_, key->name));
        }
        down_.push_back(fmt::format("-- ALTER TABLE {} DROP COLUMN {};", quoted_table_, Column(column)));
      }
    } else if (action == lock::kPropertyRemoved) {
      RestoreColumns(FormerColumns(change.property, FromProperty(change)));
    } else if (action == lock::kIndexRemoved) {
      // A removed index comes back once its columns are all there again:
      // kept ones, or made again before it (after an index that took its
      // name went, among the leading lines).
      const auto* index = std::get_if<lock::IndexSnapshot>(&change.from);
      if (index == nullptr) return;
      const SqlIndex restored = IndexOf(*index);
      if (std::ranges::all_of(restored.columns, [&](const std::string& column) {
            return restored_.contains(column) ||
                   (table_.FindColumn(column) != nullptr && std::ranges::find(added_, column) == added_.end());
          })) {
        down_.push_back("-- " + FormatIndex(table_.name, restored, dialect_));
      }
    } else if (action == lock::kPropertyRenamed) {
      const std::string old_name = OldName(change);
      if (old_name.empty()) return;
      std::vector<std::string> before = FormerColumns(old_name, FromProperty(change));
      std::vector<std::string> after = CurrentColumns(change.property);
      const bool unique = WasUnique(FromProperty(change));
      for (std::size_t i = 0; i < std::min(before.size(), after.size()); ++i) {
        down_.push_back("-- " + Rename(after[i], before[i]));
        RenameKeyNames(after[i], before[i], down_, "-- ");
        if (unique) RenameUniqueNames(after[i], before[i], down_, "-- ");
      }
    } else if (action == lock::kPropertyModified) {
      const std::optional<tables::FormerKeyActions> former_actions = FormerActions(change);
      const std::optional<std::string> former_table = FormerKeyTable(change);
      // A column made required takes NULL again before a key that may
      // set it NULL comes back.
      // A property renamed in this file has its old name back by then: the
      // renames' down lines come first.
      if (lock::DetailIsTrue(change, "nullable", "from")) {
        const bool renamed = renamed_properties_.contains(change.property);
        for (const std::string& column : CurrentColumns(change.property)) {
          AllowNullsAgain(column, renamed ? NameBefore(column) : column);
        }
      }
      const std::optional<tables::KeyColumnMove> moved = MovedKeyColumn(change);
      // A key that both moved and changed its actions or target goes back
      // in one step: dropped under its new name, made under its old one as
      // it was.
      const SqlForeignKey* moved_key = moved && (former_actions || former_table) ? KeyOf(moved->to) : nullptr;
      if (moved_key != nullptr && rules_.alters_foreign_keys) {
        SqlForeignKey restored = *moved_key;
        restored.name = ForeignKeyName(table_.name, moved->from);
        restored.column = moved->from;
        if (former_actions) {
          restored.on_delete = former_actions->on_delete.action;
          restored.on_update = former_actions->on_update.action;
        }
        if (former_table) restored.ref_table = *former_table;
        down_.push_back("-- " + FormatDropForeignKey(table_.name, dialect_, moved_key->name));
        down_.push_back("-- " + Rename(moved->to, moved->from));
        if (rules_.tracks_column_indexes) {
          RenameIndex(Column(IndexName(table_.name, {moved->to}, "", false)),
                      Column(IndexName(table_.name, {moved->from}, "", false)), down_, "-- ");
        }
        down_.push_back("-- " + FormatAddForeignKey(table_.name, dialect_, restored));
      } else if (moved) {
        down_.push_back("-- " + Rename(moved->to, moved->from));
        RenameKeyNames(moved->to, moved->from, down_, "-- ");
      }
      const std::optional<bool> was_unique = FormerUnique(change);
      for (const std::string& column : CurrentColumns(change.property)) {
        if (!tables::ChangesOnlyTheKey(change)) {
          down_.push_back(fmt::format("-- (Revert column {} changes manually)", column));
        }
        const std::optional<bool> is_unique = KeyIsUnique(column);
        if (was_unique && is_unique && *was_unique != *is_unique && rules_.tracks_column_indexes) {
          ChangeKeyUnique(column, *was_unique, down_, "-- ");
        }
        const SqlForeignKey* key = former_actions || former_table ? KeyOf(column) : nullptr;
        if (key == nullptr || (key == moved_key && rules_.alters_foreign_keys)) continue;
        if (!rules_.alters_foreign_keys) {
          down_.push_back(former_actions ? RestoreByRebuildNote(*key, *former_actions)
                                         : fmt::format("-- (Restore the key of {} to {} by rebuilding the table)",
                                                       key->column, *former_table));
          continue;
        }
        SqlForeignKey restored = *key;
        if (former_actions) {
          restored.on_delete = former_actions->on_delete.action;
          restored.on_update = former_actions->on_update.action;
        }
        if (former_table) restored.ref_table = *former_table;
        down_.push_back("-- " + FormatDropForeignKey(table_.name, dialect_, key->name));
        down_.push_back("-- " + FormatAddForeignKey(table_.name, dialect_, restored));
      }
    } else if (action == lock::kPrimaryKeyChanged) {
      ChangePrimaryKey(change.to, change.from, down_, "-- ");
    } else if (action == lock::kOptionChanged && !options_undone_) {
      options_undone_ = true;
      for (const std::string& column : switched_.added) {
        down_.push_back(fmt::format("-- ALTER TABLE {} DROP COLUMN {};", quoted_table_, Column(column)));
      }
      for (const std::string& column : switched_.dropped) {
        const SqlColumn* definition = former_ != nullptr ? former_->FindColumn(column) : nullptr;
        down_.push_back(definition != nullptr
                            ? fmt::format("-- ALTER TABLE {} ADD COLUMN {};", quoted_table_,
                                          FormatColumn(dialect_, *definition))
                            : fmt::format("-- (Re-add column {} manually)", column));
      }
    }
  }

  // Removed columns come back in the down section as the previous run made
  // them (the former table), then the indexes and the keys they had there;
  // an index declared over them comes back with its own removal. Their
  // values are gone: a required column without a default comes back
  // nullable, which every engine takes on a table that holds rows. SQLite,
  // which adds no key to a table, gets the key with its column. A key to a
  // table the run drops comes back too: the down lines of the drop, which
  // run first, make that table again.
  void RestoreColumns(const std::vector<std::string>& names) {
    std::set<std::string> back;
    std::set<std::string> indexes;  // names of the indexes made again
    for (const std::string& name : names) {
      const SqlColumn* column =
          former_ != nullptr && table_.FindColumn(name) == nullptr ? former_->FindColumn(name) : nullptr;
      if (column == nullptr) {
        down_.push_back(fmt::format("-- (Re-add column {} manually)", name));
        continue;
      }
      SqlColumn restored = *column;
      if (restored.default_value.is_null()) restored.nullable = true;
      std::string definition = FormatColumn(dialect_, restored);
      const SqlForeignKey* key = FormerKeyOf(name);
      if (key != nullptr && !rules_.alters_foreign_keys) definition += InlineReferences(*key);
      down_.push_back(fmt::format("-- ALTER TABLE {} ADD COLUMN {};", quoted_table_, definition));
      if (restored.unique) {
        const SqlIndex unique{.name = UniqueIndexName(name), .columns = {name}, .unique = true};
        down_.push_back("-- " + FormatIndex(table_.name, unique, dialect_));
        indexes.insert(unique.name);
      }
      back.insert(name);
      restored_.insert(name);
    }
    if (former_ == nullptr) return;
    for (const SqlIndex& index : former_->indexes) {
      if (indexes.contains(index.name) || index.columns.empty()) continue;
      if (std::ranges::all_of(index.columns, [&](const std::string& column) { return back.contains(column); })) {
        down_.push_back("-- " + FormatIndex(table_.name, index, dialect_));
      }
    }
    if (!rules_.alters_foreign_keys) return;
    for (const SqlForeignKey& key : former_->foreign_keys) {
      if (back.contains(key.column)) {
        down_.push_back("-- " + FormatAddForeignKey(table_.name, dialect_, key));
      }
    }
  }

  const SqlForeignKey* FormerKeyOf(std::string_view column) const {
    if (former_ == nullptr) return nullptr;
    auto it = std::ranges::find(former_->foreign_keys, column, &SqlForeignKey::column);
    return it == former_->foreign_keys.end() ? nullptr : &*it;
  }

  // A column's key written with the column, as SQLite takes it in ADD COLUMN.
  std::string InlineReferences(const SqlForeignKey& key) const {
    const std::string constraint = FormatForeignKey(dialect_, key);
    const std::size_t at = constraint.find(" REFERENCES ");
    return at == std::string::npos ? "" : constraint.substr(at);
  }

  // A written primary key replaced by another (a change from or to the
  // automatic id is refused before any file is written): the old key goes
  // and the new one is made in one statement; SQLite, which alters no key,
  // rebuilds the table (and its down section says so).
  void ChangePrimaryKey(const lock::ChangeValue& from, const lock::ChangeValue& to, std::vector<std::string>& out,
                        std::string_view prefix) {
    const std::vector<std::string> before = lock::NamesOf(from);
    const std::vector<std::string> after = lock::NamesOf(to);
    if (before.empty() || after.empty()) return;
    if (!rules_.alters_foreign_keys) {
      if (prefix.empty()) {
        rebuild_ = true;
      } else {
        out.push_back(fmt::format("-- (Restore the primary key ({}) by rebuilding the table)",
                                  fmt::join(schema_ != nullptr ? IndexColumns(after, *schema_) : after, ", ")));
      }
      return;
    }
    std::vector<std::string> columns = schema_ != nullptr ? IndexColumns(after, *schema_) : after;
    for (std::string& column : columns) column = Column(column);
    const std::string drop = rules_.table_named_constraints
                                 ? fmt::format("DROP CONSTRAINT {}", Column(table_.name + "_pkey"))
                                 : std::string("DROP PRIMARY KEY");
    out.push_back(fmt::format("{}ALTER TABLE {} {}, ADD PRIMARY KEY ({});", prefix, quoted_table_, drop,
                              fmt::join(columns, ", ")));
  }

  // The note of a down section that cannot restore a key's former actions
  // (SQLite alters no key), naming each action that changed.
  static std::string RestoreByRebuildNote(const SqlForeignKey& key, const tables::FormerKeyActions& former) {
    std::vector<std::string> actions;
    if (former.on_delete.action != key.on_delete) {
      actions.push_back(fmt::format("the delete action {}", tables::ActionWord(former.on_delete)));
    }
    if (former.on_update.action != key.on_update) {
      actions.push_back(fmt::format("the update action {}", tables::ActionWord(former.on_update)));
    }
    if (actions.empty()) actions.push_back(fmt::format("the delete action {}", tables::ActionWord(former.on_delete)));
    return fmt::format("-- (Restore {} of {} by rebuilding the table)", fmt::join(actions, " and "), key.column);
  }

  // SQLite drops no column that a key, a UNIQUE constraint or an index
  // names.
  bool SqliteCannotDrop(std::string_view name) const {
    const SqlColumn* column = table_.FindColumn(name);
    if (column != nullptr && (column->unique || column->primary_key)) return true;
    if (KeyOf(name) != nullptr) return true;
    return std::ranges::any_of(table_.indexes, [&](const SqlIndex& index) {
      return std::ranges::find(index.columns, name) != index.columns.end();
    });
  }

  // A column this file added in place (no rebuild) that only indexes
  // name (its unique one among them): SQLite drops it once they are gone.
  // Their names; none when something else holds it (a key, the primary key).
  std::optional<std::vector<std::string>> SqliteIndexesOfAdded(std::string_view name) const {
    const SqlColumn* column = table_.FindColumn(name);
    if (rebuild_ || column == nullptr || column->primary_key || KeyOf(name) != nullptr) return std::nullopt;
    std::vector<std::string> indexes;
    if (column->unique) indexes.push_back(IndexName(table_.name, {column->name}, "", true));
    for (const SqlIndex& index : table_.indexes) {
      if (std::ranges::find(index.columns, name) == index.columns.end()) continue;
      if (std::ranges::find(indexes, index.name) == indexes.end()) indexes.push_back(index.name);
    }
    return indexes;
  }

  SqlIndex IndexOf(const lock::IndexSnapshot& index) const {
    std::vector<std::string> columns =
        schema_ != nullptr ? IndexColumns(index.columns, *schema_) : index.columns;
    std::string name = IndexName(table_.name, columns, index.name, false);
    return SqlIndex{.name = std::move(name),
                    .columns = std::move(columns),
                    .unique = index.unique.value_or(false),
                    .fulltext = schema::IndexTypeOf(index.type) == schema::IndexType::kFulltext};
  }

  std::string CreateIndex(const lock::IndexSnapshot& snapshot) const {
    return FormatIndex(table_.name, IndexOf(snapshot), dialect_);
  }

  void DropIndex(const lock::IndexSnapshot& snapshot) { DropIndexNamed(IndexOf(snapshot)); }

  // Index drops come before any column goes, so the index is still there
  // (MySQL knows no DROP INDEX IF EXISTS).
  void DropIndexNamed(const SqlIndex& index) { up_.push_back(DropIndexStatement(index.name)); }

  std::string Rename(std::string_view from, std::string_view to) const {
    return fmt::format("ALTER TABLE {} RENAME COLUMN {} TO {};", quoted_table_, Column(from), Column(to));
  }

  // A key column keeps its key and index under names made from the column,
  // as a create would name them: a later run that drops the key finds it.
  // `from` and `to` are column names; the key itself is the current one.
  void RenameKeyNames(std::string_view from, std::string_view to, std::vector<std::string>& out,
                      std::string_view prefix) const {
    const SqlForeignKey* key = KeyOf(to);
    if (key == nullptr) key = KeyOf(from);
    if (key == nullptr) return;
    const std::string old_index = IndexName(table_.name, {std::string(from)}, "", false);
    const std::string new_index = IndexName(table_.name, {std::string(to)}, "", false);
    // SQLite keeps no key names, and renames no index: the key's plain
    // index is made again under the new name (a unique one goes with the
    // unique column's names).
    if (rules_.index_rename == dialect::IndexRename::kRecreate) {
      const SqlIndex* index = KeyIndexOf(key->column);
      if (index == nullptr || index->unique) return;
      out.push_back(std::string(prefix) + DropIndexStatement(old_index));
      out.push_back(std::string(prefix) +
                    FormatIndex(table_.name, SqlIndex{.name = new_index, .columns = {std::string(to)}}, dialect_));
      return;
    }
    if (!rules_.tracks_column_indexes) return;
    const std::string old_key = ForeignKeyName(table_.name, from);
    const std::string new_key = ForeignKeyName(table_.name, to);
    switch (rules_.key_rename) {
      case dialect::KeyRename::kDropAndAdd: {
        SqlForeignKey renamed = *key;
        renamed.name = new_key;
        renamed.column = std::string(to);
        out.push_back(std::string(prefix) + FormatDropForeignKey(table_.name, dialect_, old_key));
        RenameIndex(Column(old_index), Column(new_index), out, prefix);
        out.push_back(std::string(prefix) + FormatAddForeignKey(table_.name, dialect_, renamed));
        return;
      }
      case dialect::KeyRename::kRenameConstraint:
        out.push_back(std::string(prefix) + fmt::format("ALTER TABLE {} RENAME CONSTRAINT {} TO {};", quoted_table_,
                                                        Column(old_key), Column(new_key)));
        RenameIndex(Column(old_index), Column(new_index), out, prefix);
        return;
      case dialect::KeyRename::kNone:
        return;
    }
  }

  // The statement that renames the table's index (both names quoted). An
  // engine that recreates indexes under a new name tracks no index names
  // (tracks_column_indexes), so it never comes here.
  void RenameIndex(std::string_view old_index, std::string_view new_index, std::vector<std::string>& out,
                   std::string_view prefix) const {
    switch (rules_.index_rename) {
      case dialect::IndexRename::kAlterTable:
        out.push_back(
            fmt::format("{}ALTER TABLE {} RENAME INDEX {} TO {};", prefix, quoted_table_, old_index, new_index));
        break;
      case dialect::IndexRename::kAlterIndex:
        out.push_back(fmt::format("{}ALTER INDEX {} RENAME TO {};", prefix, old_index, new_index));
        break;
      case dialect::IndexRename::kRecreate:
        break;
    }
  }

  // The unique flag a modification changed, as it was; none when the flag
  // stayed (an absent flag is false).
  static std::optional<bool> FormerUnique(const SchemaChange& change) {
    auto it = change.details.find("unique");
    if (it == change.details.end()) return std::nullopt;
    const json::Value* from = it->second.Find("from");
    return from != nullptr && from->is_bool() && from->as_bool();
  }

  static bool WasUnique(const lock::PropertySnapshot* before) {
    return before != nullptr && before->unique.value_or(false);
  }

  // A unique column's one unique index, as a create names it.
  std::string UniqueIndexName(std::string_view column) const {
    return IndexName(table_.name, {std::string(column)}, "", true);
  }

  // The name follows the column, so that a later change finds it. An
  // engine that renames no index (SQLite) makes it again under the new name.
  void RenameUniqueNames(std::string_view from, std::string_view to, std::vector<std::string>& out,
                         std::string_view prefix) const {
    if (rules_.index_rename == dialect::IndexRename::kRecreate) {
      const SqlIndex renamed{.name = UniqueIndexName(to), .columns = {std::string(to)}, .unique = true};
      out.push_back(std::string(prefix) + DropIndexStatement(UniqueIndexName(from)));
      out.push_back(std::string(prefix) + FormatIndex(table_.name, renamed, dialect_));
      return;
    }
    if (!rules_.tracks_column_indexes) return;
    RenameIndex(Column(UniqueIndexName(from)), Column(UniqueIndexName(to)), out, prefix);
  }

  // A key's unique index takes the place of its plain one, or the other way
  // round; the new one first, as MySQL drops no index a key still needs.
  // `out` and `prefix` take the statements (the down section's commented).
  void ChangeKeyUnique(std::string_view column, bool is_unique, std::vector<std::string>& out,
                       std::string_view prefix) const {
    const SqlIndex unique{.name = UniqueIndexName(column), .columns = {std::string(column)}, .unique = true};
    const SqlIndex plain{.name = IndexName(table_.name, {std::string(column)}, "", false),
                         .columns = {std::string(column)}};
    out.push_back(std::string(prefix) + FormatIndex(table_.name, is_unique ? unique : plain, dialect_));
    out.push_back(std::string(prefix) + DropIndexStatement(is_unique ? plain.name : unique.name));
  }

  // Whether the key column's index is unique now; none when it is no key's.
  std::optional<bool> KeyIsUnique(std::string_view column) const {
    if (KeyOf(column) == nullptr) return std::nullopt;
    const SqlIndex* index = KeyIndexOf(column);
    return index != nullptr && index->unique;
  }

  // A changed unique flag adds or drops the column's unique index.
  void ChangeUnique(const SqlColumn& column, bool was_unique) {
    if (const std::optional<bool> is_unique = KeyIsUnique(column.name)) {
      if (*is_unique != was_unique) ChangeKeyUnique(column.name, *is_unique, up_, "");
      return;
    }
    if (column.unique == was_unique || column.primary_key) return;
    const std::string index_name = UniqueIndexName(column.name);
    if (column.unique) {
      up_.push_back(FormatIndex(table_.name, SqlIndex{.name = index_name, .columns = {column.name}, .unique = true},
                                dialect_));
      return;
    }
    up_.push_back(DropIndexStatement(index_name));
  }

  void AddColumn(std::string_view name) {
    const SqlColumn* column = table_.FindColumn(name);
    if (column == nullptr) return;
    added_.push_back(std::string(name));
    const SqlForeignKey* key = KeyOf(name);
    if (rules_.column_change == dialect::ColumnChange::kRebuild) {
      // SQLite adds neither a key column with its constraint, nor a NOT
      // NULL column without a default, nor a key column: the table is
      // rebuilt. A unique column is added plain, with a unique index.
      const bool needs_value = !column->nullable && column->default_value.is_null();
      if (key != nullptr || needs_value || column->primary_key) {
        rebuild_ = true;
        return;
      }
      up_.push_back(fmt::format("ALTER TABLE {} ADD COLUMN {};", quoted_table_, FormatColumn(dialect_, *column)));
      if (column->unique) {
        up_.push_back(FormatIndex(
            table_.name, SqlIndex{.name = IndexName(table_.name, {column->name}, "", true), .columns = {column->name},
                                  .unique = true},
            dialect_));
      }
      return;
    }
    up_.push_back(fmt::format("ALTER TABLE {} ADD COLUMN {};", quoted_table_, FormatColumn(dialect_, *column)));
    // A unique or key column gets the index (and the key its constraint) a
    // create would give it, so that later changes find the table as a
    // create leaves it.
    if (column->unique) {
      up_.push_back(FormatIndex(
          table_.name,
          SqlIndex{.name = IndexName(table_.name, {column->name}, "", true), .columns = {column->name}, .unique = true},
          dialect_));
    }
    if (key != nullptr) {
      up_.push_back(FormatAddForeignKey(table_.name, dialect_, *key));
      if (const SqlIndex* index = KeyIndexOf(name)) up_.push_back(FormatIndex(table_.name, *index, dialect_));
    }
  }

  void DropColumn(std::string_view name) {
    if (rules_.column_change == dialect::ColumnChange::kRebuild) {
      // SQLite refuses to drop a column that an index, a key or a UNIQUE
      // constraint names; the rebuild leaves it out whatever held it.
      rebuild_ = true;
      return;
    }
    // MySQL refuses to drop a column that a foreign key still uses.
    if (rules_.drops_keys_before_columns && WasKeyColumn(name)) {
      up_.push_back(FormatDropForeignKey(table_.name, dialect_, ForeignKeyName(table_.name, name)));
    }
    up_.push_back(fmt::format("ALTER TABLE {} DROP COLUMN {};", quoted_table_, Column(name)));
  }

  // Set by the caller for the columns of removed owning associations.
  bool WasKeyColumn(std::string_view name) const { return key_columns_.contains(std::string(name)); }

  // The down line that makes a column required by this change nullable
  // again; SQLite's rebuild has no such line.
  // `as`: the name the column has by then.
  void AllowNullsAgain(std::string_view name, std::string_view as) {
    const SqlColumn* column = table_.FindColumn(name);
    if (column == nullptr || column->nullable) return;
    SqlColumn nullable = *column;
    nullable.nullable = true;
    nullable.name = std::string(as);
    switch (rules_.column_change) {
      case dialect::ColumnChange::kRebuild:
        return;
      case dialect::ColumnChange::kAlterEach:
        down_.push_back(fmt::format("-- ALTER TABLE {} ALTER COLUMN {} DROP NOT NULL;", quoted_table_,
                                    Column(nullable.name)));
        return;
      case dialect::ColumnChange::kModify:
        down_.push_back(
            fmt::format("-- ALTER TABLE {} MODIFY COLUMN {};", quoted_table_, FormatColumn(dialect_, nullable)));
        return;
    }
  }

  // A column made required takes its default in the rows that hold NULL
  // first, which would otherwise refuse the change (or the copy of a
  // rebuild). A rebuild renames as it copies, after the fills: they name
  // a column renamed in this file by its old name.
  void FillNulls(std::string_view name) {
    const SqlColumn* column = table_.FindColumn(name);
    if (column == nullptr || column->nullable) return;
    const std::string literal = ValueLiteral(column->default_value, dialect_);
    if (literal.empty()) return;
    const auto fill = [&](std::string_view target) {
      return fmt::format("UPDATE {} SET {} = {} WHERE {} IS NULL;", quoted_table_, Column(target), literal,
                         Column(target));
    };
    fills_.push_back(fill(NameBefore(name)));
    up_.push_back(fill(name));
  }

  // The name a column had before this file renamed it; its own otherwise.
  std::string NameBefore(std::string_view column) const {
    auto renamed = renamed_.find(std::string(column));
    return renamed == renamed_.end() ? std::string(column) : renamed->second;
  }

  // The property type a modification changed, as it was ("Boolean"); ""
  // when the type stayed.
  static std::string FormerType(const SchemaChange& change) {
    auto it = change.details.find("type");
    if (it == change.details.end()) return "";
    const json::Value* from = it->second.Find("from");
    return from != nullptr && from->is_string() ? from->as_string() : "";
  }

  void ModifyColumn(std::string_view name, std::optional<bool> was_unique, std::string_view former_type) {
    const SqlColumn* column = table_.FindColumn(name);
    if (column == nullptr) return;
    switch (rules_.column_change) {
      case dialect::ColumnChange::kRebuild:
        rebuild_ = true;
        return;
      case dialect::ColumnChange::kAlterEach:
        up_.push_back(AlterEach(*column, former_type));
        break;
      case dialect::ColumnChange::kModify:
        up_.push_back(
            fmt::format("ALTER TABLE {} MODIFY COLUMN {};", quoted_table_, FormatColumn(dialect_, *column)));
        break;
    }
    if (was_unique && rules_.tracks_column_indexes) ChangeUnique(*column, *was_unique);
  }

  // PostgreSQL changes a column attribute by attribute: the old default is
  // dropped before the type changes (it might not convert), the values are
  // converted explicitly, and nullability and default follow the model.
  std::string AlterEach(const SqlColumn& column, std::string_view former_type) const {
    const std::string name = Column(column.name);
    const std::string conversion = Conversion(name, column.type, schema::PropertyTypeOf(former_type));
    std::vector<std::string> parts = {
        fmt::format("ALTER COLUMN {} DROP DEFAULT", name),
        fmt::format("ALTER COLUMN {} TYPE {}{}", name, column.type, conversion.empty() ? "" : " USING " + conversion),
        fmt::format("ALTER COLUMN {} {} NOT NULL", name, column.nullable ? "DROP" : "SET"),
    };
    SqlColumn bare{.name = column.name, .type = column.type, .nullable = true,
                   .default_value = column.default_value};
    const std::string definition = FormatColumn(dialect_, bare);
    if (auto at = definition.find(" DEFAULT "); at != std::string::npos) {
      parts.push_back(fmt::format("ALTER COLUMN {} SET{}", name, definition.substr(at)));
    }
    return fmt::format("ALTER TABLE {} {};", quoted_table_, fmt::join(parts, ", "));
  }

  // How PostgreSQL converts a column's values to `type`, or "" where its own
  // assignment conversion does. A text type takes that conversion, which
  // refuses a value too long for it, where an explicit cast would cut the
  // value silently. A boolean converts only to and from INTEGER, so a
  // boolean becoming another number, or a number becoming a boolean, goes
  // through INTEGER.
  static std::string Conversion(std::string_view name, std::string_view type, schema::PropertyType former) {
    const bool text = type.starts_with("VARCHAR") || type.starts_with("CHAR") || type == "TEXT";
    if (text) return "";
    const bool to_boolean = type == "BOOLEAN";
    const bool from_boolean = former == schema::PropertyType::kBoolean;
    const bool numeric = type == "SMALLINT" || type == "BIGINT" || type == "REAL" || type == "DOUBLE PRECISION" ||
                         type.starts_with("DECIMAL") || type.starts_with("NUMERIC");
    const bool from_number = former == schema::PropertyType::kTinyInt || former == schema::PropertyType::kBigInt ||
                             former == schema::PropertyType::kFloat || former == schema::PropertyType::kDecimal;
    if ((from_boolean && numeric) || (from_number && to_boolean)) return fmt::format("{}::INTEGER::{}", name, type);
    return fmt::format("{}::{}", name, type);
  }

  // SQLite's way to change what ALTER TABLE cannot, as one transaction:
  // the old table moved aside, a new one of the current shape, the rows
  // copied over, the old table dropped, the indexes made again. A copy the
  // rows refuse rolls the whole transaction back, and every later
  // statement then fails on the table that is not there, also in a client
  // that goes on after an error (sqlite3): the old table keeps its rows.
  // Keys are not enforced meanwhile, so that dropping the old table neither
  // cascades nor fails, and the legacy rename leaves the keys of other
  // tables naming this one.
  void AppendRebuild(std::vector<std::string>& lines) const {
    const std::string former = Column(table_.name + "__old");
    std::vector<std::string> targets;
    std::vector<std::string> sources;
    for (const SqlColumn& column : table_.columns) {
      if (std::ranges::find(added_, column.name) != added_.end()) continue;
      auto renamed = renamed_.find(column.name);
      targets.push_back(Column(column.name));
      sources.push_back(Column(renamed == renamed_.end() ? column.name : renamed->second));
    }
    lines.push_back(SqlComment(fmt::format(
        "-- Rebuilds {}: indexes and triggers on it that the model does not make are dropped with the old table; "
        "make yours again after this file.",
        table_.name)));
    lines.emplace_back("PRAGMA foreign_keys=OFF;");
    lines.emplace_back("PRAGMA legacy_alter_table=ON;");
    lines.emplace_back("BEGIN;");
    for (const std::string& fill : fills_) lines.push_back(fill);
    lines.push_back(fmt::format("ALTER TABLE {} RENAME TO {};", quoted_table_, former));
    lines.push_back(FormatCreateTable(table_, dialect_, false));
    lines.push_back(fmt::format("INSERT OR ROLLBACK INTO {} ({}) SELECT {} FROM {};", quoted_table_,
                                fmt::join(targets, ", "), fmt::join(sources, ", "), former));
    lines.push_back(fmt::format("DROP TABLE {};", former));
    for (std::string& statement : FormatIndexes(table_, dialect_)) lines.push_back(std::move(statement));
    lines.emplace_back("COMMIT;");
    lines.emplace_back("PRAGMA legacy_alter_table=OFF;");
    lines.emplace_back("PRAGMA foreign_keys=ON;");
  }

  // The down lines that take out columns SQLite drops in no other way (a
  // key's, an indexed or a unique one): the table rebuilt as it stands
  // without them, their keys and the indexes that name them. They run
  // before any other down line, on the table as this file leaves it.
  void AppendRebuildWithout(const std::vector<std::string>& columns, std::vector<std::string>& lines) const {
    const auto gone = [&](const std::string& name) { return std::ranges::find(columns, name) != columns.end(); };
    SqlTable without = table_;
    std::erase_if(without.columns, [&](const SqlColumn& column) { return gone(column.name); });
    std::erase_if(without.foreign_keys, [&](const SqlForeignKey& key) { return gone(key.column); });
    std::erase_if(without.indexes, [&](const SqlIndex& index) { return std::ranges::any_of(index.columns, gone); });
    const std::string former = Column(table_.name + "__old");
    std::vector<std::string> kept;
    for (const SqlColumn& column : without.columns) kept.push_back(Column(column.name));
    std::vector<std::string> rebuild = {"PRAGMA foreign_keys=OFF;", "PRAGMA legacy_alter_table=ON;", "BEGIN;",
                                        fmt::format("ALTER TABLE {} RENAME TO {};", quoted_table_, former),
                                        FormatCreateTable(without, dialect_, false),
                                        fmt::format("INSERT OR ROLLBACK INTO {} ({}) SELECT {} FROM {};",
                                                    quoted_table_, fmt::join(kept, ", "), fmt::join(kept, ", "), former),
                                        fmt::format("DROP TABLE {};", former)};
    for (std::string& statement : FormatIndexes(without, dialect_)) rebuild.push_back(std::move(statement));
    for (const char* line : {"COMMIT;", "PRAGMA legacy_alter_table=OFF;", "PRAGMA foreign_keys=ON;"}) {
      rebuild.emplace_back(line);
    }
    for (const std::string& line : rebuild) lines.push_back("-- " + line);
  }

 public:
  void NoteKeyColumns(const std::vector<const SchemaChange*>& changes) {
    for (const SchemaChange* change : changes) {
      if (change->action != lock::kPropertyRemoved) continue;
      const lock::PropertySnapshot* before = FromProperty(*change);
      if (before == nullptr || before->Type() != schema::PropertyType::kAssociation || !before->mapped_by.empty()) {
        continue;
      }
      if (before->RelationKind() == schema::Relation::kManyToOne ||
          before->RelationKind() == schema::Relation::kOneToOne) {
        key_columns_.insert(tables::FormerKeyColumn(change->property, *before));
      }
    }
  }

 private:
  const SqlTable& table_;
  const dialect::Dialect& dialect_;
  const dialect::EngineRules& rules_;
  const schema::LoadedSchema* schema_;
  const compound::Registry* registry_;
  const SqlTable* former_;
  const schema::SchemaCollection* schemas_;
  tables::OptionColumns switched_;
  bool options_seen_ = false;
  bool options_undone_ = false;
  std::string quoted_table_;
  std::vector<std::string> up_;
  std::vector<std::string> down_;
  std::vector<std::string> rebuilt_away_;  // added columns the down section takes out by a rebuild
  std::vector<std::string> leading_down_;  // drops of added indexes, before the other down lines
  std::vector<std::string> fills_;  // UPDATEs that give NULL rows the default, before a rebuild's copy
  bool rebuild_ = false;
  bool wrote_ = false;  // the up section holds a statement
  std::vector<std::string> added_;
  std::map<std::string, std::string> renamed_;  // current column → its name before the rename
  std::set<std::string> renamed_properties_;     // properties renamed in this file
  std::set<std::string> key_columns_;
  std::set<std::string> restored_;  // removed columns the down section makes again
};

}  // namespace

std::string FileNumber(int number) { return fmt::format("{:04d}", number); }

SqlFile GenerateAlterSQL(const SqlTable& table, const std::vector<const SchemaChange*>& changes,
                         const dialect::Dialect& dialect, int number, const schema::LoadedSchema* schema,
                         const compound::Registry* registry, const lock::SchemaSnapshot* previous,
                         const SqlTable* former, const schema::SchemaCollection* schemas) {
  AlterWriter writer(table, dialect, schema, registry, previous, former, schemas);
  writer.NoteKeyColumns(changes);
  SqlFile file{.file_name = fmt::format("{}_alter_{}.sql", FileNumber(number), table.name),
               .content = writer.Write(changes)};
  if (writer.Rebuilds()) file.rebuilt_table = table.name;
  file.no_statement = !writer.Wrote();
  return file;
}

SqlFile GenerateDropTableSQL(std::string_view table, const dialect::Dialect& dialect, int number,
                             const SqlTable* former) {
  std::vector<std::string> down;
  if (former == nullptr) {
    down.push_back(fmt::format("-- (Restore {} by recreating it from the original YAML schema)", table));
  } else {
    // One line a statement: a client runs them as they are uncommented.
    down.push_back("-- " + FormatCreateTable(*former, dialect, false));
    for (const std::string& statement : FormatIndexes(*former, dialect)) down.push_back("-- " + statement);
    for (const std::string& statement : FormatColumnComments(*former, dialect)) down.push_back("-- " + statement);
  }
  return SqlFile{.file_name = fmt::format("{}_drop_{}.sql", FileNumber(number), table),
                 .content = MigrationFileText(fmt::format("-- Migration: Drop {} table", table),
                                              {fmt::format("DROP TABLE IF EXISTS {};", QuoteIdentifier(table, dialect))},
                                              down)};
}

}  // namespace plivex::generator::sql
