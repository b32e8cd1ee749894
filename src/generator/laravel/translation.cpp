/*
 * Builds the migrations of the side table that holds a schema's translated columns.
 * AddTranslationTables gathers the translatable columns of each schema in play into a
 * TranslationTableInfo, then renders a create, or compares the columns with the previous snapshot
 * and renders an alter. AddTranslationDrops goes the other way, from the snapshots to the current
 * schemas, and drops the tables whose schema is gone or has no translatable property left. Former
 * and current columns go through the same TranslatedColumns, which is what makes them comparable.
 * Timestamps come from the MigrationRun, which also receives the finished files.
 */
#include "generator/laravel/translation.h"

#include <algorithm>
#include <map>
#include <utility>
#include <vector>

#include "base/parallel.h"
#include "compound/expand.h"
#include "compound/registry.h"
#include "generator/laravel/alter.h"
#include "generator/laravel/drop.h"
#include "generator/laravel/file_name.h"
#include "generator/laravel/render.h"
#include "generator/laravel/run.h"
#include "generator/laravel/table_model.h"
#include "generator/tables/alter_plan.h"
#include "generator/tables/emitter.h"
#include "generator/tables/model.h"
#include "lock/change_detail.h"
#include "naming/naming.h"
#include "schema/rules.h"

namespace plivex::generator::laravel {
namespace {

using schema::LoadedSchema;
using schema::PropertyDefinition;

// The table that language_id points at when the language foreign key is enforced.
constexpr std::string_view kLanguagesTable = "languages";

std::string TranslationTableName(std::string_view schema_name) { return schema::TranslationTable(schema_name); }

// ColumnNamesOf depends on this agreeing with PropertyToColumnMethod: a type the two judge
// differently would look like an added or removed column in a schema nobody changed.
bool HasNoColumn(std::string_view type) {
  const schema::PropertyType typed = schema::PropertyTypeOf(type);
  return typed == schema::PropertyType::kAssociation || typed == schema::PropertyType::kFile;
}

// The columns a property gives: its expanded columns for a compound type,
// its own column with an alias type replaced by the built-in type it
// stands for, or none.
std::vector<ColumnMethod> TranslatedColumns(const std::string& name, PropertyDefinition property,
                                            const BlueprintContext& context) {
  std::vector<ColumnMethod> columns;
  // Without a registry neither compound nor alias types can be resolved, and the type goes on as
  // written.
  if (context.registry != nullptr) {
    std::vector<compound::ExpandedProperty> expanded = compound::Expand(*context.registry, name, property);
    if (!expanded.empty()) {
      for (const compound::ExpandedProperty& part : expanded) {
        if (auto column = PropertyToColumnMethod(part.name, part.property, context.enum_strategy)) {
          columns.push_back(std::move(*column));
        }
      }
      // Returns even if no part gave a column, so a compound type does not fall back to a single
      // column under its own name.
      return columns;
    }
    if (const compound::SimpleTypeDef* alias = context.registry->GetSimpleType(property.type)) {
      // The property was passed by value, so the caller's definition keeps its alias type.
      property.type = alias->maps_to;
    }
  }
  if (auto column = PropertyToColumnMethod(name, property, context.enum_strategy)) {
    columns.push_back(std::move(*column));
  }
  return columns;
}

// The translated columns of `removed` as the previous snapshot of the
// schema defined them, for a down() that makes them again.
std::vector<ColumnMethod> FormerColumns(const lock::SchemaSnapshot* previous, const std::vector<std::string>& removed,
                                        const BlueprintContext& context) {
  std::vector<ColumnMethod> columns;
  // Without a snapshot the list stays empty, and down() then gets a PHP comment in place of each
  // removed column.
  if (previous == nullptr) return columns;
  for (const auto& [name, property] : previous->properties) {
    if (!property.translatable.value_or(false)) continue;
    for (ColumnMethod& column : TranslatedColumns(name, tables::AsColumn(tables::FormerProperty(property)), context)) {
      // Matching is by column, not by property, because a compound property may have lost only
      // some of its columns.
      if (std::ranges::find(removed, column.name) != removed.end()) columns.push_back(std::move(column));
    }
  }
  return columns;
}

// The translated columns that a modification of their property (translated
// before and now) changes, as the previous snapshot defined them.
std::vector<ColumnMethod> ChangedColumns(const TranslationTableInfo& info, const lock::SchemaSnapshot* previous,
                                         const std::vector<lock::SchemaChange>& changes,
                                         const BlueprintContext& context) {
  std::vector<ColumnMethod> changed;
  if (previous == nullptr) return changed;
  for (const lock::SchemaChange& change : changes) {
    if (change.action != lock::kPropertyModified) continue;
    auto before = previous->properties.find(change.property);
    // A property that was not translated before has no old column in this table; its columns count
    // as added.
    if (before == previous->properties.end() || !before->second.translatable.value_or(false)) continue;
    for (ColumnMethod& column :
         TranslatedColumns(change.property, tables::AsColumn(tables::FormerProperty(before->second)), context)) {
      auto now = std::ranges::find(info.columns, column.name, &ColumnMethod::name);
      // What is kept is the old definition; the new one is found again by name in info.columns. A
      // column missing from there is left to the removed list, and an equal one needs no
      // statement.
      if (now != info.columns.end() && *now != column) changed.push_back(std::move(column));
    }
  }
  return changed;
}

// The column names TranslatedColumns gives for a property of that type,
// which is all a snapshot can tell.
std::vector<std::string> ColumnNamesOf(std::string_view name, std::string_view type,
                                       const compound::Registry* registry) {
  std::vector<std::string> names;
  std::string resolved(type);
  if (registry != nullptr) {
    // Only the type is known here, so the expansion runs on a property that has nothing else set.
    std::vector<compound::ExpandedProperty> expanded =
        compound::Expand(*registry, name, PropertyDefinition{.type = std::string(type)});
    if (!expanded.empty()) {
      for (const compound::ExpandedProperty& part : expanded) {
        if (!HasNoColumn(part.property.type)) names.push_back(part.name);
      }
      return names;
    }
    if (const compound::SimpleTypeDef* alias = registry->GetSimpleType(type)) resolved = alias->maps_to;
  }
  // A plain name is converted to its column name here, while the parts above keep the names the
  // expansion gave them.
  if (!HasNoColumn(resolved)) names.push_back(naming::ToColumnName(name));
  return names;
}

// A flag that the snapshot leaves unset counts as not translated.
bool HadTranslatableProperty(const lock::SchemaSnapshot& snapshot) {
  return std::any_of(snapshot.properties.begin(), snapshot.properties.end(),
                     [](const auto& entry) { return entry.second.translatable.value_or(false); });
}

bool HasTranslatableProperty(const schema::SchemaDefinition& schema) {
  return std::any_of(schema.properties.begin(), schema.properties.end(),
                     [](const auto& entry) { return entry.second.IsTranslatable(); });
}

// The names that do not occur in `from`, in their original order. `from` must be sorted because it
// is searched by bisection: {a, b, d} against {b, c} gives {a, d}.
std::vector<std::string> Missing(const std::vector<std::string>& names, const std::vector<std::string>& from) {
  std::vector<std::string> missing;
  for (const std::string& name : names) {
    if (!std::binary_search(from.begin(), from.end(), name)) missing.push_back(name);
  }
  return missing;
}

// The renamed translated columns among the schema's property renames, in
// diff order: the columns of the old name paired with those of the new
// name by position (one pair for a plain property), kept when the old
// column was translated before and the new one is now.
std::vector<TranslationRename> Renames(const LoadedSchema& schema, const std::vector<lock::SchemaChange>& changes,
                                       const std::vector<std::string>& previous,
                                       const std::vector<std::string>& current, const compound::Registry* registry) {
  std::vector<TranslationRename> renames;
  for (const lock::SchemaChange& change : changes) {
    if (change.action != lock::kPropertyRenamed) continue;
    const std::string from = lock::RenamedFrom(change);
    if (from.empty()) continue;
    auto property = schema.properties.find(change.property);
    // A rename keeps the type; a changed type is told apart by the lists.
    const std::string type = property == schema.properties.end() ? "" : property->second.type;
    const std::vector<std::string> old_columns = ColumnNamesOf(from, type, registry);
    const std::vector<std::string> new_columns = ColumnNamesOf(change.property, type, registry);
    // If the two names give different numbers of columns, the surplus has no partner and stays
    // with the added or removed columns.
    for (std::size_t i = 0; i < std::min(old_columns.size(), new_columns.size()); ++i) {
      // Both lists must be sorted, as TranslatableFieldNames and PrevTranslatableFieldNames return
      // them. A property translated on one side only fails one of the searches, so its column is
      // added or dropped rather than renamed.
      if (std::binary_search(previous.begin(), previous.end(), old_columns[i]) &&
          std::binary_search(current.begin(), current.end(), new_columns[i])) {
        renames.push_back(TranslationRename{.from = old_columns[i], .to = new_columns[i]});
      }
    }
  }
  return renames;
}

// Chooses between a create and an alter for one schema, and adds no file when nothing about its
// translated columns changed.
void AddTranslationTable(MigrationRun& run, const LoadedSchema& schema) {
  const GenerateMigrationsOptions& options = run.options();
  std::optional<TranslationTableInfo> info = ExtractTranslatableFields(schema, run.TranslationContext(schema));
  // A schema that has lost its last translatable property also ends here; its old table is dropped
  // by AddTranslationDrops.
  if (!info) return;

  if (options.force || !HadTranslationTable(options.prev_snapshots, schema.name)) {
    // The tables the foreign keys point at, which have to exist before the constraints can be
    // made. The languages table counts only if its key is written.
    std::vector<std::string> refers_to = {info->main_table};
    if (info->enforce_language_fk) refers_to.emplace_back(kLanguagesTable);
    std::string timestamp = run.CreateTimestampFor(info->table_name, refers_to);
    run.Add(RenderCreateMigration(GenerateTranslationTableBlueprint(*info), timestamp), schema.name);
    return;
  }

  const std::vector<std::string> current = TranslatableFieldNames(*info);
  const std::vector<std::string> previous =
      PrevTranslatableFieldNames(options.prev_snapshots, schema.name, options.registry);
  // With title before and headline now, headline is added and title removed; a recorded rename
  // from title to headline then takes both out again.
  std::vector<std::string> added = Missing(current, previous);
  std::vector<std::string> removed = Missing(previous, current);
  const std::vector<TranslationRename> renames =
      Renames(schema, run.ChangesOf(schema.name), previous, current, options.registry);
  // A renamed column starts out in both lists. Left there, it would be dropped and added anew, and
  // its stored translations would be lost.
  for (const TranslationRename& rename : renames) {
    std::erase(added, rename.to);
    std::erase(removed, rename.from);
  }
  const lock::SchemaSnapshot* snapshot = tables::PreviousSnapshotOf(options.prev_snapshots, schema.name);
  const std::vector<ColumnMethod> changed =
      ChangedColumns(*info, snapshot, run.ChangesOf(schema.name), run.TranslationContext(schema));
  // Leaves before a timestamp is requested, so an unchanged table takes none. `changed` has to be
  // tested too, since a modified column keeps its name and does not show up in the name lists.
  if (added.empty() && removed.empty() && renames.empty() && changed.empty()) return;
  std::string timestamp = run.NextAlterTimestamp();
  // Uses `removed` after the renames were taken out, so a renamed column is not made a second time
  // in down().
  const std::vector<ColumnMethod> former = FormerColumns(snapshot, removed, run.TranslationContext(schema));
  if (auto file = RenderTranslationAlterMigration(*info, added, removed, timestamp, renames, former, changed)) {
    run.Add(std::move(*file), schema.name);
  }
}

}  // namespace

// Describes the translation table from the schema as it stands, with the columns in the order of
// PropertiesInOrder; none if no property is translatable. The foreign key column is named after
// the schema, not after its table.
std::optional<TranslationTableInfo> ExtractTranslatableFields(const LoadedSchema& schema,
                                                              const BlueprintContext& context) {
  std::vector<tables::NamedProperty> translatable;
  for (tables::NamedProperty entry : tables::PropertiesInOrder(schema)) {
    if (entry.property->IsTranslatable()) translatable.push_back(entry);
  }
  if (translatable.empty()) return std::nullopt;

  TranslationTableInfo info{
      .table_name = TranslationTableName(schema.name),
      .connection = schema.connection,
      .main_table = schema.TableName(),
      .fk_column = naming::ToSnakeCase(schema.name) + "_id",
      .schema_name = schema.name,
      .parent_id_type = schema::GetIdType(schema.options),
      .enforce_language_fk = context.enforce_language_fk,
  };
  // A compound property can add several columns and a property without a column adds none, so
  // info.columns may end up empty although translatable properties exist.
  for (auto [name, property] : translatable) {
    for (ColumnMethod& column : TranslatedColumns(*name, tables::AsColumn(*property), context)) {
      info.columns.push_back(std::move(column));
    }
  }
  return info;
}

// Lays out the whole table: the fixed columns come first, then the translated ones, then indexes
// and foreign keys. AddTranslationDrops also uses it to describe a former table for rollback, so a
// change here affects both creates and the down() of drops.
TableBlueprint GenerateTranslationTableBlueprint(const TranslationTableInfo& info) {
  TableBlueprint blueprint{.table_name = info.table_name, .connection = info.connection};
  blueprint.columns.push_back(ColumnMethod{.name = "id", .method = "id"});
  // The method follows the parent's id type, because a foreign key column has to match the type of
  // the key it refers to.
  blueprint.columns.push_back(ColumnMethod{
      .name = info.fk_column, .method = FkMethodOrDefault(info.parent_id_type), .args = {Arg(info.fk_column)}});
  blueprint.columns.push_back(ColumnMethod{.name = "locale", .method = "string", .args = {Arg("locale")}});
  if (info.enforce_language_fk) {
    // Nullable, so a translation can be stored with its locale alone and no language row.
    blueprint.columns.push_back(ColumnMethod{
        .name = "language_id", .method = "uuid", .args = {Arg("language_id")}, .modifiers = {{"nullable"}}});
  }
  blueprint.columns.insert(blueprint.columns.end(), info.columns.begin(), info.columns.end());

  // Allows one row per parent and locale. The separate index on locale below serves lookups by
  // locale alone, which an index that starts with the foreign key column does not help.
  blueprint.indexes.push_back(IndexDefinition{.columns = {info.fk_column, "locale"}, .unique = true});
  blueprint.indexes.push_back(IndexDefinition{.columns = {"locale"}});
  if (info.enforce_language_fk) blueprint.indexes.push_back(IndexDefinition{.columns = {"language_id"}});

  // Deleting a parent row deletes its translations with it.
  blueprint.foreign_keys.push_back(ForeignKeyDefinition{
      .columns = {info.fk_column}, .references = "id", .on = {info.main_table}, .on_delete = "cascade"});
  if (info.enforce_language_fk) {
    // Deleting a language deletes the translations linked to it; rows whose language_id is null
    // are not touched.
    blueprint.foreign_keys.push_back(ForeignKeyDefinition{
        .columns = {"language_id"}, .references = "id", .on = {std::string(kLanguagesTable)}, .on_delete = "cascade"});
  }
  return blueprint;
}

// The names come back sorted because Missing and Renames search them by bisection. The order of
// info.columns itself is left alone, as it is the column order of the table.
std::vector<std::string> TranslatableFieldNames(const TranslationTableInfo& info) {
  std::vector<std::string> names;
  names.reserve(info.columns.size());
  for (const ColumnMethod& column : info.columns) names.push_back(column.name);
  std::sort(names.begin(), names.end());
  return names;
}

// The counterpart of TranslatableFieldNames for the previous run, sorted for the same reason. It
// is empty if there is no snapshot of the schema, and compound types are expanded with the current
// registry.
std::vector<std::string> PrevTranslatableFieldNames(const lock::SnapshotMap* previous, std::string_view schema_name,
                                                    const compound::Registry* registry) {
  std::vector<std::string> names;
  const lock::SchemaSnapshot* snapshot = tables::PreviousSnapshotOf(previous, schema_name);
  if (snapshot == nullptr) return names;
  for (const auto& [name, property] : snapshot->properties) {
    if (!property.translatable.value_or(false)) continue;
    for (std::string& column : ColumnNamesOf(name, property.type, registry)) names.push_back(std::move(column));
  }
  std::sort(names.begin(), names.end());
  return names;
}

// Judged from the properties in the snapshot: one translatable property is enough to count the
// table as existing, even if that property gives no column.
bool HadTranslationTable(const lock::SnapshotMap* previous, std::string_view schema_name) {
  const lock::SchemaSnapshot* snapshot = tables::PreviousSnapshotOf(previous, schema_name);
  return snapshot != nullptr && HadTranslatableProperty(*snapshot);
}

std::optional<MigrationFile> RenderTranslationAlterMigration(const TranslationTableInfo& info,
                                                             std::span<const std::string> added,
                                                             std::span<const std::string> removed,
                                                             std::string_view timestamp,
                                                             std::span<const TranslationRename> renames,
                                                             std::span<const ColumnMethod> former,
                                                             std::span<const ColumnMethod> changed) {
  if (added.empty() && removed.empty() && renames.empty() && changed.empty()) return std::nullopt;
  // Maps each current column by name. Keys and pointers refer into info.columns, which must not
  // change while the lambdas below use them.
  std::map<std::string_view, const ColumnMethod*> columns;
  for (const ColumnMethod& column : info.columns) columns[column.name] = &column;

  std::vector<const ColumnMethod*> added_columns;
  for (const std::string& name : added) {
    // A name without a current definition is skipped, as there is nothing to print for it.
    if (auto it = columns.find(name); it != columns.end()) added_columns.push_back(it->second);
  }
  std::vector<std::pair<const ColumnMethod*, const ColumnMethod*>> changed_columns;  // {now, before}
  for (const ColumnMethod& before : changed) {
    if (auto it = columns.find(before.name); it != columns.end()) changed_columns.emplace_back(it->second, &before);
  }
  // Checked again because the lookups may have dropped every added or changed name, and a
  // migration with an empty body would be left. Renames and removals need only names, so they were
  // not filtered.
  if (renames.empty() && added_columns.empty() && removed.empty() && changed_columns.empty()) return std::nullopt;
  // A column with a form of its own for some drivers is added in that form
  // there, as creates and other alters add it.
  const bool driver_needed = std::ranges::any_of(added_columns, &ColumnMethod::IsConditional);

  auto up = [&](tables::Emitter& out) {
    if (driver_needed) out.Print("$driver = @{driver};\n\n", {{"driver", SchemaDriverExpression(info.connection)}});
    // Renames come first, so the statements after them work with the current column names.
    for (const TranslationRename& rename : renames) {
      out.Print("@{rename}\n", {{"rename", FormatRenameColumn(rename.from, rename.to)}});
    }
    for (const auto& [now, before] : changed_columns) out.Print("@{change}\n", {{"change", FormatChangeColumn(*now)}});
    for (const ColumnMethod* column : added_columns) PrintColumn(out, *column);
    for (const std::string& name : removed) out.Print("@{drop}\n", {{"drop", FormatDropColumn(name)}});
  };
  auto down = [&](tables::Emitter& out) {
    // Changes are undone before the renames, the reverse of up(), so each statement meets the
    // column names that up() had at that point.
    for (const auto& [now, before] : changed_columns) {
      out.Print("@{change}\n", {{"change", FormatChangeColumn(*before)}});
    }
    for (const TranslationRename& rename : renames) {
      out.Print("@{rename}\n", {{"rename", FormatRenameColumn(rename.to, rename.from)}});
    }
    for (const ColumnMethod* column : added_columns) {
      out.Print("@{drop}\n", {{"drop", FormatDropColumn(column->name)}});
    }
    for (const std::string& name : removed) {
      auto definition = std::ranges::find(former, name, &ColumnMethod::name);
      if (definition != former.end()) {
        PrintColumn(out, *definition);
        continue;
      }
      // With no former definition the column's type is unknown, so down() carries a note for the
      // reader instead of a column statement.
      out.Print("// (Re-add column @{column} manually \u2014 original definition was not in current schema)\n",
                {{"column", PhpCommentText(name)}});
    }
  };
  std::string content = MigrationClassText({
      .header = GeneratedFileHeader(),
      .doc_comments = false,
      .up = [&](tables::Emitter& out) { PrintTableClosure(out, info.connection, info.table_name, up); },
      .down = [&](tables::Emitter& out) { PrintTableClosure(out, info.connection, info.table_name, down); },
  });
  return MigrationFile{
      .file_name = MigrationFileName(schema::MigrationKind::kAlter, timestamp, info.table_name),
      .content = std::move(content),
      .tables = {info.table_name},
      .type = schema::MigrationKind::kAlter,
  };
}

// Goes through the schemas in the run's sorted order, skipping those that are not in play or not
// eligible.
void AddTranslationTables(MigrationRun& run) {
  for (const LoadedSchema* schema : run.sorted()) {
    if (run.InPlay(*schema) && MigrationRun::IsEligible(*schema)) AddTranslationTable(run, *schema);
  }
}

void AddTranslationDrops(MigrationRun& run) {
  const lock::SnapshotMap* previous = run.options().prev_snapshots;
  // Without earlier snapshots no table is known to exist, so there is nothing to drop.
  if (previous == nullptr) return;
  // Every previous property is looked at, on a few threads; the drops are
  // then dated in snapshot order.
  const std::vector<const lock::SnapshotMap::value_type*> entries = AddressesOf(*previous);
  // One char per entry rather than vector<bool>, which packs neighbouring flags into shared words:
  // threads writing different flags would then race.
  std::vector<char> dropped(entries.size(), 0);
  ParallelFor(entries.size(), [&](std::size_t i) {
    const auto& [name, snapshot] = *entries[i];
    if (!HadTranslatableProperty(snapshot)) return;
    auto current = run.schemas().find(name);
    // Set if the schema is gone or none of its properties is translatable now. A schema that lost
    // only some of them keeps its table and gets an alter instead.
    dropped[i] = current == run.schemas().end() || !HasTranslatableProperty(current->second);
  });
  for (std::size_t i = 0; i < entries.size(); ++i) {
    if (!dropped[i]) continue;
    const auto& [name, snapshot] = *entries[i];
    // Rolled back, the table comes back as the previous run made it, its
    // translated columns as the record defines them.
    const LoadedSchema before = tables::FormerSchema(name, snapshot);
    std::optional<TableBlueprint> former;
    if (std::optional<TranslationTableInfo> info = ExtractTranslatableFields(before, run.TranslationContext(before))) {
      former = GenerateTranslationTableBlueprint(*info);
    }
    // The blueprint is passed by pointer and lives until the end of this loop step; null is passed
    // if the snapshot yields no translation table to rebuild.
    run.Add(RenderDropMigration(TranslationTableName(name), run.NextAlterTimestamp(), snapshot.connection,
                                former ? &*former : nullptr),
            name);
  }
}

}  // namespace plivex::generator::laravel
