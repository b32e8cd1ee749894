#pragma once

// The migrations of a MySQL, MariaDB or PostgreSQL Go target: one create
// and drop pair per table, in the target's schema order, rendered either as
// one Go file holding the statements (style "inline") or as numbered up and
// down SQL files in golang-migrate's naming. Each migration describes the
// whole current table; nothing is read from earlier runs.

#include <string>
#include <string_view>
#include <vector>

#include "generator/golang/ddl.h"
#include "generator/golang/options.h"
#include "schema/definition.h"

namespace plivex::generator::golang {

struct MigrationStmt {
  std::string up;    // CREATE TABLE ... ; (PostgreSQL: index statements after it)
  std::string down;  // DROP TABLE IF EXISTS ...;
  std::string tag;   // "create_" + table: the stem of the numbered file names

  friend bool operator==(const MigrationStmt&, const MigrationStmt&) = default;
};

// One statement per object or pivot schema (enum, partial and externally
// managed schemas give none), followed by its translation table's when it
// has one. `dialect` is MySQL, MariaDB or PostgreSQL.
std::vector<MigrationStmt> BuildMySQLStatements(const std::vector<const schema::LoadedSchema*>& ordered,
                                                const schema::SchemaCollection& schemas, const dialect::Dialect& dialect,
                                                const GoGenerateOptions& options);
// As above, with the ordered schemas' tables resolved by the caller
// (ResolveMigratedTables).
std::vector<MigrationStmt> BuildMySQLStatements(const std::vector<const schema::LoadedSchema*>& ordered,
                                                const ResolvedTables& resolved, const dialect::Dialect& dialect,
                                                const GoGenerateOptions& options);

// `<migrations dir>/migrations.go`: the exported slice Migrations of every
// up statement, in order, as raw string literals.
GeneratedFile GenerateInlineMigrations(const std::vector<MigrationStmt>& stmts, const GoGenerateOptions& options);
// The same of the ordered schemas' tables (ResolveMigratedTables), where
// each schema's part may be taken as the last run wrote it (`kept_part`,
// asked with the file's path; a part is never taken for a table a key
// waits for, or that defers one of its keys). The file's `parts` tell
// where each schema's part lies, those made with a key that waits
// unnamed.
GeneratedFile GenerateInlineMigrations(const std::vector<const schema::LoadedSchema*>& ordered,
                                       const ResolvedTables& resolved, const GoGenerateOptions& options,
                                       const KeptPart& kept_part);

// `NNNN_<tag>.up.sql` and `.down.sql` per statement, numbered from 1,
// marked sequenced.
std::vector<GeneratedFile> GenerateNumberedSQLFiles(const std::vector<MigrationStmt>& stmts,
                                                    const GoGenerateOptions& options);

// The package of migrations.go: the last element of the migrations
// directory, kept to ASCII letters (lower-cased), "_" and digits after the
// first kept character; "migrations" when nothing is left.
std::string PickInlinePackage(const GoGenerateOptions& options);

}  // namespace plivex::generator::golang
