#pragma once

#include <string_view>
#include <vector>

#include "schema/definition.h"
#include "validation/context.h"

namespace plivex::validation {

// Every per-schema step in its fixed order: the name, the kind rules (an
// enum or partial schema ends there), the pivot rules, then steps 3 to 11.
void CheckSchema(const Context& ctx, std::string_view schema_name, const schema::LoadedSchema& schema,
                 std::vector<ValidationError>& out);

// The pivotFor rules of a pivot schema.
void CheckPivot(const Context& ctx, std::string_view schema_name, const schema::LoadedSchema& schema,
                std::vector<ValidationError>& out);

}  // namespace plivex::validation
