#pragma once

// The migrations of a SQLite Go target: one numbered SQL file per table
// ("NNN_<table>.sql"), holding its CREATE TABLE and the indexes of its
// foreign-key columns, every statement with IF NOT EXISTS so the files can
// be applied in order to a fresh or an already migrated database. No down
// files. Identifiers are double-quoted and string literals have their
// single quotes doubled.

#include <string>
#include <string_view>
#include <vector>

#include "generator/golang/ddl.h"
#include "generator/golang/options.h"
#include "generator/golang/translation.h"
#include "schema/definition.h"

namespace plivex::generator::golang {

// One file per object or pivot schema in the given order, its translation
// table's file right after it; numbered from 001, marked sequenced.
std::vector<GeneratedFile> GenerateSQLiteMigrations(const std::vector<const schema::LoadedSchema*>& ordered,
                                                    const schema::SchemaCollection& schemas,
                                                    const GoGenerateOptions& options);
// As above, with the ordered schemas' tables resolved by the caller
// (ResolveMigratedTables). A file that `kept` vouches for, asked with its
// schema and its path, comes unrendered (GeneratedFile::kept) in its
// place; it is asked only about a file whose table no other file of the
// list has.
std::vector<GeneratedFile> GenerateSQLiteMigrations(const std::vector<const schema::LoadedSchema*>& ordered,
                                                    const ResolvedTables& resolved, const GoGenerateOptions& options,
                                                    const KeptFile& kept);

// The whole text of one table's file.
std::string GenerateSQLiteTable(const schema::LoadedSchema& schema, const schema::SchemaCollection& schemas,
                                std::string_view table, bool emit_translations);

// The whole text of one translation table's file.
std::string GenerateSQLiteTranslationTable(const TranslationInfo& info);

}  // namespace plivex::generator::golang
