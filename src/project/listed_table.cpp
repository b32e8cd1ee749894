// A file of its own: the project service shows the list's table too, and
// with this alone it links none of what the list command's loading does
// (the ThreadSanitizer tree builds the service without the generators).
#include "generator/tables/model.h"
#include "project/list.h"
#include "schema/rules.h"

namespace plivex::project {

std::string ListedTable(const schema::LoadedSchema& schema, const schema::SchemaCollection& schemas) {
  if (schema::SchemaKindOf(schema.GetKind()) == schema::SchemaKind::kEnum) return "-";
  // The table the migrations create: for a pivot schema between two schemas
  // that is the join table, not the plural of its name.
  if (schema::HasTable(schema)) return generator::tables::ModelTableName(schema, schemas);
  return "";
}

}  // namespace plivex::project
