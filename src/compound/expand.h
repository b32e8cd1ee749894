#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "compound/registry.h"
#include "schema/property.h"

namespace plivex::compound {

// One column of an expanded compound-typed property.
struct ExpandedProperty {
  std::string name;                     // the column name
  schema::PropertyDefinition property;  // made for that column alone

  friend bool operator==(const ExpandedProperty&, const ExpandedProperty&) = default;
};

// The columns of a compound-typed property, in the type's field order; none
// when `property.type` is not a compound type of the registry.
//
// Each column is named ToSnakeCase(property_name) + "_" + ToSnakeCase(suffix)
// and gets only its type, length, precision, scale, unsignedness, default,
// nullability, enum values and a display text "<display> (<Suffix>)". Its
// nullability comes from the property's `fields` override of that suffix
// (matched exactly), else from a nullable column shape, else from the
// property. Nothing else of the property reaches the columns: other
// consumers read unique, rules, hidden and the like from the property and
// its overrides themselves. A definition that carries only a type is enough
// to learn the column names.
std::vector<ExpandedProperty> Expand(const Registry& registry, std::string_view property_name,
                                     const schema::PropertyDefinition& property);

}  // namespace plivex::compound
