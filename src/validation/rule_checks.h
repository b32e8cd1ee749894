#pragma once

#include <string_view>
#include <vector>

#include "schema/property.h"
#include "validation/context.h"

namespace plivex::validation {

// The checks of a property's `rules` block: each rule must suit the type,
// numeric rule values must be in range, and no two rules may contradict or
// repeat each other; last, rules.maxLength against the column length.
// Findings carry the schema and property names. Called by CheckProperty.
void CheckRules(std::string_view schema_name, std::string_view property_name,
                const schema::PropertyDefinition& property, std::vector<ValidationError>& out);

}  // namespace plivex::validation
