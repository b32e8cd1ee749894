/*
 * The table name comes from the schema alone; the collection is not consulted.
 */
#include "generator/excel/table_names.h"

namespace plivex::generator::excel {

std::string TableNameOf(const schema::LoadedSchema& schema, const schema::SchemaCollection& schemas) {
  return schema.TableName();
}

}  // namespace plivex::generator::excel
