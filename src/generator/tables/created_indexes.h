#pragma once

// Which indexes a table's create migration makes, and the name each has in
// the database: the one rule that the migration writers write and the
// design workbook documents. Pure.

#include <string>
#include <string_view>
#include <vector>

#include "generator/tables/keys.h"
#include "generator/tables/resolved.h"
#include "schema/vocabulary.h"

namespace plivex::generator::tables {

// A text type MySQL cannot index without a key length (TEXT, MEDIUMTEXT,
// LONGTEXT).
bool IsTextWithoutKeyLength(schema::PropertyType type);

// A column the Laravel migration writes with its own unique index
// (->unique()): a value column of a property marked unique.
bool MakesOwnUniqueIndex(const ResolvedColumn& column);

// The indexes a Laravel migration writes on the table ($table->index(...),
// ->unique(...), ->fullText(...)), in the resolved order: every resolved
// index but a unique column's (the column says so itself) and, for MySQL,
// a filter index over a text column without a key length, which MySQL
// refuses. Fulltext only for MySQL. Unnamed unless declared.
std::vector<IndexDefinition> LaravelTableIndexes(const ResolvedTable& table, schema::Engine engine);

// Every index a Laravel create migration makes: the columns' own (`own`,
// in column order), then the table's but a one-column unique index over a
// column that makes it itself, which the migration writes once.
std::vector<IndexDefinition> LaravelCreatedIndexes(std::vector<IndexDefinition> own,
                                                   const std::vector<IndexDefinition>& table);

// The same for a resolved table: its MakesOwnUniqueIndex columns, then its
// LaravelTableIndexes. LaravelIndexName (index_names.h) gives each its name.
std::vector<IndexDefinition> LaravelCreatedIndexes(const ResolvedTable& table, schema::Engine engine);

// The SQL files' name of an index: the declared one, else
// "idx_<table>_<columns joined by _>" with "_unique" for a unique key,
// shortened past 64 bytes (ShortNameIfTooLong).
std::string SqlIndexName(std::string_view table, const std::vector<std::string>& columns, std::string_view given,
                         bool unique_suffix);

// The indexes the SQL files' CREATE TABLE makes, in the resolved order,
// each named: a key's, a unique column's or constraint's, a morph pair's
// ("idx_<table>_<name>_type_id") and the declared ones; filter indexes are
// not made, and of two of one name only the first (the engine refuses the
// second).
std::vector<IndexDefinition> SqlCreatedIndexes(const ResolvedTable& table);

}  // namespace plivex::generator::tables
