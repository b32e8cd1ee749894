#pragma once

// Translation tables: a schema whose properties are marked `translatable`
// keeps their values per locale in a side table "<schema>_translations",
// one row per record and locale, pointing to the record's row. Pure; nothing
// here fails.

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "generator/laravel/blueprint.h"
#include "lock/snapshot.h"
#include "schema/definition.h"

namespace plivex::generator::laravel {

class MigrationRun;

// The translation table of one schema.
struct TranslationTableInfo {
  std::string table_name = {};  // ToSnakeCase(schema name) + "_translations"
  std::string connection = {};  // the schema's, as written
  std::string main_table = {};  // the schema's table
  std::string fk_column = {};   // ToSnakeCase(schema name) + "_id"
  std::string schema_name = {};
  std::string parent_id_type = {};         // the schema's id type, "BigInt" when unset
  std::vector<ColumnMethod> columns = {};  // the translated columns, in property order
  bool enforce_language_fk = false;        // add language_id, its index and its key

  friend bool operator==(const TranslationTableInfo&, const TranslationTableInfo&) = default;
};

// One renamed column of a translation table.
struct TranslationRename {
  std::string from = {};
  std::string to = {};

  friend bool operator==(const TranslationRename&, const TranslationRename&) = default;
};

// The translation table of a schema; none without a translatable property.
// Reads the context's registry, enum strategy and enforce_language_fk. A
// compound-typed property gives its expanded columns, an alias type its
// built-in type's column, File and Association properties no column. Every
// translated column is nullable.
std::optional<TranslationTableInfo> ExtractTranslatableFields(const schema::LoadedSchema& schema,
                                                              const BlueprintContext& context);

// id, the key to the main table, locale, optionally language_id, then the
// translated columns; a unique index on (key, locale), indexes on locale
// (and language_id); keys cascading on delete to the main table (and to
// "languages").
TableBlueprint GenerateTranslationTableBlueprint(const TranslationTableInfo& info);

// The names of the info's columns, sorted by bytes.
std::vector<std::string> TranslatableFieldNames(const TranslationTableInfo& info);

// The translated column names the previous snapshot of the schema implies,
// sorted by bytes and made the way ExtractTranslatableFields makes them, so
// that the two lists compare: expanded columns for a compound type (with a
// registry), nothing for File and Association. Empty without snapshots or
// without one for the schema.
std::vector<std::string> PrevTranslatableFieldNames(const lock::SnapshotMap* previous, std::string_view schema_name,
                                                    const compound::Registry* registry = nullptr);

// Whether the previous snapshot of the schema had a translation table: some
// property of it was translatable.
bool HadTranslationTable(const lock::SnapshotMap* previous, std::string_view schema_name);

// The alter migration of a translation table: renames, then the added
// columns (an added name the info lacks adds nothing), then the removed
// columns; down() undoes renames and additions and makes a removed column
// again as `former` defines it (the previous snapshot's definitions),
// leaving a comment for one `former` lacks. `changed` holds the former
// definitions of columns a modified property changes in place (to the
// info's, after the renames; down() changes them back). None when no up()
// statement results.
std::optional<MigrationFile> RenderTranslationAlterMigration(const TranslationTableInfo& info,
                                                             std::span<const std::string> added,
                                                             std::span<const std::string> removed,
                                                             std::string_view timestamp,
                                                             std::span<const TranslationRename> renames,
                                                             std::span<const ColumnMethod> former = {},
                                                             std::span<const ColumnMethod> changed = {});

// The run's steps for translation tables. Creates and alters need the
// schema tables created first; a translation table's key refers to its
// main table, so its drop must come before the drop of that table.
void AddTranslationTables(MigrationRun& run);
void AddTranslationDrops(MigrationRun& run);

}  // namespace plivex::generator::laravel
