#pragma once

#include <string_view>
#include <vector>

#include "schema/property.h"
#include "validation/context.h"

namespace plivex::validation {

// The rules of one Association property: relation, targets, morph name,
// referential actions, join table, removed pivot keys, and last its orderBy
// list. Appends findings carrying the schema and property names. Called by
// CheckProperty for properties of type "Association" only.
void CheckAssociation(const Context& ctx, std::string_view schema_name, std::string_view property_name,
                      const schema::PropertyDefinition& property, std::vector<ValidationError>& out);

}  // namespace plivex::validation
