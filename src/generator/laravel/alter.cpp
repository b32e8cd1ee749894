#include "generator/laravel/alter.h"

// The alter migration file: the generated-file header (GeneratedFileHeader),
// the three `use` lines, and an anonymous Migration class whose up() and
// down() each hold one Schema::table closure on the table. Statements inside
// a closure are indented by 12 blanks; up() opens with
// `$driver = ...;` and an empty line when an added column tests the driver.
// A down() with nothing to undo holds the single line
// "// Reverse changes manually if needed".

#include <algorithm>
#include <map>
#include <set>
#include <utility>
#include <variant>

#include <fmt/format.h>

#include "compound/expand.h"
#include "compound/registry.h"
#include "generator/laravel/file_name.h"
#include "generator/laravel/render.h"
#include "generator/laravel/table_model.h"
#include "generator/tables/model.h"
#include "json/value.h"
#include "naming/naming.h"
#include "yaml/json_form.h"

namespace plivex::generator::laravel {
namespace {

using lock::ChangeValue;
using lock::IndexSnapshot;
using lock::PropertySnapshot;
using lock::SchemaChange;

constexpr std::string_view kIndent = "            ";  // statements inside the table closure

std::string Join(const std::vector<std::string>& parts, std::string_view separator) {
  std::string out;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    if (i > 0) out += separator;
    out += parts[i];
  }
  return out;
}

// 'a', 'b'
std::string QuotedList(const std::vector<std::string>& texts) {
  std::vector<std::string> quoted;
  quoted.reserve(texts.size());
  for (const std::string& text : texts) quoted.push_back(PhpString(text));
  return Join(quoted, ", ");
}

std::string Statement(std::string_view text) { return std::string(kIndent) + std::string(text); }

// The payload of a change when it holds the record T: straight from the
// diff it is the record itself, read back from a lock its JSON form.
template <typename T>
std::optional<T> RecordOf(const ChangeValue& value) {
  if (const auto* record = std::get_if<T>(&value)) return *record;
  const auto* json = std::get_if<json::Value>(&value);
  if (json == nullptr || !json->is_object()) return std::nullopt;
  T record;
  if (!yaml::DecodeJson(*json, record)) return std::nullopt;
  return record;
}

// The texts of a list of names; other elements are skipped, and anything
// but a list gives none.
std::vector<std::string> NamesOf(const ChangeValue& value) {
  if (const auto* names = std::get_if<std::vector<std::string>>(&value)) return *names;
  std::vector<std::string> names;
  const auto* json = std::get_if<json::Value>(&value);
  if (json == nullptr || !json->is_array()) return names;
  for (const json::Value& item : json->as_array()) {
    if (item.is_string()) names.push_back(item.as_string());
  }
  return names;
}

// The old name of a renamed property; "" when the change carries none.
std::string OldNameOf(const SchemaChange& change) {
  auto it = change.details.find("from");
  if (it == change.details.end() || !it->second.is_string()) return "";
  return it->second.as_string();
}

// Whether the "unique" detail of a modification says `side` ("from" or
// "to") was true.
bool UniqueDetail(const SchemaChange& change, std::string_view side) {
  auto it = change.details.find("unique");
  if (it == change.details.end()) return false;
  const json::Value* value = it->second.Find(side);
  return value != nullptr && value->is_bool() && value->as_bool();
}

bool IsAssociation(const PropertySnapshot& property) { return property.type == "Association"; }
bool HasMappedBy(const PropertySnapshot& property) { return IsAssociation(property) && !property.mapped_by.empty(); }
bool IsBelongsTo(const PropertySnapshot& property) {
  return IsAssociation(property) && (property.relation == "ManyToOne" || property.relation == "OneToOne") &&
         property.mapped_by.empty();
}
// A MorphTo association has columns only when it has targets.
bool IsMorphTo(std::string_view type, std::string_view relation, const std::vector<std::string>& targets) {
  return type == "Association" && relation == "MorphTo" && !targets.empty();
}

// The two columns of a MorphTo association.
std::vector<std::string> MorphColumns(std::string_view property) {
  const std::string base = naming::ToColumnName(property);
  return {base + "_type", base + "_id"};
}

std::string KeyColumnOf(std::string_view property) { return naming::ToSnakeCase(property) + "_id"; }

// The whole file around the statements of up() and down().
std::string AlterText(std::string_view connection, std::string_view table_name, std::string_view up,
                      std::string_view down) {
  const std::string prefix = SchemaPrefix(connection);
  const std::string table = PhpString(table_name);
  std::string content = std::string(GeneratedFileHeader());
  content +=
      "\n"
      "use Illuminate\\Database\\Migrations\\Migration;\n"
      "use Illuminate\\Database\\Schema\\Blueprint;\n"
      "use Illuminate\\Support\\Facades\\Schema;\n"
      "\n"
      "return new class extends Migration\n"
      "{\n"
      "    /**\n"
      "     * Run the migrations.\n"
      "     */\n"
      "    public function up(): void\n"
      "    {\n";
  content += fmt::format("        {}table({}, function (Blueprint $table) {{\n{}\n        }});\n", prefix, table, up);
  content +=
      "    }\n"
      "\n"
      "    /**\n"
      "     * Reverse the migrations.\n"
      "     */\n"
      "    public function down(): void\n"
      "    {\n";
  content += fmt::format("        {}table({}, function (Blueprint $table) {{\n{}\n        }});\n", prefix, table, down);
  content +=
      "    }\n"
      "};\n";
  return content;
}

// A down line, and the columns it needs: a line that would restore an index
// or key on a column the migration drops is left out.
struct DownLine {
  std::string text = {};
  std::vector<std::string> needs = {};
};

class AlterWriter {
 public:
  // The blueprint's over-long key and index names must be shortened
  // already, as the create migration shortens them.
  AlterWriter(const schema::LoadedSchema* schema, const TableBlueprint& blueprint,
              const compound::Registry* registry, const std::vector<SchemaChange>& changes)
      : schema_(schema), registry_(registry), blueprint_(blueprint) {
    for (const ColumnMethod& column : blueprint_.columns) columns_[column.name] = &column;
    for (const ForeignKeyDefinition& key : blueprint_.foreign_keys) {
      if (key.columns.size() == 1) keys_[key.columns.front()] = &key;
    }
    for (const IndexDefinition& index : blueprint_.indexes) {
      if (index.columns.size() == 1 && !index.unique) indexes_[index.columns.front()] = &index;
    }
    // Removed indexes name the properties of the previous schema, which the
    // current one may lack.
    for (const SchemaChange& change : changes) {
      if (change.action == lock::kPropertyRemoved) old_properties_[change.property] = PropertyFrom(change);
      if (change.action == lock::kPropertyRenamed) old_properties_[OldNameOf(change)] = PropertyFrom(change);
    }
    for (const SchemaChange& change : changes) {
      if (change.action != lock::kIndexRemoved) continue;
      if (std::optional<IndexSnapshot> snapshot = RecordOf<IndexSnapshot>(change.from)) {
        dropped_indexes_.push_back(IndexFrom(*snapshot));
      }
    }
  }

  void Add(const SchemaChange& change) {
    const std::string_view action = change.action;
    if (action == lock::kIndexAdded) return IndexAdded(change);
    if (action == lock::kIndexRemoved) return IndexRemoved(change);
    if (action == lock::kPropertyAdded) return PropertyAdded(change);
    if (action == lock::kPropertyRemoved) return PropertyRemoved(change);
    if (action == lock::kPropertyRenamed) return PropertyRenamed(change);
    if (action == lock::kPropertyModified) return PropertyModified(change);
    if (action == lock::kPrimaryKeyChanged) return PrimaryKeyChanged(change);
  }

  std::optional<MigrationFile> File(std::string_view timestamp) const {
    std::vector<std::string> up = key_drops_;
    up.insert(up.end(), index_drops_.begin(), index_drops_.end());
    up.insert(up.end(), up_.begin(), up_.end());
    if (up.empty()) return std::nullopt;
    std::string up_text = Join(up, "\n");
    if (needs_driver_) {
      up_text = fmt::format("{}$driver = {};\n\n{}", kIndent, SchemaDriverExpression(blueprint_.connection), up_text);
    }

    std::vector<std::string> down = leading_down_;
    for (const DownLine& line : down_) {
      if (std::ranges::none_of(line.needs, [&](const std::string& column) { return dropped_.contains(column); })) {
        down.push_back(line.text);
      }
    }
    const std::string down_text = down.empty() ? Statement("// Reverse changes manually if needed") : Join(down, "\n");

    return MigrationFile{
        .file_name = MigrationFileName(schema::MigrationKind::kAlter, timestamp, blueprint_.table_name),
        .content = AlterText(blueprint_.connection, blueprint_.table_name, up_text, down_text),
        .tables = {blueprint_.table_name},
        .type = schema::MigrationKind::kAlter,
    };
  }

 private:
  static PropertySnapshot PropertyFrom(const SchemaChange& change) {
    return RecordOf<PropertySnapshot>(change.from).value_or(PropertySnapshot{});
  }

  const std::string& connection() const { return blueprint_.connection; }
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
    if (old != old_properties_.end() && IsBelongsTo(old->second)) return KeyColumnOf(name);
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
    IndexDefinition index{.unique = snapshot.unique.value_or(false), .name = snapshot.name};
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

  const ColumnMethod* FindColumn(const std::string& name) const {
    auto it = columns_.find(name);
    return it == columns_.end() ? nullptr : it->second;
  }

  void IndexAdded(const SchemaChange& change) {
    std::optional<IndexSnapshot> snapshot = RecordOf<IndexSnapshot>(change.to);
    if (!snapshot) return;
    IndexDefinition index = IndexFrom(*snapshot);
    // Every test of the closure runs before its first statement, so the
    // test would still find an index that this migration drops and makes
    // again (only its type changed, say); such an index is made untested.
    if (FoundBeforeItsDrop(index)) {
      up_.push_back(Statement(FormatIndex(index)));
    } else {
      up_.push_back(FormatRetryableAddedIndex(connection(), table(), index));
    }
    leading_down_.push_back(Statement(FormatDropIndex(index)));
  }

  // Whether the hasIndex test of the index would match an index that this
  // migration drops: by name, or by columns (any index for a plain test, a
  // unique one for a unique test).
  bool FoundBeforeItsDrop(const IndexDefinition& index) const {
    return std::any_of(dropped_indexes_.begin(), dropped_indexes_.end(), [&](const IndexDefinition& dropped) {
      if (!index.name.empty()) return dropped.name == index.name;
      return dropped.columns == index.columns && (dropped.unique || !index.unique);
    });
  }

  void IndexRemoved(const SchemaChange& change) {
    std::optional<IndexSnapshot> snapshot = RecordOf<IndexSnapshot>(change.from);
    if (!snapshot) return;
    IndexDefinition index = IndexFrom(*snapshot);
    index_drops_.push_back(Statement(FormatDropIndex(index)));
    down_.push_back({Statement(FormatIndex(index)), index.columns});
  }

  // The down lines of one added property: keys, then indexes, then columns.
  struct AddedDown {
    std::vector<std::string> keys, indexes, columns;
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
    } else if (property != nullptr && IsMorphTo(property->type, property->relation, property->targets)) {
      const std::vector<std::string> columns = MorphColumns(change.property);
      for (const std::string& column : columns) AddColumn(column, down);
      for (const IndexDefinition& index : blueprint_.indexes) {
        if (index.unique || index.columns != columns) continue;
        up_.push_back(FormatRetryableAddedIndex(connection(), table(), index));
        down.indexes.push_back(Statement(FormatDropIndex(index)));
        break;
      }
    } else {
      AddColumn(Column(change.property), down);
    }
    for (const auto* group : {&down.keys, &down.indexes, &down.columns}) {
      for (const std::string& line : *group) down_.push_back({line});
    }
  }

  void AddColumn(const std::string& name, AddedDown& down) {
    const ColumnMethod* column = FindColumn(name);
    if (column == nullptr) return;
    StrippedColumn stripped = WithoutInlineIndexModifiers(*column);
    std::string statement;
    if (stripped.column.IsConditional()) {
      needs_driver_ = true;
      statement = FormatConditionalColumn(stripped.column);
    } else {
      statement = Statement(FormatColumnMethod(stripped.column));
    }
    up_.push_back(FormatRetryableAddedColumn(connection(), table(), name, statement));
    if (stripped.had_unique) {
      up_.push_back(FormatRetryableAddedIndex(connection(), table(), Named({.columns = {name}, .unique = true})));
    }
    // A pivot table without an id column was keyed by its two key columns;
    // no table takes a second primary key, so that one goes first, and
    // comes back in down().
    const std::vector<std::string> pivot_key = stripped.had_primary ? PivotKeyBefore() : std::vector<std::string>{};
    if (stripped.had_primary) {
      up_.push_back(pivot_key.empty() ? FormatRetryableAddedPrimaryKey(connection(), table(), name)
                                      : FormatReplacedPrimaryKey(pivot_key, name));
    }
    auto key = keys_.find(name);
    if (key != keys_.end()) {
      up_.push_back(FormatRetryableAddedForeignKey(connection(), table(), *key->second));
      down.keys.push_back(Statement(FormatDropForeign(*key->second)));
    }
    auto index = indexes_.find(name);
    if (!stripped.had_unique && index != indexes_.end()) {
      up_.push_back(FormatRetryableAddedIndex(connection(), table(), *index->second));
      down.indexes.push_back(Statement(FormatDropIndex(*index->second)));
    }
    // SQLite drops no column of a primary key.
    if (stripped.had_primary) down.columns.push_back(Statement("$table->dropPrimary();"));
    down.columns.push_back(Statement(fmt::format("$table->dropColumn({});", PhpString(name))));
    if (!pivot_key.empty()) {
      down.columns.push_back(Statement(fmt::format("$table->primary([{}]);", QuotedList(pivot_key))));
    }
  }

  // A removal's statements run only while its column is there, so that
  // migrating again after a rollback (whose down() restores nothing of it)
  // does not fail on what is gone.
  std::string WhileColumnExists(const std::string& column, std::string_view statement) const {
    return fmt::format("            if ({}hasColumn({}, {})) {{\n                {}\n            }}",
                       SchemaPrefix(connection()), PhpString(table()), PhpString(column), statement);
  }

  // The key a two-sided pivot table without an id column had before a
  // property became its primary key; empty for any other table.
  std::vector<std::string> PivotKeyBefore() const {
    if (schema_ == nullptr || schema_->GetKind() != "pivot" || schema_->pivot_for.size() != 2) return {};
    if (schema::HasAutoID(schema_->options) || !schema::GetPrimaryKeyColumns(schema_->options).empty()) return {};
    return {naming::ToSnakeCase(schema_->pivot_for[0]) + "_id", naming::ToSnakeCase(schema_->pivot_for[1]) + "_id"};
  }

  std::string FormatReplacedPrimaryKey(const std::vector<std::string>& before, const std::string& column) const {
    const std::string prefix = SchemaPrefix(connection());
    return fmt::format(
        "            if (! {0}hasIndex({1}, [{2}], 'primary')) {{\n"
        "                if ({0}hasIndex({1}, [{3}], 'primary')) {{\n"
        "                    $table->dropPrimary();\n"
        "                }}\n"
        "                $table->primary({2});\n"
        "            }}",
        prefix, PhpString(table()), PhpString(column), QuotedList(before));
  }

  void DropColumn(const std::string& column) {
    up_.push_back(WhileColumnExists(column, fmt::format("$table->dropColumn({});", PhpString(column))));
    dropped_.insert(column);
  }

  // The one-column index the create step gave the column goes first: SQLite
  // refuses to drop a column that an index still names. It is found by its
  // name, which a rename of the column leaves as it was.
  void DropColumnIndex(const std::string& column, bool unique) {
    IndexDefinition index = Named({.columns = {column}, .unique = unique});
    if (index.name.empty()) index.name = table() + "_" + column + (unique ? "_unique" : "_index");
    index_drops_.push_back(fmt::format("            if ({}hasIndex({}, {})) {{\n                {}\n            }}",
                                       SchemaPrefix(connection()), PhpString(table()), PhpString(index.name),
                                       FormatDropIndex(index)));
  }

  // A removal adds no down line: what it drops is gone.
  void PropertyRemoved(const SchemaChange& change) {
    const PropertySnapshot old = PropertyFrom(change);
    if (HasMappedBy(old)) return;
    if (registry_ != nullptr && registry_->Has(old.type)) {
      for (const compound::ExpandedProperty& column :
           compound::Expand(*registry_, change.property, schema::PropertyDefinition{.type = old.type})) {
        DropColumn(column.name);
      }
    } else if (IsBelongsTo(old)) {
      const std::string column = KeyColumnOf(change.property);
      key_drops_.push_back(WhileColumnExists(column, FormatDropForeign(KeyOn({}, column))));
      DropColumnIndex(column, false);
      DropColumn(column);
    } else if (IsMorphTo(old.type, old.relation, old.targets)) {
      // Their shared index goes before them, as in the down() of an added one.
      const std::vector<std::string> columns = MorphColumns(change.property);
      index_drops_.push_back(
          WhileColumnExists(columns.front(), FormatDropIndex(Named({.columns = columns}))));
      for (const std::string& column : columns) DropColumn(column);
    } else if (!IsAssociation(old) && old.type != "File") {
      // Other associations and files keep their rows in tables of their own.
      const std::string column = Column(change.property);
      if (old.unique.value_or(false)) {
        DropColumnIndex(column, true);
      } else if (old.filterable.value_or(false) || old.sortable.value_or(false)) {
        DropColumnIndex(column, false);
      }
      DropColumn(column);
    }
  }

  void Rename(const std::string& from, const std::string& to) {
    up_.push_back(Statement(fmt::format("$table->renameColumn({}, {});", PhpString(from), PhpString(to))));
    down_.push_back({Statement(fmt::format("$table->renameColumn({}, {});", PhpString(to), PhpString(from)))});
  }

  void PropertyRenamed(const SchemaChange& change) {
    const std::string old_name = OldNameOf(change);
    if (old_name.empty()) return;
    const PropertySnapshot old = PropertyFrom(change);
    if (HasMappedBy(old)) return;
    if (registry_ != nullptr && registry_->Has(old.type)) {
      const schema::PropertyDefinition type_only{.type = old.type};
      std::vector<compound::ExpandedProperty> from = compound::Expand(*registry_, old_name, type_only);
      std::vector<compound::ExpandedProperty> to = compound::Expand(*registry_, change.property, type_only);
      for (std::size_t i = 0; i < from.size() && i < to.size(); ++i) Rename(from[i].name, to[i].name);
    } else if (IsBelongsTo(old)) {
      RenameKeyColumn(KeyColumnOf(old_name), KeyColumnOf(change.property));
    } else if (IsMorphTo(old.type, old.relation, old.targets)) {
      RenameMorphColumns(MorphColumns(old_name), MorphColumns(change.property));
    } else if (!IsAssociation(old) && old.type != "File") {
      Rename(Column(old_name), Column(change.property));
    }
  }

  // A renamed key column keeps a constraint named after its old name, which
  // later drops by the new column would not find: the constraint is made
  // again under the new name (and back in down()).
  void RenameKeyColumn(const std::string& from, const std::string& to) {
    auto key = keys_.find(to);
    if (key == keys_.end()) return Rename(from, to);
    const ForeignKeyDefinition old_key = KeyOn(*key->second, from);
    key_drops_.push_back(Statement(FormatDropForeign(old_key)));
    down_.push_back({Statement(FormatDropForeign(*key->second))});
    Rename(from, to);
    up_.push_back(FormatRetryableAddedForeignKey(connection(), table(), *key->second));
    down_.push_back({FormatRetryableAddedForeignKey(connection(), table(), old_key)});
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
    index_drops_.push_back(Statement(FormatDropIndex(old_index)));
    down_.push_back({Statement(FormatDropIndex(*index))});
    for (std::size_t i = 0; i < from.size(); ++i) Rename(from[i], to[i]);
    up_.push_back(FormatRetryableAddedIndex(connection(), table(), *index));
    down_.push_back({FormatRetryableAddedIndex(connection(), table(), old_index)});
  }

  // The column as it is now, changed in place. Its index modifiers stay
  // out: the index exists already, and a changed unique flag is an index
  // statement of its own.
  std::string ChangeLine(const ColumnMethod& column) const {
    std::string text = FormatColumnMethod(WithoutInlineIndexModifiers(column).column);
    text.pop_back();  // the final ";"
    return Statement(text + "->change();");
  }

  // A modification adds no down line of its own; only its index statement
  // is undone.
  void PropertyModified(const SchemaChange& change) {
    if (schema_ != nullptr && registry_ != nullptr) {
      auto property = schema_->properties.find(change.property);
      if (property != schema_->properties.end() && registry_->Has(property->second.type)) {
        for (const compound::ExpandedProperty& expanded : compound::Expand(
                 *registry_, change.property, schema::PropertyDefinition{.type = property->second.type})) {
          if (const ColumnMethod* column = FindColumn(expanded.name)) up_.push_back(ChangeLine(*column));
        }
        return;
      }
    }
    const std::string name = Column(change.property);
    const ColumnMethod* column = FindColumn(name);
    if (column == nullptr) return;
    up_.push_back(ChangeLine(*column));
    const bool was_unique = UniqueDetail(change, "from");
    const bool is_unique = UniqueDetail(change, "to");
    const IndexDefinition unique = Named({.columns = {name}, .unique = true});
    if (is_unique && !was_unique) {
      up_.push_back(FormatRetryableAddedIndex(connection(), table(), unique));
      leading_down_.push_back(Statement(FormatDropIndex(unique)));
    } else if (was_unique && !is_unique) {
      index_drops_.push_back(Statement(FormatDropIndex(unique)));
      down_.push_back({Statement(FormatIndex(unique)), {name}});
    }
  }

  void PrimaryKeyChanged(const SchemaChange& change) {
    std::vector<std::string> from;
    for (const std::string& name : NamesOf(change.from)) from.push_back(Column(name));
    std::vector<std::string> to;
    for (const std::string& name : NamesOf(change.to)) to.push_back(Column(name));
    const std::string drop = Statement("$table->dropPrimary();");
    auto primary = [](const std::vector<std::string>& columns) {
      return Statement(fmt::format("$table->primary([{}]);", QuotedList(columns)));
    };
    if (!from.empty()) up_.push_back(drop);
    if (!to.empty()) up_.push_back(primary(to));
    if (!to.empty()) down_.push_back({drop});
    if (!from.empty()) down_.push_back({primary(from), from});
  }

  const schema::LoadedSchema* schema_;
  const compound::Registry* registry_;
  const TableBlueprint& blueprint_;
  std::map<std::string, const ColumnMethod*, std::less<>> columns_;
  std::map<std::string, const ForeignKeyDefinition*, std::less<>> keys_;
  std::map<std::string, const IndexDefinition*, std::less<>> indexes_;  // plain single-column ones
  std::map<std::string, PropertySnapshot, std::less<>> old_properties_;
  std::vector<IndexDefinition> dropped_indexes_;  // by index_removed

  std::vector<std::string> key_drops_;    // up: dropped keys, first of all
  std::vector<std::string> index_drops_;  // up: dropped indexes, before any column goes
  std::vector<std::string> up_;
  std::vector<std::string> leading_down_;  // drops of added indexes, before any column goes
  std::vector<DownLine> down_;
  std::set<std::string, std::less<>> dropped_;  // columns up() drops
  bool needs_driver_ = false;
};

}  // namespace

std::string FormatRetryableAddedColumn(std::string_view connection, std::string_view table, std::string_view column,
                                       std::string_view statement) {
  std::string indented = "    ";
  for (char c : statement) {
    indented += c;
    if (c == '\n') indented += "    ";
  }
  return fmt::format("            if (! {}hasColumn({}, {})) {{\n{}\n            }}", SchemaPrefix(connection),
                     PhpString(table), PhpString(column), indented);
}

std::string FormatRetryableAddedIndex(std::string_view connection, std::string_view table,
                                      const IndexDefinition& index) {
  const std::string reference = index.name.empty() ? "[" + QuotedList(index.columns) + "]" : PhpString(index.name);
  return fmt::format("            if (! {}hasIndex({}, {}{})) {{\n                {}\n            }}",
                     SchemaPrefix(connection), PhpString(table), reference, index.unique ? ", 'unique'" : "",
                     FormatIndex(index));
}

std::string FormatRetryableAddedPrimaryKey(std::string_view connection, std::string_view table,
                                           std::string_view column) {
  return fmt::format(
      "            if (! {0}hasIndex({1}, [{2}], 'primary')) {{\n                $table->primary({2});\n            }}",
      SchemaPrefix(connection), PhpString(table), PhpString(column));
}

std::string FormatRetryableAddedForeignKey(std::string_view connection, std::string_view table,
                                           const ForeignKeyDefinition& key) {
  return fmt::format(
      "            if (! in_array([{}], array_column({}getForeignKeys({}), 'columns'), true)) {{\n"
      "                {}\n"
      "            }}",
      PhpString(key.columns.empty() ? "" : key.columns.front()), SchemaPrefix(connection), PhpString(table),
      FormatForeignKey(key));
}

std::string FormatDropIndex(const IndexDefinition& index) {
  const std::string_view method = index.unique ? "dropUnique" : "dropIndex";
  if (!index.name.empty()) return fmt::format("$table->{}({});", method, PhpString(index.name));
  return fmt::format("$table->{}([{}]);", method, QuotedList(index.columns));
}

std::string FormatDropForeign(const ForeignKeyDefinition& key) {
  if (!key.name.empty()) return fmt::format("$table->dropForeign({});", PhpString(key.name));
  return fmt::format("$table->dropForeign([{}]);", PhpString(key.columns.empty() ? "" : key.columns.front()));
}

StrippedColumn WithoutInlineIndexModifiers(const ColumnMethod& column) {
  StrippedColumn result{.column = column};
  auto strip = [&](ColumnMethod& target) {
    std::erase_if(target.modifiers, [&](const ColumnModifier& modifier) {
      if (modifier.method == "unique") return result.had_unique = true;
      if (modifier.method == "primary") return result.had_primary = true;
      return false;
    });
  };
  strip(result.column);
  for (ColumnMethod& fallback : result.column.fallback) strip(fallback);
  return result;
}

std::optional<MigrationFile> RenderAlterMigration(const schema::LoadedSchema* schema, TableBlueprint blueprint,
                                                  const compound::Registry* registry,
                                                  const std::vector<lock::SchemaChange>& changes,
                                                  std::string_view timestamp) {
  if (changes.empty()) return std::nullopt;
  ShortenForeignKeyNames(blueprint.table_name, blueprint.foreign_keys);
  ShortenIndexNames(blueprint.table_name, blueprint.indexes);
  AlterWriter writer(schema, blueprint, registry, changes);
  for (const lock::SchemaChange& change : changes) writer.Add(change);
  return writer.File(timestamp);
}

}  // namespace plivex::generator::laravel
