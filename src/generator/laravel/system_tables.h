#pragma once

// The two tables that belong to no schema: "files" (one row per stored
// file, attached polymorphically to a record; it serves the File
// properties, which have no column of their own) and "audits" (the
// audit-log history, attached polymorphically to the audited record and to
// the acting user). Both live on the default connection. Pure; nothing here
// fails.

#include <optional>
#include <string>
#include <string_view>

#include "generator/laravel/blueprint.h"
#include "schema/definition.h"

namespace plivex::generator::laravel {

// The "files" table. Its status column follows the enum strategy;
// fileable_id holds the owners' key (tables::FileOwnersIdType): the key
// column method of their one id type, a text of 36 when they differ ("").
TableBlueprint GenerateFilesTableBlueprint(schema::EnumStrategy enum_strategy = schema::EnumStrategy::kString,
                                           std::string_view fileable_pk_type = "Uuid");

// The status column of "files": an enum of temporary and permanent under
// "native"; the same with a string form on SQLite under "conditional"; a
// string of 50 otherwise. Always defaults to temporary.
ColumnMethod FilesStatusColumn(schema::EnumStrategy enum_strategy);

// The "audits" table. The key columns take the key column method of their
// id types ("unsignedBigInteger" for an empty or unknown type), except an
// auditable type "", audited schemas of different id types
// (tables::AuditedIdType), whose keys a text of 36 holds.
TableBlueprint GenerateAuditsTableBlueprint(std::string_view user_pk_type, std::string_view auditable_pk_type);

// The owner key type a create migration of a system table made its column
// (`fileable_id`, `auditable_id`) with, read from the file's text: "Uuid",
// "BigInt", "Int", "Ulid", "String", or "" for a text of 36. None when no
// line of it makes the column (a file of another hand).
std::optional<std::string> OwnerKeyTypeMadeBy(std::string_view create_text, std::string_view column);

// Whether the schemas need the audits table: some object schema that is
// not externally managed exists, and the switch is on or that schema's own
// `audit.log` is true. A schema's false does not turn the switch off.
bool HasAuditLog(const schema::SchemaCollection& schemas, bool audit_log);

}  // namespace plivex::generator::laravel
