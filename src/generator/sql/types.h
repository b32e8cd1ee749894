#pragma once

// The column type of a key by the id type it refers to (property types
// map through dialect::SqlFileType).

#include <string>
#include <string_view>

#include "dialect/dialect.h"
#include "schema/vocabulary.h"

namespace plivex::generator::sql {

// The type of a key column that refers to a table whose id has `id_type`.
std::string ForeignKeyColumnType(schema::IdType id_type, const dialect::Dialect& dialect);

}  // namespace plivex::generator::sql
