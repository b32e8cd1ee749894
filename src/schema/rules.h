#pragma once

// Questions about a schema that every output and tool answers alike. Each is
// decided here once, so that the migrations, the generators, the lists and
// the assistants never disagree about it.

#include "schema/property.h"
#include "schema/vocabulary.h"

namespace plivex::schema {

// A property that links to another schema rather than holding a value. Some
// outputs also need the target to be named; they say so beside the call, so
// that this question keeps one meaning.
constexpr bool IsAssociation(PropertyType type) { return type == PropertyType::kAssociation; }
inline bool IsAssociation(const PropertyDefinition& property) { return IsAssociation(property.Type()); }

}  // namespace plivex::schema
