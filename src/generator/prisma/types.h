#pragma once

#include <map>
#include <string>
#include <string_view>

#include "schema/property.h"
#include "schema/vocabulary.h"
#include "yaml/value.h"

// Property types to Prisma field types, native-type annotations and default
// attributes.

namespace plivex::generator::prisma {

// The annotations name native types of MySQL and PostgreSQL alone (the
// engine of the `provider`, read by dialect::PrismaProviderDialect); any
// other provider gets none, which Prisma always accepts.

// The Prisma scalar type of a property type: Int, BigInt, Float, Decimal,
// Boolean, DateTime, Json, or String for every other type ("Time" included).
std::string MapPrismaType(std::string_view property_type);

// The native-type annotation of a property type, with its leading blank, or
// "": VarChar(length, 255 without one) for the short text types, Text,
// MediumText, LongText, Char(36) for Uuid. PostgreSQL has no MediumText or
// LongText, so both are Text there; SQLite has no native types at all.
std::string MapDbAnnotation(std::string_view property_type, const schema::PropertyDefinition& property,
                            schema::Engine provider);

// The annotation of a fixed-length text key, " @db.Char(n)", or "" where the
// provider has no such annotation.
std::string CharAnnotation(int length, schema::Engine provider);

// An enum whose block the file holds: its name there and the name of each
// value there, by the value as written.
struct NativeEnum {
  std::string type_name = {};
  std::map<std::string, std::string, std::less<>> values = {};
};

// The default attribute of a field, with its leading blank, or "" when the
// default cannot be written for the field's Prisma type: numbers for the
// numeric types (a whole float as an integer, 2.0 gives 2; no exponents,
// which the schema language does not read), true or false for
// Boolean (also from 0, 1 and their texts), texts quoted and escaped for
// String and Json, CURRENT_TIMESTAMP or now as now() and full date-times
// quoted for DateTime, and for a native enum the name of the value in its
// block (a value the enum lacks gives none).
std::string FormatPrismaDefault(const yaml::Value& value, std::string_view prisma_type, const NativeEnum* native_enum);

}  // namespace plivex::generator::prisma
