#pragma once

// The schemas.json step of a generate run.

#include <string_view>

#include "base/error.h"
#include "project/generate/stage.h"

namespace plivex::project {

// Writes schemas.json (generator/jsonexport) at the configured path through
// the run's transaction, whole or not at all (WriteSchemasDocument), and
// reports "Schemas: <path>"; the record's other schemas.json entries are
// carried over to the next record.
// Every run that generates writes it, --migrations-only included. Errors:
// "generating schemas.json: marshaling JSON: %w",
// "generating schemas.json: writing <path>: %w".
Status SchemasJsonStep(const StageContext& context);

// The context's schemas.json document written to `path` through the run's
// transaction, whole or not at all (also a workspace Laravel target's
// `schemasPath`), and recorded for the next run under {kSchemasJson, "",
// path}. With a record of earlier runs, an existing file outside the
// project is replaced only when the record holds it. Errors:
// "schemasPath \"<path>\" is a file outside the project that plivex did not
// write; ...", "marshaling JSON: %w", the output's.
Status WriteSchemasDocument(const StageContext& context, std::string_view path);

// What WriteSchemasDocument writes at `path`, with its digest when
// `with_digest`: it reads the context's collection, configuration, record
// and notes alone, and writes nothing, so that a run can make it beside
// the steps before.
SchemasDocument MakeSchemasDocument(const StageContext& context, std::string_view path, bool with_digest);

}  // namespace plivex::project
