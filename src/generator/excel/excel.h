#pragma once

// The database design document ("DB設計書"): one .xlsx workbook with a
// table-list sheet and one definition sheet per table. Labels are Japanese,
// as the document's readers expect.

#include <string>

#include "base/error.h"
#include "compound/registry.h"
#include "config/config.h"
#include "schema/definition.h"

namespace plivex::generator::excel {

// The bytes of the workbook for every object and pivot schema of the
// collection. Reads and writes no file of the project. Fails with
// "no table schemas found" when there is no such schema, and with
// "registering styles: %w", "creating sheet %s: %w" or "writing xlsx: %w"
// when the workbook writer fails.
Result<std::string> Build(const schema::SchemaCollection& schemas, const config::PlivexConfig& config,
                          const compound::Registry& registry);

}  // namespace plivex::generator::excel
