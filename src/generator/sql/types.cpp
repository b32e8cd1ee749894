/*
 * Picks a foreign key column's type from the dialect's key types, by the referenced table's id
 * type.
 */
#include "generator/sql/types.h"

#include "dialect/dialect.h"
#include "schema/vocabulary.h"

namespace plivex::generator::sql {

std::string ForeignKeyColumnType(schema::IdType id_type, const dialect::Dialect& dialect) {
  return std::string(dialect.rules().key_types.Of(id_type));
}

}  // namespace plivex::generator::sql
