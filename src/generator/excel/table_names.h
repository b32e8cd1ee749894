#pragma once

#include <string>

#include "schema/definition.h"

namespace plivex::generator::excel {

// The table of a schema as the migrations create it.
std::string TableNameOf(const schema::LoadedSchema& schema, const schema::SchemaCollection& schemas);

}  // namespace plivex::generator::excel
