#pragma once

// The domain struct file of a table schema: one struct, named after the
// schema with the suffix Base, whose fields mirror the table's columns.

#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "generator/golang/options.h"
#include "schema/definition.h"

namespace plivex::generator::golang {

// Where GenerateDomainStruct puts the schema's struct.
std::string DomainStructPath(const schema::LoadedSchema& schema, const GoGenerateOptions& options);

GeneratedFile GenerateDomainStruct(const schema::LoadedSchema& schema, const schema::SchemaCollection& schemas,
                                   const GoGenerateOptions& options);

// For a pivot: `pivotFor` name → the `column` of the association to it that
// sets one (a later property wins). Empty for any other schema.
std::map<std::string, std::string, std::less<>> PivotPropertyOverrides(const schema::LoadedSchema& schema);

bool PivotForContains(const schema::LoadedSchema& schema, std::string_view name);

// For a pivot: (target, key column) in `pivotFor` order, the column being the
// one an association to the target names, else the target's column name and
// "_id" — the columns its table is created with. Empty for any other schema.
std::vector<std::pair<std::string, std::string>> PivotKeyColumns(const schema::LoadedSchema& schema);

}  // namespace plivex::generator::golang
