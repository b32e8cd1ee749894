#pragma once

// The table rules every generator shares: which table a schema gets, which
// column a property or an association gets, which columns form the primary
// key, and what an owning association's key or a polymorphic association's
// column pair looks like. Plain data in the schema's own words (id types
// such as "BigInt"); each target turns it into its own column types and
// text. Pure functions of their arguments; nothing here fails: a reference
// the collection cannot resolve falls back to a default (validation rejects
// such schemas where it runs).

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "generator/tables/keys.h"
#include "generator/tables/names.h"
#include "schema/definition.h"

namespace plivex::generator::tables {

// One property of a schema, borrowed from it.
struct NamedProperty {
  const std::string* name;
  const schema::PropertyDefinition* property;
};

// The schema's properties in file order (byte order of the names when no
// order was recorded). A recorded name the map lacks is skipped. Valid while
// the schema is.
std::vector<NamedProperty> PropertiesInOrder(const schema::SchemaDefinition& schema);

// The schema of that name, or null.
const schema::LoadedSchema* FindSchema(const schema::SchemaCollection& schemas, std::string_view name);

// An owning belongs-to association: type "Association", relation
// "ManyToOne" or "OneToOne", no `mappedBy` (schema::IsOwningToOne). Its key
// column lives in the declaring table.
bool IsOwningBelongsTo(const schema::PropertyDefinition& property);

// Whether a property's column holds NULL: as the property says, and always
// for a translatable one, whose copies (in its own table and in the
// translation table) a locale may leave without a value, as may the rows a
// table holds when the property is added to it.
bool ColumnHoldsNull(const schema::PropertyDefinition& property);

// The property as its column reads it: nullable where ColumnHoldsNull says
// so, otherwise unchanged.
schema::PropertyDefinition AsColumn(schema::PropertyDefinition property);

// A schema of kind "pivot" naming exactly two schemas in `pivotFor`.
bool IsTwoSidedPivot(const schema::LoadedSchema& schema);

// Whether the connection's migrations need the "files" table, which holds
// the File properties' files (they have no column of their own): the
// configuration has a file section, or a schema that has (or stands for) a
// table of this project has a File property, whether or not its migrations
// are written.
bool NeedsFilesTable(const schema::SchemaCollection& schemas, bool files_enabled);

// The primary-key columns: ["id"] for an automatic id, else the `primaryKey`
// option, else the properties marked primary, else a pivot's two key
// columns; possibly empty.
std::vector<std::string> DeterminePrimaryKey(const schema::LoadedSchema& schema);

// The key an owning belongs-to association puts into its declaring table.
struct BelongsToKey {
  std::string column = {};        // schema::ForeignKeyColumn: `column`, else ToColumnName(property) + "_id"
  std::string target_table = {};  // "unknown" when the association names no target
  // The association's `idType`, else the target's id type, else "BigInt".
  std::string target_id_type = {};
  // When not written: RESTRICT on delete, CASCADE on update.
  KeyAction on_delete = {};
  KeyAction on_update = {};

  friend bool operator==(const BelongsToKey&, const BelongsToKey&) = default;
};

// The key of an owning belongs-to association; none for any other property.
std::optional<BelongsToKey> OwningBelongsToKey(std::string_view property_name,
                                               const schema::PropertyDefinition& property,
                                               const schema::SchemaCollection& schemas);

// The column pair of a MorphTo association: the target's type name and its
// key.
struct MorphToColumns {
  std::string type_column = {};  // ToColumnName(property) + "_type"
  std::string id_column = {};    // ToColumnName(property) + "_id"
  // The longest target name plus 50, at least 100.
  std::int64_t type_length = 0;
  // The id type the targets share ("BigInt" when none of them is known); ""
  // when they differ, so that the key must hold any of them as text.
  std::string id_type = {};
  bool nullable = true;  // `nullable` as written, true when not written

  friend bool operator==(const MorphToColumns&, const MorphToColumns&) = default;
};

// The columns of a MorphTo association with at least one target; none
// otherwise.
std::optional<MorphToColumns> MorphToColumnsOf(std::string_view property_name,
                                               const schema::PropertyDefinition& property,
                                               const schema::SchemaCollection& schemas);

// The id type a polymorphic key column must hold for the id types of the
// rows it may point at (a MorphTo's targets, the owners of a system
// table's rows): the one they share; "" when they differ, so that the key
// holds any of them as text; `none` when there is none.
std::string SharedIdType(const std::set<std::string>& id_types, std::string_view none);

// The owners of the rows of the system tables, by that rule: the schemas
// with a File property (files.fileable_id; "Uuid", the column's type of
// old, when there is none), and the schemas the audit log records
// (audits.auditable_id: with `audit_log` every object schema but those that
// switch `audit.log` off, else those that switch it on; "BigInt" when none).
std::string FileOwnersIdType(const schema::SchemaCollection& schemas);
std::string AuditedIdType(const schema::SchemaCollection& schemas, bool audit_log);

}  // namespace plivex::generator::tables
