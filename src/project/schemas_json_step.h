#pragma once

// The schemas.json step of a generate run.

#include "base/error.h"
#include "project/stage.h"

namespace plivex::project {

// Writes schemas.json. Not available in this build: reports
// "Schemas: skipped, schemas.json is not available yet".
Status SchemasJsonStep(const StageContext& context);

}  // namespace plivex::project
