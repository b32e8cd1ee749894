#pragma once

// The names Laravel's schema builder gives indexes and foreign keys, which
// every output that names or looks for an index of a Laravel-made table
// reads (the migrations' own drops and renames, the workbook). Pure.

#include <string>
#include <string_view>

#include "generator/tables/keys.h"

namespace plivex::generator::tables {

// Laravel's default names before shortening: "<table>_<columns>_index" or
// "_unique", and "<table>_<column>_foreign".
std::string FullIndexName(std::string_view table, const IndexDefinition& index);
std::string FullForeignKeyName(std::string_view table, const ForeignKeyDefinition& key);

// The name an index or foreign key of the table has in the database: its
// own, else the short one a name over 64 bytes is given
// (ShortNameIfTooLong), else Laravel's default ("<table>_<columns>_index",
// "_unique", "_fulltext", "_foreign").
std::string LaravelIndexName(std::string_view table, const IndexDefinition& index);
std::string LaravelForeignKeyName(std::string_view table, const ForeignKeyDefinition& key);

}  // namespace plivex::generator::tables
