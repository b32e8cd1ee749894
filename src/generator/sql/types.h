#pragma once

// SQL column types by property type, one table per dialect family.

#include <string>
#include <string_view>

namespace plivex::generator::sql {

// The SQL type of a built-in property type under the dialect's family
// (PostgreSQL for its three spellings, SQLite for "sqlite", MySQL for every
// other text); "" for a type no table holds (Binary, Coordinates, custom
// names).
std::string_view MappedType(std::string_view property_type, std::string_view dialect);

// The type of a key column that refers to a table whose id has `id_type`
// ("Int", "BigInt", "Ulid", "Uuid", "String", ...).
std::string ForeignKeyColumnType(std::string_view id_type, std::string_view dialect);

}  // namespace plivex::generator::sql
