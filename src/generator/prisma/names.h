#pragma once

#include <set>
#include <string>
#include <string_view>

#include "schema/definition.h"

// Names in the Prisma schema file: field names from property names and the
// mapping of names the schema language would refuse. Tables and columns are
// named by the rules every output shares (generator/tables/names.h).

namespace plivex::generator::prisma {

// Lower camel case through snake case: first_name and firstName give
// firstName, UserProfile userProfile, URL uRL, _id Id; empty parts drop out.
std::string ToCamelCase(std::string_view name);

// The text with its first character lower- or upper-cased (ASCII only; the
// names these see are identifiers already).
std::string LowerFirst(std::string_view text);
std::string UpperFirst(std::string_view text);

// The pivot model of two schemas: both names joined, the smaller (byte order)
// first; Post and Tag give PostTag from either side.
std::string PivotSchemaNameFor(std::string_view a, std::string_view b);

// Whether the schema language takes `name` as a name: an ASCII letter, then
// ASCII letters, digits and underscores.
bool IsIdentifier(std::string_view name);

// `name` made into one the schema language takes: every other character
// becomes "_", and `prefix` goes in front when the result would not start
// with a letter. A valid name comes back unchanged.
std::string ToIdentifier(std::string_view name, std::string_view prefix);

// A model or enum name: ToIdentifier, and a trailing "_" for the names the
// schema language keeps for itself (String, Int, PrismaClient, ...).
std::string ToTypeName(std::string_view name);

// `wanted`, or when `taken` has it already wanted with "_2", "_3", ...;
// the result is added to `taken`.
std::string Unique(std::string wanted, std::set<std::string, std::less<>>& taken);

// A string literal of the schema language: double quotes, with backslashes,
// quotes, line breaks, tabs and other control characters escaped.
std::string StringLiteral(std::string_view text);

}  // namespace plivex::generator::prisma
