#pragma once

// The enum file of an enum schema: a string type, one constant per value, a
// label table per locale, and String, Label, IsValid and a list of all
// values.

#include <string>
#include <string_view>

#include "generator/golang/options.h"
#include "schema/definition.h"
#include "schema/unions.h"

namespace plivex::generator::golang {

// An empty file (no path) for a schema that is not an enum or has no values.
GeneratedFile GenerateEnum(const schema::LoadedSchema& schema, GoGenerateOptions options);

// The label of a value in a locale: the plain value itself; an object's
// label resolved with the fallback "en"; the object's value when that label
// is missing or empty.
std::string ResolveEnumLabel(const schema::EnumValue& value, std::string_view locale);

}  // namespace plivex::generator::golang
