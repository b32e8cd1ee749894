#pragma once

// The enum file of an enum schema: a string type, one constant per value, a
// label table per locale, and String, Label, IsValid and a list of all
// values.

#include <string>
#include <string_view>

#include "generator/golang/names.h"
#include "generator/golang/options.h"
#include "schema/definition.h"
#include "schema/unions.h"

namespace plivex::generator::golang {

// An empty file (no path) for a schema that is not an enum or has no values.
// `package_scope` holds the names already declared in the enums package by
// other files (every enum type is claimed there first, see EnumPackageScope);
// without it the file's own declarations are the only ones known.
GeneratedFile GenerateEnum(const schema::LoadedSchema& schema, const GoGenerateOptions& options,
                           IdentifierScope* package_scope = nullptr);

// Where GenerateEnum puts the schema's file.
std::string EnumFilePath(const schema::LoadedSchema& schema, const GoGenerateOptions& options);

// The enums package's scope with the type of every enum schema that gets a
// file claimed, so that no other file's constant or function takes a type's
// name (the domain structs refer to the types by these names).
IdentifierScope EnumPackageScope(const schema::SchemaCollection& schemas);

// The label of a value in a locale: the plain value itself; an object's
// label resolved with the fallback "en"; the object's value when that label
// is missing or empty.
std::string ResolveEnumLabel(const schema::EnumValue& value, std::string_view locale);

}  // namespace plivex::generator::golang
