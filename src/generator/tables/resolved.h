#pragma once

// One schema's table, resolved once for every target that creates it: its
// columns in creation order (what each holds, its id type, nullability and
// the property it is made from), its foreign keys with their actions, its
// indexes free of duplicates, and its primary key. The migrations, the SQL
// files and the Go migrations map this to their own column types and text,
// so a decision about the table (which key a column gets, what a key does
// when its row goes, which index is written once) is taken here and nowhere
// else. Pure; nothing here fails: a reference the collection cannot resolve
// falls back to a default, as in model.h.

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "generator/tables/keys.h"
#include "generator/tables/order.h"
#include "schema/definition.h"
#include "schema/vocabulary.h"

namespace plivex::compound {
class Registry;
}

namespace plivex::generator::tables {

// What a column holds. A target picks its column type from this and the
// column's property type or id type.
enum class ColumnKind : std::uint8_t {
  kId,            // the automatic primary key, of `id_type`
  kValue,         // a property's value; a compound property gives one per field
  kBelongsToKey,  // an owning belongs-to association's key to a table whose id is `id_type`
  kPivotKey,      // a pivot schema's key to one of the two schemas it joins
  kMorphType,     // the type name of a MorphTo association's target
  kMorphId,       // the key of a MorphTo association's target
  kCreatedAt,
  kUpdatedAt,
  kDeletedAt,
  kAuditUser,  // created_by_id, updated_by_id, deleted_by_id: a user's key of `id_type`
  kNestedLeft,
  kNestedRight,
  kNestedParent,
};

struct ResolvedColumn {
  std::string name = {};
  ColumnKind kind = ColumnKind::kValue;
  // kId: the table's. kBelongsToKey, kPivotKey: the referenced table's.
  // kMorphId: the one the targets share (see `mixed_id_types`). kAuditUser:
  // the table's (a target that knows the users' key type writes that).
  schema::IdType id_type = schema::IdType::kBigInt;
  bool nullable = false;
  // The property the column comes from as the schema writes it (kValue, the
  // association of a key or morph column); null for the other columns.
  const schema::PropertyDefinition* declared = nullptr;
  // The name the property or compound field goes by; the column is its
  // ToColumnName.
  std::string source_name = {};
  // kValue and keys, when the column reads otherwise than `declared`: the
  // alias type replaced by the built-in type it stands for, the compound
  // field as the registry expands it, a translatable property as nullable
  // (AsColumn).
  std::optional<schema::PropertyDefinition> resolved = {};
  // kValue: the length an alias type's SQL shape gives (0: none). Only the
  // SQL files have ever applied it to a property without a length.
  std::int64_t alias_length = 0;
  // The declaring property is translatable: its values live in a translation
  // table, and the column stays empty where that table is created; the
  // column is nullable (ColumnHoldsNull), as are a compound's fields.
  bool translatable = false;
  bool compound_part = false;
  // kMorphType: the target names as written, and the longest plus 50, at
  // least 100. kMorphId: the id types of the targets the collection holds,
  // in target order, and whether they differ.
  std::vector<std::string> morph_targets = {};
  std::int64_t type_length = 0;
  std::vector<schema::IdType> target_id_types = {};
  bool mixed_id_types = false;

  // The property the column is made from: `resolved` when set, else
  // `declared`. Only for columns that have one.
  const schema::PropertyDefinition& Property() const { return resolved ? *resolved : *declared; }
};

// What a key does when the row it refers to is deleted and the schema says
// nothing. An owning association's key refuses (tables::BelongsToKey keeps
// that default, RESTRICT): nothing is deleted that the model did not ask to
// delete. A pivot's key to one of its two rows goes with that row: a join
// row means nothing without both ends.
inline constexpr schema::ReferentialAction kPivotKeyOnDelete = schema::ReferentialAction::kCascade;

struct ResolvedForeignKey {
  std::string column = {};
  std::string ref_table = {};
  std::string ref_column = "id";
  // As written; otherwise the default of the key's kind (BelongsToKey,
  // kPivotKeyOnDelete).
  KeyAction on_delete = {};
  // As written; otherwise CASCADE for an association's key and none (the
  // engine's own) for a pivot key.
  KeyAction on_update = {};
  ColumnKind kind = ColumnKind::kBelongsToKey;  // kBelongsToKey or kPivotKey
  // Closes a cycle of keys between tables: added once every table exists.
  bool closes_cycle = false;
};

// Where an index comes from.
enum class IndexSource : std::uint8_t {
  kKey,               // a belongs-to or pivot key's column; unique for a belongs-to marked unique
  kUniqueColumn,      // a property marked unique (its own column)
  kMorph,             // a MorphTo association's type and id columns
  kDeclared,          // `options.indexes`
  kUniqueConstraint,  // `options.uniqueConstraints`
  kFilter,            // a filterable or sortable property
};

struct ResolvedIndex {
  std::vector<std::string> columns = {};
  bool unique = false;
  std::string name = {};  // as declared; "": the target's default name
  bool fulltext = false;  // declared with type "fulltext"
  IndexSource source = IndexSource::kKey;
};

// A key column appears once. A value property that has the column of an
// association's key declares that column (the association adds its key and
// index); in a pivot schema, an association whose column is the pivot's own
// key to one of its two sides is that key and adds nothing.
struct ResolvedTable {
  std::string name = {};
  std::string comment = {};  // the schema's display name in English
  std::vector<ResolvedColumn> columns = {};
  std::vector<ResolvedForeignKey> foreign_keys = {};  // pivot keys first, then in property order
  // In order: pivot keys', then per property its unique column's, key's and
  // morph pair's, then the declared ones, the unique constraints and the
  // filter indexes. An index of the same columns and uniqueness as an earlier
  // one is left out (a declared index on a key column is the key's index):
  // an engine refuses the second one of a name. Unique columns are not
  // weighed, since the migrations write them on the column.
  std::vector<ResolvedIndex> indexes = {};
  std::vector<std::string> primary_key = {};  // DeterminePrimaryKey

  const ResolvedColumn* FindColumn(std::string_view name) const;
};

// Facts of the collection, not choices of a target: what a target writes
// otherwise (leaves out, renames, types differently) its own mapping states
// by ColumnKind.
struct ResolveOptions {
  // Compound and alias types; none: every type as written.
  const compound::Registry* registry = nullptr;
  // The belongs-to keys that close a cycle (DetectCircularDependencies), by
  // the schema's own name.
  const CycleKeys* circular = nullptr;
};

// The table of an object or pivot schema.
ResolvedTable ResolveTable(const schema::LoadedSchema& schema, const schema::SchemaCollection& schemas,
                           const ResolveOptions& options = {});

}  // namespace plivex::generator::tables
