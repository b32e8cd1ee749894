#pragma once

// The sqlc query file of a table schema: get by id, list, create, update,
// and delete or soft delete, each under an sqlc name annotation.
//
// The statements are written for the target's database, so that each
// prepares on its engine:
// - placeholders: "$1", "$2", ... in order of appearance for PostgreSQL;
//   "?" for MySQL, MariaDB, SQLite and any other database;
// - identifiers: between backquotes for MySQL and MariaDB, between double
//   quotes otherwise, the quote character doubled inside, so any table or
//   column name stays one identifier;
// - the current time: datetime('now') for SQLite (and unknown databases),
//   CURRENT_TIMESTAMP for MySQL, MariaDB and PostgreSQL, which have no
//   datetime function.
// A statement that cannot exist is left out: the queries by id for a table
// without an automatic id, and the update when nothing would be assigned. A
// create without columns inserts the defaults: DEFAULT VALUES, or
// "() VALUES ()" for MySQL and MariaDB.

#include <string>
#include <vector>

#include "generator/golang/options.h"
#include "schema/definition.h"

namespace plivex::generator::golang {

// Path: the sqlc directory, "/", the snake-case schema name, ".sql". The
// collection gives a pivot schema's table (tables::ModelTableName).
// Where GenerateSqlcQueries puts the schema's queries.
std::string SqlcQueriesPath(const schema::LoadedSchema& schema, const GoGenerateOptions& options);

GeneratedFile GenerateSqlcQueries(const schema::LoadedSchema& schema, const schema::SchemaCollection& schemas,
                                  const GoGenerateOptions& options);

// The names of the schema's queries, in file order; sqlc declares a Go
// function of each name in the query package.
std::vector<std::string> SqlcQueryNames(const schema::LoadedSchema& schema, const GoGenerateOptions& options);

// The columns a create and an update write, in order: a pivot's key
// columns, then one per property that has a column in the main table (an
// owning association's foreign key; no other association, no File, and no
// translatable property while translations are emitted, since those live in
// the translation table). The id, timestamp and soft-delete columns are not
// among them.
std::vector<std::string> SqlcColumns(const schema::LoadedSchema& schema, const GoGenerateOptions& options);

}  // namespace plivex::generator::golang
