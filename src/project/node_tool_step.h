#pragma once

// The Node-tool step of a generate run: the TypeScript and Laravel code
// generation targets, the namespace repair after them, and
// --cleanup-legacy.

#include "base/error.h"
#include "config/config.h"
#include "project/generate.h"
#include "project/stage.h"

namespace plivex::project {

// Called before the first write (and before a reset wipes anything), so that
// a run that needs what this build lacks stops before it changes a file:
// "--cleanup-legacy is not available yet", and unless `migrations_only`,
// "running codegen (the TypeScript and Laravel targets) is not available
// yet" when the configuration has code generation targets.
Status CheckNodeToolStep(const GenerateOptions& options, const config::PlivexConfig& config);

// Runs the targets. Nothing to do in this build: CheckNodeToolStep stops
// every run that has any.
Status NodeToolStep(const StageContext& context);

}  // namespace plivex::project
