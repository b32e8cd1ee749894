#pragma once

// The Go target: domain structs, translation structs and enums of a schema
// collection, as files relative to the target root.

#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "generator/golang/ddl.h"
#include "generator/golang/options.h"
#include "schema/definition.h"

namespace plivex::generator::golang {

// Pure: reads the collection and the options, writes nothing, never fails.
// Files come per schema in SortSchemas order (an enum's file; or a table
// schema's domain struct, its translation struct and its sqlc query file),
// an enum file only with an enums directory, struct files only with a
// domain directory, query files only with an sqlc directory; then, with a
// migrations directory, the migration files of the whole order; then the
// repository files of the whole order. Partial and externally managed
// schemas give no file of their own.
std::vector<GeneratedFile> Generate(const schema::SchemaCollection& schemas, GoGenerateOptions options);
// As above, with the collection's SortSchemas order worked out by the
// caller, which needs it too. A schema's file of its own that `kept`
// vouches for (a SQLite table file too: GenerateSQLiteMigrations) comes
// unrendered (GeneratedFile::kept) in its place. The
// ordered tables, when the caller has them (`resolved`, from
// ResolveMigratedTables over the same order and collection), are not
// resolved again.
std::vector<GeneratedFile> Generate(const schema::SchemaCollection& schemas, GoGenerateOptions options,
                                    const std::vector<const schema::LoadedSchema*>& ordered,
                                    const KeptFile& kept = {}, const ResolvedTables* resolved = nullptr,
                                    const KeptPart& kept_part = {});

// The migration files of the ordered schemas by the options' dialect:
// SQLite's numbered files whatever the style; for MySQL, MariaDB and
// PostgreSQL migrations.go when the style is exactly "inline", else the
// numbered up and down files; nothing for any other dialect.
std::vector<GeneratedFile> GenerateMigrationsFor(const std::vector<const schema::LoadedSchema*>& ordered,
                                                const schema::SchemaCollection& schemas,
                                                const GoGenerateOptions& options);
// As above, from the ordered schemas' tables (ResolveMigratedTables). A
// SQLite table file that `kept` vouches for comes unrendered
// (GenerateSQLiteMigrations); every other migration file is made of the
// whole order; migrations.go takes the parts `kept_part` gives as they
// stand (GenerateInlineMigrations).
std::vector<GeneratedFile> GenerateMigrationsFor(const std::vector<const schema::LoadedSchema*>& ordered,
                                                const ResolvedTables& resolved, const GoGenerateOptions& options,
                                                const KeptFile& kept = {}, const KeptPart& kept_part = {});

// Whether migrations are written for the dialect.
bool IsKnownDialect(const dialect::Dialect& dialect);

// Fails, before anything is written, when two schemas would declare one Go
// name in one package (a struct, a repository or its constructor, a query:
// "A" and "NewA" both give NewARepo), when two schemas would write one file
// (an enum, struct, translation struct, query or repository file: "Item"'s
// translation struct and "ItemTranslation"'s struct are both
// item_translation.go), or when two fields of a schema map to one column.
// The message names both schemas, or the schema and the column. `ordered`
// is the collection in its SortSchemas order.
Status CheckGoNames(const std::vector<const schema::LoadedSchema*>& ordered, const GoGenerateOptions& options);

// Whether CheckGoNames comes out the same for one list under either options:
// it reads the domain, enums, repository and query directories and whether
// translations leave the struct, and no engine changes a name or a path.
bool SameGoNames(const GoGenerateOptions& a, const GoGenerateOptions& b);

// Whether any enum type is needed: an enum schema, an EnumRef property, or
// an Enum property that references an enum schema.
bool SchemasNeedEnums(const schema::SchemaCollection& schemas);

// The defaults Generate fills into its own copy of the options: the
// migration style by dialect, and the enums directory below the domain
// directory when enums are needed and none is configured.
void ApplyGenerateDefaults(GoGenerateOptions& options, const schema::SchemaCollection& schemas);

// Fails when a schema or table name of the collection would put a file
// outside its directory (a "/", "\", NUL or "..", or an empty name), naming
// the first such schema in name order. Files are named after these names,
// so a run checks them before anything is written.
Status CheckFileNames(const schema::SchemaCollection& schemas);

}  // namespace plivex::generator::golang
