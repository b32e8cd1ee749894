#pragma once

// The database design document ("DB設計書"): one .xlsx workbook with a
// table-list sheet and one definition sheet per table. Labels are Japanese,
// as the document's readers expect.

#include <functional>
#include <string>

#include "base/error.h"
#include "compound/registry.h"
#include "config/config.h"
#include "generator/excel/zip.h"
#include "schema/definition.h"

namespace plivex::generator::excel {

// The bytes of the workbook for every object and pivot schema of the
// collection. Reads and writes no file of the project. Fails with
// "no table schemas found" when there is no such schema, and with
// "registering styles: %w", "creating sheet %s: %w" or "writing xlsx: %w"
// when the workbook writer fails.
// Writes the workbook into `out` as it is built, a sheet at a time, so
// memory follows the largest sheet rather than the number of tables.
// Nothing reaches `out` before the tables are known, so "no table schemas
// found" comes before any byte. An error of `out` is wrapped like the
// writer's: "writing xlsx: %w".
//
// A collection loaded lean (schema::PropertyDetail::kAssociations) comes
// with `whole`, which gives the whole of a table's schema from its lean
// one: it is asked once per table, on the thread that fills the table's
// sheet, and what it gives is held only while that sheet is filled. Its
// error stops the workbook and is returned as it is.
using WholeSchema = std::function<Result<schema::LoadedSchema>(const schema::LoadedSchema& lean)>;
Status Write(const schema::SchemaCollection& schemas, const config::PlivexConfig& config,
             const compound::Registry& registry, const ByteSink& out, const WholeSchema& whole = nullptr);

// The workbook's bytes in memory (see Write).
Result<std::string> Build(const schema::SchemaCollection& schemas, const config::PlivexConfig& config,
                          const compound::Registry& registry);

}  // namespace plivex::generator::excel
