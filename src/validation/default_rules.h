#pragma once

#include <string_view>
#include <vector>

#include "schema/property.h"
#include "validation/context.h"

namespace plivex::validation {

// Whether a property's `default` fits its type: flags for Boolean, numbers
// for the numeric types, texts for the text, enum and date-and-time types, a
// member of the enum for Enum and EnumRef. Also refuses defaults that could
// never be written to the lock file: a non-finite number on a numeric type,
// and a Json default holding a non-finite number or a mapping with non-text
// keys. At most two findings (useCurrent, and one about the value), each
// carrying the schema and property names. Called by CheckProperty.
void CheckDefault(const Context& ctx, std::string_view schema_name, std::string_view property_name,
                  const schema::PropertyDefinition& property, std::vector<ValidationError>& out);

}  // namespace plivex::validation
